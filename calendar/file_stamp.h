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
// its stamp; such a file must be read again each time. This form assumes the coarsest times.
bool settled(const FileStamp& stamp);

// How long after a change the times of the files in a folder may still not show a further
// change. Local file systems (ext2/3/4, XFS, Btrfs, F2FS, tmpfs) stamp files from this
// machine's kernel clock to the nanosecond, so five of its ticks are enough; the times of any
// other file system (network, FUSE, FAT) may be coarse or come from another machine's clock.
long long racy_window_ns(int folder);
long long racy_window_ns(const std::filesystem::path& folder);
// Whether the folder is on one of those local file systems, which only this kernel changes.
bool on_local_file_system(int folder);

// The wall clock, as file times are kept.
long long now_ns();

// Whether a file read (or a folder listed) at `read_at_ns`, a `now_ns()` taken before the read
// began, was read late enough after its last change for its stamp to show any further one. A
// stamp whose change time falls on a whole second is taken as coming from a file system that
// keeps whole seconds (ext4 with small inodes), whatever the folder's window.
bool settled(const FileStamp& stamp, long long window_ns, long long read_at_ns);

}  // namespace pavaro::calendar
