/*
 * Builds the standard menus as GMenu models and installs actions for their items. One table of
 * keys serves twice: the menu items take from it the key they display, and each window gets
 * shortcuts made from it. Items and shortcuts refer to actions by name only ("app.*" on the
 * application, "win.*" on the window), so a name must be spelled alike in the menus, the key table
 * and the action entries. The editing actions find their web view through object data on the
 * window, set when the window's actions are installed.
 */
#include "host/gtk/menu_bar.h"

#include <string_view>

#include "base/glib_handle.h"
#include "base/translation.h"
#include "host/gtk/window_placement.h"

namespace pavaro::host::gtk {
namespace {

// Borrowed strings for one menu item; GMenuItem copies both, so they need to last only through the
// call to `section`.
struct Item {
  const char* label;
  const char* action;
};

struct Key {
  const char* action;
  const char* accel;
};

// Every key equivalent of the menus, once each. They are shown by the menu items and handled
// by the window after the page (see install_window_keys).
constexpr Key keyed_items[] = {
    {"app.quit", "<Control>q"},
    {"win.hide", "<Control>h"},
    {"app.hide-others", "<Control><Alt>h"},
    {"win.close", "<Control>w"},
    {"win.undo", "<Control>z"},
    {"win.redo", "<Control><Shift>z"},
    {"win.cut", "<Control>x"},
    {"win.copy", "<Control>c"},
    {"win.paste", "<Control>v"},
    {"win.select-all", "<Control>a"},
    {"win.toggle-fullscreen", "F11"},
    {"win.minimize", "<Control>m"},
};

// Returns null for an action without a key, such as "win.zoom", and `section` then leaves the
// attribute out. The view comparison matches the characters, not the pointers.
const char* accel_of(const char* action) {
  for (const auto& item : keyed_items) {
    if (std::string_view(item.action) == action) return item.accel;
  }
  return nullptr;
}

base::GRef<GMenu> section(std::initializer_list<Item> items) {
  auto menu = base::adopt(g_menu_new());
  for (const auto& item : items) {
    auto entry = base::adopt(g_menu_item_new(item.label, item.action));
    if (const char* accel = accel_of(item.action)) {
      // The "accel" attribute is for display only; the key itself works through the shortcuts of
      // install_window_keys.
      g_menu_item_set_attribute(entry.get(), "accel", "s", accel);
    }
    // The menu copies the item's attributes, so the entry can be released at the end of each pass.
    g_menu_append_item(menu.get(), entry.get());
  }
  return menu;
}

// Each part stays a model of its own, set apart from its neighbours without a heading. The menu
// takes its own reference, so the caller's handles may go out of scope.
void append_sections(GMenu* menu, std::initializer_list<GMenu*> sections) {
  for (auto* part : sections) g_menu_append_section(menu, nullptr, G_MENU_MODEL(part));
}

void add_submenu(GMenu* bar, const char* label, GMenu* menu) {
  g_menu_append_submenu(bar, label, G_MENU_MODEL(menu));
}

// Null when the application has no window, which is allowed as the transient parent of the About
// dialog.
GtkWindow* active_window(gpointer app) {
  return gtk_application_get_active_window(GTK_APPLICATION(app));
}

// Null on a window that install_window_actions has not prepared; the cast passes null through.
WebKitWebView* web_view_of(gpointer window) {
  return WEBKIT_WEB_VIEW(g_object_get_data(G_OBJECT(window), "pavaro-web-view"));
}

// The first two parameters are unused; they let the action callbacks pass on what they are given.
// Without a view the command is dropped.
void editing(GSimpleAction*, GVariant*, gpointer window, const char* command) {
  if (auto* view = web_view_of(window)) webkit_web_view_execute_editing_command(view, command);
}

}  // namespace

base::GRef<GMenuModel> install_menu_bar(GtkApplication* app, const std::string& product_name,
                                        const std::string& version) {
  // The callbacks capture nothing, so each one gets the application as `data`, the last argument
  // of the registration below.
  static const GActionEntry entries[] = {
      {"about",
       [](GSimpleAction*, GVariant*, gpointer data) {
         auto* about = gtk_about_dialog_new();
         auto* name = static_cast<const char*>(g_object_get_data(G_OBJECT(data), "pavaro-name"));
         auto* ver = static_cast<const char*>(g_object_get_data(G_OBJECT(data), "pavaro-version"));
         gtk_about_dialog_set_program_name(GTK_ABOUT_DIALOG(about), name);
         gtk_about_dialog_set_version(GTK_ABOUT_DIALOG(about), ver);
         gtk_window_set_transient_for(GTK_WINDOW(about), active_window(data));
         gtk_window_set_modal(GTK_WINDOW(about), TRUE);
         gtk_window_present(GTK_WINDOW(about));
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"quit",
       [](GSimpleAction*, GVariant*, gpointer data) { g_application_quit(G_APPLICATION(data)); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      // Hides (minimizes) every window of the application but the active one.
      {"hide-others",
       [](GSimpleAction*, GVariant*, gpointer data) {
         GtkWindow* active = active_window(data);
         // GTK owns this list, so it is walked but not freed.
         for (GList* w = gtk_application_get_windows(GTK_APPLICATION(data)); w; w = w->next) {
           if (w->data != active) gtk_window_minimize(GTK_WINDOW(w->data));
         }
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
  };
  g_action_map_add_action_entries(G_ACTION_MAP(app), entries, G_N_ELEMENTS(entries), app);
  // Copies, because "about" reads them at activation, when the arguments are gone. The application
  // owns them: g_free runs when it is destroyed or the key is set again.
  g_object_set_data_full(G_OBJECT(app), "pavaro-name", g_strdup(product_name.c_str()), g_free);
  g_object_set_data_full(G_OBJECT(app), "pavaro-version", g_strdup(version.c_str()), g_free);

  // TRANSLATORS: %s is the application's name, in the three items below.
  const base::GChars about(g_strdup_printf(_("About %s"), product_name.c_str()));
  const base::GChars hide(g_strdup_printf(_("Hide %s"), product_name.c_str()));
  const base::GChars quit(g_strdup_printf(_("Quit %s"), product_name.c_str()));
  // Services has no counterpart here: its action is never added, so the item stays disabled.
  auto app_menu = base::adopt(g_menu_new());
  auto about_part = section({{about.get(), "app.about"}});
  auto services_part = section({{_("Services"), "app.services"}});
  auto hide_part = section({{hide.get(), "win.hide"}, {_("Hide Others"), "app.hide-others"}});
  auto quit_part = section({{quit.get(), "app.quit"}});
  append_sections(app_menu.get(),
                  {about_part.get(), services_part.get(), hide_part.get(), quit_part.get()});

  auto file = section({{_("Close Window"), "win.close"}});
  auto edit = base::adopt(g_menu_new());
  auto history = section({{_("Undo"), "win.undo"}, {_("Redo"), "win.redo"}});
  auto clipboard = section({{_("Cut"), "win.cut"},
                            {_("Copy"), "win.copy"},
                            {_("Paste"), "win.paste"},
                            {_("Select All"), "win.select-all"}});
  append_sections(edit.get(), {history.get(), clipboard.get()});
  auto view = section({{_("Toggle Full Screen"), "win.toggle-fullscreen"}});
  auto window = base::adopt(g_menu_new());
  auto sizing = section({{_("Minimize"), "win.minimize"}, {_("Zoom"), "win.zoom"}});
  auto closing = section({{_("Close Window"), "win.close"}});
  append_sections(window.get(), {sizing.get(), closing.get()});
  auto help = base::adopt(g_menu_new());

  auto bar = base::adopt(g_menu_new());
  add_submenu(bar.get(), product_name.c_str(), app_menu.get());
  add_submenu(bar.get(), _("File"), file.get());
  add_submenu(bar.get(), _("Edit"), edit.get());
  add_submenu(bar.get(), _("View"), view.get());
  add_submenu(bar.get(), _("Window"), window.get());
  add_submenu(bar.get(), _("Help"), help.get());
  gtk_application_set_menubar(app, G_MENU_MODEL(bar.get()));
  // `bar` gives up its own reference on return, so the caller's handle adopts a new one; the
  // application holds another for the menu bar.
  return base::adopt(G_MENU_MODEL(g_object_ref(bar.get())));
}

// Actions are looked up by name when a key is pressed, so this may run before or after
// install_window_actions.
void install_window_keys(GtkWindow* window) {
  auto* keys = gtk_shortcut_controller_new();
  // Bubble phase: the focused web view sees each key first, and only what the page leaves
  // alone comes back up to the window.
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(keys), GTK_PHASE_BUBBLE);
  for (const auto& item : keyed_items) {
    // The trigger and the action pass to the shortcut, the shortcut to the controller and the
    // controller to the window, so nothing is released here.
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(keys),
        gtk_shortcut_new(gtk_shortcut_trigger_parse_string(item.accel),
                         gtk_named_action_new(item.action)));
  }
  gtk_widget_add_controller(GTK_WIDGET(window), GTK_EVENT_CONTROLLER(keys));
}

void install_window_actions(GtkApplicationWindow* window, WebKitWebView* view) {
  // Stored without a reference or a destroy callback: the view has to outlive any use of the
  // editing actions.
  g_object_set_data(G_OBJECT(window), "pavaro-web-view", view);
  static const GActionEntry entries[] = {
      {"close",
       [](GSimpleAction*, GVariant*, gpointer w) { gtk_window_close(GTK_WINDOW(w)); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"minimize",
       [](GSimpleAction*, GVariant*, gpointer w) { gtk_window_minimize(GTK_WINDOW(w)); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"hide",
       [](GSimpleAction*, GVariant*, gpointer w) { gtk_window_minimize(GTK_WINDOW(w)); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"zoom",
       [](GSimpleAction*, GVariant*, gpointer w) { toggle_maximize(GTK_WINDOW(w)); },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"toggle-fullscreen",
       [](GSimpleAction*, GVariant*, gpointer w) {
         auto* win = GTK_WINDOW(w);
         // The state is read from the window rather than remembered, so the item also works after
         // full screen was entered or left some other way.
         if (gtk_window_is_fullscreen(win)) {
           gtk_window_unfullscreen(win);
         } else {
           gtk_window_fullscreen(win);
         }
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"undo",
       [](GSimpleAction* a, GVariant* p, gpointer w) {
         editing(a, p, w, WEBKIT_EDITING_COMMAND_UNDO);
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"redo",
       [](GSimpleAction* a, GVariant* p, gpointer w) {
         editing(a, p, w, WEBKIT_EDITING_COMMAND_REDO);
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"cut",
       [](GSimpleAction* a, GVariant* p, gpointer w) {
         editing(a, p, w, WEBKIT_EDITING_COMMAND_CUT);
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"copy",
       [](GSimpleAction* a, GVariant* p, gpointer w) {
         editing(a, p, w, WEBKIT_EDITING_COMMAND_COPY);
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"paste",
       [](GSimpleAction* a, GVariant* p, gpointer w) {
         editing(a, p, w, WEBKIT_EDITING_COMMAND_PASTE);
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
      {"select-all",
       [](GSimpleAction* a, GVariant* p, gpointer w) {
         editing(a, p, w, WEBKIT_EDITING_COMMAND_SELECT_ALL);
       },
       nullptr,
       nullptr,
       nullptr,
       {}},
  };
  // Each callback gets the window as `w`, so this one table can serve every window.
  g_action_map_add_action_entries(G_ACTION_MAP(window), entries, G_N_ELEMENTS(entries), window);
}

}  // namespace pavaro::host::gtk
