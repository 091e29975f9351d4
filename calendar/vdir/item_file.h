// One calendar file of a collection: a VCALENDAR holding one item, an event (perhaps a series
// with its overrides) or a reminder (VTODO). Reading it, and writing new and changed items.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "calendar/store.h"
#include "calendar/vdir/ical_handles.h"

namespace pavaro::calendar::vdir {

// Completion and creation dates keep the fraction of a second that iCalendar's whole-second
// DATE-TIME loses in these properties, used while the whole seconds still agree.
inline constexpr const char* completed_precise_property = "X-PAVARO-COMPLETED";
inline constexpr const char* created_precise_property = "X-PAVARO-CREATED";

enum class ItemKind : std::uint8_t { event, reminder };

struct ParsedItem {
  ItemKind kind = ItemKind::event;
  std::string title;
  // A single event: its one occurrence. A series keeps its calendar to expand it per query.
  bool repeating = false;
  bool all_day = false;
  double start = 0.0;
  double end = 0.0;
  std::optional<std::string> location;
  // A reminder.
  bool completed = false;
  std::optional<Date> completion_date;
  std::optional<Date> creation_date;

  // Only for a series. libical walks components with iterators kept inside them, so each
  // expansion holds the lock.
  ComponentPtr series;
  mutable std::mutex series_lock;
};

// The item in a file's text, or the reason the file is not one we can read.
base::Result<std::shared_ptr<ParsedItem>> parse_item(std::string_view text);
// The same for a calendar already read: a VCALENDAR holding the item's components (and the
// VTIMEZONEs its times name), or the item's one component alone.
base::Result<std::shared_ptr<ParsedItem>> parse_calendar_item(ComponentPtr calendar);

// The text of a new item's file. The UID is given; dates are taken as they are.
std::string new_event_text(const EventItem& event, std::string_view uid);
std::string new_reminder_text(const ReminderItem& reminder, std::string_view uid);

// Changed texts of an existing file, leaving what other tools wrote in place; none when the
// text cannot be read or does not hold what the change needs.
std::optional<std::string> with_event_changes(std::string_view text, const EventItem& event);
std::optional<std::string> with_reminder_changes(std::string_view text,
                                                 const ReminderItem& reminder);
// The series without the occurrence `key` (an EXDATE, its override dropped).
std::optional<std::string> without_occurrence(std::string_view text, std::string_view key);
// The series ending before the occurrence `key`.
std::optional<std::string> ending_before(std::string_view text, std::string_view key);

}  // namespace pavaro::calendar::vdir
