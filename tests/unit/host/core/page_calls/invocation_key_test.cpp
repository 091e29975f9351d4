// The per-run key: fresh entropy each run, compared whole, and no key at all without entropy.
#include "host/core/invocation_key.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>

namespace pavaro::host {
namespace {

TEST(InvocationKeyTest, FreshPerRunAndComparedWhole) {
  const auto first = InvocationKey::generate();
  const auto second = InvocationKey::generate();
  EXPECT_EQ(first.text().size(), 32u);
  EXPECT_EQ(first.text().find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_NE(first.text(), second.text());
  EXPECT_TRUE(first.matches(first.text()));
  EXPECT_FALSE(first.matches(second.text()));
  EXPECT_FALSE(first.matches(first.text().substr(0, 31)));
  EXPECT_FALSE(first.matches(first.text() + "0"));
  EXPECT_FALSE(first.matches(""));
}

// Makes getrandom() fail with ENOSYS for this process, as on a system without the call.
void withhold_entropy() {
  const sock_filter program[] = {
      {static_cast<std::uint16_t>(BPF_LD | BPF_W | BPF_ABS), 0, 0,
       static_cast<std::uint32_t>(offsetof(seccomp_data, nr))},
      {static_cast<std::uint16_t>(BPF_JMP | BPF_JEQ | BPF_K), 0, 1,
       static_cast<std::uint32_t>(SYS_getrandom)},
      {static_cast<std::uint16_t>(BPF_RET | BPF_K), 0, 0,
       SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA)},
      {static_cast<std::uint16_t>(BPF_RET | BPF_K), 0, 0, SECCOMP_RET_ALLOW},
  };
  sock_fprog filter{static_cast<unsigned short>(std::size(program)),
                    const_cast<sock_filter*>(program)};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
    _exit(0);  // cannot withhold entropy here; the death test below then fails visibly
  }
}

TEST(InvocationKeyDeathTest, NoEntropyIsAFault) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        withhold_entropy();
        InvocationKey::generate();
      },
      ::testing::KilledBySignal(SIGABRT), "no entropy for the invocation key");
}

}  // namespace
}  // namespace pavaro::host
