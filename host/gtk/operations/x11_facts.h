// What the X server itself says about a window and the pointer, in physical pixels: the GTK
// surface's place on the root window, the window manager's frame around it, and the EWMH state
// and allowed actions the window manager publishes. Each is empty (nullopt) on another backend
// (Wayland tells clients none of this).
#pragma once

#include <gdk/gdk.h>

#include <optional>
#include <string_view>

namespace pavaro::host::gtk {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct FrameExtents {
  long left = 0;
  long right = 0;
  long top = 0;
  long bottom = 0;
};

// The surface's X window on the root window.
std::optional<PixelRect> x11_root_geometry(GdkSurface* surface);
// A cardinal[4] property such as _NET_FRAME_EXTENTS (left, right, top, bottom); zero when unset.
std::optional<FrameExtents> x11_extents(GdkSurface* surface, const char* property);
// Whether the atom list property (_NET_WM_STATE, _NET_WM_ALLOWED_ACTIONS) holds `atom`; nullopt
// when the property is not set at all.
std::optional<bool> x11_atom_listed(GdkSurface* surface, const char* property, const char* atom);
// The pointer on the root window of `display`.
std::optional<PixelRect> x11_pointer(GdkDisplay* display);

}  // namespace pavaro::host::gtk
