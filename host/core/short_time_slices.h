// The window's process answers the page in well under a millisecond of work per call, but on a
// busy machine each of the few thread wake-ups on a call's way can wait a whole time slice
// for a core held by another program. Asking for short slices makes those wake-ups preempt
// sooner; it does not give the process a larger share of the processor.
#pragma once

#include <chrono>

namespace pavaro::host {

// The slice asked for: short against the kernel's default (0.75 ms times one plus the
// logarithm of the number of cores), long against a call's own work on a thread.
inline constexpr std::chrono::microseconds short_time_slice{300};

// Asks the kernel to run the calling thread in slices of `slice`. Threads and processes started
// from it afterwards inherit that, so the web processes WebKit starts have it too. Kernels
// that choose slices themselves (before Linux 6.12) accept and ignore it. Returns whether the
// request was taken; nothing depends on that.
bool ask_for_short_time_slices(std::chrono::microseconds slice = short_time_slice);

}  // namespace pavaro::host
