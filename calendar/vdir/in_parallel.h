// Spreading independent per-file work of one listing over a few threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace pavaro::calendar::vdir {

// Runs `work` for each index below `count`, on up to four threads when there are at least
// `per_thread` indices for each; the calling thread takes its share.
template <class Work>
void in_parallel(std::size_t count, std::size_t per_thread, Work work) {
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  if (count < 2 * per_thread) {  // one thread's share: no helper, and no need to ask for cores
    for (std::size_t i = 0; i < count; ++i) work(i);
    return;
  }
  const std::size_t wanted = std::min<std::size_t>(
      {std::max(1U, std::thread::hardware_concurrency()), 4, count / per_thread});
  std::vector<std::thread> helpers;
  for (std::size_t i = 1; i < wanted; ++i) {
    try {
      helpers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // fewer helpers; this thread does the rest
    }
  }
  run();
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace pavaro::calendar::vdir
