#include "base/close_later.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <thread>
#include <vector>

namespace pavaro::base {
namespace {

// Every descriptor handed over from several threads at once is closed: the read end of each
// pipe sees its end.
TEST(CloseLater, ClosesEveryDescriptorHandedOver) {
  constexpr int pipes = 64;
  std::vector<std::array<int, 2>> ends(pipes);
  for (auto& pair : ends) ASSERT_EQ(pipe(pair.data()), 0);
  std::vector<std::thread> handing;
  handing.reserve(4);
  for (int part = 0; part < 4; ++part) {
    handing.emplace_back([&ends, part] {
      for (int i = part; i < pipes; i += 4) close_later(UniqueFd(ends[i][1]));
    });
  }
  for (std::thread& thread : handing) thread.join();
  for (const auto& pair : ends) {
    pollfd watched{pair[0], POLLIN, 0};
    ASSERT_EQ(poll(&watched, 1, 10000), 1);  // at once, in practice
    char byte = 0;
    EXPECT_EQ(read(pair[0], &byte, 1), 0);
    close(pair[0]);
  }
  close_later(UniqueFd());  // nothing to close
}

}  // namespace
}  // namespace pavaro::base
