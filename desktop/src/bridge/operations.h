// The operations of the bridge's table. Each runs after the access gate for its kind (all but
// `access`) and answers with a Reply.
#pragma once

#include "calendar/store.h"
#include "desktop/src/bridge/bridge.h"
#include "desktop/src/bridge/json.h"

namespace pavaro::bridge {

Reply access_operation(calendar::Store& store, const Json& argument,
                       const BridgeSettings& settings);

Reply events_operation(calendar::Store& store, const Json& argument,
                       const BridgeSettings& settings);
Reply add_event_operation(calendar::Store& store, const Json& argument,
                          const BridgeSettings& settings);
Reply del_event_operation(calendar::Store& store, const Json& argument,
                          const BridgeSettings& settings);

Reply reminders_operation(calendar::Store& store, const Json& argument,
                          const BridgeSettings& settings);
Reply add_rem_operation(calendar::Store& store, const Json& argument,
                        const BridgeSettings& settings);
Reply set_rem_operation(calendar::Store& store, const Json& argument,
                        const BridgeSettings& settings);
Reply del_rem_operation(calendar::Store& store, const Json& argument,
                        const BridgeSettings& settings);

}  // namespace pavaro::bridge
