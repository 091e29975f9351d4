/*
 * Turns the event operations into changes to the shared listener record and deliveries through the
 * context. Each operation first validates its arguments and returns the error if one is wrong,
 * then acts. Listening and unlistening work on the calling window's own entry, while emitting
 * reaches other windows through the record. Application events use the same record under their
 * full names, and the first successful registration through app.add_listener starts their source.
 */
#include "host/core/event_operations.h"

#include <algorithm>
#include <array>

#include "base/json_reader.h"
#include "host/core/host_operation_rows.h"

namespace pavaro::host {
namespace {

using base::Result;
using nlohmann::json;

Result<std::string> event_name(const Arguments& args) {
  auto name = args.text("event");
  if (!name) return name;
  if (!valid_event_name(*name)) {
    return args.wrong("event", "1 to 256 letters, digits or -/:_. characters");
  }
  return name;
}

std::string payload_text(const Arguments& args) {
  const auto* payload = args.member("payload");
  // A call without a payload delivers the JSON text null, so the receiver still gets valid JSON.
  return payload ? base::write_json(*payload) : "null";
}

// The application event's short name as the page gives it, and the event it arrives as.
Result<std::string> application_event(const Arguments& args) {
  auto name = args.text("event");
  if (!name) return name;
  for (const auto event : {theme_changed_event, focus_changed_event, resumed_event}) {
    if (event.substr(std::string_view("pavaro://").size()) == *name) return std::string(event);
  }
  return args.wrong("event", "one of theme-changed, focus-changed, resumed");
}

Result<json> listen(EventContext& context, const OperationCall& call, const std::string& event) {
  auto handler = call.args.whole_number("handler");
  if (!handler) return handler.error();
  auto added = context.listeners.add(call.caller.window_label, event, *handler);
  if (!added) return added.error();
  // The page gets its own handler number back as the answer; unlisten expects that number under
  // the name eventId.
  return json(*handler);
}

Result<json> unlisten(EventContext& context, const OperationCall& call, const std::string& event) {
  auto handler = call.args.whole_number("eventId");
  if (!handler) return handler.error();
  // Removing a listener that is not held does nothing and still answers null, so a page may
  // unlisten twice.
  context.listeners.remove(call.caller.window_label, event, *handler);
  return json();
}

}  // namespace

void EventContext::emit(const std::string& event, const std::string& payload) {
  // The labels are a separate list of copies, so the loop stays valid even if a delivery leads to
  // listeners being added or removed.
  for (const auto& window : listeners.windows_listening(event)) deliver(window, event, payload);
}

void add_event_operations(HostOperationTable& table, const std::shared_ptr<EventContext>& context) {
  // Each closure holds its own shared pointer, so the context lives at least as long as the
  // operations that use it.
  const std::array<OperationRow, 4> rows{{
      {"event.emit",
       [context](const OperationCall& call) -> Result<json> {
         auto event = event_name(call.args);
         if (!event) return event.error();
         context->emit(*event, payload_text(call.args));
         return json();
       }},
      {"event.emit_to",
       [context](const OperationCall& call) -> Result<json> {
         auto target = call.args.text("target");
         if (!target) return target.error();
         auto event = event_name(call.args);
         if (!event) return event.error();
         const auto labels = context->labels();
         if (std::find(labels.begin(), labels.end(), *target) == labels.end()) {
           return base::error("window not found: " + *target);
         }
         // An unknown label is an error, but a known window that is not listening is not: the call
         // succeeds and nothing is sent.
         if (context->listeners.listens(*target, *event)) {
           context->deliver(*target, *event, payload_text(call.args));
         }
         return json();
       }},
      {"event.listen",
       [context](const OperationCall& call) -> Result<json> {
         auto event = event_name(call.args);
         if (!event) return event.error();
         return listen(*context, call, *event);
       }},
      {"event.unlisten",
       [context](const OperationCall& call) -> Result<json> {
         auto event = event_name(call.args);
         if (!event) return event.error();
         return unlisten(*context, call, *event);
       }},
  }};
  add_operation_rows(table, rows);
}

void add_application_listener_operations(HostOperationTable& table,
                                         const std::shared_ptr<EventContext>& context) {
  const std::array<OperationRow, 2> rows{{
      {"app.add_listener",
       [context](const OperationCall& call) -> Result<json> {
         auto event = application_event(call.args);
         if (!event) return event.error();
         auto answer = listen(*context, call, *event);
         // A refused registration leaves the flag unset, so the next one can still start the
         // source. The flag is set before the call, so a registration made during the start does
         // not start it again. The listener is already recorded by then, so an event raised while
         // starting finds it.
         if (answer && !context->application_events_started) {
           context->application_events_started = true;
           if (context->start_application_events) context->start_application_events();
         }
         return answer;
       }},
      {"app.remove_listener",
       [context](const OperationCall& call) -> Result<json> {
         auto event = application_event(call.args);
         if (!event) return event.error();
         return unlisten(*context, call, *event);
       }},
  }};
  add_operation_rows(table, rows);
}

}  // namespace pavaro::host
