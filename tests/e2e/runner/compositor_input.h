// Keys and pointer for a window under GNOME's compositor, given through the compositor's own
// remote-desktop service (org.gnome.Mutter.RemoteDesktop) as a remote-desktop client gives them:
// the Wayland counterpart of the X server's XTEST.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <memory>
#include <string>

#include "base/glib_handle.h"

namespace pavaro::testing {

class CompositorInput {
 public:
  // A started remote-desktop session on the compositor's bus (`compositor_bus()`, else the
  // session bus), or null when there is none.
  static std::unique_ptr<CompositorInput> open();
  // One session for the whole test process, opened on first use and kept: mutter drops input
  // a session gave just before it stopped, and each new session's devices take a moment to
  // come into being. Null when there is none; used from one thread at a time.
  static CompositorInput* shared();
  ~CompositorInput();
  CompositorInput(const CompositorInput&) = delete;
  CompositorInput& operator=(const CompositorInput&) = delete;

  bool key(std::uint32_t keysym, bool pressed);
  // Puts the pointer at (x, y) on the screen, in logical pixels: pushed into the top left
  // corner first, where the compositor stops it, then moved by (x, y).
  bool move_to(int x, int y);
  // Moves the pointer by (dx, dy) logical pixels.
  bool move_by(int dx, int dy);
  // The first button.
  bool button(bool pressed);

 private:
  CompositorInput(base::GRef<GDBusConnection> bus, std::string session);
  bool call(const char* method, GVariant* parameters);

  base::GRef<GDBusConnection> bus_;
  std::string session_;
};

}  // namespace pavaro::testing
