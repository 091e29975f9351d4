// The embedded store: a folder of collections, each a folder of iCalendar files holding one
// event or reminder each (the vdir layout other calendar tools share). Authorization comes
// from the remembered access decisions.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "calendar/privacy/privacy_gate.h"
#include "calendar/store.h"

namespace pavaro::calendar::vdir {

// The collections made on first use.
inline constexpr const char* default_event_collection = "calendar";
inline constexpr const char* default_reminder_collection = "reminders";

// $XDG_DATA_HOME/pavaro/calendars, or ~/.local/share/pavaro/calendars.
std::filesystem::path default_root();

struct StoredItem;

class VdirStore final : public Store {
 public:
  // Creates the root and the two default collections when they are missing.
  VdirStore(std::filesystem::path root, std::shared_ptr<PrivacyGate> gate);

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
  // The items of every collection, read once per store: a store serves one call, so the two
  // reminder fetches of a listing see the same state.
  const std::vector<std::shared_ptr<const StoredItem>>& items();

  std::filesystem::path root_;
  std::shared_ptr<PrivacyGate> gate_;
  std::optional<std::vector<std::shared_ptr<const StoredItem>>> snapshot_;
};

}  // namespace pavaro::calendar::vdir
