// The store on Evolution Data Server, the desktop's own calendar and task service: events from
// every enabled calendar, reminders from every enabled task list, new items in the default
// calendar and task list. Authorization comes from the remembered access decisions, as for the
// vdir store.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "calendar/eds/eds_connection.h"
#include "calendar/eds/eds_identifier.h"
#include "calendar/privacy/privacy_gate.h"
#include "calendar/store.h"

namespace pavaro::calendar::eds {

class EdsStore final : public Store {
 public:
  EdsStore(std::shared_ptr<EdsConnection> connection, std::shared_ptr<PrivacyGate> gate);

  AuthorizationStatus authorization_status(EntityKind kind) override;
  void request_full_access(EntityKind kind, AccessCompletion completion) override;

  std::vector<EventItem> events_matching(Date start, Date end) override;
  void fetch_reminders(ReminderQuery query, ReminderCompletion completion) override;
  std::optional<EventItem> event_with_identifier(std::string_view event_identifier) override;
  std::optional<CalendarItem> calendar_item_with_identifier(
      std::string_view calendar_item_identifier) override;
  std::optional<std::string> default_calendar_for_new_events() override;
  std::optional<std::string> default_calendar_for_new_reminders() override;

  base::Result<base::Done> save_event(EventItem& event, Span span) override;
  base::Result<base::Done> remove_event(const EventItem& event, Span span) override;
  base::Result<base::Done> save_reminder(ReminderItem& reminder) override;
  base::Result<base::Done> remove_reminder(const ReminderItem& reminder) override;

 private:
  // A source's items, read once per store: a store serves one call.
  std::shared_ptr<const SourceItems> items_of(const std::string& source, SourceKind kind);
  const SourceItem* find(const EdsIdentifier& id, SourceKind kind);
  std::optional<EventItem> find_event(const EdsIdentifier& id);
  // A connected client that may be written, or why not.
  base::Result<ClientPtr> writable(const std::string& source, SourceKind kind);
  base::Error write_failed(const std::string& source, SourceKind kind, const GError* error);
  // Drops what this store and the connection keep of a source after a write.
  void forget(const std::string& source, SourceKind kind);
  // The item's identifier once it is stored (and not silently dropped), or why not.
  base::Result<std::string> create_item(const std::string& source, SourceKind kind,
                                        const std::string& text, const std::string& uid);
  // The stored item's text through `change`, written back whole; nullopt from `change` means
  // it cannot be changed that way, which `cannot_change` says.
  using ItemChange = std::function<std::optional<std::string>(std::string_view text)>;
  base::Result<base::Done> modify_item(const EdsIdentifier& id, SourceKind kind,
                                       const ItemChange& change, const char* cannot_change);
  // `rid` empty for the whole item, else one occurrence (or it and those after, by `mod`).
  base::Result<base::Done> remove_item(const EdsIdentifier& id, SourceKind kind,
                                       const std::string& rid, ECalObjModType mod);

  std::shared_ptr<EdsConnection> connection_;
  std::shared_ptr<PrivacyGate> gate_;
  std::map<std::pair<std::string, SourceKind>, std::shared_ptr<const SourceItems>> seen_;
};

}  // namespace pavaro::calendar::eds
