/*
 * Holds the fixed lists of operation names and answers questions about them. Each family's default
 * array is wrapped by one row of the family table, a second table pairs single window permissions
 * with one operation each, and a last array holds names that no permission here admits.
 * permitted_host_operations merges the first two without duplicates, and is_host_operation
 * searches that result and then the last array. Everything is constant data, so there is no state
 * and no required order of calls.
 */
#include "host/core/host_operation_grants.h"

#include <algorithm>
#include <array>

namespace pavaro::host {
namespace {

// The stated size must equal the number of names. One too many does not compile, but one too few
// leaves an empty name at the end, which permitted_host_operations would then list as an
// operation. The same holds for each array of names below.
constexpr std::array<std::string_view, 8> app_default{
    op::app_name,         op::app_version,      op::app_identifier,
    op::app_host_version, "app.bundle_kind",    "app.supports_multiple_windows",
    "app.add_listener",   "app.remove_listener"};

// No single permission covers an event operation, so dropping a name here leaves it in no list and
// is_host_operation stops knowing it.
constexpr std::array<std::string_view, 4> event_default{"event.emit", "event.emit_to",
                                                        "event.listen", "event.unlisten"};

// Both directions are granted together: making an image from bytes, a path or RGBA data, and
// reading back its pixels and size.
constexpr std::array<std::string_view, 5> image_default{
    "image.from_bytes", "image.from_path", "image.from_rgba", "image.rgba", "image.size"};

// The whole menu family comes with one permission, changes as well as queries; no menu name
// appears among the unpermitted ones.
constexpr std::array<std::string_view, 22> menu_default{"menu.new",
                                                        "menu.append",
                                                        "menu.prepend",
                                                        "menu.insert",
                                                        "menu.remove",
                                                        "menu.remove_at",
                                                        "menu.items",
                                                        "menu.find",
                                                        "menu.popup",
                                                        "menu.make_default",
                                                        "menu.set_as_app_menu",
                                                        "menu.set_as_window_menu",
                                                        "menu.set_as_help_menu",
                                                        "menu.set_as_window_list_menu",
                                                        "menu.is_enabled",
                                                        "menu.set_enabled",
                                                        "menu.is_checked",
                                                        "menu.set_checked",
                                                        "menu.set_accelerator",
                                                        "menu.set_icon",
                                                        "menu.set_text",
                                                        "menu.text"};

constexpr std::array<std::string_view, 9> path_default{"path.resolve_directory",
                                                       "path.resolve",
                                                       "path.normalize",
                                                       "path.join",
                                                       "path.dirname",
                                                       "path.extname",
                                                       "path.basename",
                                                       "path.is_absolute",
                                                       "path.resolve_bundled_program"};

// Images, menus and tray icons have no release operation of their own in these lists; this one
// name stands for all of them.
constexpr std::array<std::string_view, 1> resource_default{"resource.release"};

// As with menus, creating, changing and removing are all part of the default set.
constexpr std::array<std::string_view, 16> tray_default{"tray.new",
                                                        "tray.find",
                                                        "tray.remove",
                                                        "tray.set_icon",
                                                        "tray.set_icon_as_template",
                                                        "tray.set_template_icon",
                                                        "tray.set_native_icon",
                                                        "tray.set_menu",
                                                        "tray.set_tooltip",
                                                        "tray.set_title",
                                                        "tray.show",
                                                        "tray.hide",
                                                        "tray.set_temp_dir",
                                                        "tray.set_menu_on_left_click",
                                                        "tray.set_menu_on_right_click",
                                                        "tray.show_menu"};

// Only four webview names are granted. The other seven, such as "webview.print", stand in the
// unpermitted array, so moving one here means taking it out there.
constexpr std::array<std::string_view, 4> webview_default{
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools"};

// "window.is_maximized" is also a single permission below, which is why the merged list has to
// drop duplicates. "window.internal_toggle_maximize" is a different name from
// "window.toggle_maximize": the first comes with this default set, the second needs its own
// permission.
constexpr std::array<std::string_view, 28> window_default{"window.list",
                                                          "window.scale_factor",
                                                          "window.inner_position",
                                                          "window.outer_position",
                                                          "window.inner_size",
                                                          "window.outer_size",
                                                          "window.is_fullscreen",
                                                          "window.is_minimized",
                                                          op::window_is_maximized,
                                                          "window.is_focused",
                                                          "window.is_decorated",
                                                          "window.is_resizable",
                                                          "window.is_maximizable",
                                                          "window.is_minimizable",
                                                          "window.is_closable",
                                                          "window.is_visible",
                                                          "window.is_enabled",
                                                          "window.is_always_on_top",
                                                          "window.title",
                                                          "window.theme",
                                                          "window.cursor_position",
                                                          "window.current_monitor",
                                                          "window.primary_monitor",
                                                          "window.available_monitors",
                                                          "window.monitor_at",
                                                          "window.activity_name",
                                                          "window.scene_identifier",
                                                          "window.internal_toggle_maximize"};

// Each row holds a span over an array above, not a copy, so those arrays must be defined first and
// have static storage. A new family needs its array, a row here and a larger count. The row order
// is also the order of the merged list.
constexpr std::array<OperationFamily, 9> families{{
    {"app", "app.default", app_default},
    {"event", "event.default", event_default},
    {"image", "image.default", image_default},
    {"menu", "menu.default", menu_default},
    {"path", "path.default", path_default},
    {"resource", "resource.default", resource_default},
    {"tray", "tray.default", tray_default},
    {"webview", "webview.default", webview_default},
    {"window", "window.default", window_default},
}};

// Each permission name is "allow-" followed by the operation's full dotted name. The operation
// side uses the shared constants, but the permission side is a literal, so a renamed operation has
// to be changed here by hand.
constexpr std::array<SinglePermission, 5> window_singles{{
    {"allow-window.close", op::window_close},
    {"allow-window.minimize", op::window_minimize},
    {"allow-window.start_dragging", op::window_start_dragging},
    {"allow-window.toggle_maximize", op::window_toggle_maximize},
    {"allow-window.is_maximized", op::window_is_maximized},
}};

// These names are listed so that is_host_operation can tell a known but ungranted operation from
// an unknown name. A name must not stand both here and in a granted list: nothing checks for that,
// and it would count as permitted.
constexpr std::array<std::string_view, 28> unpermitted{"window.set_title",
                                                       "window.set_size",
                                                       "window.set_position",
                                                       "window.set_min_size",
                                                       "window.set_max_size",
                                                       "window.show",
                                                       "window.hide",
                                                       "window.set_focus",
                                                       "window.set_fullscreen",
                                                       "window.set_decorations",
                                                       "window.maximize",
                                                       "window.unmaximize",
                                                       "window.start_resize_dragging",
                                                       "window.set_badge_count",
                                                       "window.new",
                                                       "window.destroy",
                                                       "webview.new",
                                                       "webview.set_zoom",
                                                       "webview.print",
                                                       "webview.set_position",
                                                       "webview.set_size",
                                                       "webview.close",
                                                       "webview.clear_browsing_data",
                                                       "app.show",
                                                       "app.hide",
                                                       "app.quit",
                                                       "app.set_theme",
                                                       "app.set_dock_visibility"};

}  // namespace

// The span views a constant array, so callers may keep it for the whole run.
std::span<const OperationFamily> operation_families() {
  return families;
}

std::span<const SinglePermission> single_window_permissions() {
  return window_singles;
}

// The views point at string literals and outlive the returned vector. With the present lists the
// families give 97 names and the singles add 4 of their 5, since "window.is_maximized" is already
// there: 101 in all.
std::vector<std::string_view> permitted_host_operations() {
  std::vector<std::string_view> names;
  const auto add = [&](std::string_view name) {
    // A linear search keeps the first occurrence and the order of the lists, which a set would
    // lose; with about a hundred names the cost is small.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  };
  for (const auto& family : families) {
    for (const auto name : family.default_operations) add(name);
  }
  // Singles come after the families, so a name in both keeps its place in the family.
  for (const auto& single : window_singles) add(single.operation);
  return names;
}

std::span<const std::string_view> unpermitted_host_operations() {
  return unpermitted;
}

// The match is exact and case-sensitive. "window.set_title" gives true although nothing here
// permits it, so a true result is no grant. "channel.fetch" gives false, as it is in none of the
// lists.
bool is_host_operation(std::string_view name) {
  // The merged list is built anew on each call; a caller with many names to test can fetch it once
  // instead.
  const auto permitted = permitted_host_operations();
  return std::find(permitted.begin(), permitted.end(), name) != permitted.end() ||
         std::find(unpermitted.begin(), unpermitted.end(), name) != unpermitted.end();
}

}  // namespace pavaro::host
