/*
 * Checks that a lock file shuts out other processes and is never made through something else
 * standing at its path. The first test forks a child that holds the lock while the parent waits
 * for it, and the second tries a link, a FIFO and a folder.
 */
#include "base/lock_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/temporary_folder.h"

namespace pavaro::base {
namespace {

namespace fs = std::filesystem;

class LockFileTest : public ::testing::Test {
 protected:
  // Declared before folder_, which refers to the path inside it, because members are initialised
  // in this order.
  pavaro::testing::TemporaryFolder scratch_{"pavaro-lock"};
  const fs::path& folder_ = scratch_.path();
};

TEST_F(LockFileTest, MakesAPrivateLockFileAndKeepsOutOtherProcessesUntilDropped) {
  const std::string path = (folder_ / "x.lock").string();
  const fs::path released = folder_ / "released";
  // Tells the parent that the child has the lock, so the parent cannot take it first.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t holder = ::fork();
  ASSERT_GE(holder, 0);
  // The child leaves through _exit, which runs no destructors, so it does not remove the scratch
  // folder under the parent. The lock goes when its process ends.
  if (holder == 0) {
    const auto lock = LockFile::take(AT_FDCWD, path);
    if (!lock) ::_exit(1);
    if (::write(ready[1], "x", 1) != 1) ::_exit(1);
    ::usleep(300 * 1000);
    // Written while still holding the lock: whoever takes it next must see the file.
    if (::close(::open(released.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600)) != 0) _exit(1);
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  // A child that fails early closes the pipe without writing, so this reads 0 bytes and the test
  // stops.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  const auto lock = LockFile::take(AT_FDCWD, path);
  ASSERT_TRUE(lock) << lock.error().text;
  EXPECT_TRUE(fs::exists(released)) << "the lock was taken while another process held it";
  int status = 0;
  ASSERT_EQ(::waitpid(holder, &status, 0), holder);
  EXPECT_EQ(status, 0);

  struct stat made {};
  ASSERT_EQ(::stat(path.c_str(), &made), 0);
  EXPECT_EQ(made.st_mode & 0777U, 0600U);
}

// Whatever stands in the lock file's place is left as it is, and refused at once.
TEST_F(LockFileTest, RefusesWhatIsNotARegularFile) {
  // Never created, so it could only appear if the link were followed.
  const fs::path target = folder_ / "precious.txt";
  fs::create_symlink(target, folder_ / "link.lock");
  ASSERT_EQ(::mkfifo((folder_ / "fifo.lock").c_str(), 0600), 0);
  fs::create_directory(folder_ / "folder.lock");
  const struct {
    const char* name;
    int code;
  } cases[] = {{"link.lock", ELOOP}, {"fifo.lock", EINVAL}, {"folder.lock", EISDIR}};
  const base::UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto lock = LockFile::take(folder.get(), c.name);
    ASSERT_FALSE(lock);
    EXPECT_EQ(lock.error().code, c.code);
    EXPECT_NE(lock.error().text.find(c.name), std::string::npos) << lock.error().text;
  }
  EXPECT_FALSE(fs::exists(target)) << "a link was written through";
  EXPECT_TRUE(fs::is_symlink(folder_ / "link.lock"));
}

}  // namespace
}  // namespace pavaro::base
