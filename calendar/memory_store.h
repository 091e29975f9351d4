// A store that keeps its items in memory for the life of the object; its access decisions come
// from the remembered decisions of the privacy gate.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "calendar/privacy/privacy_gate.h"
#include "calendar/store.h"

namespace pavaro::calendar {

class MemoryStore final : public Store {
 public:
  explicit MemoryStore(PrivacyGate gate);

  AuthorizationStatus authorization_status(EntityKind kind) override;
  void request_full_access(EntityKind kind, AccessCompletion completion) override;

  std::vector<EventItem> events_matching(Date start, Date end) override;
  void fetch_reminders(ReminderQuery query, ReminderCompletion completion) override;
  std::optional<EventItem> event_with_identifier(std::string_view event_identifier) override;
  std::optional<CalendarItem> calendar_item_with_identifier(
      std::string_view calendar_item_identifier) override;
  std::optional<std::string> default_calendar_for_new_events() override;
  std::optional<std::string> default_calendar_for_new_reminders() override;

  WriteOutcome save_event(EventItem& event, Span span) override;
  WriteOutcome remove_event(const EventItem& event, Span span) override;
  WriteOutcome save_reminder(ReminderItem& reminder) override;
  WriteOutcome remove_reminder(const ReminderItem& reminder) override;

 private:
  PrivacyGate gate_;
  std::mutex mutex_;  // completions may run on other threads
  std::vector<EventItem> events_;
  std::vector<ReminderItem> reminders_;
};

}  // namespace pavaro::calendar
