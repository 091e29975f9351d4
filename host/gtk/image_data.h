// Images as the host keeps them: straight (not premultiplied) RGBA, 8 bits a channel, rows
// without padding. Encoded images are decoded by gdk-pixbuf (PNG, JPEG and whatever loaders the
// system has), files are read only when they are regular and small enough, and every image is
// capped in size before its pixels are allocated.
#pragma once

#include <gdk/gdk.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/glib_handle.h"
#include "base/result.h"
#include "host/core/host_config.h"

namespace pavaro::host::gtk {

// No side longer than this, which keeps the largest image at 64 MiB of pixels.
inline constexpr int max_image_side = 4096;
// An encoded image file larger than this is refused unread.
inline constexpr std::size_t max_image_file = std::size_t{32} * 1024 * 1024;

base::Result<RgbaImage> decode_image(std::span<const std::uint8_t> encoded);

// Checks that `rgba` holds exactly width × height × 4 bytes and that the size is within the caps.
base::Result<RgbaImage> image_from_rgba(std::vector<std::uint8_t> rgba, std::int64_t width,
                                        std::int64_t height);

// The bytes of a regular file of at most `limit` bytes; pipes, devices and folders are refused
// without blocking on them.
base::Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path,
                                                          std::size_t limit);

// A texture of the image, for GTK widgets and menus.
base::GRef<GdkTexture> texture_of(const RgbaImage& image);

}  // namespace pavaro::host::gtk
