// Where a window stands: a new window centred on its monitor (GTK 4 has no call for a window's
// position, so this is done on X11 only; elsewhere the compositor places windows as it sees
// fit), and the one way to maximize a window or give it its size back.
#pragma once

#include <gtk/gtk.h>

namespace pavaro::host::gtk {

// Centres the window once, when its surface first gets its size.
void centre_when_mapped(GtkWindow* window);

// Unmaximizes a maximized window; maximizes a window that is not, if it can be resized. The
// window menu's Zoom and the page's window.toggle_maximize both come here.
void toggle_maximize(GtkWindow* window);

}  // namespace pavaro::host::gtk
