// The occurrences of the event in one calendar file: a single event, or a series expanded
// from RRULE and RDATE, less EXDATE, with RECURRENCE-ID overrides in place of the instances
// they replace.
#pragma once

#include <libical/ical.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pavaro::calendar::vdir {

struct Occurrence {
  std::string key;          // names the instance within its series; empty for a single event
  icaltimetype original{};  // the instance's start as the series gives it (before overrides)
  double start = 0.0;
  double end = 0.0;
  bool all_day = false;
  std::string title;
  std::optional<std::string> location;
};

// The calendar's main VEVENT (the one without RECURRENCE-ID), or nullptr.
icalcomponent* main_event(icalcomponent* calendar);

bool repeats(icalcomponent* event);

// Every occurrence whose original start is before `until` (seconds since the epoch), in order
// of original start. A single event gives its one occurrence whatever `until` says. Instances
// of rules that end before `from` may be left out.
std::vector<Occurrence> occurrences_before(icalcomponent* calendar, double until,
                                           double from = -std::numeric_limits<double>::infinity());

// The first occurrence of the event.
std::optional<Occurrence> first_occurrence(icalcomponent* calendar);

// The occurrence of a series that `key` names, when the series has it.
std::optional<Occurrence> occurrence_with_key(icalcomponent* calendar, std::string_view key);

// Whether [start, end) meets [from, to); an event of no length counts at its start.
inline bool overlaps(double start, double end, double from, double to) {
  return start < to && (end > from || (end == start && start >= from));
}

}  // namespace pavaro::calendar::vdir
