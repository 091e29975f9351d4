#include "host/core/short_time_slices.h"

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>

namespace pavaro::host {
namespace {

// The kernel's struct sched_attr (its first version), which glibc does not declare.
struct SchedulingAttributes {
  std::uint32_t size;
  std::uint32_t policy;
  std::uint64_t flags;
  std::int32_t nice;
  std::uint32_t priority;
  std::uint64_t runtime;  // for ordinary threads, the slice asked for, in nanoseconds
  std::uint64_t deadline;
  std::uint64_t period;
};

constexpr std::uint32_t first_version_size = 48;
static_assert(sizeof(SchedulingAttributes) == first_version_size);

}  // namespace

bool ask_for_short_time_slices(std::chrono::microseconds slice) {
  SchedulingAttributes attributes{};
  if (syscall(SYS_sched_getattr, 0, &attributes, first_version_size, 0) != 0) return false;
  // Only an ordinary thread: a real-time or deadline policy set from outside is left alone.
  if (attributes.policy != SCHED_OTHER && attributes.policy != SCHED_BATCH) return false;
  attributes.size = first_version_size;
  attributes.flags = 0;
  attributes.runtime = static_cast<std::uint64_t>(std::chrono::nanoseconds(slice).count());
  return syscall(SYS_sched_setattr, 0, &attributes, 0) == 0;
}

}  // namespace pavaro::host
