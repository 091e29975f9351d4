// End-to-end: a page that cannot be reached is replaced by the window's own failure page, and
// its Try Again loads the page once it can be reached.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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

// The failure page's background in the light colour scheme.
constexpr std::uint32_t failure_page_colour = 0xfafafa;

TEST(LoadFailureTest, TryAgainLoadsThePageOnceItCanBeReached) {
  // Nothing else outside the window can tell the failure page is there: WebKitGTK 6.0 on GTK 4.8
  // lends the page's text to no accessibility reader (GTK has accessible sockets only from
  // 4.10). Under Wayland the screen is read through the compositor's screen cast.
  ASSERT_TRUE(ensure_display(Screen::readable));
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("unreachable.html");
  // While it exists, the origin drops every request for the page.
  const fs::path drop = scratch.pages() / "unreachable.html.drop";
  std::ofstream(drop) << "";

  std::atomic<bool> failure_shown{false};
  std::atomic<bool> done{false};
  std::thread user([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      // Most of the 1320×840 window.
      if (count_screen_pixels(failure_page_colour) > 1320L * 840 * 8 / 10) {
        failure_shown = true;
        fs::remove(drop);
        // Try Again has the keyboard focus.
        press_return_mid_screen();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  const ProgramRun host = scratch.run_host("/unreachable.html");
  done = true;
  user.join();

  ASSERT_TRUE(host.started) << host.err;
  EXPECT_TRUE(failure_shown) << "the failure page never filled the window";
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  EXPECT_EQ(reported_result(host), nlohmann::json({{"loaded", "/unreachable.html"}}));
}

}  // namespace
}  // namespace pavaro::testing
