// A grant check that remembers its recent answers. The access rule is fixed for the life of the
// process, so the answer for one command, window and frame address never changes; a page calls
// from the same few addresses over and over, and parsing and matching them every time costs more
// than the rest of routing a call.
#pragma once

#include "host/core/call_router.h"

namespace pavaro::host {

// Wraps `check`; at most `capacity` answers are kept, and all are dropped when that is reached.
GrantCheck remembered_grant_check(GrantCheck check, std::size_t capacity = 64);

}  // namespace pavaro::host
