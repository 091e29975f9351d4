/*
 * Runs one bridge call from start to end: the argument is parsed, the store opened, the operation
 * found by name in a fixed table, access checked for its kind and its handler called. The store
 * belongs to the call and is destroyed on return, so handlers only borrow it.
 */
#include <array>
#include <memory>
#include <optional>

#include "desktop/src/bridge/access.h"
#include "desktop/src/bridge/argument.h"
#include "desktop/src/bridge/bridge.h"
#include "desktop/src/bridge/operations.h"

namespace pavaro::bridge {

namespace {

using Handler = Reply (*)(calendar::Store&, const Json&, const BridgeSettings&);

struct Operation {
  std::string_view name;
  std::optional<calendar::EntityKind> gate;  // none: the operation asks for access itself
  Handler handler;
};

constexpr auto events = calendar::EntityKind::events;
constexpr auto reminders = calendar::EntityKind::reminders;

// The array size must equal the number of rows: a spare slot would have an empty name and a null
// handler, and an empty op would match it.
const std::array<Operation, 8> operation_table{{
    {"access", std::nullopt, access_operation},
    {"events", events, events_operation},
    {"add_event", events, add_event_operation},
    {"del_event", events, del_event_operation},
    {"reminders", reminders, reminders_operation},
    {"add_rem", reminders, add_rem_operation},
    {"set_rem", reminders, set_rem_operation},
    {"del_rem", reminders, del_rem_operation},
}};

const Operation* find_operation(std::string_view name) {
  for (const Operation& operation : operation_table) {
    if (operation.name == name) return &operation;
  }
  return nullptr;
}

constexpr std::string_view no_store_text = "The calendar store could not be opened";

}  // namespace

Reply dispatch(std::string_view op, std::string_view arg, const BridgeSettings& settings) {
  const Json argument = read_argument(arg);
  const std::unique_ptr<calendar::Store> store =
      settings.open_store ? settings.open_store() : nullptr;

  // The name is checked before the store, so an unknown op gets "Unknown request" even when no
  // store could be opened.
  const Operation* operation = find_operation(op);
  if (operation == nullptr) return Reply::failure("Unknown request");
  if (!store) return Reply::failure(std::string(no_store_text));

  if (operation->gate && !has_access(*store, *operation->gate, settings.access_wait)) {
    return Reply::failure("denied");
  }
  return operation->handler(*store, argument, settings);
}

}  // namespace pavaro::bridge
