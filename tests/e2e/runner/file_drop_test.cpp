// End-to-end: a file dragged from another application onto the window reaches the page as host
// events. The other application is a small GTK window that offers the file as a file manager
// does (text/uri-list); the pointer drags it as a hand would, under X11 and under Wayland.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/runner/x_display.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// The drag source's window, ending with the test.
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
    // Until it says its window is on screen, for 30 seconds at most.
    std::string said;
    pollfd readable{out[0], POLLIN, 0};
    while (said.find("shown\n") == std::string::npos && poll(&readable, 1, 30000) == 1) {
      char buffer[64];
      const ssize_t got = read(out[0], buffer, sizeof buffer);
      if (got <= 0) break;
      said.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    shown_ = said.find("shown\n") != std::string::npos;
  }
  ~DragSource() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  DragSource(const DragSource&) = delete;
  DragSource& operator=(const DragSource&) = delete;
  bool shown() const { return shown_; }

 private:
  pid_t pid_ = -1;
  bool shown_ = false;
};

bool wait_for_read(const fs::path& marker) {
  for (int i = 0; i < 600 && !was_read(marker); ++i) std::this_thread::sleep_for(50ms);
  return was_read(marker);
}

// Off for now: it passes when run alone, under both, but on a loaded machine the drag often
// never reaches the window (the source's drag or the compositor's pointer hand-over comes too
// late); it needs a signal from the source that its drag has begun before moving on.
TEST(FileDropTest, DISABLED_AFileDraggedFromAnotherApplicationReachesThePage) {
  ASSERT_TRUE(ensure_display());
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("drop.html");
  scratch.add_page("e2e.js");
  const fs::path ready = scratch.add_read_marker("ready.txt");
  ASSERT_FALSE(ready.empty());
  const fs::path file = scratch.root() / "home" / "notes été.txt";
  std::ofstream(file) << "notes\n";

  std::atomic<bool> source_shown{false};
  std::thread hand([&] {
    if (!wait_for_read(ready)) return;
    std::this_thread::sleep_for(500ms);
    // mutter puts a new window where it finds room: its own key binding first tiles the main
    // window, which has the focus, to the left half of the screen; the source (760×900) then
    // lands on the free right half, or centred, and covers (1100, 500) either way.
    if (wayland_wanted()) {
      press_keys("Super_L+Left");
      std::this_thread::sleep_for(1500ms);
    }
    const DragSource source(file);
    source_shown = source.shown();
    if (!source_shown) return;
    // Shown is not yet drawn and taking input on a loaded machine.
    std::this_thread::sleep_for(1500ms);
    if (wayland_wanted()) {
      drag(1100, 500, 300, 500);
    } else {
      // Without a window manager the source sits where it asked to be (the top left corner),
      // on top of the main window, which is centred (140, 80, 1320×840).
      const auto windows = viewable_top_windows();
      if (windows.empty()) return;
      const ScreenRect& top = windows.back();
      drag(top.x + top.width / 2, top.y + top.height / 2, 1100, 500);
    }
  });
  const ProgramRun host = scratch.run_host("/drop.html");
  hand.join();

  EXPECT_TRUE(source_shown) << "the drag source's window never showed";
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  EXPECT_EQ(reported_result(host),
            json({{"entered", true}, {"paths", {file.string()}}, {"hasPosition", true}}));
}

}  // namespace
}  // namespace pavaro::testing
