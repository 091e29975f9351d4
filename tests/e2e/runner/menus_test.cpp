// End-to-end: a menu the page builds and installs as the window's menu, read back through the
// accessibility tree screen readers use (AT-SPI, with Debian's python3-pyatspi), opened with the
// keyboard (XTest under X11, the compositor's input under Wayland), its items activated through
// AT-SPI and by their key equivalents and heard by the page as menu events; a pop-up menu shown and
// dismissed; the standard menu put back.
#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/runner/accessibility_reader.h"
#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/runner/page_steps.h"
#include "tests/e2e/runner/x_display.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr const char* application = "app.pavaro.desktop";

// The menu items AT-SPI shows for the application: [{role, name, checked, enabled}].
json menu_items() {
  const ProgramRun run =
      run_program({"/usr/bin/python3", PAVARO_E2E_PEERS "/atspi_menus.py", application}, {});
  if (run.exit_code != 0) return json::array();
  auto items = json::parse(run.out, nullptr, false);
  return items.is_array() ? items : json::array();
}

// [name, checked, enabled] of each item, menus (the popovers themselves) left out.
json item_states(const json& items) {
  auto states = json::array();
  for (const auto& item : items) {
    if (item["role"] == "menu") continue;
    states.push_back({item["name"], item["checked"], item["enabled"]});
  }
  return states;
}

// Keys as the user types them: through XTest under X11, through the compositor under Wayland.
void key(const char* name) {
  press_keys(name);
}

// F10 opens the window's menu; the items exist once it has been opened.
json open_window_menu() {
  for (int attempt = 0; attempt < 20; ++attempt) {
    key("F10");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    auto items = menu_items();
    if (!items.empty()) return items;
  }
  return json::array();
}

json activate(const std::string& name) {
  const std::string reader = PAVARO_E2E_PEERS "/atspi_menus.py";
  const ProgramRun run =
      run_program({"/usr/bin/python3", reader, application, "activate", name}, {});
  return json::parse(run.out, nullptr, false);
}

TEST(MenusTest, APageMenuIsSeenThroughTheAccessibilityTreeAndItsItemsReachThePage) {
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  ASSERT_TRUE(share_accessibility_bus(scratch));
  ASSERT_TRUE(ensure_display());
  scratch.add_page("e2e.js");
  scratch.add_page("menus.html");
  PageSteps steps(scratch);
  for (const char* name : {"menu-ready", "menu-changed", "popup-shown", "standard-back"}) {
    ASSERT_TRUE(steps.add(name));
  }

  json seen;
  std::atomic<bool> done{false};
  std::thread looker([&] {
    if (!steps.reached("menu-ready", done)) return;
    seen["installed"] = item_states(open_window_menu());
    seen["activated"] = activate("Say Hello");
    // The menu closes as the item runs; then its key equivalent, typed through XTest.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    key("Control_L+Shift_L+h");
    steps.go("menu-ready");
    if (!steps.reached("menu-changed", done)) return;
    seen["changed"] = item_states(open_window_menu());
    seen["toggled"] = activate("Option Two");
    steps.go("menu-changed");
    if (!steps.reached("popup-shown", done)) return;
    for (int i = 0; i < 50 && seen["popup"].empty(); ++i) {
      seen["popup"] = item_states(menu_items());
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    key("Escape");
    for (int i = 0; i < 50 && !seen.value("popupGone", false); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      seen["popupGone"] = menu_items().empty();
    }
    steps.go("popup-shown");
    if (!steps.reached("standard-back", done)) return;
    seen["standard"] = item_states(open_window_menu());
    key("Escape");
    steps.go("standard-back");
  });
  const ProgramRun host = run_program({PAVARO_TEST_HOST, "--serve", scratch.pages().string(),
                                       "--page", "/menus.html", "--timeout", "120"},
                                      {});
  done = true;
  looker.join();

  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  const json reported = reported_result(host);
  ASSERT_TRUE(reported.is_object()) << host.out;
  EXPECT_EQ(reported["failures"], json::array()) << reported["failures"].dump(1);

  // [name, checked, enabled]: the submenu's own item, then its header inside the popover.
  const json installed = {{"Tools", false, true},     {"Tools", false, true},
                          {"Say Hello", false, true}, {"Option", true, true},
                          {"Not Now", false, false},  {"Copy", false, true}};
  EXPECT_EQ(seen["installed"], installed) << seen.dump(1);
  EXPECT_EQ(seen["activated"].value("done", false), true) << seen["activated"];
  EXPECT_EQ(reported["first"], (json{{"handle", reported["first"]["handle"]}, {"id", "hello"}}));
  EXPECT_EQ(reported["byKey"], reported["first"]);
  // What the page changed: unchecked, disabled, renamed.
  const json changed = {{"Tools", false, true},      {"Tools", false, true},
                        {"Say Hello", false, false}, {"Option Two", false, true},
                        {"Not Now", false, false},   {"Copy", false, true}};
  EXPECT_EQ(seen["changed"], changed) << seen.dump(1);
  // Activating the check item checks it, and the page hears the new state.
  EXPECT_EQ(reported["second"]["id"], "option");
  EXPECT_EQ(reported["second"]["checked"], true);
  EXPECT_EQ(reported["checkedAfter"], true);
  EXPECT_EQ(reported["heard"].size(), 3U) << reported["heard"];

  EXPECT_EQ(seen["popup"], (json{{"Pop Item", false, true}, {"Pop Other", false, true}}))
      << seen.dump(1);
  EXPECT_EQ(seen["popupGone"], true);

  // The standard menus again: the application menu first.
  ASSERT_TRUE(seen["standard"].is_array() && !seen["standard"].empty()) << seen.dump(1);
  std::vector<std::string> names;
  for (const auto& item : seen["standard"]) names.push_back(item[0]);
  for (const char* name : {"Pavaro", "File", "Edit", "View", "Window", "Help"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
  }
}

}  // namespace
}  // namespace pavaro::testing
