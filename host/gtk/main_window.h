// A window of the host: its web view fills the whole window, and a small strip (the menu button
// and the window buttons) floats over one top corner of the page. The title is set but never
// drawn; the window keeps client-side decorations, so it has its shadow and resize edges.
#pragma once

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <functional>
#include <string>

#include "host/core/host_config.h"

namespace pavaro::host::gtk {

// A host event for the page: its name and its JSON payload text.
using HostEventSink = std::function<void(const std::string& name, const std::string& payload)>;

// The window is owned by `app` (it lives until it is closed).
GtkApplicationWindow* build_window(GtkApplication* app, const WindowOptions& options,
                                   WebKitWebView* view, GMenuModel* menu_bar, HostEventSink events);

// Shows a short message for the user at the bottom of a window that `build_window` made.
void tell_user(GtkWindow* window, const std::string& text);

}  // namespace pavaro::host::gtk
