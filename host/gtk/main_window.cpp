/*
 * Builds the main window: the web view fills an overlay, and a small strip with the window buttons
 * and the menu button floats over its top corner. button_layout picks the side, and build_window
 * reads that choice back from the layout string. Optional controllers on the overlay catch file
 * drops and first clicks in the capture phase, before the view inside it. Some widgets are stored
 * on the window under string keys, which is how tell_user later finds the notice area.
 */
#include "host/gtk/main_window.h"

#include <nlohmann/json.hpp>
#include <string_view>

#include "base/glib_handle.h"
#include "base/json_reader.h"
#include "host/gtk/menu_bar.h"
#include "host/gtk/window_notice.h"
#include "host/gtk/window_placement.h"

namespace pavaro::host::gtk {
namespace {

// The class names tie this to the widgets: strip() sets pavaro-title-strip. The @theme colours
// follow the user's theme.
constexpr const char* title_strip_css = R"css(
.pavaro-title-strip { background: none; padding: 4px 6px; }
.pavaro-title-strip windowcontrols button, .pavaro-title-strip menubutton > button {
  min-width: 22px; min-height: 22px; padding: 2px; border-radius: 50%;
  background: alpha(@theme_bg_color, 0.8); }
.pavaro-notice { background: @theme_bg_color; color: @theme_fg_color; border-radius: 8px;
  padding: 6px 6px 6px 14px; box-shadow: 0 2px 8px alpha(black, 0.3); }
)css";

// Where the platform puts its window buttons, with minimize and maximize always present.
std::string button_layout() {
  gchar* configured = nullptr;
  // Returns a newly allocated string, which `owned` frees; `layout` only points into it.
  g_object_get(gtk_settings_get_default(), "gtk-decoration-layout", &configured, nullptr);
  const auto owned = base::GChars(configured);
  const std::string_view layout = configured ? configured : "";
  // The setting lists the left buttons, a colon, then the right ones. "close,minimize:" puts close
  // on the left; "menu:close" does not, and neither does a setting without a colon.
  const auto colon = layout.find(':');
  const bool close_on_left = colon != std::string_view::npos &&
                             layout.substr(0, colon).find("close") != std::string_view::npos;
  return close_on_left ? "close,minimize,maximize:" : ":minimize,maximize,close";
}

GtkWidget* strip(GtkAlign side) {
  auto* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_widget_add_css_class(box, "pavaro-title-strip");
  gtk_widget_set_halign(box, side);
  gtk_widget_set_valign(box, GTK_ALIGN_START);
  return box;
}

// The controls show only the part of `layout` on their own side of the colon, so `side` must agree
// with it or no buttons appear.
void add_controls(GtkWidget* box, GtkPackType side, const std::string& layout) {
  auto* controls = gtk_window_controls_new(side);
  gtk_window_controls_set_decoration_layout(GTK_WINDOW_CONTROLS(controls), layout.c_str());
  gtk_box_append(GTK_BOX(box), controls);
}

nlohmann::json position(double x, double y) {
  return {{"x", x}, {"y", y}};
}

// Gives an empty array when the value is null or no file list, as on entering before the dragged
// data has arrived. The list belongs to the value and is not freed here.
nlohmann::json paths_of(const GValue* value) {
  auto paths = nlohmann::json::array();
  if (!value || !G_VALUE_HOLDS(value, GDK_TYPE_FILE_LIST)) return paths;
  auto* files = static_cast<GSList*>(g_value_get_boxed(value));
  for (GSList* f = files; f; f = f->next) {
    // A name that is not UTF-8 cannot be a JSON text as it is: such a file comes as its file
    // URI, which escapes every byte; a file with no local path (a remote one) too.
    auto path = base::GChars(g_file_get_path(G_FILE(f->data)));
    if (path && g_utf8_validate(path.get(), -1, nullptr)) {
      paths.push_back(path.get());
    } else if (auto uri = base::GChars(g_file_get_uri(G_FILE(f->data)))) {
      paths.push_back(uri.get());
    }
  }
  return paths;
}

// Needs a target prepared by report_file_drops, which stores the sink on it.
void send(GtkDropTarget* target, const char* name, const nlohmann::json& payload) {
  auto* sink = static_cast<HostEventSink*>(g_object_get_data(G_OBJECT(target), "pavaro-sink"));
  (*sink)(name, base::write_json(payload));
}

// Files dragged over and dropped on the window become host events for the page.
void report_file_drops(GtkWidget* area, HostEventSink events) {
  auto* target = gtk_drop_target_new(GDK_TYPE_FILE_LIST, GDK_ACTION_COPY);
  // Fetches the file list while the drag is still going on, not just at the drop; without it
  // drag-enter could not name the paths.
  gtk_drop_target_set_preload(target, TRUE);
  // Capture runs from the outside in, so the overlay sees the drag before the web view's own drop
  // handling.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(target), GTK_PHASE_CAPTURE);
  auto* sink = new HostEventSink(std::move(events));
  // The target owns the sink, so the sink stays valid for as long as the target can emit signals.
  g_object_set_data_full(G_OBJECT(target), "pavaro-sink", sink,
                         [](gpointer p) { delete static_cast<HostEventSink*>(p); });
  g_signal_connect(
      target, "enter", G_CALLBACK(+[](GtkDropTarget* t, double x, double y, gpointer) {
        // The position is relative to the overlay, which the page fills.
        send(t, "pavaro://drag-enter",
             {{"paths", paths_of(gtk_drop_target_get_value(t))}, {"position", position(x, y)}});
        return GDK_ACTION_COPY;
      }),
      nullptr);
  g_signal_connect(target, "motion",
                   G_CALLBACK(+[](GtkDropTarget* t, double x, double y, gpointer) {
                     send(t, "pavaro://drag-over", {{"position", position(x, y)}});
                     return GDK_ACTION_COPY;
                   }),
                   nullptr);
  g_signal_connect(target, "leave", G_CALLBACK(+[](GtkDropTarget* t, gpointer) {
                     send(t, "pavaro://drag-leave", nlohmann::json::object());
                   }),
                   nullptr);
  g_signal_connect(
      target, "drop",
      G_CALLBACK(+[](GtkDropTarget* t, const GValue* value, double x, double y, gpointer) {
        send(t, "pavaro://drag-drop", {{"paths", paths_of(value)}, {"position", position(x, y)}});
        // Tells GTK that the drop was accepted.
        return TRUE;
      }),
      nullptr);
  gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(target));
}

// A click on an inactive window only activates it; the page does not see that click.
void activate_on_first_click(GtkWidget* area, GtkWindow* window) {
  auto* click = gtk_gesture_click_new();
  // Button 0 means any button, so a right or middle click activates the window as well.
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(click), 0);
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(click), GTK_PHASE_CAPTURE);
  g_signal_connect(click, "pressed",
                   G_CALLBACK(+[](GtkGestureClick* gesture, int, double, double, gpointer w) {
                     // Left unclaimed, the click carries on to the page as usual.
                     if (gtk_window_is_active(GTK_WINDOW(w))) return;
                     // Claiming the sequence in the capture phase is what keeps the click from the
                     // web view below.
                     gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
                     gtk_window_present(GTK_WINDOW(w));
                   }),
                   window);
  gtk_widget_add_controller(area, GTK_EVENT_CONTROLLER(click));
}

// One round button beside the window buttons holds every menu; F10 opens it whatever the page
// does with keys, so the menus stay reachable from the keyboard.
GtkWidget* menu_button(GtkWindow* window, GMenuModel* menus) {
  auto* button = gtk_menu_button_new();
  gtk_menu_button_set_icon_name(GTK_MENU_BUTTON(button), "open-menu-symbolic");
  gtk_menu_button_set_menu_model(GTK_MENU_BUTTON(button), menus);
  gtk_widget_set_tooltip_text(button, "Main Menu");
  gtk_widget_set_valign(button, GTK_ALIGN_CENTER);

  auto* keys = gtk_shortcut_controller_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(keys), GTK_PHASE_CAPTURE);
  // The action borrows the button without a reference; the shortcut sits on the window that holds
  // the button.
  auto* open = gtk_callback_action_new(
      [](GtkWidget*, GVariant*, gpointer menu) -> gboolean {
        gtk_menu_button_popup(GTK_MENU_BUTTON(menu));
        return TRUE;
      },
      button, nullptr);
  // Only a plain F10 matches; with Shift or Ctrl held the key goes on to the page. The shortcut
  // takes over both trigger and action, so neither is released here.
  gtk_shortcut_controller_add_shortcut(
      GTK_SHORTCUT_CONTROLLER(keys),
      gtk_shortcut_new(gtk_keyval_trigger_new(GDK_KEY_F10, GdkModifierType(0)), open));
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(keys));
  // Pages can put menus of their own into it.
  g_object_set_data(G_OBJECT(window), "pavaro-menu-button", button);
  return button;
}

// The style is added to the display, not to a window, so once serves all later windows. The
// display keeps its own reference to the provider, and the local one can go. GTK must have a
// default display by now.
void load_css_once() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  auto provider = base::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_data(provider.get(), title_strip_css, -1);
  gtk_style_context_add_provider_for_display(gdk_display_get_default(),
                                             GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

}  // namespace

GtkApplicationWindow* build_window(GtkApplication* app, const WindowOptions& options,
                                   WebKitWebView* view, GMenuModel* menu_bar,
                                   HostEventSink events) {
  load_css_once();
  auto* window = GTK_APPLICATION_WINDOW(gtk_application_window_new(app));
  auto* gwindow = GTK_WINDOW(window);
  gtk_window_set_title(gwindow, options.title.c_str());
  gtk_window_set_default_size(gwindow, options.width, options.height);
  gtk_window_set_resizable(gwindow, options.resizable);
  // The menus live in one button of the title strip instead of a row of their own.
  gtk_application_window_set_show_menubar(window, FALSE);

  // An empty title bar keeps client-side decorations (shadow, resize edges) without drawing a
  // title; the page takes the whole window.
  auto* empty_titlebar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  gtk_widget_set_visible(empty_titlebar, FALSE);
  gtk_window_set_titlebar(gwindow, empty_titlebar);

  auto* overlay = gtk_overlay_new();
  // A window cannot shrink below what its content asks for, so this request acts as the window's
  // minimum size.
  gtk_widget_set_size_request(overlay, options.min_width, options.min_height);
  gtk_widget_set_hexpand(GTK_WIDGET(view), TRUE);
  gtk_widget_set_vexpand(GTK_WIDGET(view), TRUE);
  gtk_overlay_set_child(GTK_OVERLAY(overlay), GTK_WIDGET(view));

  // Only the strips' own boxes take input; the rest of the top edge belongs to the page.
  const std::string layout = button_layout();
  // button_layout returns one of two non-empty strings, and only the left one,
  // "close,minimize,maximize:", ends in a colon.
  const bool buttons_left = layout.back() == ':';
  auto* buttons = strip(buttons_left ? GTK_ALIGN_START : GTK_ALIGN_END);
  auto* menus = menu_button(gwindow, menu_bar);
  // The order of appending keeps the window buttons in the outer corner and the menu button on
  // their inner side.
  if (buttons_left) {
    add_controls(buttons, GTK_PACK_START, layout);
    gtk_box_append(GTK_BOX(buttons), menus);
  } else {
    gtk_box_append(GTK_BOX(buttons), menus);
    add_controls(buttons, GTK_PACK_END, layout);
  }
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), buttons);
  auto* notices = notice_area();
  // Added after the buttons, so notices are drawn above them where the two overlap.
  gtk_overlay_add_overlay(GTK_OVERLAY(overlay), notices);
  g_object_set_data(G_OBJECT(window), "pavaro-notices", notices);
  gtk_window_set_child(gwindow, overlay);

  install_window_actions(window, view);
  install_window_keys(gwindow);
  // `events` is moved into the drop target; with the option off it is simply dropped and no drag
  // is reported.
  if (options.file_drop_events) report_file_drops(overlay, std::move(events));
  if (options.first_click_only_activates) activate_on_first_click(overlay, gwindow);
  if (options.centered) centre_when_mapped(gwindow);
  // The default size set above remains the size the window returns to when unmaximized.
  if (options.maximized) gtk_window_maximize(gwindow);
  if (options.fullscreen) gtk_window_fullscreen(gwindow);
  return window;
}

// Does nothing for a window that has no notice area stored by build_window.
void tell_user(GtkWindow* window, const std::string& text) {
  if (auto* notices =
          static_cast<GtkWidget*>(g_object_get_data(G_OBJECT(window), "pavaro-notices")))
    show_notice(notices, text);
}

}  // namespace pavaro::host::gtk
