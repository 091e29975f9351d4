#include "host/core/restart_budget.h"

#include <gtest/gtest.h>

#include <vector>

namespace pavaro::host {
namespace {

using std::chrono::seconds;

TEST(RestartBudgetTest, AllowsTheLimitWithinAnyWindowAndRecoversAsTheWindowMoves) {
  struct Step {
    int at_second;
    bool allowed;
  };
  // Three restarts within any 60 seconds.
  const std::vector<Step> steps = {
      {0, true},   {1, true},   {2, true},  // the limit
      {30, false},                          // still within the window of all three
      {60, true},                           // the first has left the window
      {61, true},  {61, false},             // the second has left; no room for another
      {200, true}, {201, true}, {202, true},
  };
  RestartBudget budget(3, seconds(60));
  const auto start = RestartBudget::Clock::time_point();
  for (const auto& step : steps) {
    EXPECT_EQ(budget.allow(start + seconds(step.at_second)), step.allowed) << step.at_second;
  }
}

}  // namespace
}  // namespace pavaro::host
