// The reminder lookups the reminder operations share.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "calendar/store.h"
#include "desktop/src/bridge/bridge.h"

namespace pavaro::bridge {

// The open reminders, then those completed since `since_ms`: two fetches one after the other,
// each waited for at most settings.fetch_wait; a fetch that does not answer in time adds none.
std::vector<calendar::ReminderItem> fetch_reminders(calendar::Store& store, double since_ms,
                                                    const BridgeSettings& settings);

// The reminder with that calendar item identifier; none when there is none or the item is not
// a reminder.
std::optional<calendar::ReminderItem> find_reminder(calendar::Store& store,
                                                    std::string_view identifier);

}  // namespace pavaro::bridge
