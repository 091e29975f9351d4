// What tells one version of a file or folder from another without reading it, for the caches
// that stand in for reading and parsing the same files on every call.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <optional>

namespace pavaro::calendar {

// A replacement changes the inode; an edit in place changes the size or the times.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modified_ns = 0;
  long long changed_ns = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stamp_of(const struct stat& status);
// Nothing when the file cannot be looked at (it is missing, say).
std::optional<FileStamp> stamp_of(const std::filesystem::path& file);

// Whether the stamp is old enough to show every later change. File times are only as fine as
// the kernel's clock tick, so a file changed within the last moments may change again and keep
// its stamp; such a file must be read again each time.
bool settled(const FileStamp& stamp);

}  // namespace pavaro::calendar
