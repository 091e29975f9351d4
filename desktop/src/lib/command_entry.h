// The `apple` command: reads `op` and `arg` from a call's payload and runs the calendar bridge
// on the task runner's blocking pool, replying once.
#pragma once

#include "desktop/src/apple/bridge.h"
#include "host/core/call.h"
#include "host/core/task_runner.h"

namespace pavaro::app {

inline constexpr const char* apple_command_name = "apple";

// A handler for the command table; `runner` and `settings` must outlive every call.
host::CommandHandler apple_command(host::TaskRunner& runner,
                                   const bridge::BridgeSettings& settings);

}  // namespace pavaro::app
