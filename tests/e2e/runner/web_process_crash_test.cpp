// End-to-end: when the page's web process dies, the window loads the page again, and the new
// web process reaches the host through a channel of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/runner/program_run.h"

namespace pavaro::testing {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Web processes of this test's run: the only ones whose environment names its cache folder.
std::vector<pid_t> web_processes_using(const std::string& cache_home) {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (read_file(entry.path() / "comm").rfind("WebKitWebProces", 0) != 0) continue;
    const std::string environment = read_file(entry.path() / "environ");
    if (environment.find("XDG_CACHE_HOME=" + cache_home + '\0') != std::string::npos) {
      found.push_back(std::stoi(name));
    }
  }
  return found;
}

TEST(WebProcessCrashTest, ThePageComesBackAndReachesTheHostAgain) {
  GErrorSlot error;
  const GCharPtr made(g_dir_make_tmp("pavaro-e2e-crash-XXXXXX", error.out()));
  ASSERT_TRUE(made) << error.message();
  const fs::path root = made.get();
  for (const char* dir : {"home", "config", "data", "cache", "pages"}) {
    fs::create_directory(root / dir);
  }
  fs::copy_file(fs::path(PAVARO_E2E_PAGES) / "crash.html", root / "pages" / "crash.html");
  // Read for the first time when the first load is up: its access time moves off zero.
  const fs::path marker = root / "pages" / "marker.txt";
  std::ofstream(marker) << "up\n";
  const timespec times[2] = {{0, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, marker.c_str(), times, 0), 0);

  const std::string cache = (root / "cache").string();
  std::atomic<int> killed{0};
  std::atomic<bool> done{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      struct stat status {};
      if (::stat(marker.c_str(), &status) == 0 && status.st_atim.tv_sec != 0) {
        for (const pid_t pid : web_processes_using(cache)) {
          if (::kill(pid, SIGKILL) == 0) ++killed;
        }
        if (killed > 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const ProgramRun host = run_program({PAVARO_TEST_HOST, "--serve", (root / "pages").string(),
                                       "--page", "/crash.html", "--timeout", "60"},
                                      {{"HOME", (root / "home").string()},
                                       {"XDG_CONFIG_HOME", (root / "config").string()},
                                       {"XDG_DATA_HOME", (root / "data").string()},
                                       {"XDG_CACHE_HOME", cache}});
  done = true;
  killer.join();
  std::error_code ignored;
  fs::remove_all(root, ignored);

  ASSERT_TRUE(host.started) << host.err;
  EXPECT_GT(killed.load(), 0) << "the page never came up";
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  // The result is the last line; anything before it is the program's own chatter.
  std::string line = host.out;
  while (!line.empty() && line.back() == '\n') line.pop_back();
  line = line.substr(line.rfind('\n') == std::string::npos ? 0 : line.rfind('\n') + 1);
  EXPECT_EQ(nlohmann::json::parse(line, nullptr, false),
            nlohmann::json({{"loads", 2}, {"apple", {{"err", "Unknown request"}}}}))
      << host.out;
}

}  // namespace
}  // namespace pavaro::testing
