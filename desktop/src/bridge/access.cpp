#include "desktop/src/bridge/access.h"

#include <memory>
#include <optional>

#include "desktop/src/bridge/one_shot.h"
#include "desktop/src/bridge/operations.h"
#include "desktop/src/bridge/reply_writer.h"

namespace pavaro::bridge {

bool has_access(calendar::Store& store, calendar::EntityKind kind,
                std::chrono::steady_clock::duration wait) {
  using calendar::AuthorizationStatus;
  const AuthorizationStatus status = store.authorization_status(kind);
  if (status == AuthorizationStatus::full_access) return true;
  if (status != AuthorizationStatus::not_determined) return false;

  auto [sender, receiver] = OneShot<bool>::make();
  // The completion may be copied and may outlive this call; the shared sender closes the
  // channel when the store lets go of the last copy without answering.
  auto shared_sender = std::make_shared<OneShot<bool>::Sender>(std::move(sender));
  store.request_full_access(
      kind, [shared_sender](bool granted, const std::optional<base::Error>& /*error*/) {
        shared_sender->send(granted);
      });
  shared_sender.reset();

  const auto deadline = std::chrono::steady_clock::now() + wait;
  return receiver.receive_until(deadline).value_or(false);
}

Reply access_operation(calendar::Store& store, const Json& /*argument*/,
                       const BridgeSettings& settings) {
  const bool events = has_access(store, calendar::EntityKind::events, settings.access_wait);
  const bool reminders = has_access(store, calendar::EntityKind::reminders, settings.access_wait);
  return Reply::success(reply_text(Json{{"events", events}, {"reminders", reminders}}));
}

}  // namespace pavaro::bridge
