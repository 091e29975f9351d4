#include "host/gtk/window_placement.h"

#include <gdk/x11/gdkx.h>

namespace pavaro::host::gtk {
namespace {

// Runs when the surface first gets its size; width and height are logical pixels and include
// the client-side shadow, which X11 counts as part of the window too.
void centre(GdkSurface* surface, int width, int height, gpointer) {
  g_signal_handlers_disconnect_by_func(surface, reinterpret_cast<gpointer>(centre), nullptr);
  GdkDisplay* display = gdk_surface_get_display(surface);
  GdkMonitor* monitor = gdk_display_get_monitor_at_surface(display, surface);
  if (!monitor) return;
  GdkRectangle area{};
  gdk_monitor_get_geometry(monitor, &area);
  const int scale = gdk_surface_get_scale_factor(surface);
  const int x = area.x + (area.width - width) / 2;
  const int y = area.y + (area.height - height) / 2;
  XMoveWindow(gdk_x11_display_get_xdisplay(display), gdk_x11_surface_get_xid(surface), x * scale,
              y * scale);
}

void on_realize(GtkWidget* widget, gpointer) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(widget));
  if (surface && GDK_IS_X11_SURFACE(surface))
    g_signal_connect(surface, "layout", G_CALLBACK(centre), nullptr);
}

}  // namespace

void centre_when_mapped(GtkWindow* window) {
  g_signal_connect(window, "realize", G_CALLBACK(on_realize), nullptr);
}

void toggle_maximize(GtkWindow* window) {
  if (gtk_window_is_maximized(window)) {
    gtk_window_unmaximize(window);
  } else if (gtk_window_get_resizable(window)) {
    gtk_window_maximize(window);
  }
}

}  // namespace pavaro::host::gtk
