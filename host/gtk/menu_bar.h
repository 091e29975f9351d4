// The standard menu bar: the application menu (About, Services, Hide, Hide Others, Quit), File,
// Edit, View, Window and an empty Help menu, each item bound to a predefined action with its
// usual key equivalent.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <string>

#include "host/gtk/gobject_ptr.h"

namespace pavaro::host::gtk {

// Adds the application's actions ("app.*") and key equivalents, and returns the menu model.
GObjectPtr<GMenuModel> install_menu_bar(GtkApplication* app, const std::string& product_name,
                                        const std::string& version);

// Adds the window's actions ("win.*"): closing, minimizing, zooming, full screen and the
// editing commands, which go to the web view.
void install_window_actions(GtkApplicationWindow* window, WebKitWebView* view);

}  // namespace pavaro::host::gtk
