/*
 * Adds the program's resource path to the display's icon theme, then names the default icon; an
 * empty name leaves everything unchanged.
 */
#include "host/gtk/default_icon.h"

#include <gtk/gtk.h>

namespace pavaro::host::gtk {

void use_default_icon(const WindowIcon& icon) {
  if (icon.name.empty()) return;
  if (!icon.resource_path.empty()) {
    gtk_icon_theme_add_resource_path(gtk_icon_theme_get_for_display(gdk_display_get_default()),
                                     icon.resource_path.c_str());
  }
  gtk_window_set_default_icon_name(icon.name.c_str());
}

}  // namespace pavaro::host::gtk
