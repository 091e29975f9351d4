// The access check that gates every operation on events or reminders.
#pragma once

#include <chrono>

#include "calendar/store.h"

namespace pavaro::bridge {

// True when the user has granted full access to `kind`. Asks the user only when they have not
// decided yet, and then waits at most `wait` (on the monotonic clock) for the answer.
bool has_access(calendar::Store& store, calendar::EntityKind kind,
                std::chrono::steady_clock::duration wait);

}  // namespace pavaro::bridge
