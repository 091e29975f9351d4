// Looks at the screen and types on the keyboard of the X display that DISPLAY names.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pavaro::testing {

// How many pixels of the whole screen have the colour `rgb` (0xRRGGBB); -1 when the screen
// cannot be read.
long count_screen_pixels(std::uint32_t rgb);

// Moves the pointer to the middle of the screen, over the window there, and presses and
// releases Return. False when the display cannot be reached.
bool press_return_mid_screen();

// Clicks the first button at (x, y) on the screen. False when the display cannot be reached.
bool click_at(int x, int y);

// Presses and releases one key with modifiers, written as keysym names joined by "+", e.g.
// "Control_L+z", "F10", "Return", "space". False when a name is unknown or there is no display.
bool press_keys(const std::string& combination);

// Types plain ASCII letters and digits.
bool type_text(const std::string& text);

struct ScreenRect {
  int x = 0, y = 0, width = 0, height = 0;
};

// The top-level windows that are on screen, bottom to top; empty when there is no display.
std::vector<ScreenRect> viewable_top_windows();

// A hash of what the screen shows in `area`; 0 when it cannot be read.
std::uint64_t screen_hash(const ScreenRect& area);

}  // namespace pavaro::testing
