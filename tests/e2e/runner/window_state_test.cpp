// End-to-end: the window state the page reads after the window manager changed it on the X
// server's request path: _NET_WM_STATE client messages for maximize and full screen, the ICCCM
// WM_CHANGE_STATE message (XIconifyWindow) for minimize, as any pager or task bar sends them.
// Openbox, a window manager that acts on them, runs on the test's own Xvfb.
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/runner/x_display.h"
#include "tests/e2e/test_host/session_environment.h"

// Last: its macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>

namespace pavaro::testing {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

enum class Change { maximize, fullscreen, minimize, internal_toggle };

struct StateCase {
  std::string name;
  Change change;
  json after;
};

void PrintTo(const StateCase& c, std::ostream* out) {
  *out << c.name;
}

std::string program(const char* name) {
  gchar* found = g_find_program_in_path(name);
  std::string path = found ? found : "";
  g_free(found);
  return path;
}

// A window manager for the display, ending with the test.
class WindowManager {
 public:
  explicit WindowManager(bool wanted) {
    if (!wanted) return;
    const std::string openbox = program("openbox");
    if (openbox.empty()) return;
    pid_ = fork();
    if (pid_ == 0) {
      execl(openbox.c_str(), "openbox", "--sm-disable", static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~WindowManager() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() const { return pid_ > 0 || wayland_wanted(); }

 private:
  pid_t pid_ = -1;
};

Window find_window() {
  const ProgramRun found = run_program({program("xdotool"), "search", "--name", "^Pavaro$"}, {});
  return found.exit_code == 0 ? std::stoul(found.out) : 0;
}

void request_state(Display* display, Window window, const char* state) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 1;  // add
  event.xclient.data.l[1] = static_cast<long>(XInternAtom(display, state, False));
  if (std::string(state) == "_NET_WM_STATE_MAXIMIZED_VERT") {
    event.xclient.data.l[2] =
        static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  }
  event.xclient.data.l[3] = 2;  // from a pager
  XSendEvent(display, DefaultRootWindow(display), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XFlush(display);
}

// What the window manager has set: the _NET_WM_STATE property, as xprop prints it.
std::string wm_state(Window window) {
  return run_program({program("xprop"), "-id", std::to_string(window), "_NET_WM_STATE"}, {}).out;
}

const json normal = {{"maximized", false}, {"minimized", false}, {"fullscreen", false}};

class WindowStateTest : public ::testing::TestWithParam<StateCase> {};

// Under Wayland the compositor is the window manager, and its own key bindings (Super+Up
// maximizes, Super+H minimizes) take the pager's part. mutter binds no key to full screen by
// default: the test gives it one through its own settings, read from a key file.
// xdg-shell does not tell a client that it was minimized, so that case reads what GTK knows.
void change_on_compositor(Change change) {
  if (change == Change::maximize) press_keys("Super_L+Up");
  if (change == Change::fullscreen) press_keys("Super_L+f");
  if (change == Change::minimize) press_keys("Super_L+h");
}

// mutter's settings for this test: Super+F toggles full screen.
void bind_fullscreen_key(const HostScratch& scratch) {
  const fs::path settings = scratch.root() / "config" / "glib-2.0" / "settings";
  fs::create_directories(settings);
  std::ofstream(settings / "keyfile")
      << "[org/gnome/desktop/wm/keybindings]\ntoggle-fullscreen=['<Super>f']\n";
  setenv("XDG_CONFIG_HOME", (scratch.root() / "config").c_str(), 1);
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
}

TEST_P(WindowStateTest, ThePageReadsWhatTheWindowManagerDid) {
  const StateCase& c = GetParam();
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  if (wayland_wanted()) bind_fullscreen_key(scratch);
  ASSERT_TRUE(ensure_display());
  const WindowManager manager(!wayland_wanted());
  ASSERT_TRUE(manager.running()) << "openbox is not installed (scripts/setup installs it)";
  scratch.add_page("e2e.js");
  scratch.add_page("window-state.html");
  const std::string step = c.change == Change::internal_toggle ? "toggled" : "changed";
  const fs::path marker = scratch.add_read_marker("step-" + step + ".txt");
  ASSERT_FALSE(marker.empty());

  std::string x_state;
  std::atomic<bool> done{false};
  std::thread actor([&] {
    if (wayland_wanted()) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!done && !was_read(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      // The page waits for the change itself.
      change_on_compositor(c.change);
      std::ofstream(scratch.pages() / ("go-" + step + ".txt")) << "go\n";
      return;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && !was_read(marker) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const Window window = find_window();
    if (window != 0) {
      if (c.change == Change::maximize)
        request_state(display, window, "_NET_WM_STATE_MAXIMIZED_VERT");
      if (c.change == Change::fullscreen)
        request_state(display, window, "_NET_WM_STATE_FULLSCREEN");
      if (c.change == Change::minimize) {
        XIconifyWindow(display, window, DefaultScreen(display));
        XFlush(display);
      }
      // Until the window manager has done it (or for 5 seconds).
      const char* wanted = c.change == Change::fullscreen ? "FULLSCREEN"
                           : c.change == Change::minimize ? "HIDDEN"
                                                          : "MAXIMIZED_HORZ";
      for (int i = 0; i < 50 && x_state.find(wanted) == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        x_state = wm_state(window);
      }
    }
    XCloseDisplay(display);
    std::ofstream(scratch.pages() / ("go-" + step + ".txt")) << "go\n";
  });
  const std::string query = c.change == Change::internal_toggle                ? "?toggle"
                            : wayland_wanted() && c.change == Change::minimize ? "?focus"
                                                                               : "";
  const ProgramRun host = scratch.run_host("/window-state.html" + query);
  done = true;
  actor.join();

  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  json reported = reported_result(host);
  ASSERT_TRUE(reported.is_object()) << host.out;
  // Focus follows the window manager's own policy; it is read, not asserted.
  reported["before"].erase("focused");
  reported["after"].erase("focused");
  EXPECT_EQ(reported["before"], normal);
  json after = c.after;
  // xdg-shell has no minimized state: the window goes, and GTK (so the page) is never told.
  if (wayland_wanted() && c.change == Change::minimize) after["minimized"] = false;
  EXPECT_EQ(reported["after"], after) << "the X server says: " << x_state;
}

json state(bool maximized, bool minimized, bool fullscreen) {
  return {{"maximized", maximized}, {"minimized", minimized}, {"fullscreen", fullscreen}};
}

INSTANTIATE_TEST_SUITE_P(
    WindowManager, WindowStateTest,
    ::testing::Values(
        StateCase{"MaximizedByThePager", Change::maximize, state(true, false, false)},
        StateCase{"FullScreenByThePager", Change::fullscreen, state(false, false, true)},
        StateCase{"MinimizedByTheTaskBar", Change::minimize, state(false, true, false)},
        StateCase{"MaximizedByTheInternalToggle", Change::internal_toggle,
                  state(true, false, false)}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace pavaro::testing
