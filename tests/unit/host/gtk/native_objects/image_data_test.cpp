// Images decoded by the host agree with ImageMagick's own decoding (convert … rgba:-), and
// malformed, oversized and unusual inputs are refused with a reason.
#include "host/gtk/image_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/temporary_folder.h"

namespace pavaro::host::gtk {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives no bytes, which is why callers check for an empty result
// before relying on it.
std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a shell command printed; empty when it failed.
std::vector<std::uint8_t> output_of(const std::string& command) {
  std::vector<std::uint8_t> out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::uint8_t buffer[65536];
  // Everything is read before pclose(), because the exit status is known only then; output of a
  // failed command is thrown away even if it looks complete.
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    out.insert(out.end(), buffer, buffer + got);
  }
  return ::pclose(pipe) == 0 ? out : std::vector<std::uint8_t>{};
}

// Makes the test images with ImageMagick while the tests run, so each test stops in SetUp() when
// `convert` is not found.
class ImageDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v convert >/dev/null"), 0)
        << "ImageMagick is not installed (scripts/setup installs it)";
  }

  // Makes `name` with ImageMagick from its arguments.
  fs::path made(const std::string& name, const std::string& convert_arguments) const {
    // The arguments pass through the shell, so colours with brackets need quotes of their own. A
    // failed command is recorded as a test failure, but the path is returned all the same.
    auto path = dir_ / name;
    // 8 bits a channel: ImageMagick writes 16 for gradients otherwise.
    EXPECT_EQ(std::system(("convert " + convert_arguments + " -depth 8 " + path.string()).c_str()),
              0);
    return path;
  }

  pavaro::testing::TemporaryFolder scratch_{"pavaro-image"};
  // Refers into scratch_, so it has to stay declared after it.
  const fs::path& dir_ = scratch_.path();
};

// The cases vary what a decoder has to convert: partial alpha, no alpha, gray, a palette, and JPEG
// in colour and gray. Each must end as four bytes a pixel.
TEST_F(ImageDataTest, DecodedPixelsAreImageMagicksStraightRgba) {
  const struct {
    const char* name;
    const char* convert;
  } cases[] = {
      {"alpha.png",
       "-size 37x23 gradient:'rgba(255,0,0,1)-rgba(0,0,255,0.2)' -fill 'rgba(10,200,30,0.5)' "
       "-draw 'circle 10,10 5,5'"},
      {"opaque.png", "-size 16x9 gradient:yellow-navy -alpha off"},
      {"gray.png", "-size 20x20 gradient:white-black -colorspace gray -depth 8"},
      {"palette.png", "-size 12x12 pattern:checkerboard -type palette PNG8:"},
      {"photo.jpg", "-size 40x30 gradient:orange-teal -quality 85"},
      {"gray.jpg", "-size 33x17 gradient:white-black -colorspace gray -quality 90"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string arguments = c.convert;
    std::string name = c.name;
    fs::path path;
    // "PNG8:" prefixes the output name.
    if (arguments.ends_with("PNG8:")) {
      // Takes the five characters of "PNG8:" off the arguments, so that the prefix can be put
      // directly before the path.
      arguments.resize(arguments.size() - 5);
      path = dir_ / name;
      ASSERT_EQ(std::system(("convert " + arguments + " -depth 8 PNG8:" + path.string()).c_str()),
                0);
    } else {
      path = made(name, arguments);
    }
    // The expected pixels come from the finished file and not from the drawing arguments, so what
    // JPEG compression loses is lost on both sides.
    const auto expected = output_of("convert " + path.string() + " -depth 8 rgba:-");
    ASSERT_FALSE(expected.empty());
    // Raw RGBA output carries no size, so width and height are asked for separately.
    const auto size = output_of("identify -format '%w %h' " + path.string());
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(std::string(size.begin(), size.end()).c_str(), "%d %d", &width, &height),
              2);

    const auto image = decode_image(file_bytes(path));
    ASSERT_TRUE(image) << image.error().text;
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    // Compared byte for byte. Colours multiplied by their alpha would differ in alpha.png, where
    // half-transparent (10,200,30) would come out near (5,100,15).
    EXPECT_EQ(image->pixels, expected);

    // Raw pixels make the same image again.
    const auto again = image_from_rgba(image->pixels, width, height);
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_EQ(again->pixels, expected);
  }
}

TEST_F(ImageDataTest, TruncatedMalformedAndOversizedImagesAreRefused) {
  // The fixed seed gives the same noise in each run, and noise compresses badly, so half of the
  // file is well short of the whole picture.
  const auto png = file_bytes(made("whole.png", "-seed 4 -size 64x64 plasma:fractal"));
  const auto jpeg = file_bytes(made("whole.jpg", "-seed 4 -size 64x64 plasma:fractal -quality 90"));
  ASSERT_FALSE(png.empty());
  ASSERT_FALSE(jpeg.empty());
  const auto half = [](const std::vector<std::uint8_t>& bytes) {
    return std::vector<std::uint8_t>(bytes.begin(),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
  };
  // The first 30 bytes of a PNG are its 8-byte signature and most of the 25-byte header chunk: the
  // size is there, but the chunk's checksum is cut off.
  for (const auto& bytes :
       {half(png), half(jpeg), std::vector<std::uint8_t>(png.begin(), png.begin() + 30)}) {
    const auto image = decode_image(bytes);
    ASSERT_FALSE(image) << bytes.size();
    EXPECT_TRUE(image.error().text.starts_with("the image cannot be read: ")) << image.error().text;
  }
  // Empty input has a message of its own, without the "cannot be read" opening.
  EXPECT_EQ(decode_image({}).error().text, "the image data is empty");
  const std::vector<std::uint8_t> text{'h', 'e', 'l', 'l', 'o'};
  EXPECT_FALSE(decode_image(text));

  // Over the cap in either side: refused before the pixels are made.
  for (const auto* size : {"4097x2", "2x9000"}) {
    // One case is a single pixel too wide and the other too tall, so both sides are checked.
    const auto big = decode_image(
        file_bytes(made(std::string(size) + ".png", std::string("-size ") + size + " xc:white")));
    ASSERT_FALSE(big) << size;
    std::string shown = size;
    // ImageMagick wants a plain "x" in the size, while the message uses the multiplication sign.
    shown.replace(shown.find('x'), 1, "×");
    EXPECT_EQ(big.error().text,
              "the image is " + shown + " pixels; at most 4096 pixels a side are taken");
  }
}

TEST_F(ImageDataTest, RawPixelsMustFitTheirSize) {
  // Four bytes a pixel: 2 × 3 × 4 = 24.
  EXPECT_TRUE(image_from_rgba(std::vector<std::uint8_t>(std::size_t{2} * 3 * 4), 2, 3));
  EXPECT_EQ(image_from_rgba(std::vector<std::uint8_t>(23), 2, 3).error().text,
            "RGBA pixels of a 2×3 image are 24 bytes, not 23");
  // Zero pixels need zero bytes, so the length check alone would accept this; the smallest size is
  // a separate rule.
  EXPECT_EQ(image_from_rgba({}, 0, 3).error().text,
            "an image must be at least 1×1 pixels, not 0×3");
  // The buffer is also too short here, but the message is about the size, so the cap is checked
  // before the length.
  EXPECT_EQ(image_from_rgba({}, 5000, 1).error().text,
            "the image is 5000×1 pixels; at most 4096 pixels a side are taken");
  // A product that would overflow is a size error, never an allocation.
  EXPECT_FALSE(image_from_rgba({}, 9007199254740991, 9007199254740991));
}

// The kind of file and its size are checked separately, and each refusal names the path.
TEST_F(ImageDataTest, OnlyRegularFilesWithinTheLimitAreRead) {
  const auto small = made("small.png", "-size 3x3 xc:red");
  EXPECT_TRUE(read_regular_file(small.string(), max_image_file));
  EXPECT_EQ(read_regular_file(small.string(), 10).error().text,
            small.string() + " is larger than 10 bytes");
  EXPECT_EQ(read_regular_file(dir_.string(), max_image_file).error().text,
            "not a regular file: " + dir_.string());
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Refused at once: nothing writes to it.
  EXPECT_EQ(read_regular_file(fifo.string(), max_image_file).error().text,
            "not a regular file: " + fifo.string());
  // A device has no length to compare with the limit, and reading this one would never reach an
  // end.
  EXPECT_EQ(read_regular_file("/dev/zero", max_image_file).error().text,
            "not a regular file: /dev/zero");
  const auto huge = dir_ / "huge.png";
  std::ofstream(huge).close();
  // Sets the length to one byte over the limit without writing the contents.
  fs::resize_file(huge, max_image_file + 1);
  EXPECT_FALSE(read_regular_file(huge.string(), max_image_file));
  // The system's own reason is added to the path, so a missing file can be told from a refused
  // one.
  EXPECT_EQ(read_regular_file((dir_ / "absent").string(), max_image_file).error().text,
            "cannot open " + (dir_ / "absent").string() + ": No such file or directory");
}

}  // namespace
}  // namespace pavaro::host::gtk
