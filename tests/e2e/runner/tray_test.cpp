// End-to-end: the page's tray icons as real tray hosts see them, on the test's own session bus.
// With no StatusNotifierWatcher there, making one fails cleanly. Debian's status-notifier-watcher
// then lists the page's items; their properties are read over D-Bus (GIO from Python), the menu
// is dumped by Debian's dbusmenu-dumper, and an Activate call and a menu click reach the page.
// A watcher that restarts gets the item registered again; a removed item leaves its list.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/runner/page_steps.h"
#include "tests/e2e/test_host/session_environment.h"

extern char** environ;

namespace pavaro::testing {
namespace {

using nlohmann::json;

json sni(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"/usr/bin/python3", PAVARO_E2E_PEERS "/sni_item.py"});
  const ProgramRun run = run_program(arguments, {});
  if (run.exit_code != 0) return json{{"failed", run.err}};
  return json::parse(run.out, nullptr, false);
}

// Debian's watcher, running until stopped.
class Watcher {
 public:
  Watcher() {
    const char* argv[] = {"/usr/bin/status-notifier-watcher", nullptr};
    if (::posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ) != 0) {
      pid_ = 0;
    }
  }
  ~Watcher() { stop(); }
  bool started() const { return pid_ > 0; }
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }

 private:
  pid_t pid_ = 0;
};

// The registered items, once the watcher answers with `count` of them (up to 10 s).
json registered(std::size_t count) {
  json items;
  for (int i = 0; i < 100; ++i) {
    items = sni({"registered"});
    if (items.is_array() && items.size() == count) return items;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return items;
}

// The dbusmenu-dumper's text: the labels and the id of the item labelled `label`.
int dumped_id(const std::string& dump, const std::string& label) {
  const std::regex item("\"id\": (\\d+),\\s*\"label\": '" + label + "'");
  std::smatch match;
  return std::regex_search(dump, match, item) ? std::stoi(match[1]) : -1;
}

TEST(TrayTest, TrayHostsSeeThePagesIconsAndTheirClicksReachThePage) {
  ASSERT_TRUE(ensure_display());
  ASSERT_TRUE(start_own_session_bus());
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("e2e.js");
  scratch.add_page("tray.html");
  PageSteps steps(scratch);
  for (const char* name :
       {"no-watcher-checked", "two-icons", "tray-made", "hidden", "watcher-restarted", "removed"}) {
    ASSERT_TRUE(steps.add(name));
  }

  json seen;
  std::string dump;
  std::atomic<bool> done{false};
  std::thread looker([&] {
    if (!steps.reached("no-watcher-checked", done)) return;
    auto watcher = std::make_unique<Watcher>();
    seen["watcherStarted"] = watcher->started();
    // The watcher is there once it answers.
    registered(0);
    steps.go("no-watcher-checked");
    if (!steps.reached("two-icons", done)) return;
    seen["two"] = registered(2);
    steps.go("two-icons");
    if (!steps.reached("tray-made", done)) return;
    const json one = registered(1);
    seen["one"] = one;
    if (!one.is_array() || one.size() != 1) {
      steps.go("tray-made");
      return;
    }
    const std::string name = one[0];
    seen["properties"] = sni({"properties", name});
    const ProgramRun dumper = run_program(
        {"/usr/libexec/dbusmenu-dumper", "--dbus-name=" + name, "--dbus-object=/MenuBar"}, {});
    dump = dumper.out;
    seen["activate"] = sni({"activate", name, "10", "20"});
    seen["click"] = sni({"click", name, std::to_string(dumped_id(dump, "Open Pavaro"))});
    steps.go("tray-made");
    if (!steps.reached("hidden", done)) return;
    seen["hiddenStatus"] = sni({"properties", name}).value("Status", "");
    // A watcher that comes back: the item registers with the new one.
    watcher->stop();
    watcher = std::make_unique<Watcher>();
    seen["again"] = registered(1);
    steps.go("hidden");
    if (!steps.reached("watcher-restarted", done)) return;
    steps.go("watcher-restarted");
    if (!steps.reached("removed", done)) return;
    seen["afterRemove"] = registered(0);
    steps.go("removed");
  });
  const ProgramRun host = run_program({PAVARO_TEST_HOST, "--serve", scratch.pages().string(),
                                       "--page", "/tray.html", "--timeout", "120"},
                                      scratch.environment());
  done = true;
  looker.join();

  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  const json reported = reported_result(host);
  ASSERT_TRUE(reported.is_object()) << host.out;
  EXPECT_EQ(reported["noWatcher"], (json{{"err", "no system tray is available"}}));
  EXPECT_EQ(reported["failures"], json::array()) << reported["failures"].dump(1);
  EXPECT_EQ(reported["native"], (json{{"ok", "list-add"}}));
  EXPECT_EQ(reported["secondGone"].value("err", "").rfind("unknown resource handle ", 0), 0U)
      << reported["secondGone"];
  ASSERT_EQ(seen["watcherStarted"], true) << "status-notifier-watcher (scripts/setup installs it)";
  EXPECT_EQ(seen["two"].size(), 2U) << seen.dump(1);

  const json& properties = seen["properties"];
  EXPECT_EQ(properties["Id"], "main") << properties.dump(1);
  EXPECT_EQ(properties["Title"], "Pavaro");
  EXPECT_EQ(properties["Status"], "Active");
  EXPECT_EQ(properties["Category"], "ApplicationStatus");
  EXPECT_EQ(properties["Menu"], "/MenuBar");
  EXPECT_EQ(properties["ItemIsMenu"], false);  // the page turned the left-click menu off
  EXPECT_EQ(properties["ToolTip"], (json{"", "Pavaro is running", ""}));
  // 22×22 pixels, ARGB in network order: the first column is transparent.
  EXPECT_EQ(properties["IconPixmap"], (json{{22, 22, 22 * 22 * 4, {0, 230, 60, 20}}}));

  // The menu as the dumper reads it.
  for (const char* label : {"Open Pavaro", "Mute", "More", "About__Us"}) {
    EXPECT_NE(dump.find(std::string("\"label\": '") + label + "'"), std::string::npos)
        << label << " in\n"
        << dump;
  }
  EXPECT_NE(dump.find("\"toggle-state\": 1"), std::string::npos) << dump;
  EXPECT_NE(dump.find("\"type\": 'separator'"), std::string::npos) << dump;

  EXPECT_EQ(reported["clicked"], true);
  const json& heard = reported["heard"];
  ASSERT_EQ(heard.size(), 2U) << heard.dump(1);
  EXPECT_EQ(heard[0]["event"], "pavaro://tray-event");
  EXPECT_EQ(heard[0]["payload"],
            (json{{"button", "left"}, {"id", "main"}, {"position", {{"x", 10}, {"y", 20}}}}));
  EXPECT_EQ(heard[1]["event"], "pavaro://menu-event");
  EXPECT_EQ(heard[1]["payload"]["id"], "open");

  EXPECT_EQ(seen["hiddenStatus"], "Passive");
  EXPECT_EQ(seen["again"], seen["one"]) << seen.dump(1);
  EXPECT_EQ(seen["afterRemove"], json::array()) << seen.dump(1);
}

// The pixels of exactly this colour in the top strip of the X screen `display`, as
// ImageMagick's `import` reads the root window into `file`.
std::size_t pixels_of_colour(const std::string& display, const std::filesystem::path& file,
                             std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  run_program({"/usr/bin/import", "-window", "root", "-crop", "1600x64+0+0", "-depth", "8",
               "rgb:" + file.string()},
              {{"DISPLAY", display}});
  std::ifstream in(file, std::ios::binary);
  const std::string shot{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::size_t count = 0;
  for (std::size_t i = 0; i + 2 < shot.size(); i += 3) {
    if (static_cast<std::uint8_t>(shot[i]) == r && static_cast<std::uint8_t>(shot[i + 1]) == g &&
        static_cast<std::uint8_t>(shot[i + 2]) == b) {
      ++count;
    }
  }
  return count;
}

// This process's environment with the X display `display` for a GTK program, and no Wayland.
std::vector<std::string> environment_on_x(const std::string& display) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string setting(*entry);
    if (setting.rfind("DISPLAY=", 0) == 0 || setting.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
        setting.rfind("GDK_BACKEND=", 0) == 0) {
      continue;
    }
    environment.push_back(setting);
  }
  environment.push_back("DISPLAY=" + display);
  environment.push_back("GDK_BACKEND=x11");
  return environment;
}

// Debian's gtk-sni-tray-standalone, a tray bar at the top of the screen, shows the page's
// icon: its colour appears on screen while the icon exists.
TEST(TrayTest, ADesktopTrayShowsThePagesIcon) {
  ASSERT_TRUE(ensure_display());
  // The tray is a D-Bus protocol: a tray host reads the page's items from the session bus
  // wherever the application draws, and a desktop's panel is a program of its own. Debian's
  // gtk-sni-tray-standalone reserves its strip of the screen through X11 and ends at start on a
  // Wayland display, so under Wayland the application runs on the compositor while the tray
  // runs on an X server of its own, as a panel on its own display would, and the icon is
  // counted there.
  const char* display = std::getenv("DISPLAY");
  const std::string tray_display =
      wayland_wanted() ? start_x_server() : std::string(display != nullptr ? display : "");
  ASSERT_FALSE(tray_display.empty());
  ASSERT_TRUE(start_own_session_bus());
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("e2e.js");
  scratch.add_page("tray-shown.html");
  PageSteps steps(scratch);
  ASSERT_TRUE(steps.add("shown"));
  Watcher watcher;
  ASSERT_TRUE(watcher.started());
  registered(0);
  pid_t tray = 0;
  const char* argv[] = {
      "/usr/bin/gtk-sni-tray-standalone", "--top", "--end", "--size", "32", nullptr};
  std::vector<std::string> tray_environment = environment_on_x(tray_display);
  std::vector<char*> tray_envp;
  tray_envp.reserve(tray_environment.size() + 1);
  for (auto& setting : tray_environment) tray_envp.push_back(setting.data());
  tray_envp.push_back(nullptr);
  ASSERT_EQ(
      ::posix_spawn(&tray, argv[0], nullptr, nullptr, const_cast<char**>(argv), tray_envp.data()),
      0);
  bool host_registered = false;
  for (int i = 0; i < 100 && !host_registered; ++i) {
    host_registered = sni({"host"}) == json(true);
    if (!host_registered) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(host_registered) << "gtk-sni-tray-standalone never registered as a tray host";

  std::size_t before = 0;
  std::size_t shown = 0;
  std::atomic<bool> done{false};
  std::thread looker([&] {
    if (!steps.reached("shown", done)) return;
    // A busy tray can take some seconds to draw a new item.
    for (int i = 0; i < 300 && shown == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      shown = pixels_of_colour(tray_display, scratch.root() / "shot.rgb", 255, 0, 255);
    }
    if (const char* keep = std::getenv("PAVARO_TRAY_SCREENSHOT")) {
      run_program({"/usr/bin/import", "-window", "root", keep}, {{"DISPLAY", tray_display}});
    }
    steps.go("shown");
  });
  before = pixels_of_colour(tray_display, scratch.root() / "before.rgb", 255, 0, 255);
  const ProgramRun host = run_program({PAVARO_TEST_HOST, "--serve", scratch.pages().string(),
                                       "--page", "/tray-shown.html", "--timeout", "60"},
                                      scratch.environment());
  done = true;
  looker.join();
  ::kill(tray, SIGTERM);
  ::waitpid(tray, nullptr, 0);

  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  EXPECT_EQ(before, 0U);
  // The tray scales the 24-pixel icon to its own size; some hundreds of pixels at least.
  EXPECT_GE(shown, 200U) << "the tray never showed the icon";
}

}  // namespace
}  // namespace pavaro::testing
