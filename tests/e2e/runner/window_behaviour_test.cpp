// End-to-end: the window behaves as a desktop application should. Sessions last across
// launches, links that ask for a new window go to the desktop's handler, keys reach the page
// before the menus, the menus open from F10 and the pointer, and downloads never overwrite.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/runner/accessibility_reader.h"
#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/runner/x_display.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Waits up to `limit` for `ready`.
bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ready()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_text(const fs::path& path, const std::string& text) {
  std::ofstream(path) << text;
}

// The window is 1320×840, centred on the 1600×1000 screen; the largest window on screen.
// A Wayland compositor publishes no window list: there the box is where mutter places a new
// window, centred on its monitor (what a click there hits is checked by the test itself).
ScreenRect main_window() {
  if (wayland_wanted()) return {140, 80, 1320, 840};
  ScreenRect largest;
  for (const auto& window : viewable_top_windows()) {
    if (window.width * window.height > largest.width * largest.height) largest = window;
  }
  return largest;
}

// Whether the application's window has gone from the screen. Wayland lets no client list
// windows: there it is never known to have gone.
bool application_gone() {
  return !wayland_wanted() && viewable_top_windows().empty();
}

// Presses F9, which keys.html answers by reading synced-N.txt for the Nth F9 it saw, until it
// has answered one pressed now: every key pressed before then has reached the page, or whatever
// took it first. An F9 pressed again for a slow page may be answered late, so each press has a
// marker of its own and an answer to an earlier press proves nothing. False when the page does
// not answer within `limit`, or the window has gone (the application quit).
class PageSync {
 public:
  explicit PageSync(const HostScratch& scratch) : scratch_(scratch) {}
  bool operator()(std::chrono::milliseconds limit = 20s) {
    const int first = pressed_ + 1;
    const auto answered = [&] {
      for (int press = first; press <= pressed_; ++press) {
        if (was_read(scratch_.pages() / ("synced-" + std::to_string(press) + ".txt"))) return true;
      }
      return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
      // Pages never answer more F9 presses than were made, so the page's Nth answers one of ours.
      scratch_.add_read_marker("synced-" + std::to_string(++pressed_) + ".txt");
      press_keys("F9");
      if (wait_for(answered, 1s)) return true;
      if (application_gone()) return false;
    }
    return false;
  }

 private:
  const HostScratch& scratch_;
  int pressed_ = 0;
};

// Waits until what the screen shows in `area` differs from `before` and then holds still for
// a while: a loaded machine draws an animation's frames far apart, so two equal looks in a row
// can fall within one.
bool wait_for_new_picture(const ScreenRect& area, std::uint64_t before,
                          std::chrono::milliseconds limit = 10s) {
  std::uint64_t last = 0;
  auto since = std::chrono::steady_clock::now();
  return wait_for(
      [&] {
        const std::uint64_t now = screen_hash(area);
        const auto at = std::chrono::steady_clock::now();
        if (now != last) since = at;
        last = now;
        return now != before && at - since >= 400ms;
      },
      limit);
}

// Runs the test host on `page` while `user` acts in a thread of its own.
ProgramRun run_with_user(const HostScratch& scratch, const std::string& page,
                         const std::function<void()>& user) {
  std::thread acting(user);
  ProgramRun host = scratch.run_host(page);
  acting.join();
  return host;
}

std::string explain(const ProgramRun& host) {
  return "stdout:\n" + host.out + "\nstderr:\n" + host.err;
}

TEST(WindowBehaviourTest, ACookieSetInOneLaunchIsThereInTheNext) {
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  const ProgramRun first = scratch.run_host("/cookie.html?set", PAVARO_E2E_PAGES);
  ASSERT_EQ(first.exit_code, 0) << explain(first);
  EXPECT_EQ(reported_result(first), json({{"found", ""}}));

  // A cookie with a lifetime is kept; one for the session only ends with the run.
  const ProgramRun second = scratch.run_host("/cookie.html", PAVARO_E2E_PAGES);
  ASSERT_EQ(second.exit_code, 0) << explain(second);
  EXPECT_EQ(reported_result(second), json({{"found", "kept=yes"}}));
}

// A handler for web and mail addresses, registered in the run's own XDG folders, that writes
// each address it is given to a file.
fs::path register_test_handler(const HostScratch& scratch) {
  fs::path opened = scratch.root() / "opened.txt";
  const fs::path script = scratch.root() / "record-open";
  write_text(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + opened.string() + "'\n");
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(scratch.root() / "data" / "applications");
  write_text(scratch.root() / "data" / "applications" / "pavaro-test-opener.desktop",
             "[Desktop Entry]\nType=Application\nName=Test opener\nExec=" + script.string() +
                 " %u\nNoDisplay=true\nMimeType=x-scheme-handler/http;x-scheme-handler/https;"
                 "x-scheme-handler/mailto;\n");
  write_text(scratch.root() / "config" / "mimeapps.list",
             "[Default Applications]\nx-scheme-handler/http=pavaro-test-opener.desktop\n"
             "x-scheme-handler/https=pavaro-test-opener.desktop\n"
             "x-scheme-handler/mailto=pavaro-test-opener.desktop\n");
  return opened;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

TEST(WindowBehaviourTest, NewWindowsAndMailLinksGoToTheDesktopsHandlers) {
  ASSERT_TRUE(ensure_display());
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  const fs::path opened = register_test_handler(scratch);
  scratch.add_page("links.html");
  scratch.add_page("e2e.js");
  const fs::path ready = scratch.add_read_marker("ready.txt");

  std::size_t windows_before = 0, windows_after = 0;
  const ProgramRun host = run_with_user(scratch, "/links.html", [&] {
    if (!wait_for([&] { return was_read(ready); })) return;
    std::this_thread::sleep_for(500ms);
    windows_before = viewable_top_windows().size();
    const ScreenRect window = main_window();
    const int middle = window.y + window.height / 2;
    // The three areas span 2–32 %, 35–65 % and 68–98 % of the page's width.
    for (const double at : {0.17, 0.5, 0.83}) {
      click_at(window.x + static_cast<int>(window.width * at), middle);
      std::this_thread::sleep_for(300ms);
    }
    wait_for([&] { return lines_of(read_text(opened)).size() >= 3; }, 10s);
    std::this_thread::sleep_for(500ms);
    windows_after = viewable_top_windows().size();
    write_text(scratch.pages() / "done.txt", "done\n");
  });

  ASSERT_EQ(host.exit_code, 0) << explain(host);
  EXPECT_EQ(
      lines_of(read_text(opened)),
      (std::vector<std::string>{"https://other.test/from-link?x=1", "https://other.test/from-open",
                                "mailto:someone@example.com?subject=Hi"}))
      << explain(host);
  if (!wayland_wanted()) {
    EXPECT_EQ(windows_after, windows_before) << "a window opened";
  }
  EXPECT_EQ(reported_result(host),
            json({{"openGaveNull", {true, true}}, {"href", "https://pavaro.test/links.html"}}));
}

TEST(WindowBehaviourTest, DownloadsLandInTheDownloadsFolderAndNeverOverwrite) {
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  // The user's own Downloads folder, as the XDG folder settings name it.
  const fs::path downloads = scratch.root() / "home" / "Fetched";
  fs::create_directories(downloads);
  write_text(scratch.root() / "config" / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n");
  write_text(downloads / "report.txt", "already here\n");
  scratch.add_page("download.html");
  scratch.add_page("e2e.js");
  const std::string served = "the report\n";
  write_text(scratch.pages() / "report.txt", served);

  const auto landed = [&](const char* name) {
    return [&downloads, &served, name] { return read_text(downloads / name) == served; };
  };
  const ProgramRun host = run_with_user(scratch, "/download.html", [&] {
    if (wait_for(landed("report (1).txt"))) write_text(scratch.pages() / "first.txt", "1\n");
    wait_for(landed("report (2).txt"));
    write_text(scratch.pages() / "done.txt", "done\n");
  });

  ASSERT_EQ(host.exit_code, 0) << explain(host);
  EXPECT_EQ(read_text(downloads / "report.txt"), "already here\n");
  EXPECT_EQ(read_text(downloads / "report (1).txt"), served);
  EXPECT_EQ(read_text(downloads / "report (2).txt"), served);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(downloads)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"report (1).txt", "report (2).txt", "report.txt"}));
}

// The topmost window on screen smaller than the main window (the access question, the open
// menu), once there is one.
std::optional<ScreenRect> window_over_main() {
  const auto windows = viewable_top_windows();
  const ScreenRect main = main_window();
  for (auto w = windows.rbegin(); w != windows.rend(); ++w) {
    if (w->width * w->height < main.width * main.height) return *w;
  }
  return std::nullopt;
}

// The access question on screen, once it is there. Under Wayland no client may list windows
// or learn where one is: there the accessibility tree tells that the question is there, and its
// box is left empty.
std::optional<ScreenRect> question_on_screen() {
  if (!wayland_wanted()) return window_over_main();
  if (!accessible_button("Allow")) return std::nullopt;
  return ScreenRect{};
}

// Under Wayland, Allow is chosen as a keyboard user does: Tab until Allow has the focus (as the
// accessibility tree tells), then Space.
void choose_allow_by_keyboard() {
  for (int tabs = 0; tabs < 6; ++tabs) {
    const auto allow = accessible_button("Allow");
    if (!allow) return;
    if (allow->focused) {
      press_keys("space");
      return;
    }
    press_keys("Tab");
    wait_for([] { return !accessible_button("Allow") || accessible_button("Allow")->focused; }, 2s);
  }
}

// Its two buttons share its bottom row: Don't Allow on the left, Allow on the right.
void click_allow(const ScreenRect& question) {
  click_at(question.x + question.width * 3 / 4, question.y + question.height - 40);
}

struct QuestionRun {
  ProgramRun host;
  bool appeared = false;
  bool open_after_early_input = false;
};

// Runs access.html with only the events question open, and lets `answer` act on it once it is
// on screen, after Return, Space and a click on Allow at the moment it appeared.
QuestionRun ask_for_access(const HostScratch& scratch,
                           const std::function<void(const ScreenRect&)>& answer) {
  QuestionRun run;
  scratch.add_page("access.html");
  scratch.add_page("e2e.js");
  run_program({PAVARO_CLI, "access", "deny", "reminders"}, scratch.environment());
  run.host = run_with_user(scratch, "/access.html", [&] {
    std::optional<ScreenRect> question;
    if (!wait_for([&] { return (question = question_on_screen()).has_value(); })) return;
    run.appeared = true;
    // Typed for the page, and a click that would have hit the page: none of it answers.
    // (Under Wayland the question's place on screen is not known, so there is no click.)
    press_keys("Return");
    press_keys("space");
    if (!wayland_wanted()) click_allow(*question);
    std::this_thread::sleep_for(700ms);
    // Past the first moment, neither key is the default either.
    press_keys("Return");
    press_keys("space");
    std::this_thread::sleep_for(300ms);
    run.open_after_early_input = question_on_screen().has_value();
    if (const auto still = question_on_screen()) answer(*still);
  });
  return run;
}

// The accessibility reader, the test host and its display share one bus and one home.
class AccessQuestionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch.made()) << scratch.error();
    ASSERT_TRUE(share_accessibility_bus(scratch));
    ASSERT_TRUE(ensure_display());
  }
  const HostScratch scratch;
};

TEST_F(AccessQuestionTest, EarlyKeysAndClicksGrantNothingAndAllowClickedLaterDoes) {
  const QuestionRun run = ask_for_access(scratch, [](const ScreenRect& question) {
    if (wayland_wanted()) return choose_allow_by_keyboard();
    // A loaded machine may show the buttons a little after this moment: click as a user would,
    // again until the question goes.
    for (int tries = 0; tries < 10 && question_on_screen(); ++tries) {
      std::this_thread::sleep_for(300ms);
      click_allow(question);
    }
  });
  ASSERT_TRUE(run.appeared) << explain(run.host);
  EXPECT_TRUE(run.open_after_early_input) << "the question was answered too early";
  ASSERT_EQ(run.host.exit_code, 0) << explain(run.host);
  EXPECT_EQ(reported_result(run.host),
            json({{"apple", {{"ok", R"({"events":true,"reminders":false})"}}}}));
}

TEST_F(AccessQuestionTest, EscapeAnswersNotGranted) {
  const QuestionRun run = ask_for_access(scratch, [](const ScreenRect&) { press_keys("Escape"); });
  ASSERT_TRUE(run.appeared) << explain(run.host);
  EXPECT_TRUE(run.open_after_early_input) << "the question was answered too early";
  ASSERT_EQ(run.host.exit_code, 0) << explain(run.host);
  EXPECT_EQ(reported_result(run.host),
            json({{"apple", {{"ok", R"({"events":false,"reminders":false})"}}}}));
}

// The application's menu items as the accessibility tree shows them: [{role, name, checked,
// enabled, focused}], empty while no menu is open.
json menu_items() {
  const ProgramRun run = run_program(
      {"/usr/bin/python3", PAVARO_E2E_PEERS "/atspi_menus.py", "app.pavaro.desktop"}, {});
  const json items = json::parse(run.out, nullptr, false);
  return items.is_array() ? items : json::array();
}

bool menu_item_focused(const std::string& name) {
  for (const auto& item : menu_items()) {
    if (item["name"] == name && item["role"] != "menu" && item.value("focused", false)) {
      return true;
    }
  }
  return false;
}

// Under Wayland no client may learn where the menu is on screen, so items are picked from the
// keyboard: Down until the accessibility tree says `name` has the focus, then Return.
bool pick_menu_item(const std::string& name) {
  for (int downs = 0; downs < 12; ++downs) {
    if (menu_item_focused(name)) return press_keys("Return");
    press_keys("Down");
  }
  return false;
}

// Under Wayland no client may learn where a window is, but the screen shows it: keys.html's
// white page fills the whole window (the title bar's strip lies over it, see-through), on
// mutter's blue background. The menu button's box inside the window comes from the
// accessibility tree.
void click_menu_button_on_compositor() {
  std::optional<ScreenRect> window;
  std::optional<AccessibleButton> button;
  if (!wait_for([&] { return (button = accessible_button("Main Menu")).has_value(); }, 10s) ||
      !wait_for([&] { return (window = screen_area_of_colour(0xffffff)).has_value(); }, 10s)) {
    return;
  }
  // Measured from the bottom right corner, which is square, while the top corners are round.
  const int left = window->x + window->width - button->window_width;
  const int top = window->y + window->height - button->window_height;
  click_at(left + button->box.x + button->box.width / 2,
           top + button->box.y + button->box.height / 2);
}

struct MenuCase {
  std::string name;
  bool by_pointer;   // else F10
  int item_y;        // the Edit menu's item, from the top of the menu's window
  std::string item;  // and its name
  json expected;
};

void PrintTo(const MenuCase& c, std::ostream* out) {
  *out << c.name;
}

class MenuTest : public ::testing::TestWithParam<MenuCase> {};

// Types "abc" into the page's field, opens the menus by F10 or by clicking the menu button,
// and picks an item of the Edit menu with the pointer.
TEST_P(MenuTest, TheMenusOpenAndTheirItemsAct) {
  const MenuCase& c = GetParam();
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  ASSERT_TRUE(share_accessibility_bus(scratch));
  // Under Wayland the pointer needs the window's place, which only the screen shows.
  ASSERT_TRUE(ensure_display(c.by_pointer ? Screen::readable : Screen::any));
  scratch.add_page("keys.html");
  scratch.add_page("e2e.js");
  const fs::path ready = scratch.add_read_marker("ready.txt");

  bool opened = false;
  const ProgramRun host = run_with_user(scratch, "/keys.html", [&] {
    PageSync sync_with_page(scratch);
    if (!wait_for([&] { return was_read(ready); }) || !sync_with_page()) return;
    type_text("abc");
    if (!sync_with_page()) return;
    if (c.by_pointer && wayland_wanted()) {
      click_menu_button_on_compositor();
    } else if (c.by_pointer) {
      // The menu button, left of the window buttons in the top right corner.
      const ScreenRect window = main_window();
      click_at(window.x + window.width - 147, window.y + 23);
    } else {
      press_keys("F10");
    }
    std::optional<ScreenRect> menu;
    if (wayland_wanted()) {
      opened = wait_for([] { return !menu_items().empty(); }, 10s);
      // The menu takes the keyboard with it, so the page tells when its field changes instead.
      const fs::path changed = scratch.add_read_marker("changed.txt");
      if (opened && pick_menu_item("Edit")) {
        pick_menu_item(c.item);
        wait_for([&] { return was_read(changed); }, 10s);
      }
    } else if ((opened = wait_for([&] { return (menu = window_over_main()).has_value(); }, 5s))) {
      // Each step waits for the menu to show what the last one did: the Edit submenu slides in.
      wait_for_new_picture(*menu, 0);
      const std::uint64_t top_level = screen_hash(*menu);
      click_at(menu->x + 50, menu->y + 94);  // Edit
      wait_for_new_picture(*menu, top_level);
      // The menu takes the keyboard with it, so the page tells when its field changes instead.
      const fs::path changed = scratch.add_read_marker("changed.txt");
      click_at(menu->x + 50, menu->y + c.item_y);
      wait_for([&] { return was_read(changed); }, 10s);
    }
    write_text(scratch.pages() / "done.txt", "done\n");
  });

  EXPECT_TRUE(opened) << "the menu did not open";
  ASSERT_EQ(host.exit_code, 0) << explain(host);
  EXPECT_EQ(reported_result(host), c.expected) << explain(host);
}

struct KeyCase {
  std::string name;
  std::string page;
  std::string keys;
  json expected;  // null: the application quit without a result
};

void PrintTo(const KeyCase& c, std::ostream* out) {
  *out << c.name;
}

class KeyTest : public ::testing::TestWithParam<KeyCase> {};

// Types "abc" into the page's focused text field, then presses the case's keys.
TEST_P(KeyTest, ThePageSeesKeysFirst) {
  const KeyCase& c = GetParam();
  ASSERT_TRUE(ensure_display());
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("keys.html");
  scratch.add_page("e2e.js");
  const fs::path ready = scratch.add_read_marker("ready.txt");

  const ProgramRun host = run_with_user(scratch, c.page, [&] {
    PageSync sync_with_page(scratch);
    if (!wait_for([&] { return was_read(ready); }) || !sync_with_page()) return;
    type_text("abc");
    if (!sync_with_page()) return;
    press_keys(c.keys);
    if (c.expected.is_null()) {
      // Under Wayland the window cannot be seen going: the result's absence is the judge.
      wait_for(application_gone, wayland_wanted() ? 3s : 10s);
    } else {
      sync_with_page();
    }
    write_text(scratch.pages() / "done.txt", "done\n");
  });

  ASSERT_EQ(host.exit_code, 0) << explain(host);
  if (c.expected.is_null()) {
    EXPECT_EQ(host.out.find('{'), std::string::npos) << "the application went on: " << host.out;
  } else {
    EXPECT_EQ(reported_result(host), c.expected) << explain(host);
  }
}

json field(const std::string& value, int from, int to, std::vector<std::string> seen) {
  return {{"value", value}, {"selected", {from, to}}, {"seen", seen}, {"zoomed", false}};
}

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTest,
    ::testing::Values(
        KeyCase{"PreventedUndoKeepsTheField", "/keys.html?prevent=z", "Control_L+z",
                field("abc", 3, 3, {"z"})},
        KeyCase{"UndoThePageLeavesAloneUndoes", "/keys.html", "Control_L+z",
                field("", 0, 0, {"z"})},
        KeyCase{"SelectAllThePageLeavesAloneSelects", "/keys.html", "Control_L+a",
                field("abc", 0, 3, {"a"})},
        KeyCase{"PreventedQuitKeepsTheApplication", "/keys.html?prevent=q", "Control_L+q",
                field("abc", 3, 3, {"q"})},
        KeyCase{"QuitThePageLeavesAloneQuits", "/keys.html", "Control_L+q", json()},
        KeyCase{"ZoomInIsOff", "/keys.html", "Control_L+equal", field("abc", 3, 3, {"="})},
        KeyCase{"ZoomOutIsOff", "/keys.html", "Control_L+minus", field("abc", 3, 3, {"-"})}),
    [](const auto& param_info) { return param_info.param.name; });

INSTANTIATE_TEST_SUITE_P(Menus, MenuTest,
                         ::testing::Values(MenuCase{"F10ThenSelectAll", false, 227, "Select All",
                                                    field("abc", 0, 3, {})},
                                           MenuCase{"PointerThenUndo", true, 64, "Undo",
                                                    field("", 0, 0, {})}),
                         [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace pavaro::testing
