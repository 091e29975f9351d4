// Places a new window centred on its monitor. GTK 4 has no call for a window's position, so
// this is done on X11 only; elsewhere the compositor places windows as it sees fit.
#pragma once

#include <gtk/gtk.h>

namespace pavaro::host::gtk {

// Centres the window once, when its surface first gets its size.
void centre_when_mapped(GtkWindow* window);

}  // namespace pavaro::host::gtk
