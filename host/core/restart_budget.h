// How often something may be started again after it failed: at most `limit` times within any
// `window`. A page whose web process crashes is loaded again, but one that crashes as soon as
// it loads must not be reloaded for ever.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>

namespace pavaro::host {

class RestartBudget {
 public:
  using Clock = std::chrono::steady_clock;

  RestartBudget(std::size_t limit, Clock::duration window) : limit_(limit), window_(window) {}

  // Whether a restart at `now` is allowed; an allowed one counts against the budget.
  bool allow(Clock::time_point now);

 private:
  std::size_t limit_;
  Clock::duration window_;
  std::deque<Clock::time_point> recent_;
};

}  // namespace pavaro::host
