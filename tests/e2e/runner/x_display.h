// Looks at the screen and types on the keyboard of the X display that DISPLAY names.
#pragma once

#include <cstdint>

namespace pavaro::testing {

// How many pixels of the whole screen have the colour `rgb` (0xRRGGBB); -1 when the screen
// cannot be read.
long count_screen_pixels(std::uint32_t rgb);

// Moves the pointer to the middle of the screen, over the window there, and presses and
// releases Return. False when the display cannot be reached.
bool press_return_mid_screen();

}  // namespace pavaro::testing
