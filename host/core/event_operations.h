// The events family: pages listen for events by name, and emit them to every listening window
// or to one window or web view by label. The host keeps the listeners (see EventListeners) and
// hands an event only to windows whose page listens for it; the window host delivers it to the
// page only while that page is admitted. Platform-free.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/call_router.h"
#include "host/core/event_listeners.h"

namespace pavaro::host {

struct EventContext {
  EventListeners listeners;
  // The labels an event may be sent to: windows and web views (a web view is labelled as its
  // window here).
  std::function<std::vector<std::string>()> labels;
  // Hands `payload` (JSON text) to the page of the window with this label.
  std::function<void(std::string_view label, const std::string& event, const std::string& payload)>
      deliver;
  // Called once before the first application event listener is added.
  std::function<void()> start_application_events;
  bool application_events_started = false;

  // Hands the event to every window whose page listens for it.
  void emit(const std::string& event, const std::string& payload);
};

// The application events a page may listen for through app.add_listener, and the event name each
// arrives under.
inline constexpr std::string_view theme_changed_event = "pavaro://theme-changed";
inline constexpr std::string_view focus_changed_event = "pavaro://focus-changed";
inline constexpr std::string_view resumed_event = "pavaro://resumed";

void add_event_operations(HostOperationTable& table, const std::shared_ptr<EventContext>& context);
// app.add_listener and app.remove_listener.
void add_application_listener_operations(HostOperationTable& table,
                                         const std::shared_ptr<EventContext>& context);

}  // namespace pavaro::host
