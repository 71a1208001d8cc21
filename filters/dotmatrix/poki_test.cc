/*
 * Pins down the exact bytes the two-colour back end emits, working up from the sorting of one
 * pixel, through the page and skip commands, to a whole band split into colour passes. Small
 * helpers build RGB or bit bands in memory, and the free functions are called directly, without a
 * back-end object or a job. Output is compared as spaced hex text, so an expected pass is put
 * together from a header, three bytes per dot column and a tail. The composing functions append to
 * their buffer, so each check needs an empty one.
 */
#include "poki.h"

#include <gtest/gtest.h>

#include <string>

#include "filter_testing.h"
#include "pin_testing.h"

namespace poki {
namespace {

using tavro::testing::FromHex;
using tavro::testing::Hex;

// Hex of n zero bytes, for column runs.
std::string Zeros(int n) {
  std::string s;
  // Each byte brings its own leading space, so a run can be joined straight onto hex text, and a
  // run of zero bytes adds nothing.
  for (int i = 0; i < n; ++i) s += " 00";
  return s;
}

// A white RGB band of `width` pixels by `rows`.
ByteBuffer WhiteBand(int width, int rows) {
  // Rows are packed without padding, which the offset in Set relies on.
  return ByteBuffer(static_cast<size_t>(width) * 3 * rows, 0xFF);
}

// Sets pixel x of row y of an RGB band.
void Set(ByteBuffer& band, int width, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  // The width must be the one the band was built with; nothing checks the bounds. In a band 8
  // wide, pixel 1 of row 0 starts at byte 3.
  uint8_t* p = band.data() + (static_cast<size_t>(y) * width + x) * 3;
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

TEST(Poki, SortPixel) {
  struct Case {
    uint8_t r, g, b;
    int iMinR;
    PixelLayer layer;
    const char* why;
  };
  // With a MinRed of -1 the lower bound can reject nothing, so only the comparison with green and
  // blue decides: (1, 0, 0) is red, while (90, 90, 90) is black because green is not below red.
  const Case cases[] = {
      {255, 255, 255, 128, PixelLayer::kWhite, "pure white goes nowhere"},
      {200, 100, 100, 128, PixelLayer::kRed, "red above MinRed"},
      {128, 127, 127, 128, PixelLayer::kRed, "red equal to MinRed"},
      {100, 50, 50, 128, PixelLayer::kBlack, "red below MinRed"},
      {200, 200, 100, 128, PixelLayer::kBlack, "green not below red"},
      {200, 100, 200, 128, PixelLayer::kBlack, "blue not below red"},
      {255, 255, 254, 128, PixelLayer::kBlack, "near white is black"},
      {0, 0, 0, 128, PixelLayer::kBlack, "black"},
      {1, 0, 0, -1, PixelLayer::kRed, "MinRed absent: any red above both others"},
      {255, 0, 0, -1, PixelLayer::kRed, "MinRed absent: pure red"},
      {90, 90, 90, -1, PixelLayer::kBlack, "MinRed absent: grey"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SortPixel(c.r, c.g, c.b, c.iMinR, 255), c.layer) << c.why;
  }
  EXPECT_EQ(SortPixel(200, 0, 0, 0, 199), PixelLayer::kBlack) << "red above the upper bound";
}

TEST(Poki, JobAndPageCommands) {
  EXPECT_EQ(Hex(PrintDirectionCommand(1)), "1B 55 31");
  EXPECT_EQ(Hex(PrintDirectionCommand(2)), "1B 55 30");
  // -1 is the default when the option is absent; such choices send no direction command at all.
  for (int none : {-1, 0, 3}) EXPECT_TRUE(PrintDirectionCommand(none).empty()) << none;

  struct Case {
    unsigned points;
    const char* bytes;
  };
  // Lengths round up to half inches at six lines each: 800 points is 11.11 inches, so 11.5 inches
  // or 69 lines (0x45). 3096 points is 43 inches, 258 lines or 0x102, of which 0x02 is sent.
  const Case cases[] = {
      {792, "1B 32 1B 43 42"},   // letter: 66 lines
      {800, "1B 32 1B 43 45"},   // 69 lines
      {842, "1B 32 1B 43 48"},   // A4: 72 lines
      {0, "1B 32 1B 43 00"},     // a zero length is still sent
      {3096, "1B 32 1B 43 02"},  // 258 lines wrap to their low 8 bits
  };
  for (const Case& c : cases) {
    cups_page_header2_t header{};
    header.PageSize[1] = c.points;
    EXPECT_EQ(Hex(PageLengthCommands(header)), c.bytes) << c.points;
  }
}

TEST(Poki, SkipInSteps) {
  struct Case {
    int f;
    const char* bytes;
  };
  // 600 splits into 255 + 255 + 90 (0x5A). An exact multiple such as 510 ends without a zero
  // advance.
  const Case cases[] = {
      {0, ""},
      {1, "1B 4A 01"},
      {3, "1B 4A 03"},
      {255, "1B 4A FF"},
      {510, "1B 4A FF 1B 4A FF"},
      {600, "1B 4A FF 1B 4A FF 1B 4A 5A"},
  };
  for (const Case& c : cases) {
    ByteBuffer out;
    AppendSkip(c.f, out);
    EXPECT_EQ(Hex(out), c.bytes) << c.f;
  }
}

// A bit band of `width` columns and one row with its first dot set.
dotmatrix::BitBand OneRowBand(int width, int iDpi) {
  dotmatrix::BitBand band;
  band.width = width;
  band.bytesPerRow = (width + 7) / 8;
  band.rows = 1;
  band.mode = static_cast<dotmatrix::ResolutionMode>(iDpi);
  band.bits.assign(band.bytesPerRow, 0);
  // Needs a width of at least 1, as the bits would otherwise be empty.
  band.bits[0] = 0x80;
  return band;
}

TEST(Poki, PassHeaderColourDensityAndAdvance) {
  struct Case {
    int width, iDpi;
    bool last, red, move;
    const char* head;  // up to the columns
    const char* tail;  // after the columns
  };
  // The column count goes low byte first: 1000 is 3 * 256 + 232, hence E8 03, and 256 gives 00 01.
  const Case cases[] = {
      {1000, 2, false, false, true, "1B 72 00 1B 2A 27 E8 03", "0D 1B 4A 18"},
      {256, 2, false, true, true, "1B 72 05 1B 2A 27 00 01", "0D 1B 4A 18"},
      {8, 0, false, false, true, "1B 72 00 1B 2A 26 08 00", "0D 1B 4A 18"},
      {8, 1, true, false, true, "1B 72 00 1B 2A 21 08 00", "0D"},    // last band: no advance
      {8, 3, false, false, false, "1B 72 00 1B 2A 28 08 00", "0D"},  // pass without advance
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head);
    ByteBuffer out;
    Remix24RowsPrnData(OneRowBand(c.width, c.iDpi), &out, c.last, c.red, c.move);
    // The single dot is the top pin of column 0, so its column is 80 00 00 and the other width - 1
    // columns are zero.
    const std::string expected =
        std::string(c.head) + " 80 00 00" + Zeros(3 * c.width - 3) + " " + c.tail;
    EXPECT_EQ(Hex(out), expected);
  }
  // A band without columns sends no bit image, only the advance.
  ByteBuffer out;
  Remix24RowsPrnData(dotmatrix::BitBand{}, &out, false, false, true);
  EXPECT_EQ(Hex(out), "1B 4A 18");
}

TEST(Poki, BandPassesByColour) {
  // One row of 8 pixels, MinRed 128, threshold index 128. A black pixel dithers to a dot; so
  // does pure red (grey level 76).
  const std::string kDotAt0 = "80 00 00" + Zeros(21);
  // Column 0 takes three zero bytes, the dot's column follows, and the six columns left make 18
  // more.
  const std::string kDotAt1 = "00 00 00 80 00 00" + Zeros(18);
  struct Case {
    const char* why;
    bool black, red, last;
    std::string bytes;
  };
  // The black pass ends in a bare CR, so the red pass prints over the same band before the paper
  // moves.
  const Case cases[] = {
      {"no red pixel: black pass with the advance", true, false, false,
       "1B 72 00 1B 2A 27 08 00 " + kDotAt0 + " 0D 1B 4A 18"},
      {"red only: red pass with the advance", false, true, false,
       "1B 72 05 1B 2A 27 08 00 " + kDotAt1 + " 0D 1B 4A 18"},
      {"both: black without, red with the advance", true, true, false,
       "1B 72 00 1B 2A 27 08 00 " + kDotAt0 + " 0D 1B 72 05 1B 2A 27 08 00 " + kDotAt1 +
           " 0D 1B 4A 18"},
      {"both on the last band: no advance", true, true, true,
       "1B 72 00 1B 2A 27 08 00 " + kDotAt0 + " 0D 1B 72 05 1B 2A 27 08 00 " + kDotAt1 + " 0D"},
      {"red only on the last band", false, true, true,
       "1B 72 05 1B 2A 27 08 00 " + kDotAt1 + " 0D"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    ByteBuffer band = WhiteBand(8, 1);
    // The two pixels sit in different columns, so one sorted into the wrong layer changes the
    // expected dots.
    if (c.black) Set(band, 8, 0, 0, 0, 0, 0);
    if (c.red) Set(band, 8, 1, 0, 255, 0, 0);
    const ByteBuffer original = band;
    ByteBuffer out;
    RemixBandPrnData(band.data(), 24, 8, 1, &out, c.last, dotmatrix::ResolutionMode::k180, 128, 255,
                     1);
    EXPECT_EQ(Hex(out), c.bytes);
    EXPECT_EQ(band, original) << "the page image is read only";
  }
}

TEST(Poki, RedTooDarkForMinRedPrintsBlack) {
  ByteBuffer band = WhiteBand(8, 1);
  Set(band, 8, 0, 0, 100, 0, 0);
  ByteBuffer out;
  RemixBandPrnData(band.data(), 24, 8, 1, &out, true, dotmatrix::ResolutionMode::k180, 128, 255, 1);
  EXPECT_EQ(Hex(out), "1B 72 00 1B 2A 27 08 00 80 00 00" + Zeros(21) + " 0D");
}

TEST(Poki, Mode4BandIsHalvedAndSentAt180) {
  // 16 x 5 black pixels become 8 columns of 3 pin rows: 0xE0 in each column's first byte.
  ByteBuffer band(16 * 3 * 5, 0x00);
  ByteBuffer out;
  RemixBandPrnData(band.data(), 48, 16, 5, &out, true, dotmatrix::ResolutionMode::k360x360, 128,
                   255, 1);
  // Five rows halve to three, rounded up, which sets the top three bits (0xE0). The halved band
  // carries the 180 dpi mode, hence density 27.
  std::string columns;
  for (int c = 0; c < 8; ++c) columns += " E0 00 00";
  EXPECT_EQ(Hex(out), "1B 72 00 1B 2A 27 08 00" + columns + " 0D");
  // A full band of 48 rows fills all 24 pins.
  ByteBuffer full(16 * 3 * 48, 0x00);
  // Without this the second band's bytes would follow the first's.
  out.clear();
  RemixBandPrnData(full.data(), 48, 16, 48, &out, false, dotmatrix::ResolutionMode::k360x360, 128,
                   255, 1);
  // 48 rows at 360 dpi are as tall as 24 pins at 180 dpi, so the usual advance of 24 (0x18) still
  // fits.
  columns.clear();
  for (int c = 0; c < 8; ++c) columns += " FF FF FF";
  EXPECT_EQ(Hex(out), "1B 72 00 1B 2A 27 08 00" + columns + " 0D 1B 4A 18");
}

}  // namespace
}  // namespace poki
