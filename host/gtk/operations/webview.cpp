// The web views family: which web views there are, where each sits in its window, and WebKit's
// developer tools (the inspector), which open and close in a window of their own.
#include <array>

#include "host/core/host_operation_rows.h"
#include "host/gtk/operations/families.h"

namespace pavaro::host::gtk {
namespace {

using base::Result;
using nlohmann::json;

// The web view's box in its window's content, in physical pixels.
Result<graphene_rect_t> view_bounds(const HostWindow& target) {
  graphene_rect_t bounds;
  if (!target.view ||
      !gtk_widget_compute_bounds(GTK_WIDGET(target.view), GTK_WIDGET(target.window), &bounds)) {
    return base::error("the web view of window " + target.label + " is not shown");
  }
  const auto scale = static_cast<float>(gtk_widget_get_scale_factor(GTK_WIDGET(target.view)));
  graphene_rect_t scaled;
  graphene_rect_init(&scaled, bounds.origin.x * scale, bounds.origin.y * scale,
                     bounds.size.width * scale, bounds.size.height * scale);
  return scaled;
}

constexpr const char* inspector_open_key = "pavaro-inspector-open";

bool inspector_open(WebKitWebView* view) {
  return g_object_get_data(G_OBJECT(view), inspector_open_key) != nullptr;
}

void set_inspector_open(WebKitWebView* view, bool open) {
  g_object_set_data(G_OBJECT(view), inspector_open_key, open ? GINT_TO_POINTER(1) : nullptr);
}

// Opens the inspector in a window of its own, or closes it. The inspector needs the developer
// extras of the view's settings; they are turned on the first time it is asked for.
bool toggle_inspector(WebKitWebView* view) {
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!webkit_settings_get_enable_developer_extras(settings)) {
    webkit_settings_set_enable_developer_extras(settings, TRUE);
  }
  WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
  if (!g_object_get_data(G_OBJECT(inspector), "pavaro-watched")) {
    g_object_set_data(G_OBJECT(inspector), "pavaro-watched", GINT_TO_POINTER(1));
    // Closed by its own window's close button, too.
    g_signal_connect(inspector, "closed", G_CALLBACK(+[](WebKitWebInspector*, gpointer v) {
                       set_inspector_open(WEBKIT_WEB_VIEW(v), false);
                     }),
                     view);
    // WebKit opens the inspector inside the page's window first; it is moved into a window of
    // its own at once, so that the page's layout stays as it is.
    g_signal_connect(inspector, "attach", G_CALLBACK(+[](WebKitWebInspector* i, gpointer) {
                       g_idle_add_full(
                           G_PRIORITY_DEFAULT_IDLE,
                           +[](gpointer data) {
                             auto* attached = WEBKIT_WEB_INSPECTOR(data);
                             if (webkit_web_inspector_is_attached(attached)) {
                               webkit_web_inspector_detach(attached);
                             }
                             return G_SOURCE_REMOVE;
                           },
                           g_object_ref(i), g_object_unref);
                       return FALSE;
                     }),
                     nullptr);
  }
  if (inspector_open(view)) {
    webkit_web_inspector_close(inspector);
    set_inspector_open(view, false);
  } else {
    webkit_web_inspector_show(inspector);
    set_inspector_open(view, true);
  }
  return inspector_open(view);
}

}  // namespace

void add_webview_operations(HostOperationTable& table, std::shared_ptr<const HostWindows> windows) {
  const auto on_view = [&windows](std::string_view name, Result<json> (*act)(const HostWindow&)) {
    return OperationRow{name, [windows, act](const OperationCall& call) -> Result<json> {
                          auto target =
                              target_window(*windows, call.args, call.caller.window_label);
                          if (!target) return target.error();
                          if (!target->view)
                            return base::error("window not found: " + target->label);
                          return act(*target);
                        }};
  };
  const std::array<OperationRow, 4> rows{{
      {"webview.list",
       [windows](const OperationCall&) -> Result<json> {
         auto views = json::array();
         for (const auto& window : windows->list()) {
           if (window.view)
             views.push_back({{"label", window.label}, {"windowLabel", window.label}});
         }
         return views;
       }},
      on_view("webview.position",
              [](const HostWindow& target) -> Result<json> {
                auto bounds = view_bounds(target);
                if (!bounds) return bounds.error();
                return json{{"x", bounds->origin.x}, {"y", bounds->origin.y}};
              }),
      on_view("webview.size",
              [](const HostWindow& target) -> Result<json> {
                auto bounds = view_bounds(target);
                if (!bounds) return bounds.error();
                return json{{"width", bounds->size.width}, {"height", bounds->size.height}};
              }),
      on_view("webview.toggle_devtools",
              [](const HostWindow& target) -> Result<json> {
                return json{{"open", toggle_inspector(target.view)}};
              }),
  }};
  add_operation_rows(table, rows);
}

}  // namespace pavaro::host::gtk
