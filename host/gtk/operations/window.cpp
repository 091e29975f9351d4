// The windows family: what a window is and where, read from GTK and GDK and, on X11, from the X
// server; and the few window actions the page may take (close, minimize, drag, maximize).
#include <gdk/x11/gdkx.h>

#include <array>

#include "host/core/host_operation_rows.h"
#include "host/gtk/operations/families.h"
#include "host/gtk/operations/x11_facts.h"
#include "host/gtk/window_placement.h"

namespace pavaro::host::gtk {
namespace {

using base::Result;
using nlohmann::json;

json position(double x, double y) {
  return {{"x", x}, {"y", y}};
}
json size(double width, double height) {
  return {{"width", width}, {"height", height}};
}

// The surface is borrowed, and null while the window is not realized, so callers must be ready for
// null.
GdkSurface* surface_of(GtkWindow* window) {
  return gtk_native_get_surface(GTK_NATIVE(window));
}

// The whole-number scale that turns GTK's logical pixels into physical ones. The surface's own
// value is preferred, and the widget's stands in until there is a surface.
int scale_of(GtkWindow* window) {
  GdkSurface* surface = surface_of(window);
  return surface ? gdk_surface_get_scale_factor(surface)
                 : gtk_widget_get_scale_factor(GTK_WIDGET(window));
}

const char* wayland_cannot_place =
    "the window's position on screen is not known: Wayland does not tell it";

// The content area (the window's child, without title bar, borders or shadow) in surface
// pixels.
PixelRect content_in_surface(GtkWindow* window) {
  // GTK measures in logical pixels: the surface transform tells where the window's box begins
  // inside the surface, past the shadow, then the child's bounds are added and the sum is scaled.
  // With a shadow of 12, a title bar of 47 and scale 2, y is (12 + 47) * 2 = 118.
  const int scale = scale_of(window);
  double left = 0;
  double top = 0;
  gtk_native_get_surface_transform(GTK_NATIVE(window), &left, &top);
  graphene_rect_t bounds;
  GtkWidget* child = gtk_window_get_child(window);
  // Without a child, or when its bounds cannot be worked out, the window's whole box counts as the
  // content, so an answer is still given.
  if (!child || !gtk_widget_compute_bounds(child, GTK_WIDGET(window), &bounds)) {
    graphene_rect_init(&bounds, 0, 0, static_cast<float>(gtk_widget_get_width(GTK_WIDGET(window))),
                       static_cast<float>(gtk_widget_get_height(GTK_WIDGET(window))));
  }
  return PixelRect{static_cast<int>((left + static_cast<double>(bounds.origin.x)) * scale),
                   static_cast<int>((top + static_cast<double>(bounds.origin.y)) * scale),
                   static_cast<int>(bounds.size.width * static_cast<float>(scale)),
                   static_cast<int>(bounds.size.height * static_cast<float>(scale))};
}

// The whole window as the window manager frames it, without GTK's invisible shadow margin.
Result<PixelRect> outer_rect(GtkWindow* window) {
  GdkSurface* surface = surface_of(window);
  const auto geometry = x11_root_geometry(surface);
  const int scale = scale_of(window);
  // Without root geometry, a window that has no surface is an error. One with a surface gets its
  // size, with x and y left at 0; window.outer_position tests for X11 before it calls here, since
  // those zeros say nothing about the screen.
  if (!geometry) {
    if (!surface) return base::error("the window is not shown");
    // Under Wayland no frame is known beyond the window's own box (its xdg-shell window
    // geometry), which the surface exceeds by GTK's shadow.
    return PixelRect{0, 0, gtk_widget_get_width(GTK_WIDGET(window)) * scale,
                     gtk_widget_get_height(GTK_WIDGET(window)) * scale};
  }
  // A property that cannot be read counts as four zeros, so one formula serves both kinds of
  // decoration. The manager's frame lies outside the surface and is added; GTK's shadow lies
  // inside it and is taken off. A surface at 100, 50 of 852 by 652 with shadows left 26, right 26,
  // top 23, bottom 29 and no frame gives 126, 73 and 800 by 600.
  const auto frame = x11_extents(surface, "_NET_FRAME_EXTENTS").value_or(FrameExtents{});
  const auto shadow = x11_extents(surface, "_GTK_FRAME_EXTENTS").value_or(FrameExtents{});
  return PixelRect{
      static_cast<int>(geometry->x - frame.left + shadow.left),
      static_cast<int>(geometry->y - frame.top + shadow.top),
      static_cast<int>(geometry->width + frame.left + frame.right - shadow.left - shadow.right),
      static_cast<int>(geometry->height + frame.top + frame.bottom - shadow.top - shadow.bottom)};
}

// The content area in screen pixels when the root position is known. Otherwise x and y stay
// relative to the surface and only width and height are of use to a page, which is why
// window.inner_size works without X11 and window.inner_position refuses.
Result<PixelRect> inner_rect(GtkWindow* window) {
  GdkSurface* surface = surface_of(window);
  if (!surface) return base::error("the window is not shown");
  PixelRect content = content_in_surface(window);
  if (const auto geometry = x11_root_geometry(surface)) {
    content.x += geometry->x;
    content.y += geometry->y;
  }
  return content;
}

bool on_x11(GtkWindow* window) {
  return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
}

json monitor_json(GdkMonitor* monitor) {
  // No monitor becomes JSON null, so callers may pass on whatever GDK gave them.
  if (!monitor) return nullptr;
  const int scale = gdk_monitor_get_scale_factor(monitor);
  GdkRectangle area;
  gdk_monitor_get_geometry(monitor, &area);
  // The work area starts as the whole monitor and is replaced just on X11, where GDK can tell it;
  // elsewhere workArea equals the monitor's own box.
  GdkRectangle work = area;
  if (GDK_IS_X11_MONITOR(monitor)) gdk_x11_monitor_get_workarea(monitor, &work);
  const char* connector = gdk_monitor_get_connector(monitor);
  const char* model = gdk_monitor_get_model(monitor);
  // The connector, such as HDMI-1, is preferred to the model, since two equal screens share a
  // model. Either may be null, and a null pointer must not be made into a JSON string, hence the
  // test below.
  const char* name = connector ? connector : model;
  // Positions are scaled as well as sizes: a monitor at logical x 1920 with scale 2 is reported at
  // 3840.
  return {{"name", name ? json(name) : json(nullptr)},
          {"position", position(area.x * scale, area.y * scale)},
          {"size", size(area.width * scale, area.height * scale)},
          {"scaleFactor", scale},
          {"workArea",
           {{"position", position(work.x * scale, work.y * scale)},
            {"size", size(work.width * scale, work.height * scale)}}}};
}

// The pointers are borrowed from the display's list and hold good while it keeps its monitors, so
// use them at once and do not store them.
std::vector<GdkMonitor*> monitors_of(GdkDisplay* display) {
  std::vector<GdkMonitor*> monitors;
  GListModel* list = gdk_display_get_monitors(display);
  for (guint i = 0; i < g_list_model_get_n_items(list); ++i) {
    auto* monitor = GDK_MONITOR(g_list_model_get_item(list, i));
    monitors.push_back(monitor);
    g_object_unref(monitor);  // the list keeps it
  }
  return monitors;
}

GdkMonitor* primary_monitor(GdkDisplay* display) {
  if (GDK_IS_X11_DISPLAY(display)) {
    // X11 may have no primary monitor set; then, as on Wayland, the first in the list is taken, or
    // null when the list is empty.
    if (GdkMonitor* primary = gdk_x11_display_get_primary_monitor(display)) return primary;
  }
  const auto all = monitors_of(display);
  return all.empty() ? nullptr : all.front();
}

// Starts a move of the window under the pointer, as a press on a title bar would.
Result<json> start_dragging(GtkWindow* window, const Arguments&) {
  GdkSurface* surface = surface_of(window);
  if (!surface || !GDK_IS_TOPLEVEL(surface)) return base::error("the window is not shown");
  // A compositor without input devices (a headless one) gives its clients no seat.
  GdkSeat* seat = gdk_display_get_default_seat(gdk_surface_get_display(surface));
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return base::error("there is no pointer to drag the window with");
  // The pointer's place is asked in surface coordinates, which is what gdk_toplevel_begin_move
  // expects. The call comes from a page and not from a GDK event, so there is no event time to
  // pass and GDK_CURRENT_TIME is used.
  double x = 0;
  double y = 0;
  gdk_surface_get_device_position(surface, pointer, &x, &y, nullptr);
  gdk_toplevel_begin_move(GDK_TOPLEVEL(surface), pointer, GDK_BUTTON_PRIMARY, x, y,
                          GDK_CURRENT_TIME);
  return json();
}

bool toplevel_state(GtkWindow* window, GdkToplevelState state) {
  GdkSurface* surface = surface_of(window);
  return surface && GDK_IS_TOPLEVEL(surface) &&
         (gdk_toplevel_get_state(GDK_TOPLEVEL(surface)) & state) != 0;
}

// Whether the window manager allows an action; where it publishes nothing (no window manager,
// or one without EWMH), whether GTK can ask for it.
bool allowed(GtkWindow* window, const char* action, bool gtk_can) {
  // The answer is an optional: a published list decides, with true or false, and gtk_can counts
  // only when there is no list.
  return x11_atom_listed(surface_of(window), "_NET_WM_ALLOWED_ACTIONS", action).value_or(gtk_can);
}

using WindowQuery = json (*)(GtkWindow*);

}  // namespace

// Fills the table through three helpers: query and action wrap a plain function for on_window,
// which finds the window. They refer to each other and to windows by reference, which holds while
// the table is filled; what stays in the rows is copied.
void add_window_operations(HostOperationTable& table, std::shared_ptr<const HostWindows> windows) {
  // A row for an operation on one window: its optional `label` argument names it.
  const auto on_window = [&windows](std::string_view name, auto act) {
    // The row takes its own share of the window list, since it is called after this function has
    // returned. The window is looked up anew at each call, and no GtkWindow pointer is kept
    // between calls.
    return OperationRow{name, [windows, act](const OperationCall& call) -> Result<json> {
                          auto target =
                              target_window(*windows, call.args, call.caller.window_label);
                          if (!target) return target.error();
                          return act(target->window, call.args);
                        }};
  };
  const auto query = [&on_window](std::string_view name, WindowQuery read) {
    return on_window(name,
                     [read](GtkWindow* w, const Arguments&) -> Result<json> { return read(w); });
  };
  const auto action = [&on_window](std::string_view name, void (*act)(GtkWindow*)) {
    return on_window(name, [act](GtkWindow* w, const Arguments&) -> Result<json> {
      act(w);
      return json();
    });
  };
  const std::vector<OperationRow> rows{
      {"window.list",
       [windows](const OperationCall&) -> Result<json> {
         auto labels = json::array();
         for (const auto& window : windows->list()) labels.push_back(window.label);
         return labels;
       }},
      query("window.scale_factor", [](GtkWindow* w) { return json(scale_of(w)); }),
      on_window("window.inner_position",
                [](GtkWindow* w, const Arguments&) -> Result<json> {
                  if (!on_x11(w)) return base::error(wayland_cannot_place);
                  auto rect = inner_rect(w);
                  if (!rect) return rect.error();
                  return position(rect->x, rect->y);
                }),
      on_window("window.outer_position",
                [](GtkWindow* w, const Arguments&) -> Result<json> {
                  if (!on_x11(w)) return base::error(wayland_cannot_place);
                  auto rect = outer_rect(w);
                  if (!rect) return rect.error();
                  return position(rect->x, rect->y);
                }),
      on_window("window.inner_size",
                [](GtkWindow* w, const Arguments&) -> Result<json> {
                  auto rect = inner_rect(w);
                  if (!rect) return rect.error();
                  return size(rect->width, rect->height);
                }),
      on_window("window.outer_size",
                [](GtkWindow* w, const Arguments&) -> Result<json> {
                  auto rect = outer_rect(w);
                  if (!rect) return rect.error();
                  return size(rect->width, rect->height);
                }),
      query("window.is_fullscreen",
            [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_is_fullscreen(w))); }),
      query("window.is_minimized",
            [](GtkWindow* w) { return json(toplevel_state(w, GDK_TOPLEVEL_STATE_MINIMIZED)); }),
      query("window.is_maximized",
            [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_is_maximized(w))); }),
      query("window.is_focused",
            [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_is_active(w))); }),
      query("window.is_decorated",
            [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_get_decorated(w))); }),
      query("window.is_resizable",
            [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_get_resizable(w))); }),
      query("window.is_maximizable",
            [](GtkWindow* w) {
              const bool resizable = gtk_window_get_resizable(w);
              // A window of fixed size is not maximizable even if the window manager lists the
              // action. The horizontal action stands for both directions. With no list, a
              // resizable window counts as maximizable.
              return json(resizable && allowed(w, "_NET_WM_ACTION_MAXIMIZE_HORZ", resizable));
            }),
      query("window.is_minimizable",
            [](GtkWindow* w) {
              return json(allowed(w, "_NET_WM_ACTION_MINIMIZE", !gtk_window_get_modal(w)));
            }),
      query("window.is_closable",
            [](GtkWindow* w) { return json(static_cast<bool>(gtk_window_get_deletable(w))); }),
      query("window.is_visible",
            [](GtkWindow* w) {
              return json(static_cast<bool>(gtk_widget_is_visible(GTK_WIDGET(w))));
            }),
      query("window.is_enabled",
            [](GtkWindow* w) {
              return json(static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(w))));
            }),
      query("window.is_always_on_top",
            [](GtkWindow* w) {
              // Read from the X server's window state; where that cannot be had, as on Wayland,
              // the answer is false and not an error.
              return json(x11_atom_listed(surface_of(w), "_NET_WM_STATE", "_NET_WM_STATE_ABOVE")
                              .value_or(false));
            }),
      query("window.title",
            [](GtkWindow* w) {
              const char* title = gtk_window_get_title(w);
              return json(title ? title : "");
            }),
      query("window.theme", [](GtkWindow*) { return json(current_theme()); }),
      on_window("window.cursor_position",
                [](GtkWindow* w, const Arguments&) -> Result<json> {
                  const auto pointer = x11_pointer(gtk_widget_get_display(GTK_WIDGET(w)));
                  if (!pointer) {
                    return base::error(
                        "the pointer's position on screen is not known: Wayland does not tell it");
                  }
                  return position(pointer->x, pointer->y);
                }),
      query("window.current_monitor",
            [](GtkWindow* w) {
              GdkSurface* surface = surface_of(w);
              return surface ? monitor_json(gdk_display_get_monitor_at_surface(
                                   gtk_widget_get_display(GTK_WIDGET(w)), surface))
                             : json(nullptr);
            }),
      query("window.primary_monitor",
            [](GtkWindow* w) {
              return monitor_json(primary_monitor(gtk_widget_get_display(GTK_WIDGET(w))));
            }),
      query("window.available_monitors",
            [](GtkWindow* w) {
              auto all = json::array();
              for (auto* monitor : monitors_of(gtk_widget_get_display(GTK_WIDGET(w)))) {
                all.push_back(monitor_json(monitor));
              }
              return all;
            }),
      on_window("window.monitor_at",
                [](GtkWindow* w, const Arguments& args) -> Result<json> {
                  auto x = args.number("x");
                  if (!x) return x.error();
                  auto y = args.number("y");
                  if (!y) return y.error();
                  // The point is compared in scaled pixels, the unit monitor_json reports. Left
                  // and top edges belong to a monitor, right and bottom ones do not: with two 1920
                  // wide monitors side by side at scale 1, x 1919 is on the first and 1920 on the
                  // second. A point on none gives null, and where monitors overlap the first
                  // listed wins.
                  for (auto* monitor : monitors_of(gtk_widget_get_display(GTK_WIDGET(w)))) {
                    GdkRectangle area;
                    gdk_monitor_get_geometry(monitor, &area);
                    const int scale = gdk_monitor_get_scale_factor(monitor);
                    if (*x >= area.x * scale && *x < (area.x + area.width) * scale &&
                        *y >= area.y * scale && *y < (area.y + area.height) * scale) {
                      return monitor_json(monitor);
                    }
                  }
                  return json(nullptr);
                }),
      // Activities (Android) and scenes (iPadOS) have no counterpart on a Linux desktop: there
      // the answer is always null.
      query("window.activity_name", [](GtkWindow*) { return json(nullptr); }),
      query("window.scene_identifier", [](GtkWindow*) { return json(nullptr); }),
      action("window.internal_toggle_maximize", toggle_maximize),
      action("window.toggle_maximize", toggle_maximize),
      action("window.close", [](GtkWindow* w) { gtk_window_close(w); }),
      action("window.minimize", [](GtkWindow* w) { gtk_window_minimize(w); }),
      on_window("window.start_dragging", start_dragging),
  };
  add_operation_rows(table, rows);
}

// The theme is dark when the application asks for dark or the theme's name ends in a dark mark, so
// Adwaita-dark gives dark even with the preference off, and Adwaita alone gives light.
std::string current_theme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return "light";
  gboolean prefer_dark = FALSE;
  gchar* theme = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &prefer_dark, "gtk-theme-name",
               &theme, nullptr);
  // g_object_get hands over a copy of the theme name, so it is freed once it is in the string.
  // g_free accepts null, so no test is needed.
  const std::string name = theme ? theme : "";
  g_free(theme);
  const bool dark_theme =
      name.ends_with("-dark") || name.ends_with(":dark") || name.ends_with("-Dark");
  return prefer_dark || dark_theme ? "dark" : "light";
}

}  // namespace pavaro::host::gtk
