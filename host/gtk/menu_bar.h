// The standard menu bar: the application menu (About, Services, Hide, Hide Others, Quit), File,
// Edit, View, Window and an empty Help menu, each item bound to a predefined action with its
// usual key equivalent. The keys go to the page first: a key the page handles itself (calling
// preventDefault) never reaches the menus.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include "base/glib_handle.h"

namespace pavaro::host::gtk {

// Adds the application's actions ("app.*") and returns the menu model; each item shows its key
// equivalent.
base::GRef<GMenuModel> install_menu_bar(GtkApplication* app, const std::string& product_name,
                                        const std::string& version);

// Adds the window's actions ("win.*"): closing, minimizing, zooming, full screen and the
// editing commands, which go to the web view.
void install_window_actions(GtkApplicationWindow* window, WebKitWebView* view);

// Makes the menus' key equivalents work in `window` for keys the page does not handle itself.
void install_window_keys(GtkWindow* window);

}  // namespace pavaro::host::gtk
