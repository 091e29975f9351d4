#include "desktop/src/bridge/dates.h"

#include <cmath>

namespace pavaro::bridge {

// The smallest number of seconds whose millisecond form is at least `milliseconds`. Plain
// division is off by one step now and then (about one time in a hundred), so a date the page
// got from a reply would come back a hair earlier than the stored one and miss a "since" bound.
calendar::Date date_from_ms(double milliseconds) {
  double seconds = milliseconds / 1000.0;
  if (!std::isfinite(seconds)) return calendar::Date{seconds};
  const auto in_ms = [](double s) { return s * 1000.0; };
  while (in_ms(seconds) < milliseconds) seconds = std::nextafter(seconds, HUGE_VAL);
  for (double lower = std::nextafter(seconds, -HUGE_VAL); in_ms(lower) >= milliseconds;
       lower = std::nextafter(seconds, -HUGE_VAL)) {
    seconds = lower;
  }
  return calendar::Date{seconds};
}

Json ms_value(calendar::Date date) {
  const double milliseconds = date.unix_seconds * 1000.0;
  if (!std::isfinite(milliseconds)) return nullptr;
  return milliseconds;
}

}  // namespace pavaro::bridge
