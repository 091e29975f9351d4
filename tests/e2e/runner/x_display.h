// Looks at the screen and types on the keyboard of the X display that DISPLAY names. Under
// Wayland (PAVARO_TEST_DISPLAY=wayland) keys and clicks go through mutter's remote-desktop
// service instead (compositor_input.h), and the screen is read through mutter's screen-cast
// service where the test asked for a readable screen (session_environment.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pavaro::testing {

// How many pixels of the whole screen have the colour `rgb` (0xRRGGBB); -1 when the screen
// cannot be read (under mutter started without a readable screen).
long count_screen_pixels(std::uint32_t rgb);

// Moves the pointer to the middle of the screen, over the window there, and presses and
// releases Return. False when the display cannot be reached.
bool press_return_mid_screen();

// Clicks the first button at (x, y) on the screen. False when the display cannot be reached.
bool click_at(int x, int y);

// The pointer, moved and pressed one step at a time as a hand does: put at (x, y) on the
// screen, moved by (dx, dy), its first button pressed or released. False when the display
// cannot be reached.
bool pointer_to(int x, int y);
bool pointer_by(int dx, int dy);
bool pointer_button(bool pressed);

// Presses and releases one key with modifiers, written as keysym names joined by "+", e.g.
// "Control_L+z", "F10", "Return", "space". False when a name is unknown or there is no display.
bool press_keys(const std::string& combination);

// Types plain ASCII letters and digits.
bool type_text(const std::string& text);

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The top-level windows that are on screen, bottom to top; empty when there is no display
// (and always under Wayland, where clients cannot list windows).
std::vector<ScreenRect> viewable_top_windows();

// The smallest box around every pixel of the colour `rgb` on the screen; none when there is no
// such pixel or the screen cannot be read.
std::optional<ScreenRect> screen_area_of_colour(std::uint32_t rgb);

// A hash of what the screen shows in `area`; 0 when it cannot be read.
std::uint64_t screen_hash(const ScreenRect& area);

}  // namespace pavaro::testing
