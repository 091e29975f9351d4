// Texts that iCalendar cannot hold as they are (carriage returns, NUL and other control
// characters) are written in a form it can hold, with the exact text beside it in an X-
// property. The exact text is read back only while the plain property still matches it, so a
// change made by another tool wins.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>

namespace pavaro::calendar::vdir {

// SUMMARY or LOCATION; none when the property is absent.
std::optional<std::string> read_exact_text(icalcomponent* component, icalproperty_kind kind);
void write_exact_text(icalcomponent* component, icalproperty_kind kind, const std::string& text);
void remove_exact_text(icalcomponent* component, icalproperty_kind kind);

}  // namespace pavaro::calendar::vdir
