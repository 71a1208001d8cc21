// The application's PNG and JPEG decoding: pixels as the file has them (over white, in the
// depth asked for), and damaged, truncated or oversized images refused with a reason, without
// decoding on, within the rows the file has.
#include "image_input.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <string>

#include "image_files.h"

namespace tavro::app::testing {
namespace {

constexpr ImageLimits kLimits{16384, 16384, 256u * 1024 * 1024};

struct Decoded {
  ImageResult result;
  Image image;
  ImageInfo info{};
  int asked = 0;  // times the cancel check was asked (before every row at least)
};

// Decodes the bytes in the depth (1 or 3); `cancelAfter` rows are decoded before a cancel.
Decoded Decode(ImageFormat format, const ImageBytes& bytes, int depth = 1,
               const ImageLimits& limits = kLimits, int cancelAfter = -1) {
  Decoded d;
  std::FILE* file = fmemopen(const_cast<uint8_t*>(bytes.data()), bytes.size(), "rb");
  d.result = DecodeImage(
      format, file, limits,
      [&](const ImageInfo& info) {
        d.info = info;
        return depth;
      },
      [&] { return d.asked++ >= cancelAfter && cancelAfter >= 0; }, d.image);
  std::fclose(file);
  return d;
}

PngSpec Grey(int width, int height, ImageBytes rows) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  spec.rows = std::move(rows);
  return spec;
}

// A grey gradient large enough to have many rows and IDAT data of some size.
PngSpec Gradient(int width, int height) {
  ImageBytes rows(static_cast<size_t>(width) * height);
  for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + i / width);
  return Grey(width, height, rows);
}

TEST(ImageInputTest, PngPixelsAreDecodedOverWhiteInTheDepthAskedFor) {
  // Grey, 8 bit: the samples as they are, and as grey triples when colour is asked for.
  Decoded d = Decode(ImageFormat::kPng, EncodePng(Grey(3, 2, {0, 128, 255, 10, 20, 30})));
  ASSERT_EQ(d.result.status, ImageStatus::kOk) << d.result.message;
  EXPECT_EQ(d.image.pixels, (ImageBytes{0, 128, 255, 10, 20, 30}));
  EXPECT_FALSE(d.info.colour);
  d = Decode(ImageFormat::kPng, EncodePng(Grey(2, 1, {0, 200})), 3);
  EXPECT_EQ(d.image.pixels, (ImageBytes{0, 0, 0, 200, 200, 200}));

  // RGBA: an opaque red, a transparent black (white on paper), a half-transparent black.
  PngSpec rgba;
  rgba.width = 3;
  rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  rgba.rows = {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128};
  d = Decode(ImageFormat::kPng, EncodePng(rgba), 3);
  ASSERT_EQ(d.result.status, ImageStatus::kOk) << d.result.message;
  EXPECT_TRUE(d.info.colour);
  EXPECT_EQ(d.image.pixels, (ImageBytes{255, 0, 0, 255, 255, 255, 127, 127, 127}));
  // In grey: red is its luminance, 0.2126 of white.
  d = Decode(ImageFormat::kPng, EncodePng(rgba), 1);
  EXPECT_EQ(d.image.pixels, (ImageBytes{54, 255, 127}));

  // 1-bit grey expands to 0 and 255; a palette with a transparent entry; 16-bit samples.
  PngSpec bits = Grey(8, 1, {0b10110000});
  bits.bitDepth = 1;
  d = Decode(ImageFormat::kPng, EncodePng(bits));
  EXPECT_EQ(d.image.pixels, (ImageBytes{255, 0, 255, 255, 0, 0, 0, 0}));
  PngSpec palette;
  palette.width = 2;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.palette = {0, 0, 255, 0, 0, 0};
  palette.transparency = {255, 0};
  palette.rows = {0, 1};
  d = Decode(ImageFormat::kPng, EncodePng(palette), 3);
  EXPECT_EQ(d.image.pixels, (ImageBytes{0, 0, 255, 255, 255, 255}));
  PngSpec deep = Grey(2, 1, {0x12, 0x34, 0xFF, 0xFF});
  deep.bitDepth = 16;
  d = Decode(ImageFormat::kPng, EncodePng(deep));
  EXPECT_EQ(d.image.pixels, (ImageBytes{0x12, 0xFF}));
}

TEST(ImageInputTest, InterlacedPngDecodesAsTheSameImage) {
  PngSpec plain = Gradient(37, 23);
  plain.ppi = 300;
  PngSpec interlaced = plain;
  interlaced.interlaced = true;
  const Decoded a = Decode(ImageFormat::kPng, EncodePng(plain));
  const Decoded b = Decode(ImageFormat::kPng, EncodePng(interlaced));
  ASSERT_EQ(b.result.status, ImageStatus::kOk) << b.result.message;
  EXPECT_EQ(a.image.pixels, plain.rows);
  EXPECT_EQ(b.image.pixels, plain.rows);
  EXPECT_EQ(b.image.ppi, 300);
  EXPECT_EQ(b.image.width, 37);
  EXPECT_EQ(b.image.height, 23);
}

TEST(ImageInputTest, JpegPixelsAndResolution) {
  // Flat areas of 8 x 8 pixels come back exactly at quality 100.
  ImageBytes grey(16 * 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 16; ++x) grey[y * 16 + x] = x < 8 ? 40 : 220;
  }
  Decoded d = Decode(ImageFormat::kJpeg, EncodeJpeg(16, 8, 1, grey, 203));
  ASSERT_EQ(d.result.status, ImageStatus::kOk) << d.result.message;
  EXPECT_EQ(d.image.pixels, grey);
  EXPECT_EQ(d.image.ppi, 203);
  EXPECT_FALSE(d.info.colour);
  // A colour image asked for in grey: the luminance of the decoded colour (about 255 * 0.7152
  // for green), and its three channels when colour is asked for.
  const ImageBytes green = [] {
    ImageBytes p;
    for (int i = 0; i < 64; ++i) p.insert(p.end(), {0, 255, 0});
    return p;
  }();
  d = Decode(ImageFormat::kJpeg, EncodeJpeg(8, 8, 3, green), 1);
  ASSERT_EQ(d.result.status, ImageStatus::kOk) << d.result.message;
  EXPECT_TRUE(d.info.colour);
  ASSERT_EQ(d.image.pixels.size(), 64u);
  EXPECT_NEAR(d.image.pixels[0], 182, 3);
  d = Decode(ImageFormat::kJpeg, EncodeJpeg(8, 8, 3, green), 3);
  ASSERT_EQ(d.image.pixels.size(), 192u);
  EXPECT_NEAR(d.image.pixels[1], 255, 3);
  EXPECT_NEAR(d.image.pixels[0], 0, 3);
}

// Sets the JPEG's frame size (the SOF0 marker's height and width).
ImageBytes JpegOfSize(ImageBytes bytes, int width, int height) {
  for (size_t i = 0; i + 8 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
      bytes[i + 5] = static_cast<uint8_t>(height >> 8);
      bytes[i + 6] = static_cast<uint8_t>(height);
      bytes[i + 7] = static_cast<uint8_t>(width >> 8);
      bytes[i + 8] = static_cast<uint8_t>(width);
      return bytes;
    }
  }
  ADD_FAILURE() << "no SOF0 marker";
  return bytes;
}

TEST(ImageInputTest, DamagedAndOversizedImagesAreRefusedWithAReason) {
  const ImageBytes png = EncodePng(Gradient(300, 200));
  ImageBytes pixels(64 * 64 * 3);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 13);
  const ImageBytes jpeg = EncodeJpeg(64, 64, 3, pixels, 0, 90);
  ImageBytes flippedPng = png;
  flippedPng[flippedPng.size() / 2] ^= 0x55;  // inside IDAT: a CRC error
  ImageBytes flippedJpeg = jpeg;
  for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; ++i) flippedJpeg[i] = 0xFF;
  const struct {
    const char* name;
    ImageFormat format;
    ImageBytes bytes;
    ImageStatus status;
    const char* message;
  } cases[] = {
      {"truncated PNG", ImageFormat::kPng, ImageBytes(png.begin(), png.begin() + png.size() / 2),
       ImageStatus::kDamaged, "The PNG image is damaged or incomplete"},
      {"PNG of 30000 x 30000 with one row", ImageFormat::kPng, ShortPng(30000, 30000),
       ImageStatus::kTooLarge, "The image is too large to print: 30000 x 30000 pixels"},
      {"PNG of 3000 x 3000 with one row", ImageFormat::kPng, ShortPng(3000, 3000),
       ImageStatus::kDamaged, "The PNG image is damaged or incomplete"},
      {"PNG with a damaged byte", ImageFormat::kPng, flippedPng, ImageStatus::kDamaged,
       "The PNG image is damaged or incomplete"},
      {"PNG signature only", ImageFormat::kPng, ImageBytes(png.begin(), png.begin() + 8),
       ImageStatus::kDamaged, "The PNG image is damaged or incomplete"},
      {"empty PNG",
       ImageFormat::kPng,
       {},
       ImageStatus::kDamaged,
       "The PNG image is damaged or incomplete"},
      {"truncated JPEG", ImageFormat::kJpeg,
       ImageBytes(jpeg.begin(), jpeg.begin() + jpeg.size() / 2), ImageStatus::kDamaged,
       "The JPEG image is damaged or incomplete"},
      {"JPEG with damaged data", ImageFormat::kJpeg, flippedJpeg, ImageStatus::kDamaged,
       "The JPEG image is damaged or incomplete"},
      {"JPEG of 60000 x 60000", ImageFormat::kJpeg, JpegOfSize(jpeg, 60000, 60000),
       ImageStatus::kTooLarge, "The image is too large to print: 60000 x 60000 pixels"},
      {"JPEG of 0 x 64", ImageFormat::kJpeg, JpegOfSize(jpeg, 0, 64), ImageStatus::kDamaged,
       "The JPEG image is damaged or incomplete"},
      {"garbage as JPEG", ImageFormat::kJpeg, ImageBytes(500, 0x37), ImageStatus::kDamaged,
       "The JPEG image is damaged or incomplete"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.format, c.bytes);
    EXPECT_EQ(d.result.status, c.status) << d.result.message;
    EXPECT_EQ(d.result.message.rfind(c.message, 0), 0u) << d.result.message;
    EXPECT_TRUE(d.image.pixels.empty());
    // A damaged image stops within the rows the file has, not at the rows it declares.
    EXPECT_LE(d.asked, 300);
  }
}

TEST(ImageInputTest, ImageAboveTheMemoryLimitIsRefusedBeforeDecoding) {
  const ImageBytes png = EncodePng(Gradient(100, 100));
  // 10,000 grey pixels fit 10,000 bytes; in colour they take 30,000. An interlaced image is
  // decoded whole (4 bytes a pixel) before it is converted.
  EXPECT_EQ(Decode(ImageFormat::kPng, png, 1, {16384, 16384, 10000}).result.status,
            ImageStatus::kOk);
  const Decoded colour = Decode(ImageFormat::kPng, png, 3, {16384, 16384, 10000});
  EXPECT_EQ(colour.result.status, ImageStatus::kTooLarge);
  EXPECT_EQ(colour.asked, 0);
  PngSpec spec = Gradient(100, 100);
  spec.interlaced = true;
  EXPECT_EQ(Decode(ImageFormat::kPng, EncodePng(spec), 1, {16384, 16384, 10000}).result.status,
            ImageStatus::kTooLarge);
  EXPECT_EQ(Decode(ImageFormat::kPng, png, 1, {99, 16384, 1u << 30}).result.status,
            ImageStatus::kTooLarge);
}

TEST(ImageInputTest, CancelStopsTheDecodingBetweenRows) {
  const ImageBytes png = EncodePng(Gradient(50, 400));
  ImageBytes grey(64 * 400, 90);
  const ImageBytes jpeg = EncodeJpeg(64, 400, 1, grey);
  for (const auto& [format, bytes] :
       {std::pair{ImageFormat::kPng, png}, {ImageFormat::kJpeg, jpeg}}) {
    const Decoded d = Decode(format, bytes, 1, kLimits, 5);
    EXPECT_EQ(d.result.status, ImageStatus::kCancelled);
    // Asked between rows (JPEG: also by the library's progress calls), stopped at the first
    // yes: a few rows of the 400.
    EXPECT_EQ(d.asked, 6);
    EXPECT_TRUE(d.image.pixels.empty());
  }
}

}  // namespace
}  // namespace tavro::app::testing
