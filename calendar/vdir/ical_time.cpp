/*
 * Converts between seconds since the epoch and libical's broken-down times. Times with a zone are
 * brought to UTC and counted by calendar arithmetic, while dates and floating times go through the
 * C library's local zone, so their result depends on the process's time zone. A property's TZID
 * has to be resolved first, since a time without a zone is taken as local.
 */
#include "calendar/vdir/ical_time.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace pavaro::calendar::vdir {
namespace {

// Days from 1970-01-01 to a proleptic Gregorian date.
long long days_from_civil(long long year, unsigned month, unsigned day) {
  // Years are counted from March, so the leap day comes last and January and February belong to
  // the year before. For 1970-01-01 the year is 1969, era 4, day 306 of its year and 135080 of its
  // era: 584388 + 135080 - 719468 = 0.
  year -= month <= 2 ? 1 : 0;
  const long long era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3U : 9U)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<long long>(day_of_era) - 719468;
}

double utc_wall_seconds(const icaltimetype& time) {
  const long long days = days_from_civil(time.year, static_cast<unsigned>(time.month),
                                         static_cast<unsigned>(time.day));
  return static_cast<double>(days * 86400 + time.hour * 3600LL + time.minute * 60LL + time.second);
}

double local_wall_seconds(const icaltimetype& time) {
  std::tm fields{};
  fields.tm_year = time.year - 1900;
  fields.tm_mon = time.month - 1;
  fields.tm_mday = time.day;
  if (!time.is_date) {
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
  }
  // A negative value lets mktime work out whether daylight saving applies on that date.
  fields.tm_isdst = -1;
  return static_cast<double>(std::mktime(&fields));
}

// Rounds down, not towards zero, so -0.5 becomes -1 and a moment just before midnight keeps its
// date.
std::time_t whole_seconds(Date date) {
  return static_cast<std::time_t>(std::floor(date.unix_seconds));
}

}  // namespace

bool representable(Date date) {
  return std::isfinite(date.unix_seconds) && date.unix_seconds >= earliest_unix_seconds &&
         date.unix_seconds <= latest_unix_seconds;
}

icaltimetype property_time(icalcomponent* calendar, icalproperty* property, icaltimetype value) {
  if (value.is_date || icaltime_is_utc(value)) return value;
  icalparameter* tzid_parameter = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER);
  if (tzid_parameter == nullptr) return value;
  const char* tzid = icalparameter_get_tzid(tzid_parameter);
  if (tzid == nullptr) return value;
  icaltimezone* zone = calendar ? icalcomponent_get_timezone(calendar, tzid) : nullptr;
  if (zone == nullptr) zone = icaltimezone_get_builtin_timezone(tzid);
  if (zone == nullptr) zone = icaltimezone_get_builtin_timezone_from_tzid(tzid);
  // Only the zone is attached; the clock fields stay as written. A TZID that no lookup knows
  // leaves the value unchanged.
  if (zone != nullptr) value.zone = zone;
  return value;
}

std::optional<double> unix_seconds(icaltimetype time) {
  if (icaltime_is_null_time(time) || time.month < 1 || time.month > 12 || time.day < 1 ||
      time.day > 31) {
    return std::nullopt;
  }
  if (time.is_date || time.zone == nullptr) return local_wall_seconds(time);
  if (!icaltime_is_utc(time))
    time = icaltime_convert_to_zone(time, icaltimezone_get_utc_timezone());
  return utc_wall_seconds(time);
}

icaltimetype utc_time(Date date) {
  return icaltime_from_timet_with_zone(whole_seconds(date), 0, icaltimezone_get_utc_timezone());
}

icaltimetype local_date(Date date) {
  const std::time_t seconds = whole_seconds(date);
  std::tm fields{};
  localtime_r(&seconds, &fields);
  // The null date already has is_date set, which makes the result an all-day value.
  icaltimetype value = icaltime_null_date();
  value.year = fields.tm_year + 1900;
  value.month = fields.tm_mon + 1;
  value.day = fields.tm_mday;
  return value;
}

std::string occurrence_key(icaltimetype time) {
  std::array<char, 80> text{};
  if (time.is_date) {
    std::snprintf(text.data(), text.size(), "%04d%02d%02d", time.year, time.month, time.day);
    return text.data();
  }
  // The key is built from the moment, so 10:00 at UTC+1 and 09:00 UTC both end in T090000Z.
  const std::time_t seconds = static_cast<std::time_t>(unix_seconds(time).value_or(0.0));
  std::tm fields{};
  gmtime_r(&seconds, &fields);
  std::snprintf(text.data(), text.size(), "%04d%02d%02dT%02d%02d%02dZ", fields.tm_year + 1900,
                fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec);
  return text.data();
}

std::string exact_decimal(double value) {
  std::array<char, 64> text{};
  const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
  // to_chars writes no terminating NUL, so its end pointer sets the length.
  return std::string(text.data(), result.ptr);
}

}  // namespace pavaro::calendar::vdir
