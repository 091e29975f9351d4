// End-to-end: the host operations of the application, events, windows, web views and paths
// families, called from a real page in the real window. The page checks what it can know
// itself; what only the machine knows is checked here against independent sources: the X
// server (xdotool), xrandr, the window list while the developer tools are open, and the folders
// and files this test made. Under Wayland the compositor's own display configuration stands for
// xrandr, and what Wayland keeps from clients (positions, the pointer) must be refused.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "tests/e2e/runner/compositor_monitors.h"
#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/runner/page_steps.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What a program printed; empty when it failed.
std::string output_of(std::vector<std::string> argv) {
  gchar* found = g_find_program_in_path(argv.front().c_str());
  if (!found) {
    ADD_FAILURE() << argv.front() << " is not installed (scripts/setup installs it)";
    return {};
  }
  argv.front() = found;
  g_free(found);
  const ProgramRun run = run_program(argv, {});
  return run.exit_code == 0 ? run.out : std::string();
}

// KEY=VALUE lines, as `xdotool ... --shell` prints them.
std::map<std::string, std::string> shell_values(const std::string& text) {
  std::map<std::string, std::string> values;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

int number(const std::map<std::string, std::string>& values, const std::string& key) {
  const auto found = values.find(key);
  return found == values.end() ? -99999 : std::stoi(found->second);
}

std::vector<std::string> window_ids(const std::vector<std::string>& search);

// The X windows whose name matches `pattern`.
std::vector<std::string> windows_named(const std::string& pattern) {
  return window_ids({"xdotool", "search", "--name", pattern});
}

// The application's windows on screen (its X class is the application identifier).
std::size_t visible_application_windows() {
  return window_ids({"xdotool", "search", "--onlyvisible", "--class", "^app.pavaro.desktop$"})
      .size();
}

std::vector<std::string> window_ids(const std::vector<std::string>& search) {
  std::vector<std::string> ids;
  std::istringstream lines(output_of(search));
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) ids.push_back(line);
  }
  return ids;
}

struct Measured {
  std::map<std::string, std::string> geometry;  // xdotool getwindowgeometry --shell
  std::map<std::string, std::string> pointer;   // xdotool getmouselocation --shell
  std::string xrandr;
  std::size_t windows_before = 0;
  std::size_t inspectors_open = 0;
  bool inspector_gone = false;
};

json monitor_from_xrandr(const std::string& xrandr) {
  // "screen connected primary 1600x1000+0+0 0mm x 0mm"
  const std::regex output(R"((\S+) connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+))");
  std::smatch match;
  if (!std::regex_search(xrandr, match, output)) return nullptr;
  const json position = {{"x", std::stoi(match[4])}, {"y", std::stoi(match[5])}};
  const json size = {{"width", std::stoi(match[2])}, {"height", std::stoi(match[3])}};
  return {{"name", match[1].str()},
          {"position", position},
          {"size", size},
          {"scaleFactor", 1},
          // No window manager reserves any of the screen here, so the work area is all of it.
          {"workArea", {{"position", position}, {"size", size}}}};
}

void expect_what_the_x_server_tells(const json& values, const Measured& measured) {
  const auto ok = [&values](const char* name) { return values[name].value("okNotString", json()); };
  // Without a window manager nothing frames the window: the outer box is the X window itself.
  const json x_position = {{"x", number(measured.geometry, "X")},
                           {"y", number(measured.geometry, "Y")}};
  const json x_size = {{"width", number(measured.geometry, "WIDTH")},
                       {"height", number(measured.geometry, "HEIGHT")}};
  EXPECT_EQ(ok("outerPosition"), x_position);
  EXPECT_EQ(ok("outerSize"), x_size);
  // The inner box is the page's: as large as the page itself measures its viewport, and inside
  // the X window.
  EXPECT_EQ(ok("innerSize"), values["viewport"]);
  EXPECT_EQ(ok("webviewSize"), values["viewport"]);
  const json inner = ok("innerPosition");
  const json inner_size = ok("innerSize");
  ASSERT_TRUE(inner.is_object() && inner_size.is_object());
  EXPECT_GE(inner["x"].get<int>(), x_position["x"].get<int>());
  EXPECT_GE(inner["y"].get<int>(), x_position["y"].get<int>());
  EXPECT_LE(inner["x"].get<int>() + inner_size["width"].get<int>(),
            x_position["x"].get<int>() + x_size["width"].get<int>());
  EXPECT_LE(inner["y"].get<int>() + inner_size["height"].get<int>(),
            x_position["y"].get<int>() + x_size["height"].get<int>());
  EXPECT_EQ(ok("cursorPosition"),
            (json{{"x", number(measured.pointer, "X")}, {"y", number(measured.pointer, "Y")}}));
  const json monitor = monitor_from_xrandr(measured.xrandr);
  ASSERT_FALSE(monitor.is_null()) << measured.xrandr;
  EXPECT_EQ(ok("currentMonitor"), monitor);
  EXPECT_EQ(ok("primaryMonitor"), monitor);
  EXPECT_EQ(ok("availableMonitors"), json::array({monitor}));
  EXPECT_EQ(ok("monitorAt"), monitor);

  EXPECT_EQ(measured.inspectors_open, 1U) << "the inspector's window never appeared";
  EXPECT_TRUE(measured.inspector_gone) << "the inspector's window stayed";
}

// A Wayland client learns neither where its window is nor where the pointer is outside it:
// those answers are refusals; sizes and monitors come from the compositor through GTK.
void expect_what_wayland_tells(const json& values) {
  const auto ok = [&values](const char* name) { return values[name].value("okNotString", json()); };
  const json unplaced = {
      {"err", "the window's position on screen is not known: Wayland does not tell it"}};
  EXPECT_EQ(values["outerPosition"], unplaced);
  EXPECT_EQ(values["innerPosition"], unplaced);
  EXPECT_EQ(
      values["cursorPosition"],
      (json{{"err", "the pointer's position on screen is not known: Wayland does not tell it"}}));
  EXPECT_EQ(ok("innerSize"), values["viewport"]);
  EXPECT_EQ(ok("webviewSize"), values["viewport"]);
  // The window as the compositor sizes it: at least the page's box (no frame is drawn around it).
  const json outer = ok("outerSize");
  ASSERT_TRUE(outer.is_object()) << values["outerSize"];
  EXPECT_GE(outer["width"].get<int>(), values["viewport"]["width"].get<int>());
  EXPECT_GE(outer["height"].get<int>(), values["viewport"]["height"].get<int>());
  const json monitors = compositor_monitors();
  ASSERT_EQ(monitors.size(), 1U) << "the compositor's display configuration: " << monitors;
  EXPECT_EQ(ok("currentMonitor"), monitors[0]);
  EXPECT_EQ(ok("primaryMonitor"), monitors[0]);
  EXPECT_EQ(ok("availableMonitors"), monitors);
  EXPECT_EQ(ok("monitorAt"), monitors[0]);
}

TEST(HostOperationsTest, EveryOperationAnswersFromThePageAndAgreesWithTheSystem) {
  ASSERT_TRUE(ensure_display());
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("e2e.js");
  scratch.add_page("host-operations.html");
  PageSteps steps(scratch);
  for (const char* name : {"measure", "devtools-open", "devtools-closed"})
    ASSERT_TRUE(steps.add(name));

  // The folders the page asks for: the XDG variables and user-dirs.dirs this test sets.
  const fs::path root = fs::path(scratch.cache_home()).parent_path();
  auto environment = scratch.environment();
  const std::string home = environment["HOME"];
  environment["XDG_STATE_HOME"] = (root / "state").string();
  environment["XDG_RUNTIME_DIR"] = (root / "runtime").string();
  environment["TMPDIR"] = (root / "tmp").string();
  for (const char* dir : {"state", "runtime", "tmp"}) fs::create_directory(root / dir);
  fs::permissions(root / "runtime", fs::perms::owner_all);
  if (wayland_wanted()) {
    // The compositor's socket is found by its name in XDG_RUNTIME_DIR.
    const char* display = std::getenv("WAYLAND_DISPLAY");
    ASSERT_NE(display, nullptr);
    fs::create_symlink(fs::path(std::getenv("XDG_RUNTIME_DIR")) / display,
                       root / "runtime" / display);
  }
  std::ofstream(fs::path(environment["XDG_CONFIG_HOME"]) / "user-dirs.dirs")
      << "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n"
         "XDG_PICTURES_DIR=\"$HOME/Pictures\"\nXDG_PUBLICSHARE_DIR=\"$HOME/Public\"\n"
         "XDG_TEMPLATES_DIR=\"$HOME/Templates\"\n";

  // A program shipped with the application: <prefix>/libexec/pavaro/helper, the prefix being
  // the folder above the test host's. That folder is shared by this test's runs under X11 and
  // under Wayland, which may run at once: one at a time holds it (the lock ends with the run).
  const int shared_prefix =
      ::open((fs::path(PAVARO_TEST_HOST).parent_path().parent_path() / ".host-operations-test.lock")
                 .c_str(),
             O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(shared_prefix, 0);
  ASSERT_EQ(::flock(shared_prefix, LOCK_EX), 0);
  const fs::path libexec =
      fs::path(PAVARO_TEST_HOST).parent_path().parent_path() / "libexec" / "pavaro";
  fs::create_directories(libexec);
  const fs::path helper = libexec / "helper";
  std::ofstream(helper) << "#!/bin/sh\n";
  fs::permissions(helper, fs::perms::owner_all);

  Measured measured;
  std::atomic<bool> done{false};
  std::thread looker([&] {
    if (!steps.reached("measure", done)) return;
    if (wayland_wanted()) {
      // No window list: the inspector's window is seen by the page's own calls alone.
      for (const char* name : {"measure", "devtools-open", "devtools-closed"}) {
        if (!steps.reached(name, done)) return;
        steps.go(name);
      }
      return;
    }
    const auto ids = windows_named("^Pavaro$");
    if (ids.size() == 1) {
      measured.geometry =
          shell_values(output_of({"xdotool", "getwindowgeometry", "--shell", ids.front()}));
    }
    measured.pointer = shell_values(output_of({"xdotool", "getmouselocation", "--shell"}));
    measured.xrandr = output_of({"xrandr", "--query"});
    measured.windows_before = visible_application_windows();
    steps.go("measure");
    if (!steps.reached("devtools-open", done)) return;
    // The inspector's window maps a moment after the call returns.
    for (int i = 0; i < 100 && measured.inspectors_open == 0; ++i) {
      measured.inspectors_open = visible_application_windows() - measured.windows_before;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    steps.go("devtools-open");
    if (!steps.reached("devtools-closed", done)) return;
    for (int i = 0; i < 100 && !measured.inspector_gone; ++i) {
      measured.inspector_gone = visible_application_windows() == measured.windows_before;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    steps.go("devtools-closed");
  });
  const ProgramRun host = run_program({PAVARO_TEST_HOST, "--serve", scratch.pages().string(),
                                       "--page", "/host-operations.html", "--timeout", "90"},
                                      environment);
  done = true;
  looker.join();
  fs::remove_all(libexec.parent_path());

  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  const json reported = reported_result(host);
  ASSERT_TRUE(reported.is_object()) << host.out;
  EXPECT_EQ(reported["failures"], json::array()) << reported["failures"].dump(1);
  // Delivered once by emit and once by emit_to; nothing after unlisten, nothing for "pong".
  EXPECT_EQ(reported["heard"], json::array({{{"n", 1}}, 2}));

  const json& values = reported["values"];
  if (wayland_wanted()) {
    expect_what_wayland_tells(values);
  } else {
    expect_what_the_x_server_tells(values, measured);
  }
  EXPECT_EQ(values["devtoolsOpened"], (json{{"okNotString", {{"open", true}}}}));
  EXPECT_EQ(values["devtoolsClosed"], (json{{"okNotString", {{"open", false}}}}));

  const std::string data = environment["XDG_DATA_HOME"];
  const std::string id = "app.pavaro.desktop";
  const json folders = {
      {"home", {{"ok", home}}},
      {"temp", {{"ok", environment["TMPDIR"]}}},
      {"data", {{"ok", data}}},
      {"local_data", {{"ok", data}}},
      {"config", {{"ok", environment["XDG_CONFIG_HOME"]}}},
      {"cache", {{"ok", environment["XDG_CACHE_HOME"]}}},
      {"state", {{"ok", environment["XDG_STATE_HOME"]}}},
      {"runtime", {{"ok", environment["XDG_RUNTIME_DIR"]}}},
      {"desktop", {{"ok", home + "/Schreibtisch"}}},
      {"document", {{"ok", home + "/Docs"}}},
      {"download", {{"ok", home + "/Downloads"}}},
      {"audio", {{"ok", home + "/Music"}}},
      {"picture", {{"ok", home + "/Pictures"}}},
      {"public", {{"ok", home + "/Public"}}},
      {"template", {{"ok", home + "/Templates"}}},
      {"video", {{"err", "the folder video is not set"}}},
      {"font", {{"ok", data + "/fonts"}}},
      {"app_data", {{"ok", data + "/" + id}}},
      {"app_config", {{"ok", environment["XDG_CONFIG_HOME"] + "/" + id}}},
      {"app_cache", {{"ok", environment["XDG_CACHE_HOME"] + "/" + id}}},
      {"app_local_data", {{"ok", data + "/" + id}}},
      {"app_log", {{"ok", environment["XDG_STATE_HOME"] + "/" + id + "/logs"}}},
      {"nope", {{"err", "unknown folder: nope"}}},
  };
  EXPECT_EQ(values["folders"], folders) << values["folders"].dump(1);
  const fs::path cwd = fs::current_path();
  EXPECT_EQ(values["resolved"], (json{{"ok", (cwd / "a/c").string()}}));
  EXPECT_EQ(values["program"], (json{{"ok", helper.string()}}));
  EXPECT_EQ(values["missingProgram"],
            (json{{"err", "no program absent is shipped with the application (looked for " +
                              (libexec / "absent").string() + ")"}}));
}

}  // namespace
}  // namespace pavaro::testing
