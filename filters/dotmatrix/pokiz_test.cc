#include "pokiz.h"

#include <gtest/gtest.h>

#include <string>

#include "filter_testing.h"
#include "pin_testing.h"

namespace pokiz {
namespace {

using tavro::testing::Hex;

// Hex of n zero bytes, for column runs.
std::string Zeros(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " 00";
  return s;
}

TEST(Pokiz, JobAndPageCommands) {
  EXPECT_EQ(Hex(JobStartCommands(-1)), "18");
  EXPECT_EQ(Hex(JobStartCommands(0)), "18");
  EXPECT_EQ(Hex(JobStartCommands(1)), "18 1B 25 55");
  EXPECT_EQ(Hex(JobStartCommands(2)), "18 1B 25 42");

  struct Case {
    unsigned points;
    const char* bytes;
  };
  const Case cases[] = {
      {842, "1B 36 1B 46 07 02"},  // A4: 72 lines as raw digits
      {792, "1B 36 1B 46 06 06"},  // letter: 66 lines, not ASCII 0x36 0x36
      {0, "1B 36 1B 46 00 00"},
      {1200, "1B 36 1B 46 0A 02"},  // 102 lines: the tens byte goes past 9
  };
  for (const Case& c : cases) {
    cups_page_header2_t header{};
    header.PageSize[1] = c.points;
    EXPECT_EQ(Hex(PageLengthCommands(header)), c.bytes) << c.points;
  }
}

TEST(Pokiz, SkipInTwelfthsOfAnInch) {
  struct Case {
    int f;
    int v;
    const char* bytes;
  };
  const Case cases[] = {
      {1, 0, "1B 25 35 00"},  // a zero advance is still sent
      {0, 0, "1B 25 35 00"},
      {3, 2, "1B 25 35 02"},  // mode 4, 7 blank rows
      {382, 254, "1B 25 35 FE"},
      {383, 255, "1B 25 35 FF 1B 25 35 00"},
      {600, 400, "1B 25 35 FF 1B 25 35 91"},
  };
  for (const Case& c : cases) {
    int iOwed = 0;
    EXPECT_EQ(AdvanceUnits(c.f, iOwed), c.v) << c.f;
    ByteBuffer out;
    iOwed = 0;
    AppendSkip(c.f, iOwed, out);
    EXPECT_EQ(Hex(out), c.bytes) << c.f;
  }
}

TEST(Pokiz, ShortfallOfAnAdvanceIsCarriedToTheNext) {
  // Three skips of 10/180 inch (6.67/120 each): 6, 7, 7 units, 20/120 inch in all, where
  // truncating each on its own would give 18 and leave the rest of the page 2/120 inch high.
  int iOwed = 0;
  ByteBuffer out;
  for (int i = 0; i < 3; ++i) AppendSkip(10, iOwed, out);
  EXPECT_EQ(Hex(out), "1B 25 35 06 1B 25 35 07 1B 25 35 07");
  EXPECT_EQ(iOwed, 0);
  // 383/180 inch is 255 units and 1/360 inch owed; the next 1/180 inch pays it: 3/360 = 1 unit.
  out.clear();
  AppendSkip(383, iOwed, out);
  EXPECT_EQ(iOwed, 1);
  AppendSkip(1, iOwed, out);
  EXPECT_EQ(Hex(out), "1B 25 35 FF 1B 25 35 00 1B 25 35 01");
  EXPECT_EQ(iOwed, 0);
}

TEST(Pokiz, PassHeaderHighByteFirst) {
  dotmatrix::BitBand band;
  band.width = 1000;
  band.bytesPerRow = 125;
  band.rows = 1;
  band.mode = dotmatrix::ResolutionMode::k90;  // the mode changes nothing in the bytes
  band.bits.assign(125, 0);
  band.bits[0] = 0x80;
  ByteBuffer out;
  Remix24RowsPrnData(band, &out, false);
  EXPECT_EQ(Hex(out), "1B 25 31 03 E8 80 00 00" + Zeros(2997) + " 0D 1B 25 35 10");
  out.clear();
  Remix24RowsPrnData(band, &out, true);
  EXPECT_EQ(Hex(out), "1B 25 31 03 E8 80 00 00" + Zeros(2997) + " 0D");
}

TEST(Pokiz, BandIsOneBlackPass) {
  // Red prints black; black and red pixels are halftoned as one layer (threshold index 128).
  ByteBuffer band(8 * 3, 0xFF);
  band[0] = band[1] = band[2] = 0;  // black at 0
  band[3] = 255;                    // pure red at 1
  band[4] = band[5] = 0;
  const ByteBuffer original = band;
  ByteBuffer out;
  RemixBandPrnData(band.data(), 24, 8, 1, &out, false, dotmatrix::ResolutionMode::k180, 1);
  EXPECT_EQ(Hex(out), "1B 25 31 00 08 80 00 00 80 00 00" + Zeros(18) + " 0D 1B 25 35 10");
  EXPECT_EQ(band, original) << "the page image is read only";
  // Mode 4: 16 x 2 black pixels halve to 8 columns of one pin row.
  ByteBuffer black(16 * 3 * 2, 0x00);
  out.clear();
  RemixBandPrnData(black.data(), 48, 16, 2, &out, true, dotmatrix::ResolutionMode::k360x360, 1);
  std::string columns;
  for (int c = 0; c < 8; ++c) columns += " 80 00 00";
  EXPECT_EQ(Hex(out), "1B 25 31 00 08" + columns + " 0D");
}

}  // namespace
}  // namespace pokiz
