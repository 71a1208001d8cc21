// Writes the rasters on which the cross-built filters must give the same bytes, messages and
// statuses as this machine's: colour pages at every resolution the filters tell apart, grey and
// 1-bit pages, a raster that ends in the middle of a page, and a PPD without options.
// Usage: tavro_identity_rasters DIR
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "filter_testing.h"

namespace {

using tavro::testing::Bytes;
using tavro::testing::LayoutHeader;
using tavro::testing::RasterPage;

// Colours whose grey level trunc((R * 0.299 + G * 0.587) + B * 0.114) comes out one lower
// when the sum is computed with a fused multiply-add; (1, 189, 147) is grey 128 against 127,
// right at the default threshold.
constexpr uint8_t kFusedColours[][3] = {
    {0, 78, 151},  {0, 122, 249}, {0, 174, 183}, {1, 35, 54},   {1, 83, 70},  {1, 137, 213},
    {1, 141, 131}, {1, 155, 94},  {1, 159, 12},  {1, 189, 147}, {1, 193, 65}, {1, 207, 28},
};

// Width not a multiple of 8, so that the frame pads the rows.
constexpr int kWidth = 330;
constexpr int kHeight = 150;

// An RGB page at x by y dots per inch: a grey ramp across, bands of the fused-multiply-add
// colours, a ramp from white to red, and black shapes with white holes.
RasterPage ColourPage(int xdpi, int ydpi, bool second) {
  RasterPage page{LayoutHeader(kWidth, kHeight, xdpi, CUPS_CSPACE_RGB, 8, 24), {}};
  page.header.HWResolution[1] = static_cast<unsigned>(ydpi);
  page.header.PageSize[1] = static_cast<unsigned>(kHeight * 72 / ydpi);
  page.rows.assign(static_cast<size_t>(page.header.cupsBytesPerLine) * kHeight, 0xFF);
  const int colours = static_cast<int>(std::size(kFusedColours));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t r = 255, g = 255, b = 255;
      if (y >= 8 && y < 40) {
        r = g = b = static_cast<uint8_t>(x * 255 / (kWidth - 1));
      } else if (y >= 40 && y < 80) {
        const auto& c = kFusedColours[(x / 6 + y / 10 + (second ? 5 : 0)) % colours];
        r = c[0], g = c[1], b = c[2];
      } else if (y >= 80 && y < 100) {
        r = 255;
        g = b = static_cast<uint8_t>(255 - x * 255 / (kWidth - 1));
      } else if (y >= 100 && y < 140 && x >= 20 && x < 300) {
        const bool hole = (x / 10 + y / 10) % 3 == 0;
        const bool diagonal = x - 20 == (y - 100) * 7;
        if (!hole || diagonal) r = g = b = 0;
      }
      tavro::testing::SetRgb(page, x, y, r, g, b);
    }
  }
  return page;
}

// A page in another layout (8-bit grey or 1-bit black) with the same shapes: a ramp and
// a black block with holes.
RasterPage OtherLayoutPage(int dpi, cups_cspace_t space, int bits) {
  RasterPage page{LayoutHeader(kWidth, kHeight, dpi, space, bits, bits), {}};
  const int stride = static_cast<int>(page.header.cupsBytesPerLine);
  page.rows.assign(static_cast<size_t>(stride) * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int level = y < 60 ? x * 255 / (kWidth - 1) : ((x / 9 + y / 7) % 4 == 0 ? 255 : 0);
      if (bits == 8) {
        // W: 0 is black.
        page.rows[static_cast<size_t>(y) * stride + x] = static_cast<uint8_t>(level);
      } else if (level < 128 && (x + y) % (level / 32 + 1) == 0) {
        // K: a set bit is black.
        page.rows[static_cast<size_t>(y) * stride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return page;
}

bool Write(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fprintf(stderr, "Usage: %s DIR\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  bool ok = true;
  // Label and receipt resolutions, and the 24-pin modes 90, 120, 180, 360 x 180, 360 x 360.
  const int resolutions[][2] = {{203, 203}, {300, 300}, {406, 406}, {600, 600}, {90, 90},
                                {120, 120}, {180, 180}, {360, 180}, {360, 360}};
  for (const auto& res : resolutions) {
    const std::string name = "colour-" + std::to_string(res[0]) + "x" + std::to_string(res[1]);
    ok &= Write(dir + "/" + name + ".ras",
                tavro::testing::RasterBytes(
                    {ColourPage(res[0], res[1], false), ColourPage(res[0], res[1], true)}));
  }
  for (const int dpi : {203, 180}) {
    const std::string suffix = "-" + std::to_string(dpi) + ".ras";
    ok &= Write(dir + "/grey8" + suffix,
                tavro::testing::RasterBytes({OtherLayoutPage(dpi, CUPS_CSPACE_W, 8)}));
    ok &= Write(dir + "/black1" + suffix,
                tavro::testing::RasterBytes({OtherLayoutPage(dpi, CUPS_CSPACE_K, 1)}));
  }
  // A raster that ends in the middle of its second page.
  Bytes whole =
      tavro::testing::RasterBytes({ColourPage(203, 203, false), ColourPage(203, 203, true)});
  whole.resize(whole.size() - static_cast<size_t>(kWidth) * 3 * kHeight / 2);
  ok &= Write(dir + "/truncated.ras", whole);
  std::ofstream(dir + "/no-options.ppd") << tavro::testing::PpdText({});
  if (!ok) {
    std::fprintf(stderr, "tavro_identity_rasters: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
