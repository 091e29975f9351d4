// End-to-end: when the page's web process dies, the window loads the page again, and the new
// web process reaches the host through a channel of its own.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/runner/host_scratch.h"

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
  const HostScratch scratch;
  ASSERT_TRUE(scratch.made()) << scratch.error();
  scratch.add_page("crash.html");
  // Read when the first load is up.
  const fs::path marker = scratch.add_read_marker("marker.txt");
  ASSERT_FALSE(marker.empty());

  const std::string cache = scratch.cache_home();
  std::atomic<int> killed{0};
  std::atomic<bool> done{false};
  std::thread killer([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      if (was_read(marker)) {
        for (const pid_t pid : web_processes_using(cache)) {
          if (::kill(pid, SIGKILL) == 0) ++killed;
        }
        if (killed > 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const ProgramRun host = scratch.run_host("/crash.html");
  done = true;
  killer.join();

  ASSERT_TRUE(host.started) << host.err;
  EXPECT_GT(killed.load(), 0) << "the page never came up";
  ASSERT_EQ(host.exit_code, 0) << "stdout:\n" << host.out << "\nstderr:\n" << host.err;
  EXPECT_EQ(reported_result(host),
            nlohmann::json({{"loads", 2}, {"apple", {{"err", "Unknown request"}}}}))
      << host.out;
}

}  // namespace
}  // namespace pavaro::testing
