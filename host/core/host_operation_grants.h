// The list of the host's own operation names and the permissions that grant them: each
// family's default permission set, the single window permissions, and the names no permission
// admits. The grant table is built from this list; what each operation does is in
// host/gtk/host_operation_handlers.h. Names are dotted: family, then the operation in lower
// snake case.
#pragma once

#include <span>
#include <string_view>
#include <vector>

namespace pavaro::host {

// The command that fetches the data of a streaming channel; the grant check never applies.
inline constexpr std::string_view channel_fetch_command = "channel.fetch";

// Operations the start-up code and the window host refer to by name.
namespace op {
inline constexpr std::string_view app_name = "app.name";
inline constexpr std::string_view app_version = "app.version";
inline constexpr std::string_view app_identifier = "app.identifier";
inline constexpr std::string_view app_host_version = "app.host_version";
inline constexpr std::string_view window_close = "window.close";
inline constexpr std::string_view window_minimize = "window.minimize";
inline constexpr std::string_view window_start_dragging = "window.start_dragging";
inline constexpr std::string_view window_toggle_maximize = "window.toggle_maximize";
inline constexpr std::string_view window_is_maximized = "window.is_maximized";
}  // namespace op

struct OperationFamily {
  std::string_view name;                // "window"
  std::string_view default_permission;  // "window.default"
  std::span<const std::string_view> default_operations;
};

// A permission that admits exactly one operation: "allow-" and the operation's name.
struct SinglePermission {
  std::string_view name;
  std::string_view operation;
};

// The nine families: application information, events, images, menus, paths, resources,
// tray icons, web views and windows.
std::span<const OperationFamily> operation_families();

// Close, minimize, start dragging, toggle maximize and the maximized query.
std::span<const SinglePermission> single_window_permissions();

// Every operation some permission above admits, each once, families first.
std::vector<std::string_view> permitted_host_operations();

// Operations the host knows but no permission admits: window changes beyond the five single
// ones, making windows and web views, zoom, printing, browsing data, application visibility
// and quitting.
std::span<const std::string_view> unpermitted_host_operations();

bool is_host_operation(std::string_view name);

}  // namespace pavaro::host
