/*
 * Expands one parsed calendar into a list of dated occurrences. A single event is described
 * directly; a series first gathers its instances in a map by key, then drops the excluded ones,
 * swaps in overrides and describes each in order of original start. The lookups of the first
 * occurrence and of a keyed one both run that same expansion with a chosen upper bound. libical
 * keeps its walking position inside the component, so even these queries change the calendar:
 * callers must not share it between threads unlocked, and a loop body must not start another walk
 * of the same kind on the same component.
 */
#include "calendar/vdir/occurrences.h"

#include <glib.h>

#include <algorithm>
#include <map>
#include <set>

#include "calendar/vdir/exact_text.h"
#include "calendar/vdir/ical_handles.h"
#include "calendar/vdir/ical_time.h"

namespace pavaro::calendar::vdir {
namespace {

// A series that runs this long within one query is cut short: a rule repeating every second
// for years must not stall a listing.
constexpr int max_instances_per_rule = 200000;
constexpr double seconds_per_day = 86400.0;

// At most one field is nonzero. Days stay a count because they are added to the calendar date, and
// a day is not 86400 seconds long when the clocks change.
struct Length {
  int days = 0;          // all-day events: whole days
  double seconds = 0.0;  // timed events
};

// A missing DTSTART gives the null time, which callers must test: without a start the main event
// has no occurrences, and an override falls back to the series' own instance.
icaltimetype start_of(icalcomponent* calendar, icalcomponent* event) {
  icalproperty* property = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  if (property == nullptr) return icaltime_null_time();
  return property_time(calendar, property, icalproperty_get_dtstart(property));
}

// DTEND wins over DURATION. With neither, an all-day event lasts one day and a timed one has no
// length.
Length length_of(icalcomponent* calendar, icalcomponent* event, icaltimetype start) {
  Length length;
  if (icalproperty* dtend = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
    const icaltimetype end = property_time(calendar, dtend, icalproperty_get_dtend(dtend));
    if (start.is_date && end.is_date) {
      // Half a day is added before dividing so that a clock change cannot lose or gain a day: two
      // days of 47 hours give (169200 + 43200) / 86400, which truncates to 2.
      length.days =
          icaltime_compare_date_only(end, start) > 0
              ? static_cast<int>((*unix_seconds(end) - *unix_seconds(start) + 43200) / 86400)
              : 0;
      return length;
    }
    const auto from = unix_seconds(start);
    const auto to = unix_seconds(end);
    // An end at or before the start leaves the length zero rather than negative.
    if (from && to && *to > *from) length.seconds = *to - *from;
    return length;
  }
  if (icalproperty* duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
    const int seconds = icaldurationtype_as_int(icalproperty_get_duration(duration));
    if (start.is_date) {
      // Part days are dropped: 36 hours is 129600 / 86400, so 1 day. A negative duration becomes
      // 0.
      length.days = std::max(0, seconds / 86400);
    } else {
      length.seconds = std::max(0, seconds);
    }
    return length;
  }
  if (start.is_date) length.days = 1;
  return length;
}

// Fills the occurrence's dates and texts from the component that describes it.
bool describe(icalcomponent* event, icaltimetype start, Length length, Occurrence& occurrence) {
  // Failing before anything is written lets the caller describe the same occurrence again from
  // another component. The key and original start are the caller's to set.
  const auto start_seconds = unix_seconds(start);
  if (!start_seconds) return false;
  occurrence.start = *start_seconds;
  occurrence.all_day = start.is_date != 0;
  if (start.is_date) {
    icaltimetype end = start;
    // Calendar arithmetic carries over month ends: 31 January plus 1 day is 1 February.
    icaltime_adjust(&end, length.days, 0, 0, 0);
    occurrence.end = unix_seconds(end).value_or(occurrence.start);
  } else {
    occurrence.end = occurrence.start + length.seconds;
  }
  occurrence.title = read_exact_text(event, ICAL_SUMMARY_PROPERTY).value_or("");
  occurrence.location = read_exact_text(event, ICAL_LOCATION_PROPERTY);
  return true;
}

// The seconds serve for sorting and range checks; the calendar time keeps the date flag and zone
// that describing the instance needs.
struct Instance {
  double seconds;
  icaltimetype time;
};

// The first entry for a key stays, so a moment given by both DTSTART and an RDATE is one instance.
// A time with no value in seconds is dropped.
void add_instance(std::map<std::string, Instance>& instances, icaltimetype time) {
  if (const auto seconds = unix_seconds(time)) {
    instances.emplace(occurrence_key(time), Instance{*seconds, time});
  }
}

void add_rule_instances(icalproperty* rule_property, icaltimetype start, double from, double until,
                        std::map<std::string, Instance>& instances) {
  const icalrecurrencetype rule = icalproperty_get_rrule(rule_property);
  const RecurIteratorPtr iterator(icalrecur_iterator_new(rule, start));
  if (!iterator) return;
  // Skip ahead to the range; a counted rule has to be walked from its start.
  const auto first = unix_seconds(start);
  // With the default `from` of minus infinity the difference is never above two days, so nothing
  // is skipped and the infinity is never cast to time_t. With `from` 30 days after the start, the
  // walk resumes at day 29.
  if (rule.count == 0 && first && from - *first > 2 * seconds_per_day) {
    const auto skip_to = static_cast<time_t>(from - seconds_per_day);
    icaltimetype hint = icaltime_from_timet_with_zone(skip_to, start.is_date, start.zone);
    if (!start.is_date)
      hint = icaltime_convert_to_zone(hint, const_cast<icaltimezone*>(start.zone));
    icalrecur_iterator_set_start(iterator.get(), hint);
  }
  // Each step counts towards the limit, including those before `from`, which are kept as well.
  for (int count = 0; count < max_instances_per_rule; ++count) {
    icaltimetype next = icalrecur_iterator_next(iterator.get());
    if (icaltime_is_null_time(next)) return;
    if (!next.is_date) next.zone = start.zone;
    const auto seconds = unix_seconds(next);
    // Stopping here relies on the iterator giving its instances in ascending order; `until` itself
    // is outside the range.
    if (!seconds || *seconds >= until) return;
    instances.emplace(occurrence_key(next), Instance{*seconds, next});
  }
  g_warning("a repeating event has more than %d occurrences in range; later ones are left out",
            max_instances_per_rule);
}

}  // namespace

icalcomponent* main_event(icalcomponent* calendar) {
  if (calendar == nullptr) return nullptr;
  // A bare VEVENT is its own main event, even when it has a RECURRENCE-ID.
  if (icalcomponent_isa(calendar) == ICAL_VEVENT_COMPONENT) return calendar;
  for (icalcomponent* event = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
       event != nullptr;
       event = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    if (icalcomponent_get_first_property(event, ICAL_RECURRENCEID_PROPERTY) == nullptr)
      return event;
  }
  return nullptr;
}

bool repeats(icalcomponent* event) {
  return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY) != nullptr ||
         icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY) != nullptr;
}

// `from` only trims the rules' walk, so callers that need an exact range must still test each
// result. Overrides keep the place of the instance they replace, so the actual start dates may be
// out of order or past `until`.
std::vector<Occurrence> occurrences_before(icalcomponent* calendar, double until, double from) {
  std::vector<Occurrence> result;
  icalcomponent* event = main_event(calendar);
  if (event == nullptr) return result;
  const icaltimetype start = start_of(calendar, event);
  if (icaltime_is_null_time(start)) return result;
  const Length length = length_of(calendar, event, start);

  if (!repeats(event)) {
    Occurrence single;
    single.original = start;
    if (describe(event, start, length, single)) result.push_back(std::move(single));
    return result;
  }

  // The instances of the series by key: DTSTART, the rules' instances and RDATEs, less EXDATEs.
  std::map<std::string, Instance> instances;
  // DTSTART counts as an instance even when no rule produces it.
  add_instance(instances, start);
  for (icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
       rule != nullptr; rule = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    // Instances that start this long before the range cannot reach into it.
    add_rule_instances(rule, start, from - length.seconds - length.days * seconds_per_day, until,
                       instances);
  }
  for (icalproperty* rdate = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
       rdate != nullptr; rdate = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(rdate);
    // An RDATE may hold a period instead of a time; only its start is used, and the instance takes
    // the series' length.
    const icaltimetype time = icaltime_is_null_time(value.time) ? value.period.start : value.time;
    add_instance(instances, property_time(calendar, rdate, time));
  }
  std::set<std::string> excluded;
  for (icalproperty* exdate = icalcomponent_get_first_property(event, ICAL_EXDATE_PROPERTY);
       exdate != nullptr; exdate = icalcomponent_get_next_property(event, ICAL_EXDATE_PROPERTY)) {
    excluded.insert(
        occurrence_key(property_time(calendar, exdate, icalproperty_get_exdate(exdate))));
  }

  // Overrides replace the instance their RECURRENCE-ID names.
  std::map<std::string, icalcomponent*> overrides;
  for (icalcomponent* other = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
       other != nullptr;
       other = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    icalproperty* id = icalcomponent_get_first_property(other, ICAL_RECURRENCEID_PROPERTY);
    if (id == nullptr) continue;
    const icaltimetype original = property_time(calendar, id, icalproperty_get_recurrenceid(id));
    const std::string key = occurrence_key(original);
    overrides.emplace(key, other);
    if (const auto seconds = unix_seconds(original); seconds && *seconds < until) {
      // The rules may not have produced this instance, since their walk can skip ahead. Without
      // adding it, one moved from long ago into the range would be lost.
      instances.emplace(key, Instance{*seconds, original});
    }
  }

  // The map is ordered by key text, so a copy is sorted by moment; equal moments stay in key
  // order.
  std::vector<std::pair<std::string, Instance>> ordered(instances.begin(), instances.end());
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    return a.second.seconds < b.second.seconds;
  });
  for (auto& [key, instance] : ordered) {
    // DTSTART and RDATEs went in without a check against `until`, so it is tested here. An
    // excluded key drops its override too.
    if (instance.seconds >= until || excluded.contains(key)) continue;
    Occurrence occurrence;
    occurrence.key = key;
    occurrence.original = instance.time;
    bool described = false;
    if (const auto found = overrides.find(key); found != overrides.end()) {
      const icaltimetype moved = start_of(calendar, found->second);
      if (!icaltime_is_null_time(moved)) {
        // An override that gives only a new start keeps the series' length: a one-hour meeting
        // moved to 15:00 ends at 16:00.
        const bool own_length =
            icalcomponent_get_first_property(found->second, ICAL_DTEND_PROPERTY) != nullptr ||
            icalcomponent_get_first_property(found->second, ICAL_DURATION_PROPERTY) != nullptr;
        described =
            describe(found->second, moved,
                     own_length ? length_of(calendar, found->second, moved) : length, occurrence);
      }
    }
    if (!described && !describe(event, instance.time, length, occurrence)) continue;
    result.push_back(std::move(occurrence));
  }
  return result;
}

// The first occurrence need not be DTSTART, which may be excluded. For a weekly series without its
// first date, the 1-day window is empty and the 8-day one finds day 7.
std::optional<Occurrence> first_occurrence(icalcomponent* calendar) {
  icalcomponent* event = main_event(calendar);
  if (event == nullptr) return std::nullopt;
  const auto start = unix_seconds(start_of(calendar, event));
  if (!start) return std::nullopt;
  // Widening windows from the series' start, so an endless series is not walked to its end.
  for (double window = seconds_per_day; *start + window / 2 <= latest_unix_seconds; window *= 8) {
    auto found = occurrences_before(calendar, *start + window);
    if (!found.empty()) return std::move(found.front());
  }
  return std::nullopt;
}

// The key is read back as a time to bound the search. `until` is exclusive, hence the extra
// second: a key at 1000 searches up to 1001. An override is found under its original start,
// wherever it was moved, and a single event never matches as its key is empty.
std::optional<Occurrence> occurrence_with_key(icalcomponent* calendar, std::string_view key) {
  const std::string text(key);
  const icaltimetype time = icaltime_from_string(text.c_str());
  const auto seconds = icaltime_is_null_time(time) ? std::nullopt : unix_seconds(time);
  if (!seconds) return std::nullopt;
  for (Occurrence& occurrence : occurrences_before(calendar, *seconds + 1.0)) {
    if (!occurrence.key.empty() && occurrence.key == key) return std::move(occurrence);
  }
  return std::nullopt;
}

}  // namespace pavaro::calendar::vdir
