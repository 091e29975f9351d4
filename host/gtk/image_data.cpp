/*
 * Turns encoded images and raw pixel buffers into one form, tightly packed RGBA, and wraps that
 * form as a texture. decode_image feeds a gdk-pixbuf loader piece by piece; on_size_prepared runs
 * inside those calls and reports back through a Decoding that both share. Once the loader is
 * closed, the end of JPEG and PNG data is checked, and straight_rgba copies the pixels out.
 * image_from_rgba takes ready pixels and applies the same check_size rule. read_regular_file
 * stands apart and yields plain bytes under a limit the caller picks.
 */
#include "host/gtk/image_data.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "base/unique_fd.h"

namespace pavaro::host::gtk {
namespace {

std::string size_text(std::int64_t width, std::int64_t height) {
  return std::to_string(width) + "×" + std::to_string(height);
}

// Takes 64-bit sides so that a caller's numbers are judged before they are narrowed to int.
// 4096×4096 passes, 4097×1 and 0×10 do not; a size that passes needs at most 67,108,864 bytes of
// pixels.
base::Result<base::Done> check_size(std::int64_t width, std::int64_t height) {
  if (width <= 0 || height <= 0) {
    return base::error("an image must be at least 1×1 pixels, not " + size_text(width, height));
  }
  if (width > max_image_side || height > max_image_side) {
    return base::error("the image is " + size_text(width, height) + " pixels; at most " +
                       std::to_string(max_image_side) + " pixels a side are taken");
  }
  return base::Done{};
}

// Filled in by on_size_prepared, read by decode_image to stop writing and to word its error.
struct Decoding {
  std::int64_t width = 0;
  std::int64_t height = 0;
  bool too_large = false;
};

// Before the loader allocates the pixels: an image over the caps is stopped here (a size of
// 0×0 makes every gdk-pixbuf loader give up).
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* decoding = static_cast<Decoding*>(data);
  decoding->width = width;
  decoding->height = height;
  if (!check_size(width, height)) {
    decoding->too_large = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
  }
}

// Copies the pixels, so the result does not depend on the loader that owns `pixbuf`. RGB input
// gets an alpha of 255. Needs 8-bit samples and at least three channels, which decode_image checks
// first.
RgbaImage straight_rgba(GdkPixbuf* pixbuf) {
  RgbaImage image;
  image.width = gdk_pixbuf_get_width(pixbuf);
  image.height = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* pixels = gdk_pixbuf_read_pixels(pixbuf);
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height * 4);
  auto* out = image.pixels.data();
  for (int y = 0; y < image.height; ++y) {
    // Each row is found through the stride because gdk-pixbuf may pad rows: three RGB pixels fill
    // 9 bytes, yet the next row may start at byte 12.
    const guint8* row = pixels + static_cast<std::ptrdiff_t>(y) * stride;
    for (int x = 0; x < image.width; ++x) {
      const guint8* pixel = row + static_cast<std::ptrdiff_t>(x) * channels;
      *out++ = pixel[0];
      *out++ = pixel[1];
      *out++ = pixel[2];
      *out++ = channels == 4 ? pixel[3] : 255;
    }
  }
  return image;
}

// libjpeg makes up the missing rest of a cut-off JPEG (grey rows) and calls that success; a
// whole one ends with the end-of-image marker, after which only padding zeros may follow.
bool whole_jpeg(std::span<const std::uint8_t> encoded) {
  // For data ending in FF D9 00 00, `end` moves back two bytes and the marker is found. Data of
  // nothing but zeros runs down to 0 and fails the length test.
  auto end = encoded.size();
  while (end > 0 && encoded[end - 1] == 0) --end;
  return end >= 2 && encoded[end - 2] == 0xFF && encoded[end - 1] == 0xD9;
}

// gdk-pixbuf's PNG loader, too, returns what it has of a cut-off file; a whole one holds its
// closing IEND chunk (zero length, then the type and its checksum).
bool whole_png(std::span<const std::uint8_t> encoded) {
  // The checksum can be a constant because the chunk carries no data. It is searched for anywhere,
  // so bytes after the chunk do not matter.
  static constexpr std::uint8_t iend[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  return std::search(encoded.begin(), encoded.end(), std::begin(iend), std::end(iend)) !=
         encoded.end();
}

std::string format_name(GdkPixbufLoader* loader) {
  GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
  // The name is a new string that has to be freed, hence the handle; with no format known the
  // result is empty and neither end check applies.
  const auto name = base::GChars(format ? gdk_pixbuf_format_get_name(format) : nullptr);
  return name ? name.get() : "";
}

}  // namespace

base::Result<RgbaImage> decode_image(std::span<const std::uint8_t> encoded) {
  if (encoded.empty()) return base::error("the image data is empty");
  auto loader = base::adopt(gdk_pixbuf_loader_new());
  Decoding decoding;
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &decoding);
  GError* raw = nullptr;
  // Written in pieces, so that an image over the caps stops before the rest is read.
  constexpr std::size_t piece = std::size_t{64} * 1024;
  bool written = true;
  // 150,000 bytes go in as 65,536, 65,536 and 18,928. A failed write or an image over the caps
  // ends the loop early.
  for (std::size_t at = 0; at < encoded.size() && written && !decoding.too_large; at += piece) {
    const auto length = std::min(piece, encoded.size() - at);
    written = gdk_pixbuf_loader_write(loader.get(), encoded.data() + at, length, &raw) != FALSE;
  }
  GError* closing = nullptr;
  // The loader has to be closed even after a failed write. Closing can also be what brings a
  // decoding error to light; it is asked for one only if the write gave none, so there is a single
  // error to own and free.
  const bool closed = gdk_pixbuf_loader_close(loader.get(), raw ? nullptr : &closing) != FALSE;
  const auto error = base::GErrorHandle(raw ? raw : closing);
  // Tested before the loader's own result: the 0×0 size makes the loader fail too, and its message
  // would hide the real reason.
  if (decoding.too_large) {
    return base::error("the image is " + size_text(decoding.width, decoding.height) +
                       " pixels; at most " + std::to_string(max_image_side) +
                       " pixels a side are taken");
  }
  // Borrowed from the loader, so it must not be used after `loader` goes.
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());
  if (!written || !closed || !pixbuf) {
    return base::error(std::string("the image cannot be read: ") +
                       (error ? error->message : "unknown format"));
  }
  const auto format = format_name(loader.get());
  if ((format == "jpeg" && !whole_jpeg(encoded)) || (format == "png" && !whole_png(encoded))) {
    return base::error("the image cannot be read: the " + format + " data ends early");
  }
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3) {
    return base::error("the image cannot be read: not 8-bit RGB or RGBA");
  }
  return straight_rgba(pixbuf);
}

base::Result<RgbaImage> image_from_rgba(std::vector<std::uint8_t> rgba, std::int64_t width,
                                        std::int64_t height) {
  auto fits = check_size(width, height);
  if (!fits) return fits.error();
  // Computed only after check_size, since a negative side would turn into a huge number in the
  // cast. A 2×3 image needs exactly 24 bytes.
  const auto expected = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  if (rgba.size() != expected) {
    return base::error("RGBA pixels of a " + size_text(width, height) + " image are " +
                       std::to_string(expected) + " bytes, not " + std::to_string(rgba.size()));
  }
  return RgbaImage{static_cast<int>(width), static_cast<int>(height), std::move(rgba)};
}

base::Result<std::vector<std::uint8_t>> read_regular_file(const std::string& path,
                                                          std::size_t limit) {
  // Non-blocking, so that opening a pipe never waits for a writer.
  const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!fd) return base::error("cannot open " + path + ": " + std::strerror(errno));
  // Asks about the open descriptor, not the path, so the file that is checked is the one that is
  // read even if the path is replaced meanwhile.
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return base::error("cannot read " + path + ": " + std::strerror(errno));
  }
  if (!S_ISREG(info.st_mode)) return base::error("not a regular file: " + path);
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    return base::error(path + " is larger than " + std::to_string(limit) + " bytes");
  }
  // Sized once from the checked length: a file that grows while being read is cut at that length
  // and cannot pass `limit`.
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(info.st_size));
  std::size_t have = 0;
  while (have < bytes.size()) {
    const auto got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
    // A signal interrupted the read before any data came; try again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return base::error("cannot read " + path + ": " + std::strerror(errno));
    if (got == 0) break;  // shrank while being read
    have += static_cast<std::size_t>(got);
  }
  bytes.resize(have);
  return bytes;
}

base::GRef<GdkTexture> texture_of(const RgbaImage& image) {
  auto bytes =
      base::GHandle<GBytes, g_bytes_unref>(g_bytes_new(image.pixels.data(), image.pixels.size()));
  // The GBytes holds its own copy, so `image` may go away afterwards. The stride is width × 4
  // because rows have no padding.
  return base::adopt(gdk_memory_texture_new(image.width, image.height, GDK_MEMORY_R8G8B8A8,
                                            bytes.get(), static_cast<gsize>(image.width) * 4));
}

}  // namespace pavaro::host::gtk
