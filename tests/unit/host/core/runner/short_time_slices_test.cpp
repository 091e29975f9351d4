/*
 * Asks for short time slices and then has a new thread and a forked child each read their own
 * slice from /proc, to show that both inherit the setting. Where the calling thread's slice does
 * not change, the test is skipped.
 */
#include "host/core/short_time_slices.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace pavaro::host {
namespace {

// The slice the kernel gives the calling thread, in nanoseconds, when it says.
std::optional<long long> own_slice() {
  // "thread-self" names the calling thread, whereas "self" would show the main thread's values to
  // every thread.
  std::ifstream sched("/proc/thread-self/sched");
  for (std::string line; std::getline(sched, line);) {
    if (line.starts_with("se.slice")) return std::stoll(line.substr(line.find(':') + 1));
  }
  return std::nullopt;
}

TEST(ShortTimeSlicesTest, ThreadsAndProcessesStartedAfterTheRequestRunInShortSlices) {
  constexpr long long asked = 300'000;
  ASSERT_TRUE(ask_for_short_time_slices(std::chrono::microseconds(asked / 1000)));
  if (own_slice() != asked) {
    GTEST_SKIP() << "this kernel chooses slices itself (custom slices came in Linux 6.12)";
  }
  std::optional<long long> in_thread;
  std::thread([&] { in_thread = own_slice(); }).join();
  EXPECT_EQ(in_thread, asked);

  int pipe_ends[2];
  ASSERT_EQ(pipe(pipe_ends), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child reports through the pipe and leaves with _exit(), so it never returns into the test
  // framework; -1 stands for no slice found.
  if (child == 0) {
    const long long seen = own_slice().value_or(-1);
    _exit(write(pipe_ends[1], &seen, sizeof seen) == sizeof seen ? 0 : 1);
  }
  // With this end still open, read() would wait forever if the child died before writing.
  close(pipe_ends[1]);
  long long in_child = 0;
  EXPECT_EQ(read(pipe_ends[0], &in_child, sizeof in_child), static_cast<ssize_t>(sizeof in_child));
  close(pipe_ends[0]);
  waitpid(child, nullptr, 0);
  EXPECT_EQ(in_child, asked);
}

}  // namespace
}  // namespace pavaro::host
