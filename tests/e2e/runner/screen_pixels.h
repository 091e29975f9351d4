// Reads the screen of the X display that DISPLAY names.
#pragma once

#include <cstdint>

namespace pavaro::testing {

// How many pixels of the whole screen have the colour `rgb` (0xRRGGBB); -1 when the screen
// cannot be read.
long count_screen_pixels(std::uint32_t rgb);

}  // namespace pavaro::testing
