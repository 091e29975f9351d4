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

// The page's colour, rgb(18, 52, 86), and the one it turns to later, rgb(86, 52, 18).
constexpr std::uint32_t page_colour = 0x123456;
constexpr std::uint32_t second_colour = 0x563412;

TEST(WindowPaintTest, ThePageFillsTheWindowOnScreen) {
  ASSERT_TRUE(ensure_display(Screen::readable));
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("paint.html");
  // Read by the page once it has painted.
  const fs::path painted = scratch.add_read_marker("painted.txt");
  ASSERT_FALSE(painted.empty());
  // Read once the page has turned to its second colour, two seconds after the first look: drawing
  // goes on after the window stood still and gave its frames' memory back.
  const fs::path repainted = scratch.add_read_marker("repainted.txt");
  ASSERT_FALSE(repainted.empty());

  std::atomic<long> pixels{-2};
  std::atomic<long> second_pixels{-2};
  std::atomic<bool> done{false};
  std::thread looker([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Once the page has read `marker`, the frame it waited for is on its way to the window;
    // give it a moment, count the colour's pixels, then let the page go on by writing `next`.
    auto look = [&](const fs::path& marker, std::uint32_t colour, std::atomic<long>& count,
                    const char* next) {
      while (!done && std::chrono::steady_clock::now() < deadline) {
        if (was_read(marker)) {
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          count = count_screen_pixels(colour);
          std::ofstream(scratch.pages() / next) << "go\n";
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      return false;
    };
    if (look(painted, page_colour, pixels, "go.txt")) {
      look(repainted, second_colour, second_pixels, "again.txt");
    }
  });
  const ProgramRun host = scratch.run_host("/paint.html");
  done = true;
  looker.join();

  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  // The window is 1320×840; the title bar's buttons and the menu bar cover a little of it.
  EXPECT_GT(pixels.load(), 1320L * 840 * 9 / 10) << "the page's colour is missing from the screen";
  EXPECT_GT(second_pixels.load(), 1320L * 840 * 9 / 10)
      << "the page's second colour is missing from the screen";
}

}  // namespace
}  // namespace pavaro::testing
