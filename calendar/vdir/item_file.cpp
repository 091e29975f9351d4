/*
 * Turns iCalendar text into items and items into new or changed text, with libical's component
 * tree in between. Reading picks one component of the calendar and fills a ParsedItem from it; a
 * repeating event also keeps the whole calendar, other items only their values. A change parses
 * the given text afresh, edits the tree, stamps the component and writes the tree out again. It
 * returns nothing when the text would lose lines or does not hold what is to be changed. No file
 * is read or written here, so the caller must store the returned text.
 */
#include "calendar/vdir/item_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "calendar/vdir/exact_text.h"
#include "calendar/vdir/ical_time.h"
#include "calendar/vdir/kept_components.h"
#include "calendar/vdir/occurrences.h"

namespace pavaro::calendar::vdir {
namespace {

// The PRODID of every calendar this store writes.
const std::string& product_id() {
  static const std::string id =
      "-//Pavaro//Pavaro desktop " + std::string(base::build_info::version) + "//EN";
  return id;
}

// The view need not end in a zero byte, which libical's parser requires, hence the copy. The
// result is null when nothing could be parsed.
ComponentPtr parse_calendar(std::string_view text) {
  const std::string terminated(text);
  return ComponentPtr(icalparser_parse_string(terminated.c_str()));
}

// Whether libical met lines it could not read: it keeps them only as X-LIC-ERROR notes, so
// writing the calendar back would lose them.
bool lost_lines(icalcomponent* component) {
  // The count includes nested components, so one unreadable line inside an alarm is enough to
  // refuse a change.
  return icalcomponent_count_errors(component) > 0;
}

// A file's calendar for a change, or none when writing it back would lose what it holds.
ComponentPtr calendar_to_change(std::string_view text) {
  // Only changes go through this check. parse_item accepts a calendar with unreadable lines, so
  // such an item can be shown but not edited.
  ComponentPtr calendar = parse_calendar(text);
  if (calendar && lost_lines(calendar.get())) return nullptr;
  return calendar;
}

// The item component: the first VTODO or VEVENT of the calendar (or the text's only one).
icalcomponent* item_component(icalcomponent* calendar) {
  // The result still belongs to the calendar and must not outlive it. A reminder wins when a
  // calendar holds both kinds, so its events are then not looked at.
  const icalcomponent_kind kind = icalcomponent_isa(calendar);
  if (kind == ICAL_VEVENT_COMPONENT || kind == ICAL_VTODO_COMPONENT) return calendar;
  if (kind != ICAL_VCALENDAR_COMPONENT) return nullptr;
  if (icalcomponent* todo = icalcomponent_get_first_component(calendar, ICAL_VTODO_COMPONENT)) {
    return todo;
  }
  return main_event(calendar);
}

// All X- properties share one libical kind, so they are told apart by comparing names, exactly and
// with case. The property found stays owned by the component.
icalproperty* x_property(icalcomponent* component, const char* name) {
  for (icalproperty* property = icalcomponent_get_first_property(component, ICAL_X_PROPERTY);
       property != nullptr;
       property = icalcomponent_get_next_property(component, ICAL_X_PROPERTY)) {
    const char* x_name = icalproperty_get_x_name(property);
    if (x_name != nullptr && std::string_view(x_name) == name) return property;
  }
  return nullptr;
}

void remove_properties(icalcomponent* component, icalproperty_kind kind) {
  // Each round asks for the first property again, because the one just found is gone. Removing
  // only detaches it from the component, so it must be freed as well.
  while (icalproperty* property = icalcomponent_get_first_property(component, kind)) {
    icalcomponent_remove_property(component, property);
    icalproperty_free(property);
  }
}

void remove_x_property(icalcomponent* component, const char* name) {
  while (icalproperty* property = x_property(component, name)) {
    icalcomponent_remove_property(component, property);
    icalproperty_free(property);
  }
}

// A date from a whole-second property, with the precise value when it still agrees.
std::optional<Date> precise_date(icalcomponent* calendar, icalcomponent* component,
                                 icalproperty_kind kind, const char* precise_name) {
  // The whole-second property decides and the precise one only refines it. With 1700000000 and a
  // precise 1700000000.25 the result is 1700000000.25. If another program moves the property to
  // 1700000060 and leaves the precise value behind, the floors differ and 1700000060 is returned.
  icalproperty* property = icalcomponent_get_first_property(component, kind);
  if (property == nullptr) return std::nullopt;
  const auto seconds = unix_seconds(
      property_time(calendar, property, icalvalue_get_datetime(icalproperty_get_value(property))));
  if (!seconds) return std::nullopt;
  if (icalproperty* precise = x_property(component, precise_name)) {
    const char* text = icalproperty_get_x(precise);
    double value = 0.0;
    if (text != nullptr) {
      const std::string_view view(text);
      const auto result = std::from_chars(view.data(), view.data() + view.size(), value);
      // from_chars also accepts "inf" and "nan", so a finite value is asked for explicitly.
      if (result.ec == std::errc() && std::isfinite(value) && std::floor(value) == *seconds) {
        return Date{value};
      }
    }
  }
  return Date{*seconds};
}

void set_precise_date(icalcomponent* component, icalproperty* whole, const char* precise_name,
                      Date date) {
  // The component takes ownership of the new property. An older property of the same kind is not
  // removed here; callers must have done that, or the component would hold two.
  icalcomponent_add_property(component, whole);
  // The old precise value must go even when the new date has no fraction. If 10.5 stayed beside a
  // new date of 10, its floor would still agree and precise_date would return 10.5.
  remove_x_property(component, precise_name);
  if (std::floor(date.unix_seconds) != date.unix_seconds) {
    icalproperty* precise = icalproperty_new_x(exact_decimal(date.unix_seconds).c_str());
    icalproperty_set_x_name(precise, precise_name);
    icalcomponent_add_property(component, precise);
  }
}

// Marks a new item, or a change to one, so that sync tools and other clients see a newer
// version: DTSTAMP and LAST-MODIFIED now, and SEQUENCE one higher on every change.
void stamp(icalcomponent* component, bool created) {
  // One reading of the clock serves every property, so DTSTAMP, LAST-MODIFIED and CREATED cannot
  // differ by a second.
  const icaltimetype now_utc = utc_time(now());
  remove_properties(component, ICAL_DTSTAMP_PROPERTY);
  remove_properties(component, ICAL_LASTMODIFIED_PROPERTY);
  icalcomponent_add_property(component, icalproperty_new_dtstamp(now_utc));
  icalcomponent_add_property(component, icalproperty_new_lastmodified(now_utc));
  if (created) {
    icalcomponent_add_property(component, icalproperty_new_created(now_utc));
    return;
  }
  // The old number has to be read before its property is freed. A missing or negative SEQUENCE
  // counts as 0 and becomes 1, 4 becomes 5, and the largest int stays as it is instead of
  // overflowing.
  int sequence = 0;
  if (icalproperty* old = icalcomponent_get_first_property(component, ICAL_SEQUENCE_PROPERTY)) {
    sequence = std::max(0, icalproperty_get_sequence(old));
  }
  remove_properties(component, ICAL_SEQUENCE_PROPERTY);
  if (sequence < std::numeric_limits<int>::max()) ++sequence;
  icalcomponent_add_property(component, icalproperty_new_sequence(sequence));
}

void set_event_dates(icalcomponent* event, const EventItem& item) {
  // DURATION goes too, since an event may not have both it and DTEND.
  remove_properties(event, ICAL_DTSTART_PROPERTY);
  remove_properties(event, ICAL_DTEND_PROPERTY);
  remove_properties(event, ICAL_DURATION_PROPERTY);
  if (item.all_day) {
    // DTEND of a date is the day after the last day the event covers.
    const icaltimetype start = local_date(item.start_date);
    icaltimetype end = local_date(item.end_date);
    // An end within a day covers that day, so DTEND moves on by one: an end at 23:59:59 on the 3rd
    // gives the 4th. An end exactly at the start of the 4th already is the day after and stays.
    if (unix_seconds(end).value_or(0.0) != std::floor(item.end_date.unix_seconds)) {
      icaltime_adjust(&end, 1, 0, 0, 0);
    }
    // An end on or before the start's day would leave an event covering no day; it becomes a
    // one-day event. Start and end both at the beginning of the 3rd give a DTEND of the 4th.
    if (icaltime_compare_date_only(end, start) <= 0) {
      end = start;
      icaltime_adjust(&end, 1, 0, 0, 0);
    }
    icalcomponent_add_property(event, icalproperty_new_dtstart(start));
    icalcomponent_add_property(event, icalproperty_new_dtend(end));
  } else {
    // Timed events are written in UTC, whatever zone the replaced properties named.
    icalcomponent_add_property(event, icalproperty_new_dtstart(utc_time(item.start_date)));
    icalcomponent_add_property(event, icalproperty_new_dtend(utc_time(item.end_date)));
  }
}

void set_completion(icalcomponent* todo, const ReminderItem& item) {
  // Everything that tells of completion is cleared first, so that reopening a reminder leaves no
  // COMPLETED behind and completing it again does not add a second one.
  remove_properties(todo, ICAL_STATUS_PROPERTY);
  remove_properties(todo, ICAL_COMPLETED_PROPERTY);
  remove_properties(todo, ICAL_PERCENTCOMPLETE_PROPERTY);
  remove_x_property(todo, completed_precise_property);
  if (!item.completed) {
    icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
    return;
  }
  icalcomponent_add_property(todo, icalproperty_new_status(ICAL_STATUS_COMPLETED));
  icalcomponent_add_property(todo, icalproperty_new_percentcomplete(100));
  // Without a date that can be written, the reminder is still marked completed by its STATUS and
  // reads back as completed with no completion date.
  if (item.completion_date && representable(*item.completion_date)) {
    set_precise_date(todo, icalproperty_new_completed(utc_time(*item.completion_date)),
                     completed_precise_property, *item.completion_date);
  }
}

std::string text_of(icalcomponent* calendar) {
  // The _r form returns a buffer that the caller owns, and take_buffer takes it over.
  return take_buffer(icalcomponent_as_ical_string_r(calendar));
}

ComponentPtr new_calendar() {
  ComponentPtr calendar(icalcomponent_new_vcalendar());
  icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
  icalcomponent_add_property(calendar.get(), icalproperty_new_prodid(product_id().c_str()));
  return calendar;
}

// A time value for EXDATE or RRULE UNTIL, in the form the series' DTSTART uses.
icalproperty* exdate_like(icalcomponent* event, icaltimetype original) {
  // An excluded time has to match the series' own start. With a DTSTART at 09:00 under a TZID, the
  // exclusion is written as 09:00 with the same TZID, not as a UTC time.
  icalproperty* dtstart = icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY);
  icalparameter* tzid =
      dtstart ? icalproperty_get_first_parameter(dtstart, ICAL_TZID_PARAMETER) : nullptr;
  if (original.is_date || icaltime_is_utc(original) || tzid == nullptr) {
    if (!original.is_date && original.zone != nullptr && !icaltime_is_utc(original)) {
      // DTSTART names no zone to refer to here, so a time that carries one is written as the same
      // instant in UTC.
      original = icaltime_convert_to_zone(original, icaltimezone_get_utc_timezone());
    }
    return icalproperty_new_exdate(original);
  }
  // The clock time is kept and only its zone dropped; the TZID parameter added below names the
  // zone instead.
  original.zone = nullptr;
  icalproperty* exdate = icalproperty_new_exdate(original);
  icalproperty_add_parameter(exdate, icalparameter_new_tzid(icalparameter_get_tzid(tzid)));
  return exdate;
}

void remove_override(icalcomponent* calendar, std::string_view key) {
  // The calendar itself holds the position of this walk, so matches are collected first and
  // removed after it. The main event has no RECURRENCE-ID and is therefore never among them.
  std::vector<icalcomponent*> doomed;
  for (icalcomponent* other = icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
       other != nullptr;
       other = icalcomponent_get_next_component(calendar, ICAL_VEVENT_COMPONENT)) {
    icalproperty* id = icalcomponent_get_first_property(other, ICAL_RECURRENCEID_PROPERTY);
    if (id != nullptr &&
        occurrence_key(property_time(calendar, id, icalproperty_get_recurrenceid(id))) == key) {
      doomed.push_back(other);
    }
  }
  for (icalcomponent* other : doomed) {
    icalcomponent_remove_component(calendar, other);
    icalcomponent_free(other);
  }
}

}  // namespace

base::Result<std::shared_ptr<ParsedItem>> parse_item(std::string_view text) {
  ComponentPtr calendar = parse_calendar(text);
  if (!calendar) return base::error("not iCalendar data");
  return parse_calendar_item(std::move(calendar));
}

base::Result<std::shared_ptr<ParsedItem>> parse_calendar_item(ComponentPtr calendar) {
  // The calendar must not be null; parse_item checks this before handing it over. It is freed on
  // return unless a repeating event takes it.
  icalcomponent* component = item_component(calendar.get());
  if (component == nullptr) return base::error("holds no event or reminder");
  auto item = std::make_shared<ParsedItem>();
  if (icalcomponent_isa(component) == ICAL_VTODO_COMPONENT) {
    item->kind = ItemKind::reminder;
    item->title = read_exact_text(component, ICAL_SUMMARY_PROPERTY).value_or("");
    icalproperty* status = icalcomponent_get_first_property(component, ICAL_STATUS_PROPERTY);
    const bool has_completed = icalcomponent_get_first_property(component, ICAL_COMPLETED_PROPERTY);
    // STATUS decides when present: a reminder with NEEDS-ACTION and a leftover COMPLETED is open.
    // Only without any STATUS does COMPLETED alone make it completed.
    item->completed = status != nullptr ? icalproperty_get_status(status) == ICAL_STATUS_COMPLETED
                                        : has_completed;
    if (item->completed) {
      item->completion_date = precise_date(calendar.get(), component, ICAL_COMPLETED_PROPERTY,
                                           completed_precise_property);
    }
    item->creation_date =
        precise_date(calendar.get(), component, ICAL_CREATED_PROPERTY, created_precise_property);
    return item;
  }

  item->kind = ItemKind::event;
  if (icalcomponent_get_first_property(component, ICAL_DTSTART_PROPERTY) == nullptr) {
    return base::error("an event without a start");
  }
  // A series has no single start and end, so those fields and the location are not filled here.
  // The calendar moves into the item instead, for its occurrences to be worked out later.
  if (repeats(component)) {
    item->repeating = true;
    item->title = read_exact_text(component, ICAL_SUMMARY_PROPERTY).value_or("");
    item->series = std::move(calendar);
    return item;
  }
  // An event that does not repeat has one occurrence, so no upper limit is needed, and an empty
  // result means its start could not be read.
  auto occurrences = occurrences_before(calendar.get(), std::numeric_limits<double>::infinity());
  if (occurrences.empty()) return base::error("an event whose start cannot be read");
  Occurrence& only = occurrences.front();
  item->title = std::move(only.title);
  item->location = std::move(only.location);
  item->all_day = only.all_day;
  item->start = only.start;
  item->end = only.end;
  return item;
}

std::string new_event_text(const EventItem& event, std::string_view uid) {
  ComponentPtr calendar = new_calendar();
  icalcomponent* component = icalcomponent_new_vevent();
  // The calendar owns the component from here on, and freeing the calendar frees both.
  icalcomponent_add_component(calendar.get(), component);
  icalcomponent_add_property(component, icalproperty_new_uid(std::string(uid).c_str()));
  stamp(component, true);
  write_exact_text(component, ICAL_SUMMARY_PROPERTY, event.title);
  set_event_dates(component, event);
  if (event.location) write_exact_text(component, ICAL_LOCATION_PROPERTY, *event.location);
  return text_of(calendar.get());
}

std::string new_reminder_text(const ReminderItem& reminder, std::string_view uid) {
  ComponentPtr calendar = new_calendar();
  icalcomponent* component = icalcomponent_new_vtodo();
  icalcomponent_add_component(calendar.get(), component);
  icalcomponent_add_property(component, icalproperty_new_uid(std::string(uid).c_str()));
  stamp(component, true);
  remove_properties(component, ICAL_CREATED_PROPERTY);  // the reminder's own creation date
  // The stamp's CREATED had to go first, or the reminder would have two. A reminder without a
  // creation date gets the present time.
  const Date created = reminder.creation_date.value_or(now());
  set_precise_date(component, icalproperty_new_created(utc_time(created)), created_precise_property,
                   created);
  write_exact_text(component, ICAL_SUMMARY_PROPERTY, reminder.title);
  set_completion(component, reminder);
  return text_of(calendar.get());
}

std::optional<std::string> with_event_changes(std::string_view text, const EventItem& event) {
  ComponentPtr calendar = calendar_to_change(text);
  icalcomponent* component = calendar ? item_component(calendar.get()) : nullptr;
  // Repeating events are refused because set_event_dates would replace the DTSTART from which the
  // whole series is reckoned.
  if (component == nullptr || icalcomponent_isa(component) != ICAL_VEVENT_COMPONENT ||
      repeats(component)) {
    return std::nullopt;
  }
  stamp(component, false);
  write_exact_text(component, ICAL_SUMMARY_PROPERTY, event.title);
  set_event_dates(component, event);
  if (event.location) {
    write_exact_text(component, ICAL_LOCATION_PROPERTY, *event.location);
  } else {
    // No location in the item means the location was cleared, so the old one must not survive the
    // change.
    remove_exact_text(component, ICAL_LOCATION_PROPERTY);
  }
  return with_kept_components(text, text_of(calendar.get()));
}

std::optional<std::string> with_reminder_changes(std::string_view text,
                                                 const ReminderItem& reminder) {
  ComponentPtr calendar = calendar_to_change(text);
  icalcomponent* component = calendar ? item_component(calendar.get()) : nullptr;
  if (component == nullptr || icalcomponent_isa(component) != ICAL_VTODO_COMPONENT) {
    return std::nullopt;
  }
  // CREATED is left as the file has it; a creation date in the given reminder is not written.
  stamp(component, false);
  write_exact_text(component, ICAL_SUMMARY_PROPERTY, reminder.title);
  set_completion(component, reminder);
  return with_kept_components(text, text_of(calendar.get()));
}

std::optional<std::string> without_occurrence(std::string_view text, std::string_view key) {
  ComponentPtr calendar = calendar_to_change(text);
  icalcomponent* event = calendar ? main_event(calendar.get()) : nullptr;
  if (event == nullptr) return std::nullopt;
  // The key is looked up before anything is edited, so an occurrence the series does not have
  // yields no text rather than a pointless EXDATE.
  const auto occurrence = occurrence_with_key(calendar.get(), key);
  if (!occurrence) return std::nullopt;
  stamp(event, false);
  icalcomponent_add_property(event, exdate_like(event, occurrence->original));
  // The EXDATE only strikes out the date the series produces. An occurrence that was changed on
  // its own is a separate VEVENT and has to be removed as well.
  remove_override(calendar.get(), key);
  return with_kept_components(text, text_of(calendar.get()));
}

std::optional<std::string> ending_before(std::string_view text, std::string_view key) {
  ComponentPtr calendar = calendar_to_change(text);
  icalcomponent* event = calendar ? main_event(calendar.get()) : nullptr;
  if (event == nullptr) return std::nullopt;
  const auto occurrence = occurrence_with_key(calendar.get(), key);
  if (!occurrence) return std::nullopt;
  // UNTIL is inclusive, so it must fall just before the chosen occurrence. For an all-day series
  // cut at the 10th it is the 9th; for one at 09:00:00 UTC it is 08:59:59 that day.
  icaltimetype until = occurrence->original;
  if (until.is_date) {
    icaltime_adjust(&until, -1, 0, 0, 0);
  } else {
    until = utc_time(Date{*unix_seconds(occurrence->original) - 1.0});
  }
  for (icalproperty* rule = icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY);
       rule != nullptr; rule = icalcomponent_get_next_property(event, ICAL_RRULE_PROPERTY)) {
    icalrecurrencetype recurrence = icalproperty_get_rrule(rule);
    // A rule may not have both COUNT and UNTIL, so the count is cleared. The rule was read into a
    // local value, which must be set back to take effect.
    recurrence.count = 0;
    recurrence.until = until;
    icalproperty_set_rrule(rule, recurrence);
  }
  // Dates added by RDATE do not obey UNTIL and are dropped one by one. Those at or after the cut
  // go, the chosen occurrence included.
  const double cut = *unix_seconds(occurrence->original);
  std::vector<icalproperty*> late_dates;
  for (icalproperty* rdate = icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
       rdate != nullptr; rdate = icalcomponent_get_next_property(event, ICAL_RDATE_PROPERTY)) {
    const icaldatetimeperiodtype value = icalproperty_get_rdate(rdate);
    // An RDATE holds either a time or a period; for a period its start counts.
    const icaltimetype time = icaltime_is_null_time(value.time) ? value.period.start : value.time;
    // A time that cannot be read is taken as equal to the cut, and so is removed with the late
    // ones.
    if (unix_seconds(property_time(calendar.get(), rdate, time)).value_or(cut) >= cut) {
      late_dates.push_back(rdate);
    }
  }
  for (icalproperty* rdate : late_dates) {
    icalcomponent_remove_property(event, rdate);
    icalproperty_free(rdate);
  }
  stamp(event, false);
  return with_kept_components(text, text_of(calendar.get()));
}

}  // namespace pavaro::calendar::vdir
