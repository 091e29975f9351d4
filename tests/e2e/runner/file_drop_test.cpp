// End-to-end: a file dragged from another application onto the window reaches the page as host
// events. The other application is a small GTK window that offers the file as a file manager
// does (text/uri-list); the pointer drags it as a hand would, under X11 and under Wayland.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/runner/accessibility_reader.h"
#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/runner/x_display.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The drag source's window, ending with the test. It tells what happens to it, a line each.
class DragSource {
 public:
  explicit DragSource(const fs::path& file) {
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl("/usr/bin/python3", "python3", PAVARO_E2E_PEERS "/file_drag_source.py", file.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~DragSource() {
    if (out_ >= 0) close(out_);
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;

  // Whether the source says `what` (a line) within `limit`; what it said before is forgotten
  // with `forget`.
  bool says(const std::string& what, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!has_said(what)) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      // What it has said already is read even when no time is left.
      pollfd readable{out_, POLLIN, 0};
      if (poll(&readable, 1, std::max(0, static_cast<int>(left.count()))) != 1) return false;
      char buffer[256];
      const ssize_t got = read(out_, buffer, sizeof buffer);
      if (got <= 0) return false;
      said_.append(buffer, static_cast<std::size_t>(got));
    }
    return true;
  }
  void forget() { said_.clear(); }

 private:
  bool has_said(const std::string& what) const {
    return ("\n" + said_).find("\n" + what + "\n") != std::string::npos;
  }
  pid_t pid_ = -1;
  int out_ = -1;
  std::string said_;
};

bool wait_for(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// Presses the button on the source at (x, y) and moves the pointer a little until the source
// says its drag has begun. A window just shown may not yet take input: then it lets go and
// tries again.
bool begin_drag(DragSource& source, int x, int y) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    source.forget();
    pointer_to(x, y);
    pointer_button(true);
    if (source.says("pressed", 1s)) {
      for (int step = 0; step < 10; ++step) {
        pointer_by(4, 0);
        if (source.says("drag-begin", 300ms)) return true;
      }
    }
    pointer_button(false);
    source.says("drag-end", 1s);
  }
  return false;
}

// Carries the drag to (x, y) in a hand's small steps, then keeps it moving there a pixel at a
// time until the page hears it come in and the source hears that the window would take the
// drop (the compositor hands the drag over to the window on pointer motion), and lets go.
bool carry_drag(DragSource& source, int from_x, int from_y, int to_x, int to_y,
                const fs::path& entered) {
  constexpr int steps = 20;
  int x = from_x;
  int y = from_y;
  for (int i = 1; i <= steps; ++i) {
    const int next_x = from_x + (to_x - from_x) * i / steps;
    const int next_y = from_y + (to_y - from_y) * i / steps;
    pointer_by(next_x - x, next_y - y);
    x = next_x;
    y = next_y;
    std::this_thread::sleep_for(20ms);
  }
  int nudge = 1;
  const bool came_in = wait_for(
      [&] {
        pointer_by(nudge, 0);
        nudge = -nudge;
        return was_read(entered) && source.says("accepted", 0ms);
      },
      30s);
  pointer_button(false);
  return came_in;
}

// The main window's width, as the accessibility tree tells it.
int main_window_width() {
  for (const auto& window : accessible_windows()) {
    if (window["buttons"].dump().find("Maximize") != std::string::npos) return window["size"][0];
  }
  return 0;
}

TEST(FileDropTest, AFileDraggedFromAnotherApplicationReachesThePage) {
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  ASSERT_TRUE(share_accessibility_bus(scratch));
  ASSERT_TRUE(ensure_display());
  scratch.add_page("drop.html");
  scratch.add_page("e2e.js");
  const fs::path ready = scratch.add_read_marker("ready.txt");
  const fs::path entered = scratch.add_read_marker("entered.txt");
  const fs::path dropped = scratch.add_read_marker("dropped.txt");
  ASSERT_FALSE(ready.empty() || entered.empty() || dropped.empty());
  const fs::path file = scratch.root() / "home" / "notes été.txt";
  std::ofstream(file) << "notes\n";

  std::atomic<bool> source_shown{false};
  std::atomic<bool> drag_begun{false};
  std::atomic<bool> drag_came_in{false};
  std::thread hand([&] {
    if (!wait_for([&] { return was_read(ready); }, 60s)) return;
    // mutter puts a new window where it finds room: its own key binding first tiles the main
    // window, which has the focus, to the left half of the screen; the source (760×900) then
    // lands on the free right half, or centred, and covers (1100, 500) either way.
    if (wayland_wanted()) {
      press_keys("Super_L+Left");
      if (!wait_for([] { return main_window_width() == 800; }, 30s)) return;
    }
    DragSource source(file);
    source_shown = source.says("shown", 30s);
    if (!source_shown) return;
    ScreenRect from{1100, 500, 0, 0};
    ScreenRect to{300, 500, 0, 0};
    if (!wayland_wanted()) {
      // Without a window manager the source sits where it asked to be (the top left corner),
      // on top of the main window, which is centred (140, 80, 1320×840).
      const auto windows = viewable_top_windows();
      if (windows.empty()) return;
      const ScreenRect& top = windows.back();
      from = {top.x + top.width / 2, top.y + top.height / 2, 0, 0};
      to = {1100, 500, 0, 0};
    }
    // Now and then a drop let go of over the window never arrives (seen under Xvfb with no
    // window manager); as a user would, the hand then drags again.
    for (int attempt = 0; attempt < 3; ++attempt) {
      drag_begun = begin_drag(source, from.x, from.y);
      if (!drag_begun) return;
      drag_came_in = carry_drag(source, from.x + 40, from.y, to.x, to.y, entered);
      if (!drag_came_in) return;
      if (!source.says("drag-end", 20s) || wait_for([&] { return was_read(dropped); }, 10s)) return;
    }
  });
  const ProgramRun host = scratch.run_host("/drop.html");
  hand.join();

  EXPECT_TRUE(source_shown) << "the drag source's window never showed";
  EXPECT_TRUE(drag_begun) << "the drag never began";
  EXPECT_TRUE(drag_came_in) << "the drag never came in to the page, taken";
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  EXPECT_EQ(reported_result(host),
            json({{"entered", true}, {"paths", {file.string()}}, {"hasPosition", true}}));
}

}  // namespace
}  // namespace pavaro::testing
