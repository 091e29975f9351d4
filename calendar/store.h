// The calendar store as the bridge sees it: the operations a calendar and reminder
// store offers, with plain value items. Back-ends (vdir, Evolution Data Server) and the
// bridge's scripted test store implement it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"

namespace pavaro::calendar {

// A moment as seconds since 1970-01-01 00:00:00 UTC. It may carry fractions of a second and
// may be non-finite when a store reports a date it cannot represent.
struct Date {
  double unix_seconds = 0.0;
  friend bool operator==(const Date&, const Date&) = default;
};

Date now();

enum class EntityKind : std::uint8_t { events = 0, reminders = 1 };

// The store's authorization status for one kind of data.
enum class AuthorizationStatus : std::uint8_t {
  not_determined = 0,
  restricted = 1,
  denied = 2,
  full_access = 3,
  write_only = 4,
};

// Which occurrences a write or removal of a repeating event affects.
enum class Span : std::uint8_t { this_event = 0, future_events = 1 };

struct EventItem {
  std::optional<std::string> event_identifier;  // none until saved
  std::string calendar_item_identifier;         // empty until saved
  std::string title;
  Date start_date;
  Date end_date;
  bool all_day = false;
  std::optional<std::string> location;
  std::optional<std::string> calendar;  // the collection it lives in; none = no calendar
};

struct ReminderItem {
  std::string calendar_item_identifier;  // empty until saved
  std::string title;
  bool completed = false;
  std::optional<Date> completion_date;
  std::optional<Date> creation_date;
  std::optional<std::string> calendar;
};

// Marks a reminder completed (stamping the completion date now) or open (clearing it).
void set_completed(ReminderItem& reminder, bool completed);

using CalendarItem = std::variant<EventItem, ReminderItem>;

// Which reminders a fetch asks for. Open reminders are not restricted by due date here;
// completed ones by their completion date (a missing bound restricts nothing).
struct IncompleteReminders {};
struct CompletedReminders {
  std::optional<Date> completed_from;
  std::optional<Date> completed_until;
};
using ReminderQuery = std::variant<IncompleteReminders, CompletedReminders>;

// Completions may run on any thread, at most once, possibly before the call returns.
using AccessCompletion = std::function<void(bool granted, std::optional<base::Error> error)>;
using ReminderCompletion = std::function<void(std::optional<std::vector<ReminderItem>> reminders)>;

class Store {
 public:
  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  virtual ~Store() = default;

  // Authorization. The status is read afresh on every call.
  virtual AuthorizationStatus authorization_status(EntityKind kind) = 0;
  virtual void request_full_access(EntityKind kind, AccessCompletion completion) = 0;

  // Reading. Events are the occurrences that overlap [start, end), from every calendar.
  virtual std::vector<EventItem> events_matching(Date start, Date end) = 0;
  // The same events in the same order, handed over one at a time so that a long listing need
  // not be held whole: `begin` is told how many follow, and `visit` sees each in an item it may
  // not keep.
  virtual void each_event_matching(Date start, Date end,
                                   const std::function<void(std::size_t count)>& begin,
                                   const std::function<void(const EventItem& event)>& visit);
  virtual void fetch_reminders(ReminderQuery query, ReminderCompletion completion) = 0;
  virtual std::optional<EventItem> event_with_identifier(std::string_view event_identifier) = 0;
  virtual std::optional<CalendarItem> calendar_item_with_identifier(
      std::string_view calendar_item_identifier) = 0;
  virtual std::optional<std::string> default_calendar_for_new_events() = 0;
  virtual std::optional<std::string> default_calendar_for_new_reminders() = 0;

  // Writing, committed before returning. A successful save fills in the item's identifiers. A
  // refusal's text is readable and shown to the user unchanged.
  virtual base::Result<base::Done> save_event(EventItem& event, Span span) = 0;
  virtual base::Result<base::Done> remove_event(const EventItem& event, Span span) = 0;
  virtual base::Result<base::Done> save_reminder(ReminderItem& reminder) = 0;
  virtual base::Result<base::Done> remove_reminder(const ReminderItem& reminder) = 0;
};

// Opens a store for one call; nullptr when none can be opened.
using StoreOpener = std::function<std::unique_ptr<Store>()>;

}  // namespace pavaro::calendar
