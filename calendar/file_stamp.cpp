#include "calendar/file_stamp.h"

#include <linux/magic.h>
#include <sys/vfs.h>

#include <ctime>

namespace pavaro::calendar {
namespace {

// File times may be as coarse as this.
constexpr long long coarse_window_ns = 2'000'000'000;
constexpr long long second_ns = 1'000'000'000;
// The slowest kernel clock ticks at 100 Hz.
constexpr long long slowest_tick_ns = 10'000'000;

long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
}

// Five ticks of this kernel's clock: local file times come from its coarse clock, which lags
// the wall clock by at most one tick, so a change made after a read began is stamped at most
// one tick before it; the rest is a margin for the clock being adjusted meanwhile.
long long local_window_ns() {
  static const long long window = [] {
    timespec tick{};
    const long long tick_ns =
        clock_getres(CLOCK_REALTIME_COARSE, &tick) == 0 ? nanoseconds(tick) : slowest_tick_ns;
    return 5 * (tick_ns > 0 && tick_ns <= slowest_tick_ns ? tick_ns : slowest_tick_ns);
  }();
  return window;
}

}  // namespace

FileStamp stamp_of(const struct stat& status) {
  return FileStamp{status.st_dev, status.st_ino, status.st_size, nanoseconds(status.st_mtim),
                   nanoseconds(status.st_ctim)};
}

std::optional<FileStamp> stamp_of(const std::filesystem::path& file) {
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return std::nullopt;
  return stamp_of(status);
}

long long now_ns() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

bool settled(const FileStamp& stamp) {
  return settled(stamp, coarse_window_ns, now_ns());
}

namespace {

bool local(const struct statfs& about) {
  switch (about.f_type) {
    case EXT4_SUPER_MAGIC:  // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
      return true;
    default:
      return false;
  }
}

long long window_of(const struct statfs& about) {
  return local(about) ? local_window_ns() : coarse_window_ns;
}

}  // namespace

bool on_local_file_system(int folder) {
  struct statfs about {};
  return fstatfs(folder, &about) == 0 && local(about);
}

long long racy_window_ns(int folder) {
  struct statfs about {};
  return fstatfs(folder, &about) == 0 ? window_of(about) : coarse_window_ns;
}

long long racy_window_ns(const std::filesystem::path& folder) {
  struct statfs about {};
  return statfs(folder.c_str(), &about) == 0 ? window_of(about) : coarse_window_ns;
}

bool settled(const FileStamp& stamp, long long window_ns, long long read_at_ns) {
  if (stamp.changed_ns % second_ns == 0) window_ns = coarse_window_ns;
  return read_at_ns - stamp.modified_ns >= window_ns && read_at_ns - stamp.changed_ns >= window_ns;
}

}  // namespace pavaro::calendar
