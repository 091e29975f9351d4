// End-to-end: the page's pixels reach the screen. The calls of the other tests work even when
// the window shows nothing, so this one reads the window back from the X server, or under
// Wayland through mutter's screen cast.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/runner/host_scratch.h"
#include "tests/e2e/runner/x_display.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;

// The page's colour, rgb(18, 52, 86).
constexpr std::uint32_t page_colour = 0x123456;

TEST(WindowPaintTest, ThePageFillsTheWindowOnScreen) {
  ASSERT_TRUE(ensure_display(Screen::readable));
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("paint.html");
  // Read by the page once it has painted.
  const fs::path painted = scratch.add_read_marker("painted.txt");
  ASSERT_FALSE(painted.empty());

  std::atomic<long> pixels{-2};
  std::atomic<bool> done{false};
  std::thread looker([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      if (was_read(painted)) {
        // The frame the page waited for is on its way to the window; give it a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pixels = count_screen_pixels(page_colour);
        std::ofstream(scratch.pages() / "go.txt") << "go\n";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const ProgramRun host = scratch.run_host("/paint.html");
  done = true;
  looker.join();

  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  // The window is 1320×840; the title bar's buttons and the menu bar cover a little of it.
  EXPECT_GT(pixels.load(), 1320L * 840 * 9 / 10) << "the page's colour is missing from the screen";
}

}  // namespace
}  // namespace pavaro::testing
