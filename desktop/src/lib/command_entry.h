// The `apple` command (config::apple_command): reads `op` and `arg` from a call's payload on the
// calling thread, then runs the calendar bridge on the task runner's blocking pool and replies
// once, from there.
#pragma once

#include "desktop/src/bridge/bridge.h"
#include "desktop/src/config/access_rule.h"
#include "host/core/call.h"
#include "host/core/task_runner.h"

namespace pavaro::app {

// A handler for the command table; `runner` and `settings` must outlive every call.
host::CommandHandler apple_command_handler(host::TaskRunner& runner,
                                           const bridge::BridgeSettings& settings);

}  // namespace pavaro::app
