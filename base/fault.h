// The one way a fault ends the process: something a sound process cannot meet (no entropy, no
// thread, a broken build-time constant). Expected failures travel as `Result` instead.
#pragma once

#include <string_view>

namespace pavaro::base {

// Writes `message` and a newline to standard error, flushes it, then aborts.
[[noreturn]] void fault(std::string_view message);

}  // namespace pavaro::base
