/*
 * Asks the X server through GDK's own X connection, after a backend check that must come first
 * because the X11 calls hold only for X11 objects. Window queries share on_x11 and x_display; the
 * pointer query checks its display itself. Failed requests give nullopt, except in x11_extents,
 * which gives zeros.
 */
#include "host/gtk/operations/x11_facts.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>

#include "base/glib_handle.h"

namespace pavaro::host::gtk {
namespace {

bool on_x11(GdkSurface* surface) {
  return surface && GDK_IS_X11_SURFACE(surface);
}

Display* x_display(GdkSurface* surface) {
  return gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
}

}  // namespace

std::optional<PixelRect> x11_root_geometry(GdkSurface* surface) {
  if (!on_x11(surface)) return std::nullopt;
  Display* display = x_display(surface);
  const Window window = gdk_x11_surface_get_xid(surface);
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return std::nullopt;
  int x = 0;
  int y = 0;
  Window child = 0;
  // The attributes' x and y are relative to the parent, often a window manager's frame, so the
  // window's own corner is translated instead. A client at (5, 30) inside a borderless frame at
  // (100, 100) gives (105, 130).
  if (!XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child)) {
    return std::nullopt;
  }
  return PixelRect{x, y, attributes.width, attributes.height};
}

std::optional<FrameExtents> x11_extents(GdkSurface* surface, const char* property) {
  if (!on_x11(surface)) return std::nullopt;
  Display* display = x_display(surface);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  const int status = XGetWindowProperty(display, gdk_x11_surface_get_xid(surface),
                                        XInternAtom(display, property, False), 0, 4, False,
                                        XA_CARDINAL, &type, &format, &count, &after, &raw);
  const base::GHandle<unsigned char, XFree> data(raw);
  // A missing property, or one of another type, leaves count at 0 and ends here too.
  if (status != Success || format != 32 || count != 4) return FrameExtents{};
  // Xlib hands over format 32 items as C longs, 8 bytes each on 64-bit Linux, so a 32-bit pointer
  // would misread them.
  const auto* values = reinterpret_cast<const long*>(raw);
  return FrameExtents{values[0], values[1], values[2], values[3]};
}

std::optional<bool> x11_atom_listed(GdkSurface* surface, const char* property, const char* atom) {
  if (!on_x11(surface)) return std::nullopt;
  Display* display = x_display(surface);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* raw = nullptr;
  const int status = XGetWindowProperty(display, gdk_x11_surface_get_xid(surface),
                                        XInternAtom(display, property, False), 0, 1024, False,
                                        XA_ATOM, &type, &format, &count, &after, &raw);
  const base::GHandle<unsigned char, XFree> data(raw);
  // An unset property reports type None and stops here; a set but empty list passes and yields
  // false.
  if (status != Success || type != XA_ATOM || format != 32) return std::nullopt;
  const Atom wanted = XInternAtom(display, atom, False);
  const auto* atoms = reinterpret_cast<const Atom*>(raw);
  for (unsigned long i = 0; i < count; ++i) {
    if (atoms[i] == wanted) return true;
  }
  return false;
}

std::optional<PixelRect> x11_pointer(GdkDisplay* display) {
  if (!display || !GDK_IS_X11_DISPLAY(display)) return std::nullopt;
  Display* x = gdk_x11_display_get_xdisplay(display);
  Window root = 0;
  Window child = 0;
  int root_x = 0;
  int root_y = 0;
  int window_x = 0;
  int window_y = 0;
  unsigned int mask = 0;
  // False means the pointer is on another screen than this root.
  if (!XQueryPointer(x, DefaultRootWindow(x), &root, &child, &root_x, &root_y, &window_x, &window_y,
                     &mask)) {
    return std::nullopt;
  }
  return PixelRect{root_x, root_y, 0, 0};
}

}  // namespace pavaro::host::gtk
