// End-to-end: the page's pixels reach the screen. The calls of the other tests work even when
// the window shows nothing, so this one reads the window back from the X server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/runner/program_run.h"
#include "tests/e2e/runner/x_display.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;

// The page's colour, rgb(18, 52, 86).
constexpr std::uint32_t page_colour = 0x123456;

TEST(WindowPaintTest, ThePageFillsTheWindowOnScreen) {
  ASSERT_TRUE(ensure_display());
  GErrorSlot error;
  const GCharPtr made(g_dir_make_tmp("pavaro-e2e-paint-XXXXXX", error.out()));
  ASSERT_TRUE(made) << error.message();
  const fs::path root = made.get();
  for (const char* dir : {"home", "config", "data", "cache", "pages"}) {
    fs::create_directory(root / dir);
  }
  fs::copy_file(fs::path(PAVARO_E2E_PAGES) / "paint.html", root / "pages" / "paint.html");
  // Read by the page once it has painted: its access time moves off zero.
  const fs::path painted = root / "pages" / "painted.txt";
  std::ofstream(painted) << "painted\n";
  const timespec times[2] = {{0, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, painted.c_str(), times, 0), 0);

  std::atomic<long> pixels{-2};
  std::atomic<bool> done{false};
  std::thread looker([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      struct stat status {};
      if (::stat(painted.c_str(), &status) == 0 && status.st_atim.tv_sec != 0) {
        // The frame the page waited for is on its way to the window; give it a moment.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        pixels = count_screen_pixels(page_colour);
        std::ofstream(root / "pages" / "go.txt") << "go\n";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const ProgramRun host = run_program({PAVARO_TEST_HOST, "--serve", (root / "pages").string(),
                                       "--page", "/paint.html", "--timeout", "60"},
                                      {{"HOME", (root / "home").string()},
                                       {"XDG_CONFIG_HOME", (root / "config").string()},
                                       {"XDG_DATA_HOME", (root / "data").string()},
                                       {"XDG_CACHE_HOME", (root / "cache").string()}});
  done = true;
  looker.join();
  std::error_code ignored;
  fs::remove_all(root, ignored);

  ASSERT_TRUE(host.started) << host.err;
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  // The window is 1320×840; the title bar's buttons and the menu bar cover a little of it.
  EXPECT_GT(pixels.load(), 1320L * 840 * 9 / 10) << "the page's colour is missing from the screen";
}

}  // namespace
}  // namespace pavaro::testing
