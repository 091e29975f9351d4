// The access question, one wording for the window's dialog and pavaro-cli's terminal: what it
// asks, and why the application asks, in the user's words (the bundle's usage descriptions;
// desktop/bundle/Info.plist carries the same texts).
#pragma once

#include <string_view>

#include "base/translation_marker.h"

namespace pavaro::config {

// In English here; the question shows them translated.
inline constexpr std::string_view calendars_access_question =
    N_("Allow Pavaro to access your calendar?");
inline constexpr std::string_view reminders_access_question =
    N_("Allow Pavaro to access your reminders?");
inline constexpr std::string_view calendars_usage_description =
    N_("Pavaro shows your calendar events next to your plans and adds or removes the events you "
       "create in it.");
inline constexpr std::string_view reminders_usage_description =
    N_("Pavaro lists your reminders and creates, completes or deletes them when you ask it to.");

}  // namespace pavaro::config
