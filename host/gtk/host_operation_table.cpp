/*
 * Builds a table from operation name to handler, where each handler answers through its reply
 * channel. Window operations share one path: pick the target window, reject if there is none,
 * otherwise run a small action and resolve with its result. The handlers keep references to the
 * identity, the version string and the window callbacks, not copies, so all three must outlive the
 * table.
 */
#include "host/gtk/host_operation_table.h"

#include "host/core/host_operations.h"

namespace pavaro::host::gtk {
namespace {

// The window a call acts on: the one its payload names, else the caller's own.
GtkWindow* target_window(const HostWindows& windows, const Caller& caller, const Payload& payload) {
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if (json && json->is_object()) {
    // A label that is absent or not a string falls through to the caller's own window. A string
    // label settles the matter: the lookup's result is returned even when null, so a mistyped
    // label does not act on the caller's window.
    if (const auto label = json->find("label"); label != json->end() && label->is_string()) {
      return windows.find(label->get<std::string>());
    }
  }
  return windows.find(caller.window_label);
}

// Gives an empty string alike for a payload that is not a JSON object, a missing member and a
// member of another type, so callers need just one emptiness test to refuse them all.
std::string text_member(const Payload& payload, const char* name) {
  const auto* json = std::get_if<nlohmann::json>(&payload);
  if (!json || !json->is_object()) return {};
  const auto member = json->find(name);
  return member != json->end() && member->is_string() ? member->get<std::string>() : std::string();
}

// A host operation on one window; a missing window is an error, not a silent success.
HostOperation on_window(const HostWindows& windows, std::function<nlohmann::json(GtkWindow*)> act) {
  // The action is moved into the handler, but the windows are captured by reference. The null
  // check comes first, so actions can use their window without testing it.
  return [&windows, act = std::move(act)](const Caller& caller, const Payload& payload,
                                          ReplyChannel reply) {
    GtkWindow* window = target_window(windows, caller, payload);
    if (!window) {
      reply.reject("window not found");
      return;
    }
    reply.resolve(act(window));
  };
}

HostOperation constant(const std::string& value) {
  // Captures the string by reference, so passing a temporary would leave the handler reading a
  // dead object.
  return [&value](const Caller&, const Payload&, ReplyChannel reply) { reply.resolve(value); };
}

// Starts a move of the window under the pointer, as a press on a title bar would.
void start_dragging(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  // A window that is not yet realized has no surface, and only a toplevel surface can be moved; in
  // either case the call does nothing.
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return;
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_surface_get_display(surface)));
  double x = 0;
  double y = 0;
  // The move must start from the pointer's position relative to this surface, which is what this
  // call fills in.
  gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
  // The request carries no press event, so the primary button and the current time are given in
  // its place.
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, GDK_BUTTON_PRIMARY, x, y,
                          GDK_CURRENT_TIME);
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else {
    gtk_window_maximize(window);
  }
}

}  // namespace

HostOperationTable host_operation_table(const Identity& identity, const std::string& host_version,
                                        const HostWindows& windows) {
  HostOperationTable table;
  table.emplace(op::app_name, constant(identity.name));
  table.emplace(op::app_version, constant(identity.version));
  table.emplace(op::app_identifier, constant(identity.identifier));
  table.emplace(op::app_host_version, constant(host_version));

  table.emplace(op::window_close, on_window(windows, [](GtkWindow* w) {
                  // This asks the window to close, as its close button would, so a close-request
                  // handler can still keep it open. The null JSON value is the reply for
                  // operations that have nothing to return.
                  gtk_window_close(w);
                  return nlohmann::json();
                }));
  table.emplace(op::window_minimize, on_window(windows, [](GtkWindow* w) {
                  gtk_window_minimize(w);
                  return nlohmann::json();
                }));
  table.emplace(op::window_start_dragging, on_window(windows, [](GtkWindow* w) {
                  start_dragging(w);
                  return nlohmann::json();
                }));
  // One action serves both names below, so they cannot drift apart.
  const auto toggle = [](GtkWindow* w) {
    toggle_maximize(w);
    return nlohmann::json();
  };
  table.emplace(op::window_toggle_maximize, on_window(windows, toggle));
  table.emplace("window.internal_toggle_maximize", on_window(windows, toggle));
  table.emplace(op::window_is_maximized, on_window(windows, [](GtkWindow* w) {
                  // GTK returns an integer type here; without the cast the page would receive 1 or
                  // 0 instead of true or false.
                  return nlohmann::json(static_cast<bool>(gtk_window_is_maximized(w)));
                }));

  // Listeners live in the page's script interface; the host delivers events by name.
  table.emplace("event.listen", [](const Caller&, const Payload& payload, ReplyChannel reply) {
    const auto* json = std::get_if<nlohmann::json>(&payload);
    if (!json || !json->is_object() || !json->contains("handler")) {
      reply.reject("invalid args for event.listen: expected an event name and a handler");
      return;
    }
    // The handler value goes back unchanged as the result: a payload with "handler": 7 resolves to
    // 7.
    reply.resolve((*json)["handler"]);
  });
  table.emplace("event.unlisten", [](const Caller&, const Payload&, ReplyChannel reply) {
    reply.resolve(nlohmann::json());
  });
  table.emplace(
      "event.emit", [&windows](const Caller&, const Payload& payload, ReplyChannel reply) {
        const auto* json = std::get_if<nlohmann::json>(&payload);
        const std::string event = text_member(payload, "event");
        if (event.empty()) {
          reply.reject("invalid args for event.emit: expected an event name");
          return;
        }
        // The payload is passed on as JSON text, so the string hi travels with its quotes, and a
        // missing payload becomes the text null.
        const auto body = json && json->contains("payload") ? (*json)["payload"].dump() : "null";
        windows.emit("", event, body);
        reply.resolve(nlohmann::json());
      });
  table.emplace(
      "event.emit_to", [&windows](const Caller&, const Payload& payload, ReplyChannel reply) {
        const auto* json = std::get_if<nlohmann::json>(&payload);
        const std::string event = text_member(payload, "event");
        const std::string target = text_member(payload, "target");
        // An empty target is refused, so it cannot reach emit as the empty label that event.emit
        // passes.
        if (event.empty() || target.empty()) {
          reply.reject("invalid args for event.emit_to: expected an event name and a target label");
          return;
        }
        const auto body = json && json->contains("payload") ? (*json)["payload"].dump() : "null";
        windows.emit(target, event, body);
        reply.resolve(nlohmann::json());
      });
  return table;
}

}  // namespace pavaro::host::gtk
