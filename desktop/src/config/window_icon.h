// The default window icon: icons/32x32.png decoded when the program is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace pavaro::config {

inline constexpr std::size_t window_icon_side = 32;
inline constexpr std::size_t window_icon_bytes = window_icon_side * window_icon_side * 4;

struct WindowIcon {
  std::size_t width = 0;
  std::size_t height = 0;
  std::span<const std::uint8_t> rgba;  // straight (not premultiplied) RGBA, 8 bits a channel
};

// The pixels, row by row from the top; defined in a source file generated at build time.
std::span<const std::uint8_t, window_icon_bytes> default_window_icon_pixels();

}  // namespace pavaro::config
