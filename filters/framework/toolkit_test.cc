// Worked values of the image toolkit: grey level, packing, dithering, halving, edges, shifting.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

#include "toolkit.h"
#include "toolkit_testing.h"

namespace {

// An image of `width` x `height` pixels, all of grey g.
ByteBuffer Grey(int width, int height, uint8_t g) {
  return ByteBuffer(static_cast<size_t>(width) * height * 3, g);
}

TEST(GreyLevel, WorkedValues) {
  struct Case {
    uint8_t r, g, b;
    int grey;
  } cases[] = {
      {128, 128, 128, 127},
      {127, 127, 127, 126},
      {0, 0, 0, 0},
      {100, 100, 100, 100},
      {255, 255, 255, 255},
      {255, 0, 0, 76},
      {0, 255, 0, 149},
      {0, 0, 255, 29},
      // Colours where a fused multiply-add would give one less.
      {0, 78, 151, 63},
      {1, 35, 54, 27},
      {3, 13, 48, 14},
      {2, 166, 140, 114},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GreyLevel(c.r, c.g, c.b), c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
  }
}

TEST(GreyLevel, MatchesTheUnfusedFormulaForEveryColour) {
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        // volatile keeps each product a separately rounded double.
        volatile double pr = r * 0.299, pg = g * 0.587, pb = b * 0.114;
        volatile double sum = pr + pg;
        const int expected = static_cast<int>(sum + pb);
        if (GreyLevel(r, g, b) != expected) {
          FAIL() << r << "," << g << "," << b << ": " << GreyLevel(r, g, b) << " != " << expected;
        }
      }
    }
  }
}

// The grey level as written, each product a separately rounded double (volatile keeps them so).
int FormulaGrey(int r, int g, int b) {
  volatile double pr = r * 0.299, pg = g * 0.587, pb = b * 0.114;
  volatile double sum = pr + pg;
  return static_cast<int>(sum + pb);
}

// Checks GreyRow on `pixels` (a multiple of 8) against the formula pixel by pixel.
void ExpectFormulaGreys(const ByteBuffer& pixels) {
  const int width = static_cast<int>(pixels.size() / 3);
  ByteBuffer grey(static_cast<size_t>(width));
  GreyRow(pixels.data(), grey.data(), width);
  for (int x = 0; x < width; ++x) {
    const uint8_t* p = &pixels[static_cast<size_t>(x) * 3];
    if (grey[x] != FormulaGrey(p[0], p[1], p[2])) {
      FAIL() << int(p[0]) << "," << int(p[1]) << "," << int(p[2]) << " at " << x << ": "
             << int(grey[x]) << " != " << FormulaGrey(p[0], p[1], p[2]);
    }
  }
}

TEST(GreyRow, MatchesTheFormulaForEveryColour) {
  // Rows of blue ramps: every colour, in groups of eight that are neither white nor grey.
  ByteBuffer row(256 * 3);
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        row[b * 3] = static_cast<uint8_t>(r);
        row[b * 3 + 1] = static_cast<uint8_t>(g);
        row[b * 3 + 2] = static_cast<uint8_t>(b);
      }
      ExpectFormulaGreys(row);
      if (HasFatalFailure()) return;
    }
  }
}

TEST(GreyRow, MatchesTheFormulaForGreyRunsAndMixedGroups) {
  // Every grey (R = G = B) in runs of eight, which the table serves, and white runs.
  ByteBuffer greys(264 * 3, 0xFF);
  for (int v = 0; v < 256; ++v) greys[v * 3] = greys[v * 3 + 1] = greys[v * 3 + 2] = uint8_t(v);
  ExpectFormulaGreys(greys);
  // Groups of white, grey and colour pixels mixed, and grey groups with a colour pixel here and
  // there.
  std::mt19937 random(3);
  ByteBuffer mixed(4096 * 3);
  for (int round = 0; round < 64; ++round) {
    for (size_t x = 0; x < 4096; ++x) {
      uint8_t* p = &mixed[x * 3];
      const uint32_t bits = random();
      const uint8_t v = static_cast<uint8_t>(bits >> 8);
      switch (round % 2 == 0 ? bits % 3 : (x % 8 == bits % 8 ? 2 : 1)) {
        case 0:
          p[0] = p[1] = p[2] = 255;
          break;
        case 1:
          p[0] = p[1] = p[2] = v;
          break;
        default:
          p[0] = v;
          p[1] = static_cast<uint8_t>(bits >> 16);
          p[2] = static_cast<uint8_t>(bits >> 24);
      }
    }
    ExpectFormulaGreys(mixed);
    if (HasFatalFailure()) return;
  }
}

TEST(EightNeutral, EveryPixelsThreeChannelsAreCompared) {
  // Eight grey pixels of different levels, then each of the 24 bytes alone off by one: only
  // the first is neutral, whichever pixel and channel differs.
  uint8_t group[24];
  for (int i = 0; i < 24; ++i) group[i] = static_cast<uint8_t>(40 + 20 * (i / 3));
  EXPECT_TRUE(EightNeutral(group));
  for (int i = 0; i < 24; ++i) {
    uint8_t changed[24];
    std::memcpy(changed, group, sizeof changed);
    changed[i] ^= 1;
    EXPECT_FALSE(EightNeutral(changed)) << "pixel " << i / 3 << ", channel " << i % 3;
  }
}

TEST(Color2Mono, PacksRedBelowThreshold) {
  ByteBuffer px = Grey(8, 1, 255);
  px[0] = px[1] = px[2] = 0;
  px[21] = px[22] = px[23] = 0;
  EXPECT_EQ(color2mono(8, 1, px.data(), 128), ByteBuffer({0x81}));
  EXPECT_EQ(color2mono(8, 1, px.data(), 0), ByteBuffer({0x00}));  // nothing prints
  EXPECT_EQ(color2mono(8, 1, px.data(), -1), ByteBuffer({0x00}));
  EXPECT_EQ(color2mono(8, 1, px.data(), 256), ByteBuffer({0xFF}));  // white prints too
  EXPECT_EQ(color2mono(16, 1, Grey(16, 1, 0).data(), 128), ByteBuffer({0xFF, 0xFF}));
  EXPECT_EQ(color2mono(104, 3, Grey(104, 3, 255).data(), 128).size(), 39u);
}

TEST(FloydSteinberg, WorkedPatterns) {
  struct Case {
    int width, height;
    uint8_t grey;
    ByteBuffer packed;
  } cases[] = {
      {8, 1, 255, {0x00}},
      {8, 1, 0, {0xFF}},
      {8, 1, 128, {0xAA}},
      {8, 2, 100, {0xB6, 0xAB}},
      {8, 2, 200, {0x00, 0x54}},
      {8, 4, 64, {0xFF, 0xAA, 0xFF, 0xAB}},
      {16, 2, 127, {0xAA, 0xAA, 0x55, 0x55}},
  };
  for (auto& c : cases) {
    ByteBuffer img = Grey(c.width, c.height, c.grey);
    EXPECT_EQ(FloydSteinberg(c.width, c.height, img.data(), 1), c.packed) << int(c.grey);
    // The image itself is left pure black and white, and packs to the same bytes.
    for (uint8_t v : img) ASSERT_TRUE(v == 0 || v == 255);
    EXPECT_EQ(color2mono(c.width, c.height, img.data(), 128), c.packed);
  }
}

TEST(FloydSteinberg, MissingThresholdPrintsNothing) {
  ByteBuffer img = Grey(16, 4, 0);
  EXPECT_EQ(FloydSteinberg(16, 4, img.data(), -128), ByteBuffer(8, 0x00));
}

// Reference with whole-image accumulators, the plain reading of the algorithm.
ByteBuffer ReferenceDither(int width, int height, ByteBuffer img, int iOffsetThreshold) {
  const int n = iOffsetThreshold + 127;
  std::vector<int> err(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &img[(static_cast<size_t>(y) * width + x) * 3];
      const int value = GreyLevel(p[0], p[1], p[2]) + err[y * width + x];
      const int np = value < n ? 0 : 255;
      const int e = value - np;
      if (x + 1 < width) err[y * width + x + 1] += 7 * e / 16;
      if (y + 1 < height) {
        err[(y + 1) * width + x] += 5 * e / 16;
        if (x > 0) err[(y + 1) * width + x - 1] += 3 * e / 16;
        if (x + 1 < width) err[(y + 1) * width + x + 1] += e / 16;
      }
      p[0] = p[1] = p[2] = static_cast<uint8_t>(np);
    }
  }
  return color2mono(width, height, img.data(), n);
}

TEST(FloydSteinberg, EdgesHandNothingAcrossRowsOnAGradient) {
  // A colour gradient exercises negative errors, both row ends and every weight.
  const int width = 40, height = 30;
  ByteBuffer img(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &img[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = static_cast<uint8_t>(x * 6 + y);
      p[1] = static_cast<uint8_t>(255 - y * 8);
      p[2] = static_cast<uint8_t>((x * y) % 256);
    }
  }
  for (int offset : {1, -60, 90}) {
    ByteBuffer copy = img;
    EXPECT_EQ(FloydSteinberg(width, height, copy.data(), offset),
              ReferenceDither(width, height, img, offset));
  }
}

TEST(RowDitherer, RowByRowMatchesTheReferenceOverWhiteRunsAndEveryThreshold) {
  // White runs of eight that do and do not carry error from the left or from above, next to
  // random and near-white pixels: the row ditherer passes over white runs without error.
  std::mt19937 random(11);
  for (const int width : {8, 24, 64}) {
    for (const int height : {1, 3, 17}) {
      ByteBuffer img(static_cast<size_t>(width) * height * 3, 0xFF);
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          uint8_t* p = &img[(static_cast<size_t>(y) * width + x) * 3];
          const int kind = (x / 8 + y) % 4;
          if (kind == 1) p[0] = p[1] = p[2] = static_cast<uint8_t>(random());
          if (kind == 2 && x % 8 == 3) p[2] = 254;  // near white: grey 254
        }
      }
      for (const int offset : {-128, -27, 1, 73, 128, 129, 200}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height) + " offset " +
                     std::to_string(offset));
        const ByteBuffer expected = ReferenceDither(width, height, img, offset);
        RowDitherer ditherer;
        ditherer.Start(width, offset);
        ByteBuffer rows(expected.size());
        for (int y = 0; y < height; ++y) {
          ditherer.Row(img.data() + static_cast<size_t>(y) * width * 3,
                       rows.data() + static_cast<size_t>(y) * width / 8);
        }
        EXPECT_EQ(rows, expected);
      }
    }
  }
}

TEST(RowDitherer, WhiteRowsWithAndWithoutErrorFromAbove) {
  // White rows at the top (no error above), white rows under grey rows (error above) and
  // under a black row, at thresholds that leave white unprinted and that print it.
  const int width = 32, height = 12;
  ByteBuffer img(static_cast<size_t>(width) * height * 3, 0xFF);
  // Grey rows 3 and 4, then row 6 near the threshold: the error row 5 carries decides it.
  for (const int y : {3, 4, 6, 8}) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &img[(static_cast<size_t>(y) * width + x) * 3];
      p[0] = p[1] = p[2] = static_cast<uint8_t>(y == 8 ? 0 : y == 6 ? 120 + x % 16 : 90 + x);
    }
  }
  for (const int offset : {-126, 1, 128, 129}) {
    SCOPED_TRACE("offset " + std::to_string(offset));
    const ByteBuffer expected = ReferenceDither(width, height, img, offset);
    RowDitherer ditherer;
    ditherer.Start(width, offset);
    ByteBuffer rows(expected.size(), 0xA5);
    for (int y = 0; y < height; ++y) {
      ditherer.Row(img.data() + static_cast<size_t>(y) * width * 3, rows.data() + y * width / 8);
    }
    EXPECT_EQ(rows, expected);
  }
}

TEST(ResizeImageBw, WorkedValues) {
  struct Case {
    int width, height;
    ByteBuffer in, out;
  } cases[] = {
      {16, 2, {0x80, 0x00, 0x00, 0x00}, {0x80}},
      {16, 2, {0x01, 0x00, 0x00, 0x00}, {0x10}},
      {16, 2, {0x00, 0x00, 0x00, 0x01}, {0x01}},
      {8, 2, {0xFF, 0x00}, {0xF0}},
      {16, 3, {0x00, 0x00, 0x00, 0x00, 0xC0, 0x00}, {0x00, 0x80}},
  };
  for (const auto& c : cases) EXPECT_EQ(resize_image_bw(c.in.data(), c.width, c.height), c.out);
}

// The frame gives a page wider or longer than an int holds the size INT_MAX; its halves are
// computed without overflow, so that the back ends refuse the page by its halved size.
TEST(ResizeImageBw, SizesOfTheLargestPagesDoNotOverflow) {
  struct Case {
    int size, width, height;
  } cases[] = {
      {0, 0, 0},
      {1, 8, 1},
      {INT_MAX - 7, 1073741824, 1073741820},
      {INT_MAX - 1, 1073741824, 1073741823},
      {INT_MAX, 1073741824, 1073741824},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(HalvedWidth(c.size), c.width) << c.size;
    EXPECT_EQ(HalvedHeight(c.size), c.height) << c.size;
  }
}

TEST(ResizeImageBw, Sizes) {
  EXPECT_EQ(HalvedWidth(1664), 832);
  EXPECT_EQ(HalvedHeight(1000), 500);
  EXPECT_EQ(HalvedWidth(1672), 840);
  EXPECT_EQ(HalvedHeight(999), 500);
  ByteBuffer full(1672 / 8 * 999, 0xFF);
  const ByteBuffer half = resize_image_bw(full.data(), 1672, 999);
  ASSERT_EQ(half.size(), 105u * 500);
  EXPECT_EQ(half[104], 0xF0);  // last byte of a row: columns 836..839 are beyond the source
  EXPECT_EQ(half[105 * 499 + 103], 0xFF);
}

TEST(ResizeImageBw, MatchesFourPixelsPerResultPixel) {
  // Each result pixel is black when any of the four source pixels it covers is; pixels past
  // the source are white.
  std::mt19937 random(5);
  for (const int width : {8, 16, 24, 40}) {
    for (const int height : {1, 2, 3, 7}) {
      ByteBuffer image(static_cast<size_t>(width) / 8 * height);
      for (uint8_t& b : image) b = static_cast<uint8_t>(random() & random());
      const ByteBuffer half = resize_image_bw(image.data(), width, height);
      const int newWidth = HalvedWidth(width);
      ASSERT_EQ(half.size(), static_cast<size_t>(newWidth) / 8 * HalvedHeight(height));
      const auto source = [&](int x, int y) {
        return x < width && y < height && BitAt(image.data() + y * width / 8, x);
      };
      for (int y = 0; y < HalvedHeight(height); ++y) {
        for (int x = 0; x < newWidth; ++x) {
          const bool black = source(2 * x, 2 * y) || source(2 * x + 1, 2 * y) ||
                             source(2 * x, 2 * y + 1) || source(2 * x + 1, 2 * y + 1);
          ASSERT_EQ(BitAt(half.data() + y * newWidth / 8, x), black)
              << width << "x" << height << " at " << x << "," << y;
        }
      }
    }
  }
}

struct Edges {
  bool any;
  int left, right, top, bottom;
  bool operator==(const Edges&) const = default;
};

Edges EdgesOf(const ByteBuffer& page, int width, int height) {
  Edges e{};
  e.any = GetPageEdge(page.data(), width / 8, width, height, e.left, e.right, e.top, e.bottom);
  return e;
}

TEST(GetPageEdge, Margins) {
  EXPECT_EQ(EdgesOf(ByteBuffer(8, 0), 16, 4), (Edges{false, 16, 16, 4, 4}));
  ByteBuffer page(8, 0);
  page[2] = 0x04;  // row 1, column 5
  EXPECT_EQ(EdgesOf(page, 16, 4), (Edges{true, 5, 10, 1, 2}));
  ByteBuffer column8(12, 0);
  for (int y = 0; y < 4; ++y) column8[y * 3 + 1] = 0x80;
  EXPECT_EQ(EdgesOf(column8, 24, 4), (Edges{true, 8, 24 - 9, 0, 0}));
}

TEST(Offsets, LimitAndCompute) {
  EXPECT_EQ(LimitOffset(-5, 10, -7), -5);
  EXPECT_EQ(LimitOffset(-5, 10, 12), 10);
  EXPECT_EQ(LimitOffset(-5, 10, 3), 3);
  int x = 0, y = 0;
  ComputeOffset(5, 20, 100, 3, 39, -39, true, &x, &y);
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, -39);
  ComputeOffset(5, 20, 100, 3, 39, 50, false, &x, &y);
  EXPECT_EQ(x, 39);
  EXPECT_EQ(y, 50);
}

TEST(LabelOffsetDots, WorkedValues) {
  struct Case {
    int index, dpi, dots;
  } cases[] = {{-1, 203, -999}, {0, 203, -959}, {23, 203, -39}, {24, 203, 0},
               {25, 203, 39},   {26, 203, 79},  {30, 203, 239}, {48, 203, 959},
               {23, 300, -59},  {25, 300, 59},  {26, 300, 118}, {0, 300, -1417}};
  for (const auto& c : cases) EXPECT_EQ(LabelOffsetDots(c.index, c.dpi), c.dots) << c.index;
}

TEST(ShiftRowData, MovesSetAndClearBitsAndDropsOverflow) {
  const ByteBuffer src = {0xF0, 0x0F};
  ByteBuffer dst = {0xFF, 0xFF};
  ShiftRowData(src.data(), dst.data(), 16, 2);
  EXPECT_EQ(dst, ByteBuffer({0xFC, 0x03}));  // columns 0-1 receive nothing and keep their bits
  dst = {0x00, 0x00};
  ShiftRowData(src.data(), dst.data(), 16, -6);
  EXPECT_EQ(dst, ByteBuffer({0x03, 0xC0}));
  dst = {0x00, 0x00};
  ShiftRowData(src.data(), dst.data(), 16, 40);  // everything falls off
  EXPECT_EQ(dst, ByteBuffer({0x00, 0x00}));
}

TEST(MovePageData, ShiftsWithinMargins) {
  // 16 x 4 page, one black pixel at column 5 of row 1: margins 5, 10, 1, 2.
  ByteBuffer page(8, 0);
  page[2] = 0x04;
  ByteBuffer moved = MovePageData(page.data(), 8, 2, 16, 4, 5, 10, 1, 2, 39, -39, true);
  ByteBuffer expected(8, 0);
  expected[1] = 0x01;  // row 0, column 15: right by 10, up by 1
  EXPECT_EQ(moved, expected);
  EXPECT_TRUE(MovePageData(page.data(), 0, 2, 16, 4, 5, 10, 1, 2, 1, 1, true).empty());
  EXPECT_TRUE(MovePageData(page.data(), 8, 2, 16, 0, 5, 10, 1, 2, 1, 1, true).empty());
}

}  // namespace
