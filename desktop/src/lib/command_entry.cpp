#include "desktop/src/lib/command_entry.h"

namespace pavaro::app {

host::CommandHandler apple_command(host::TaskRunner& /*runner*/,
                                   const bridge::BridgeSettings& /*settings*/) {
  return [](host::Payload, host::ReplyChannel reply) { reply.reject("not built yet"); };
}

}  // namespace pavaro::app
