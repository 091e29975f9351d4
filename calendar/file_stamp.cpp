#include "calendar/file_stamp.h"

#include <ctime>

namespace pavaro::calendar {
namespace {

// File times may be as coarse as this.
constexpr long long racy_window_ns = 2'000'000'000;

long long nanoseconds(const timespec& time) {
  return static_cast<long long>(time.tv_sec) * 1'000'000'000LL + time.tv_nsec;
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

bool settled(const FileStamp& stamp) {
  timespec now_time{};
  clock_gettime(CLOCK_REALTIME, &now_time);
  const long long now = nanoseconds(now_time);
  return now - stamp.modified_ns >= racy_window_ns && now - stamp.changed_ns >= racy_window_ns;
}

}  // namespace pavaro::calendar
