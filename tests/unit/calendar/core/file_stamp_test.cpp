// When a file's stamp may stand in for reading it again.
#include "calendar/file_stamp.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

namespace pavaro::calendar {
namespace {

constexpr long long ms = 1'000'000;
constexpr long long second = 1'000 * ms;

FileStamp changed_at(long long modified_ns, long long changed_ns) {
  FileStamp stamp;
  stamp.inode = 1;
  stamp.modified_ns = modified_ns;
  stamp.changed_ns = changed_ns;
  return stamp;
}

TEST(FileStampTest, SettledOnlyWhenReadLongEnoughAfterTheLastChange) {
  const long long read_at = 1'797'724'800 * second + 437 * ms;  // not on a whole second
  const long long window = 50 * ms;
  struct Case {
    const char* what;
    long long modified_ns;
    long long changed_ns;
    bool settled;
  };
  const Case cases[] = {
      {"changed within the window", read_at - 10 * ms, read_at - 10 * ms, false},
      {"changed just outside it", read_at - 51 * ms, read_at - 51 * ms, true},
      {"modified time put back, change time recent", read_at - 9 * second, read_at - 1 * ms, false},
      {"modified time set ahead", read_at + 5 * second, read_at - 9 * second, false},
      {"change time on a whole second: the coarse window", read_at - 2 * ms - 435 * ms,
       read_at - 437 * ms, false},
      {"whole second, older than the coarse window", read_at - 3 * second,
       read_at - 437 * ms - 2 * second, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(settled(changed_at(c.modified_ns, c.changed_ns), window, read_at), c.settled)
        << c.what;
  }
}

TEST(FileStampTest, OnlyLocalFileSystemsGetTheNarrowWindow) {
  // procfs stands for any file system whose times are not the kernel clock's to the nanosecond.
  const long long other = racy_window_ns(std::filesystem::path("/proc"));
  EXPECT_GE(other, 2 * second);
  if (std::filesystem::is_directory("/dev/shm")) {
    // Five ticks of the kernel's coarse clock, whose times local file systems take.
    timespec tick{};
    ASSERT_EQ(clock_getres(CLOCK_REALTIME_COARSE, &tick), 0);
    EXPECT_EQ(racy_window_ns(std::filesystem::path("/dev/shm")), 5 * tick.tv_nsec) << "tmpfs";
  }
  const int folder = open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(folder, 0);
  EXPECT_EQ(racy_window_ns(folder), other);
  close(folder);
  EXPECT_EQ(racy_window_ns(-1), other) << "a folder that cannot be asked is taken as coarse";
}

}  // namespace
}  // namespace pavaro::calendar
