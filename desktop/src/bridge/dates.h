// Dates cross the bridge as milliseconds since the epoch.
#pragma once

#include "calendar/store.h"
#include "desktop/src/bridge/json.h"

namespace pavaro::bridge {

calendar::Date date_from_ms(double milliseconds);
Json ms_value(calendar::Date date);  // a double, or null when not finite

}  // namespace pavaro::bridge
