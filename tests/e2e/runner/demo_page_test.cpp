// End-to-end: the demo page (demo/) in the real window on a store prepared with pavaro-cli and
// a reminder file written here. A script of the test drives the page through its own form,
// delete button and check box; khal and pavaro-cli judge the store after each step.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/runner/host_scratch.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path demo_dir = fs::path(PAVARO_SOURCE_DIR) / "demo";

std::string read_file(const fs::path& file) {
  std::ifstream stream(file);
  return {std::istreambuf_iterator<char>(stream), {}};
}

// The demo as served, with the test's driver loaded after the page's own script.
void add_driven_demo(const HostScratch& scratch) {
  for (const char* name : {"demo.js", "demo.css"})
    fs::copy_file(demo_dir / name, scratch.pages() / name);
  scratch.add_page("demo-drive.js");
  std::string page = read_file(demo_dir / "index.html");
  const auto head_end = page.find("</head>");
  ASSERT_NE(head_end, std::string::npos);
  page.insert(head_end, "  <script src=\"demo-drive.js\" defer></script>\n");
  std::ofstream(scratch.pages() / "index.html") << page;
}

std::string utc_stamp(std::time_t when) {
  char text[32];
  std::tm parts{};
  gmtime_r(&when, &parts);
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// A page's step: it reads step-NAME.txt and waits for go-NAME.txt.
bool reached(const HostScratch& scratch, const std::string& name, const std::atomic<bool>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done && std::chrono::steady_clock::now() < deadline) {
    if (was_read(scratch.pages() / ("step-" + name + ".txt"))) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}
void go(const HostScratch& scratch, const std::string& name) {
  std::ofstream(scratch.pages() / ("go-" + name + ".txt")) << "go\n";
}

TEST(DemoPageTest, AddsListsAndDeletesAnEventAndTicksAReminder) {
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  auto environment = scratch.environment();
  // The page shows local times; here they are UTC, as khal is told below.
  environment["TZ"] = "UTC";
  const auto cli = [&environment](const std::vector<std::string>& words) {
    std::vector<std::string> argv{PAVARO_CLI};
    argv.insert(argv.end(), words.begin(), words.end());
    const ProgramRun run = run_program(argv, environment);
    EXPECT_EQ(run.exit_code, 0) << "pavaro-cli: " << run.err;
    return run.out;
  };
  cli({"store", "use", "vdir"});
  cli({"access", "grant", "events"});
  cli({"access", "grant", "reminders"});
  cli({"call", "add_rem", R"({"title":"Water the plants"})"});
  const json booked = json::parse(cli({"call", "add_rem", R"({"title":"Book the venue"})"}));
  cli({"call", "set_rem", json{{"id", booked["id"]}, {"done", true}}.dump()});
  // Completed three days ago: before yesterday, so the page leaves it out.
  const fs::path calendars = fs::path(environment["XDG_DATA_HOME"]) / "pavaro" / "calendars";
  const std::time_t now = std::time(nullptr);
  std::ofstream(calendars / "reminders" / "old.ics")
      << "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//demo test//EN\r\nBEGIN:VTODO\r\n"
         "UID:old-done\r\nDTSTAMP:"
      << utc_stamp(now) << "\r\nSUMMARY:Renew the library card\r\nSTATUS:COMPLETED\r\nCOMPLETED:"
      << utc_stamp(now - 3L * 86400) << "\r\nEND:VTODO\r\nEND:VCALENDAR\r\n";

  add_driven_demo(scratch);
  for (const char* step : {"added", "deleted", "ticked"}) {
    ASSERT_FALSE(scratch.add_read_marker(std::string("step-") + step + ".txt").empty());
  }
  const fs::path khal_conf = scratch.root() / "khal.conf";
  std::ofstream(khal_conf) << "[calendars]\n[[calendar]]\npath = "
                           << (calendars / "calendar").string()
                           << "\n[sqlite]\npath = " << (scratch.root() / "khal.db").string()
                           << "\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                              "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                              "longdatetimeformat = %Y-%m-%d %H:%M\nlocal_timezone = UTC\n"
                              "default_timezone = UTC\n";
  const base::GChars khal(g_find_program_in_path("khal"));
  ASSERT_TRUE(khal) << "khal is not installed (scripts/setup installs it)";
  const auto khal_today = [&] {
    const ProgramRun run =
        run_program({khal.get(), "-c", khal_conf.string(), "list", "-f",
                     "{start-time}-{end-time} {title} @{location}", "today", "1d"},
                    environment);
    return run.exit_code == 0 ? run.out : "khal failed: " + run.err;
  };

  std::string khal_added, khal_deleted, reminders_ticked;
  std::atomic<bool> done{false};
  std::thread judge([&] {
    if (!reached(scratch, "added", done)) return;
    khal_added = khal_today();
    go(scratch, "added");
    if (!reached(scratch, "deleted", done)) return;
    khal_deleted = khal_today();
    go(scratch, "deleted");
    if (!reached(scratch, "ticked", done)) return;
    reminders_ticked = cli({"call", "reminders", R"({"since":0})"});
    go(scratch, "ticked");
  });
  const ProgramRun host = run_program({PAVARO_TEST_HOST, "--serve", scratch.pages().string(),
                                       "--page", "/index.html", "--timeout", "90"},
                                      environment);
  done = true;
  judge.join();
  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  // Not const: a member the page left out reads as null.
  json reported = reported_result(host);
  ASSERT_TRUE(reported.is_object() && !reported.contains("pageError")) << host.out;

  // What the page showed on opening: the open reminder, the one done today, not the older one.
  EXPECT_EQ(reported["shown"]["reminders"],
            (json{{"open", {"Water the plants"}}, {"done", {"Book the venue"}}}));
  EXPECT_EQ(reported["shown"]["theme"], "light");

  // Listed in today's column as added, with the times the form asked for.
  json& listed = reported["listed"];
  const std::string title = listed["title"];
  EXPECT_TRUE(listed["inToday"].get<bool>());
  EXPECT_EQ(listed["place"], "Room 7");
  EXPECT_TRUE(listed["formCleared"].get<bool>());
  const std::time_t midnight = now - now % 86400;
  EXPECT_EQ(listed["event"]["start"], static_cast<double>(midnight + 14L * 3600) * 1000.0)
      << listed.dump();
  EXPECT_EQ(listed["event"]["end"], static_cast<double>(midnight + 15L * 3600 + 1800) * 1000.0)
      << listed.dump();
  EXPECT_EQ(listed["event"]["allDay"], false);

  // khal saw it in the store while the page showed it, and saw it gone after the delete.
  EXPECT_NE(khal_added.find("14:00-15:30 " + title + " @Room 7"), std::string::npos) << khal_added;
  EXPECT_EQ(khal_deleted.find(title), std::string::npos) << khal_deleted;
  EXPECT_EQ(reported["afterDelete"], json::array());

  // The ticked reminder is done in the store and among the page's done ones.
  EXPECT_EQ(reported["afterTick"],
            (json{{"open", json::array()}, {"done", {"Water the plants", "Book the venue"}}}));
  const json stored = json::parse(reminders_ticked, nullptr, false);
  ASSERT_TRUE(stored.is_array()) << reminders_ticked;
  for (const json& reminder : stored) {
    EXPECT_NE(reminder["done"], 0.0) << reminder.dump();
  }
}

}  // namespace
}  // namespace pavaro::testing
