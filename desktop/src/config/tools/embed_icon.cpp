// embed_icon IN.png OUT.cpp: decodes a 32 x 32 PNG into straight RGBA and writes a C++ source
// file that defines pavaro::config::default_window_icon_pixels() with those bytes.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr png_uint_32 side = 32;

struct ImageRelease {
  // Releases what libpng holds for the image; the struct itself lives on main's stack.
  void operator()(png_image* image) const { png_image_free(image); }
};

int fail(const std::string& message) {
  std::fprintf(stderr, "embed_icon: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return fail("usage: embed_icon IN.png OUT.cpp");
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // Covers the early returns between the two read steps. After a finished read libpng has already
  // let go of its state, and the free does nothing.
  const std::unique_ptr<png_image, ImageRelease> guard(&image);
  if (!png_image_begin_read_from_file(&image, argv[1])) {
    return fail(std::string(argv[1]) + ": " + image.message);
  }
  // Checked before any pixel is decoded, because the generated array has a fixed length: a smaller
  // image would leave its tail silently filled with zeros.
  if (image.width != side || image.height != side) {
    return fail(std::string(argv[1]) + " is not 32 x 32");
  }
  // Set between the two read steps: beginning the read fills in the file's own format, and
  // finishing it converts to the one asked for here. PNG_IMAGE_SIZE depends on it too, giving 32 *
  // 32 * 4 = 4096 bytes.
  image.format = PNG_FORMAT_RGBA;
  std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows, top row first.
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    return fail(std::string(argv[1]) + ": " + image.message);
  }

  std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
  out << "// Generated from icons/32x32.png by embed_icon when the program is built.\n"
         "#include \"desktop/src/config/window_icon.h\"\n\n"
         "namespace pavaro::config {\nnamespace {\n\n"
         "constexpr std::uint8_t pixels[window_icon_bytes] = {";
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // Sixteen values a line, which is four pixels. The cast makes the stream print a number; a
    // png_byte would come out as a character.
    out << (i % 16 == 0 ? "\n   " : "") << ' ' << static_cast<unsigned>(pixels[i]) << ',';
  }
  out << "\n};\n\n}  // namespace\n\n"
         "std::span<const std::uint8_t, window_icon_bytes> default_window_icon_pixels() {\n"
         "  return std::span<const std::uint8_t, window_icon_bytes>(pixels);\n"
         "}\n\n}  // namespace pavaro::config\n";
  // Closed before the test so that an error in the last flush shows in the stream's state.
  out.close();
  if (!out) return fail(std::string("cannot write ") + argv[2]);
  return 0;
}
