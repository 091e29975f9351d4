// An exclusive lock shared with other processes: flock on a lock file, held until dropped.
#pragma once

#include <fcntl.h>

#include <string>

#include "base/result.h"
#include "base/unique_fd.h"

namespace pavaro::base {

class LockFile {
 public:
  // Opens `name` in the folder open as `folder` (AT_FDCWD: `name` is a path), making it with
  // mode 0600 when missing, and waits for the exclusive lock. A lock file that is a symbolic
  // link or not a regular file is refused and left alone: replacing it could let two writers
  // hold locks on different files. The error's code is the errno value (ELOOP for a link,
  // EINVAL for another kind of file).
  static Result<LockFile> take(int folder, const std::string& name);

 private:
  explicit LockFile(UniqueFd fd) : fd_(std::move(fd)) {}
  UniqueFd fd_;
};

}  // namespace pavaro::base
