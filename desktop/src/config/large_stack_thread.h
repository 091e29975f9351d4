// Runs a job on a thread of its own with an 8 MiB stack and waits for it to finish.
#pragma once

#include <cstddef>
#include <functional>

namespace pavaro::config {

inline constexpr std::size_t large_stack_bytes = std::size_t{8} * 1024 * 1024;

// A thread that cannot be started is a fault: "unable to create thread with 8MiB stack" and
// the reason go to standard error, then the process aborts.
void run_on_large_stack(const std::function<void()>& job);

}  // namespace pavaro::config
