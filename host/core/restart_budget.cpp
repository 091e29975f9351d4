/*
 * Sliding-window limiter: old times leave the front, and only allowed restarts join the back.
 */
#include "host/core/restart_budget.h"

namespace pavaro::host {

bool RestartBudget::allow(Clock::time_point now) {
  while (!recent_.empty() && now - recent_.front() >= window_) recent_.pop_front();
  if (recent_.size() >= limit_) return false;
  recent_.push_back(now);
  return true;
}

}  // namespace pavaro::host
