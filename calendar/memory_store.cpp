/*
 * Keeps events and reminders in two vectors, in the order they were first saved, and answers
 * queries by scanning them and handing out copies. One mutex guards both vectors; questions about
 * access go to the gate without taking it. Saving an item with an empty calendar_item_identifier
 * adds it and writes the new identifier into the caller's item as well, so that a second save of
 * that item finds the stored one and replaces it. Reads and writes do not consult the gate
 * themselves.
 */
#include "calendar/memory_store.h"

#include <glib.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace pavaro::calendar {

namespace {

std::string new_identifier() {
  // GLib hands over memory that g_free must release; the pointer does so once the returned string
  // has copied the text.
  const std::unique_ptr<gchar, decltype(&g_free)> uuid(g_uuid_string_random(), &g_free);
  return uuid.get();
}

constexpr std::string_view calendar_name = "Personal";

// Both bounds are inclusive: from 100 until 200 lets through 100 and 200 but not 201. With no
// bound at all even an item without a date passes; a single bound is enough to leave it out.
bool in_range(const std::optional<Date>& date, const std::optional<Date>& from,
              const std::optional<Date>& until) {
  if (!from && !until) return true;
  if (!date) return false;
  if (from && date->unix_seconds < from->unix_seconds) return false;
  if (until && date->unix_seconds > until->unix_seconds) return false;
  return true;
}

}  // namespace

MemoryStore::MemoryStore(PrivacyGate gate) : gate_(std::move(gate)) {}

AuthorizationStatus MemoryStore::authorization_status(EntityKind kind) {
  return gate_.status(kind);
}

void MemoryStore::request_full_access(EntityKind kind, AccessCompletion completion) {
  gate_.request(kind, std::move(completion));
}

std::vector<EventItem> MemoryStore::events_matching(Date start, Date end) {
  std::lock_guard lock(mutex_);
  std::vector<EventItem> found;
  for (const EventItem& event : events_) {
    // The window is half open: for 100 to 200, an event from 50 to 100 or from 200 to 300 is left
    // out, while one from 199 to 300 is found.
    if (event.start_date.unix_seconds < end.unix_seconds &&
        event.end_date.unix_seconds > start.unix_seconds) {
      found.push_back(event);
    }
  }
  return found;
}

void MemoryStore::fetch_reminders(ReminderQuery query, ReminderCompletion completion) {
  std::vector<ReminderItem> found;
  {
    // The lock ends with this block, before the completion runs: a completion that calls back into
    // the store would otherwise lock a mutex its own thread already holds.
    std::lock_guard lock(mutex_);
    for (const ReminderItem& reminder : reminders_) {
      if (std::holds_alternative<IncompleteReminders>(query)) {
        if (!reminder.completed) found.push_back(reminder);
      } else if (reminder.completed) {
        const auto& completed = std::get<CompletedReminders>(query);
        if (in_range(reminder.completion_date, completed.completed_from,
                     completed.completed_until)) {
          found.push_back(reminder);
        }
      }
    }
  }
  completion(std::move(found));
}

std::optional<EventItem> MemoryStore::event_with_identifier(std::string_view event_identifier) {
  std::lock_guard lock(mutex_);
  const auto found = std::find_if(events_.begin(), events_.end(), [&](const EventItem& event) {
    return event.event_identifier == event_identifier;
  });
  if (found == events_.end()) return std::nullopt;
  return *found;
}

std::optional<CalendarItem> MemoryStore::calendar_item_with_identifier(
    std::string_view calendar_item_identifier) {
  std::lock_guard lock(mutex_);
  for (const EventItem& event : events_) {
    if (event.calendar_item_identifier == calendar_item_identifier) return event;
  }
  for (const ReminderItem& reminder : reminders_) {
    if (reminder.calendar_item_identifier == calendar_item_identifier) return reminder;
  }
  return std::nullopt;
}

std::optional<std::string> MemoryStore::default_calendar_for_new_events() {
  return std::string(calendar_name);
}

std::optional<std::string> MemoryStore::default_calendar_for_new_reminders() {
  return std::string(calendar_name);
}

// The span is ignored because a stored event is a single occurrence with no repeat rule.
WriteOutcome MemoryStore::save_event(EventItem& event, Span /*span*/) {
  if (!event.calendar) return StoreError{"The event has no calendar."};
  std::lock_guard lock(mutex_);
  if (event.calendar_item_identifier.empty()) {
    // Both identifiers are set before the copy is stored, so the caller's item and the stored one
    // agree.
    event.calendar_item_identifier = new_identifier();
    event.event_identifier = event.calendar_item_identifier;
    events_.push_back(event);
    return std::nullopt;
  }
  const auto found = std::find_if(events_.begin(), events_.end(), [&](const EventItem& stored) {
    return stored.calendar_item_identifier == event.calendar_item_identifier;
  });
  // An identifier that is not found is refused rather than added, so saving a removed event does
  // not bring it back.
  if (found == events_.end()) return StoreError{"The event does not belong to this store."};
  *found = event;
  return std::nullopt;
}

WriteOutcome MemoryStore::remove_event(const EventItem& event, Span /*span*/) {
  std::lock_guard lock(mutex_);
  // Stored events have an identifier, so one that was never saved matches nothing and is refused
  // below.
  const auto removed = std::erase_if(events_, [&](const EventItem& stored) {
    return stored.calendar_item_identifier == event.calendar_item_identifier;
  });
  if (removed == 0) return StoreError{"The event does not belong to this store."};
  return std::nullopt;
}

WriteOutcome MemoryStore::save_reminder(ReminderItem& reminder) {
  if (!reminder.calendar) return StoreError{"The reminder has no list."};
  std::lock_guard lock(mutex_);
  if (reminder.calendar_item_identifier.empty()) {
    reminder.calendar_item_identifier = new_identifier();
    // A creation date the caller has set, as for an imported reminder, is kept.
    if (!reminder.creation_date) reminder.creation_date = now();
    reminders_.push_back(reminder);
    return std::nullopt;
  }
  const auto found =
      std::find_if(reminders_.begin(), reminders_.end(), [&](const ReminderItem& stored) {
        return stored.calendar_item_identifier == reminder.calendar_item_identifier;
      });
  if (found == reminders_.end()) return StoreError{"The reminder does not belong to this store."};
  *found = reminder;
  return std::nullopt;
}

WriteOutcome MemoryStore::remove_reminder(const ReminderItem& reminder) {
  std::lock_guard lock(mutex_);
  const auto removed = std::erase_if(reminders_, [&](const ReminderItem& stored) {
    return stored.calendar_item_identifier == reminder.calendar_item_identifier;
  });
  if (removed == 0) return StoreError{"The reminder does not belong to this store."};
  return std::nullopt;
}

}  // namespace pavaro::calendar
