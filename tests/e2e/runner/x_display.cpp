#include "tests/e2e/runner/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <memory>

namespace pavaro::testing {
namespace {

struct DisplayClose {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ImageDestroy {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayClose>;

}  // namespace

long count_screen_pixels(std::uint32_t rgb) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return -1;
  const Window root = DefaultRootWindow(display.get());
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display.get(), root, &attributes) == 0) return -1;
  const std::unique_ptr<XImage, ImageDestroy> image(
      XGetImage(display.get(), root, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
  if (!image) return -1;
  long count = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      if ((XGetPixel(image.get(), x, y) & 0xffffffUL) == rgb) ++count;
    }
  }
  return count;
}

bool press_return_mid_screen() {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  const int screen = DefaultScreen(display.get());
  XTestFakeMotionEvent(display.get(), screen, DisplayWidth(display.get(), screen) / 2,
                       DisplayHeight(display.get(), screen) / 2, CurrentTime);
  const KeyCode key = XKeysymToKeycode(display.get(), XK_Return);
  XTestFakeKeyEvent(display.get(), key, True, CurrentTime);
  XTestFakeKeyEvent(display.get(), key, False, CurrentTime);
  XSync(display.get(), False);
  return true;
}

}  // namespace pavaro::testing
