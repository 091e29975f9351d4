/*
 * Checks, by asking the system about the raw numbers, that an owned descriptor is closed once its
 * owner lets go and stays open when it is moved or released.
 */
#include "base/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace pavaro::base {
namespace {

bool is_open(int fd) {
  // Only EBADF means that the number is not an open descriptor, so a failure of another kind
  // counts as open.
  return fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

int open_null() {
  return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(UniqueFd, ClosesExactlyTheDescriptorItOwns) {
  const int first = open_null();
  const int second = open_null();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  {
    UniqueFd owner(first);
    owner.reset(second);  // closes the first, owns the second
    EXPECT_FALSE(is_open(first));
    EXPECT_TRUE(is_open(second));

    UniqueFd moved(std::move(owner));
    EXPECT_FALSE(owner);  // NOLINT: the moved-from state is part of the contract
    EXPECT_EQ(moved.get(), second);

    UniqueFd assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.get(), second);
    EXPECT_TRUE(is_open(second));
  }
  // The last owner has gone out of scope here, after two moves that left the descriptor open.
  EXPECT_FALSE(is_open(second));
}

TEST(UniqueFd, ReleaseHandsOverWithoutClosing) {
  const int fd = open_null();
  ASSERT_GE(fd, 0);
  {
    UniqueFd owner(fd);
    EXPECT_EQ(owner.release(), fd);
    EXPECT_FALSE(owner);
  }
  EXPECT_TRUE(is_open(fd));
  ::close(fd);
}

}  // namespace
}  // namespace pavaro::base
