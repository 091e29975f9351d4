/*
 * Opens the lock file, checks what was opened, and only then waits for the lock. The kind check
 * goes through the descriptor, so it holds for the very file that gets locked, whatever happens to
 * the name meanwhile.
 */
#include "base/lock_file.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace pavaro::base {
namespace {

Error lock_error(const std::string& name, int code) {
  const std::string why = code == ELOOP    ? "it is a symbolic link"
                          : code == EINVAL ? "it is not a regular file"
                                           : std::strerror(code);
  return Error{"cannot lock " + name + ": " + why, code};
}

}  // namespace

Result<LockFile> LockFile::take(int folder, const std::string& name) {
  // Non-blocking open: a FIFO planted in its place must not hang us before the kind check.
  UniqueFd fd(
      ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600));
  if (!fd) return lock_error(name, errno);
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) return lock_error(name, errno);
  if (!S_ISREG(status.st_mode)) return lock_error(name, EINVAL);
  // O_NONBLOCK does not affect flock, which waits here; a signal can end the wait with EINTR, and
  // then it starts again.
  while (::flock(fd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return lock_error(name, errno);
  }
  return LockFile(std::move(fd));
}

}  // namespace pavaro::base
