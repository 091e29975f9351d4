#include "calendar/durable_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>

namespace pavaro::calendar {
namespace {

constexpr const char* lock_file_name = ".pavaro.lock";

int sync_folder(const std::filesystem::path& folder) {
  const FileDescriptor fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd) return errno;
  return fsync(fd.get()) == 0 ? 0 : errno;
}

int write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = write(fd, content.data(), content.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) close(fd_);
}

namespace {

enum class Replace : std::uint8_t { allowed, refused };

int write_durably(const std::filesystem::path& folder, const std::string& name,
                  std::string_view content, Replace replace) {
  // A hidden name with a random ending: readers of the folder pass it by.
  std::string temporary = (folder / ("." + name + ".XXXXXX")).string();
  const FileDescriptor fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (!fd) return errno;
  int error = write_all(fd.get(), content);
  if (error == 0 && fchmod(fd.get(), 0644) != 0) error = errno;
  if (error == 0 && fsync(fd.get()) != 0) error = errno;
  if (error == 0) {
    const std::string target = (folder / name).string();
    const int moved = replace == Replace::allowed ? rename(temporary.c_str(), target.c_str())
                                                  : renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD,
                                                              target.c_str(), RENAME_NOREPLACE);
    if (moved != 0) error = errno;
  }
  if (error != 0) {
    unlink(temporary.c_str());
    return error;
  }
  return sync_folder(folder);
}

}  // namespace

int write_file_durably(const std::filesystem::path& folder, const std::string& name,
                       std::string_view content) {
  return write_durably(folder, name, content, Replace::allowed);
}

int create_file_durably(const std::filesystem::path& folder, const std::string& name,
                        std::string_view content) {
  return write_durably(folder, name, content, Replace::refused);
}

int remove_file_durably(const std::filesystem::path& folder, const std::string& name) {
  if (unlink((folder / name).c_str()) != 0) return errno;
  return sync_folder(folder);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& error) {
  const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) {
    error = errno;
    return std::nullopt;
  }
  std::string text;
  struct stat status {};
  if (fstat(fd.get(), &status) == 0 && status.st_size > 0) {
    text.reserve(static_cast<std::size_t>(status.st_size));
  }
  char buffer[16384];
  for (;;) {
    const ssize_t got = read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return std::nullopt;
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  error = 0;
  return text;
}

CollectionLock::CollectionLock(const std::filesystem::path& folder)
    : fd_(open((folder / lock_file_name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
  if (!fd_) {
    error_ = errno;
    return;
  }
  while (flock(fd_.get(), LOCK_EX) != 0) {
    if (errno != EINTR) {
      error_ = errno;
      return;
    }
  }
}

}  // namespace pavaro::calendar
