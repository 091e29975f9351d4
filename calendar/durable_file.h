// Files that survive a crash: a write is a temporary file in the same folder, flushed, renamed
// over the target and the folder flushed, so a reader sees the old text or the new, never a
// part. Failures come back as errno values (0: done).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pavaro::calendar {

// An owned file descriptor.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

int write_file_durably(const std::filesystem::path& folder, const std::string& name,
                       std::string_view content);
// The same for a file that must not exist yet: EEXIST, and nothing written, when it does.
int create_file_durably(const std::filesystem::path& folder, const std::string& name,
                        std::string_view content);
int remove_file_durably(const std::filesystem::path& folder, const std::string& name);

// The whole file, or none with `error` set.
std::optional<std::string> read_whole_file(const std::filesystem::path& path, int& error);

// An exclusive lock on a collection for a read-modify-write, shared with other processes.
class CollectionLock {
 public:
  explicit CollectionLock(const std::filesystem::path& folder);
  int error() const { return error_; }

 private:
  FileDescriptor fd_;
  int error_ = 0;
};

}  // namespace pavaro::calendar
