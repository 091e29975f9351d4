// Moments as libical times and back. Dates (all-day values) and floating times are read in
// the local time zone, as other calendar tools on the desktop read them.
#pragma once

#include <libical/ical.h>

#include <optional>
#include <string>

#include "calendar/store.h"

namespace pavaro::calendar::vdir {

// The moments a file can hold: 0001-01-01 to 9999-12-31 (UTC).
inline constexpr double earliest_unix_seconds = -62135596800.0;
inline constexpr double latest_unix_seconds = 253402300799.0;

bool representable(Date date);

// The time value of a date-time property, with the zone its TZID names (from the calendar's
// VTIMEZONE, else the built-in zone database); floating when there is none.
icaltimetype property_time(icalcomponent* calendar, icalproperty* property, icaltimetype value);

// Seconds since the epoch of a libical time; none when it is null or invalid.
std::optional<double> unix_seconds(icaltimetype time);

// A whole-second UTC date-time, or the local date that holds the moment.
icaltimetype utc_time(Date date);
icaltimetype local_date(Date date);

// The key that names one occurrence: "YYYYMMDD" for dates, "YYYYMMDDTHHMMSSZ" otherwise.
std::string occurrence_key(icaltimetype time);

// Shortest decimal text of a double that reads back to the same value.
std::string exact_decimal(double value);

}  // namespace pavaro::calendar::vdir
