// The icon files and the window icon compiled into the program from icons/32x32.png.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "desktop/src/config/window_icon.h"

namespace pavaro::config {
namespace {

const std::string icons = PAVARO_SOURCE_DIR "/desktop/icons/";

struct Decoded {
  png_uint_32 width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

Decoded decode_png(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Decoded decoded;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return decoded;
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
    decoded = {image.width, image.height, std::move(pixels)};
  }
  png_image_free(&image);
  return decoded;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::uint32_t big_endian(const std::string& data, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<std::uint8_t>(data[at + i]);
  return value;
}

TEST(Icons, WindowIconIsTheDecodedPngAndLooksAsDescribed) {
  const Decoded png = decode_png(icons + "32x32.png");
  ASSERT_EQ(png.width, 32u);
  ASSERT_EQ(png.height, 32u);
  const auto embedded = default_window_icon_pixels();
  ASSERT_EQ(embedded.size(), 4096u);
  EXPECT_TRUE(std::equal(embedded.begin(), embedded.end(), png.rgba.begin(), png.rgba.end()))
      << "the embedded pixels are stale; rebuild";

  using Pixel = std::array<std::uint8_t, 4>;
  std::vector<Pixel> pixels;
  for (std::size_t i = 0; i < embedded.size(); i += 4) {
    pixels.push_back({embedded[i], embedded[i + 1], embedded[i + 2], embedded[i + 3]});
  }
  EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [](const Pixel& p) { return p[3] == 255; }))
      << "not opaque";
  for (const std::size_t corner : {0u, 31u, 32u * 31u, 32u * 32u - 1u}) {
    EXPECT_EQ(pixels[corner], (Pixel{11, 11, 11, 255})) << "corner " << corner;
  }
  const std::pair<const char*, Pixel> dots[] = {{"yellow", {245, 197, 66, 255}},
                                                {"light blue", {124, 198, 242, 255}},
                                                {"teal", {43, 181, 160, 255}},
                                                {"coral", {255, 127, 107, 255}},
                                                {"violet", {155, 123, 234, 255}}};
  for (const auto& [name, colour] : dots) {
    EXPECT_NE(std::find(pixels.begin(), pixels.end(), colour), pixels.end()) << name;
  }
}

TEST(Icons, BundleImagesHaveTheirSizes) {
  const std::pair<const char*, png_uint_32> pngs[] = {
      {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}};
  for (const auto& [name, side] : pngs) {
    const Decoded png = decode_png(icons + name);
    EXPECT_EQ(png.width, side) << name;
    EXPECT_EQ(png.height, side) << name;
  }

  // Apple icon image: "icns", total length, then members of type, length and PNG data.
  const std::string icns = read_file(icons + "icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  EXPECT_EQ(big_endian(icns, 4), icns.size());
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 8 <= icns.size(); at += big_endian(icns, at + 4)) {
    types.push_back(icns.substr(at, 4));
    EXPECT_EQ(icns.substr(at + 8, 4), "\x89PNG") << types.back();
    if (big_endian(icns, at + 4) < 8) break;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"icp4", "icp5", "ic11", "ic12", "ic07", "ic13", "ic08",
                                             "ic14", "ic09", "ic10"}));

  // Windows icon: a directory of images, 0 standing for 256 pixels.
  const std::string ico = read_file(icons + "icon.ico");
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(ico.substr(0, 4), std::string("\0\0\1\0", 4));
  const std::size_t count = static_cast<std::uint8_t>(ico[4]);
  std::vector<int> sides;
  for (std::size_t i = 0; i < count && 6 + 16 * (i + 1) <= ico.size(); ++i) {
    const int side = static_cast<std::uint8_t>(ico[6 + 16 * i]);
    sides.push_back(side == 0 ? 256 : side);
  }
  EXPECT_EQ(sides, (std::vector<int>{16, 24, 32, 48, 64, 128, 256}));
}

// The icon theme's PNGs and the scalable SVG come from one list of dots; librsvg's rendering of
// the SVG at each size must look like the PNG of that size. Edges are antialiased differently,
// and the smallest size keeps its tiniest dots one pixel wide, so the mean difference is allowed
// a little; a dot missing, moved or recoloured shows as a large difference somewhere.
TEST(Icons, ThemeSizesAreTheScalablePictureRendered) {
  const std::filesystem::path scratch =
      std::filesystem::temp_directory_path() / ("pavaro-icons-" + std::to_string(::getpid()));
  std::filesystem::create_directories(scratch);
  const std::pair<int, const char*> sizes[] = {
      {16, "16x16.png"}, {24, "24x24.png"},    {32, "32x32.png"},       {48, "48x48.png"},
      {64, "64x64.png"}, {128, "128x128.png"}, {256, "128x128@2x.png"}, {512, "512x512.png"}};
  for (const auto& [side, name] : sizes) {
    SCOPED_TRACE(name);
    const std::string rendered = (scratch / (std::to_string(side) + ".png")).string();
    const std::string size = std::to_string(side);
    std::string command = "rsvg-convert -w " + size;
    command.append(" -h ").append(size).append(" -o '").append(rendered).append("' '");
    command.append(icons).append("app.pavaro.desktop.svg'");
    ASSERT_EQ(std::system(command.c_str()), 0);
    const Decoded drawn = decode_png(icons + name);
    const Decoded svg = decode_png(rendered);
    ASSERT_EQ(drawn.width, static_cast<png_uint_32>(side));
    ASSERT_EQ(drawn.height, static_cast<png_uint_32>(side));
    ASSERT_EQ(svg.rgba.size(), drawn.rgba.size());
    double total = 0;
    int peak = 0;
    for (std::size_t i = 0; i < svg.rgba.size(); ++i) {
      const int difference = std::abs(int{svg.rgba[i]} - int{drawn.rgba[i]});
      total += difference;
      peak = std::max(peak, difference);
    }
    const double mean = total / static_cast<double>(svg.rgba.size()) / 255.0;
    EXPECT_LT(mean, side == 16 ? 0.03 : 0.01);
    if (side > 16) {
      EXPECT_LT(peak, 64);
    }
  }
  std::filesystem::remove_all(scratch);
}

}  // namespace
}  // namespace pavaro::config
