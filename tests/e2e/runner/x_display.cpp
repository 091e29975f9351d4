#include "tests/e2e/runner/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <memory>
#include <string_view>
#include <thread>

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

std::uint64_t screen_hash(const ScreenRect& area) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display || area.width <= 0 || area.height <= 0) return 0;
  const std::unique_ptr<XImage, ImageDestroy> image(XGetImage(
      display.get(), DefaultRootWindow(display.get()), area.x, area.y,
      static_cast<unsigned>(area.width), static_cast<unsigned>(area.height), AllPlanes, ZPixmap));
  if (!image) return 0;
  std::uint64_t hash = 0xcbf29ce484222325U;  // FNV-1a
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      hash = (hash ^ (XGetPixel(image.get(), x, y) & 0xffffffUL)) * 0x100000001b3U;
    }
  }
  return hash | 1U;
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

bool click_at(int x, int y) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  XTestFakeMotionEvent(display.get(), DefaultScreen(display.get()), x, y, CurrentTime);
  XSync(display.get(), False);
  // GTK takes the pointer's arrival and the press as separate events.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
  XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
  XSync(display.get(), False);
  return true;
}

bool press_keys(const std::string& combination) {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  std::vector<KeyCode> keys;
  std::string_view rest = combination;
  while (!rest.empty()) {
    const auto plus = rest.find('+', 1);
    const std::string name(rest.substr(0, plus));
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    const KeySym sym = XStringToKeysym(name.c_str());
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display.get(), sym);
    if (code == 0) return false;
    keys.push_back(code);
  }
  for (const KeyCode key : keys) XTestFakeKeyEvent(display.get(), key, True, CurrentTime);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    XTestFakeKeyEvent(display.get(), *key, False, CurrentTime);
  }
  XSync(display.get(), False);
  return true;
}

bool type_text(const std::string& text) {
  for (const char c : text) {
    if (!press_keys(std::string(1, c))) return false;
  }
  return true;
}

std::vector<ScreenRect> viewable_top_windows() {
  std::vector<ScreenRect> found;
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children,
                  &count)) {
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display.get(), children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace pavaro::testing
