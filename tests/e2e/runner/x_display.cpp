/*
 * Reads the screen and sends pointer and key input, by X or through a Wayland compositor according
 * to wayland_wanted(). The X functions each open a connection of their own and close it on return,
 * so no Xlib state passes from one call to the next; pointer position and held buttons live in the
 * display server. Colour searches go through read_screen(), which brings a PNG frame or an X image
 * into one array of 0xRRGGBB values. Input is sent as XTest requests followed by XSync, or handed
 * to the shared CompositorInput.
 */
#include "tests/e2e/runner/x_display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <png.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>

#include "tests/e2e/harness/glib_handles.h"
#include "tests/e2e/runner/compositor_input.h"
#include "tests/e2e/runner/program_run.h"
#include "tests/e2e/test_host/session_environment.h"

namespace pavaro::testing {
namespace {

struct ImageDestroy {
  void operator()(XImage* image) const { XDestroyImage(image); }
};
using DisplayPtr = base::GHandle<Display, XCloseDisplay>;

// Under Wayland the compositor takes the keys (keysyms) and the pointer.
bool press_keysyms_on_compositor(const std::vector<KeySym>& keys) {
  // Keys go down in the given order and up in reverse, so Control_L+z becomes Control down, z
  // down, z up, Control up, and the modifier is held for the whole stroke of z. True says only
  // that there was a compositor input to send to.
  auto* const input = CompositorInput::shared();
  if (!input) return false;
  for (const KeySym key : keys) input->key(static_cast<std::uint32_t>(key), true);
  for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
    input->key(static_cast<std::uint32_t>(*key), false);
  }
  return true;
}

bool click_on_compositor(int x, int y) {
  auto* const input = CompositorInput::shared();
  if (!input || !input->move_to(x, y)) return false;
  // The pause lets the pointer's arrival be handled before the press. The release below is sent
  // only when the press succeeded.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return input->button(true) && input->button(false);
}

// The whole screen, each pixel as 0xRRGGBB, row by row.
struct ScreenPixels {
  int width = 0, height = 0;
  std::vector<std::uint32_t> rgb;
};

// The pixels of the PNG at `path`, or none when it cannot be read.
std::optional<ScreenPixels> read_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  // Set between the two read calls: the first has filled in the size, and both PNG_IMAGE_SIZE and
  // the finishing read depend on the format. RGB makes libpng convert whatever the file holds to
  // three bytes a pixel.
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> bytes(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means rows packed without padding, which lets the loop below walk the buffer
  // in steps of three. Bytes 0x12, 0x34, 0x56 become 0x123456.
  if (!png_image_finish_read(&image, nullptr, bytes.data(), 0, nullptr)) return std::nullopt;
  ScreenPixels pixels{static_cast<int>(image.width), static_cast<int>(image.height), {}};
  pixels.rgb.reserve(bytes.size() / 3);
  for (std::size_t at = 0; at + 2 < bytes.size(); at += 3) {
    pixels.rgb.push_back(std::uint32_t{bytes[at]} << 16 | std::uint32_t{bytes[at + 1]} << 8 |
                         bytes[at + 2]);
  }
  return pixels;
}

// One frame of headless mutter's screen, recorded by its own screen-cast service into the
// PipeWire daemon started beside it and taken by GStreamer (tests/e2e/peers/screen_cast.py).
std::optional<ScreenPixels> read_screen_cast() {
  const std::string pipewire = screen_cast_runtime();
  if (pipewire.empty()) return std::nullopt;
  GErrorSlot error;
  const base::GChars folder(g_dir_make_tmp("pavaro-screen-cast-XXXXXX", error.out()));
  if (!folder) return std::nullopt;
  const std::filesystem::path frame = std::filesystem::path(folder.get()) / "frame.png";
  const ProgramRun cast = run_program(
      {"/usr/bin/python3", PAVARO_E2E_PEERS "/screen_cast.py", frame.string()},
      {{"DBUS_SESSION_BUS_ADDRESS", compositor_bus()}, {"PIPEWIRE_RUNTIME_DIR", pipewire}});
  // The frame has to be read before its folder is removed. A failed cast leaves this empty, and
  // the folder is still cleared away.
  std::optional<ScreenPixels> pixels;
  if (cast.exit_code == 0) pixels = read_png(frame.string());
  std::error_code ignored;
  // The error_code overload keeps a failed clean-up from throwing and losing the pixels already
  // read.
  std::filesystem::remove_all(folder.get(), ignored);
  return pixels;
}

// The X server's root window.
std::optional<ScreenPixels> read_x_screen() {
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return std::nullopt;
  const Window root = DefaultRootWindow(display.get());
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display.get(), root, &attributes) == 0) return std::nullopt;
  const std::unique_ptr<XImage, ImageDestroy> image(
      XGetImage(display.get(), root, 0, 0, static_cast<unsigned>(attributes.width),
                static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap));
  if (!image) return std::nullopt;
  ScreenPixels pixels{image->width, image->height, {}};
  pixels.rgb.reserve(static_cast<std::size_t>(image->width) * image->height);
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      // The mask drops whatever a 32-bit pixel carries above its 24 colour bits, so that values
      // compare equal to a plain 0xRRGGBB. The image's channel masks are not consulted: this
      // relies on a visual with red in the high byte and blue in the low one.
      pixels.rgb.push_back(static_cast<std::uint32_t>(XGetPixel(image.get(), x, y) & 0xffffffUL));
    }
  }
  return pixels;
}

std::optional<ScreenPixels> read_screen() {
  return wayland_wanted() ? read_screen_cast() : read_x_screen();
}

// Passes over an X error: the request that caused it reports failure to its caller.
int pass_over(Display*, XErrorEvent*) {
  return 0;
}

}  // namespace

long count_screen_pixels(std::uint32_t rgb) {
  const auto pixels = read_screen();
  // -1 keeps an unreadable screen apart from a readable one without the colour, which gives 0.
  if (!pixels) return -1;
  return static_cast<long>(std::count(pixels->rgb.begin(), pixels->rgb.end(), rgb));
}

std::optional<ScreenRect> screen_area_of_colour(std::uint32_t rgb) {
  const auto pixels = read_screen();
  if (!pixels) return std::nullopt;
  // The box starts inside out, so the first match sets all four edges and a right edge still at -1
  // means no match. Edges are inclusive, hence the + 1 in the result: matches from x = 10 to x =
  // 14 give a width of 5, a single pixel a 1 by 1 box.
  int left = pixels->width, top = pixels->height, right = -1, bottom = -1;
  for (int y = 0; y < pixels->height; ++y) {
    for (int x = 0; x < pixels->width; ++x) {
      if (pixels->rgb[static_cast<std::size_t>(y) * pixels->width + x] != rgb) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  if (right < 0) return std::nullopt;
  return ScreenRect{left, top, right - left + 1, bottom - top + 1};
}

// Mixes in a whole 24-bit pixel at each step, row by row. The area's position and size are not
// part of the hash, so equal pixels in the same order hash alike wherever they are. The area must
// lie within the root window, since XGetImage answers a rectangle reaching past it with a BadMatch
// error.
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
  // Setting the lowest bit keeps a real hash from ever being 0, the value that stands for an
  // unreadable area. Hashes differing in that bit alone become equal.
  return hash | 1U;
}

bool press_return_mid_screen() {
  if (wayland_wanted()) {
    auto* const input = CompositorInput::shared();
    return input && input->move_to(800, 500) && press_keysyms_on_compositor({XK_Return});
  }
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  const int screen = DefaultScreen(display.get());
  XTestFakeMotionEvent(display.get(), screen, DisplayWidth(display.get(), screen) / 2,
                       DisplayHeight(display.get(), screen) / 2, CurrentTime);
  const KeyCode key = XKeysymToKeycode(display.get(), XK_Return);
  XTestFakeKeyEvent(display.get(), key, True, CurrentTime);
  XTestFakeKeyEvent(display.get(), key, False, CurrentTime);
  // Xlib buffers the requests above; XSync sends them and waits until the server has processed
  // them, before the connection closes.
  XSync(display.get(), False);
  return true;
}

bool click_at(int x, int y) {
  if (wayland_wanted()) return click_on_compositor(x, y);
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  XTestFakeMotionEvent(display.get(), DefaultScreen(display.get()), x, y, CurrentTime);
  // Sends the motion out now; left in Xlib's buffer, it would reach the server together with the
  // press and the pause would separate nothing.
  XSync(display.get(), False);
  // GTK takes the pointer's arrival and the press as separate events.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  XTestFakeButtonEvent(display.get(), 1, True, CurrentTime);
  XTestFakeButtonEvent(display.get(), 1, False, CurrentTime);
  XSync(display.get(), False);
  return true;
}

bool pointer_to(int x, int y) {
  if (wayland_wanted()) {
    auto* const input = CompositorInput::shared();
    return input && input->move_to(x, y);
  }
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  XTestFakeMotionEvent(display.get(), DefaultScreen(display.get()), x, y, CurrentTime);
  XSync(display.get(), False);
  return true;
}

bool pointer_by(int dx, int dy) {
  if (wayland_wanted()) {
    auto* const input = CompositorInput::shared();
    return input && input->move_by(dx, dy);
  }
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  XTestFakeRelativeMotionEvent(display.get(), dx, dy, CurrentTime);
  XSync(display.get(), False);
  return true;
}

// Sends one half of a click, so the caller must pair the calls: a drag is pointer_button(true),
// pointer_by(dx, dy), pointer_button(false).
bool pointer_button(bool pressed) {
  if (wayland_wanted()) {
    auto* const input = CompositorInput::shared();
    return input && input->button(pressed);
  }
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  XTestFakeButtonEvent(display.get(), 1, pressed ? True : False, CurrentTime);
  XSync(display.get(), False);
  return true;
}

bool press_keys(const std::string& combination) {
  std::vector<KeySym> syms;
  std::string_view rest = combination;
  while (!rest.empty()) {
    // The search starts at index 1, so each name has at least one character and the loop always
    // advances. "Control_L+z" splits at index 9 into "Control_L" and "z"; the last name has no
    // plus after it and takes the rest.
    const auto plus = rest.find('+', 1);
    const std::string name(rest.substr(0, plus));
    rest = plus == std::string_view::npos ? std::string_view() : rest.substr(plus + 1);
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) return false;
    syms.push_back(sym);
  }
  if (wayland_wanted()) return press_keysyms_on_compositor(syms);
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return false;
  std::vector<KeyCode> keys;
  for (const KeySym sym : syms) {
    const KeyCode code = XKeysymToKeycode(display.get(), sym);
    // Code 0 means that the server's keyboard map has no key for this keysym. All codes are looked
    // up before the first press, so giving up here leaves no modifier held down.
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
    // Works because the keysym of an ASCII letter or digit is named by that character itself.
    // Typing ends at the first character that fails, with those before it already sent.
    if (!press_keys(std::string(1, c))) return false;
  }
  return true;
}

std::vector<ScreenRect> viewable_top_windows() {
  std::vector<ScreenRect> found;
  if (wayland_wanted()) return found;
  const DisplayPtr display(XOpenDisplay(nullptr));
  if (!display) return found;
  // A window listed here may be gone by the time it is asked about (the access question or a
  // menu closing): Xlib's own handler would end the whole test program for that.
  XSync(display.get(), False);
  // The handler belongs to the whole process, not to this connection, so both ways out below must
  // put the old one back. The XSync before it lets earlier errors reach the old handler.
  const auto previous_handler = XSetErrorHandler(pass_over);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display.get(), DefaultRootWindow(display.get()), &root, &parent, &children,
                  &count)) {
    XSetErrorHandler(previous_handler);
    return found;
  }
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes attributes{};
    // A window that has gone yields 0 here and is left out. The children's parent is the root
    // window, so their x and y are already screen coordinates.
    if (XGetWindowAttributes(display.get(), children[i], &attributes) &&
        attributes.map_state == IsViewable) {
      found.push_back({attributes.x, attributes.y, attributes.width, attributes.height});
    }
  }
  if (children) XFree(children);
  // Collects any error still on its way while pass_over is installed, before the old handler
  // returns.
  XSync(display.get(), False);
  XSetErrorHandler(previous_handler);
  return found;
}

}  // namespace pavaro::testing
