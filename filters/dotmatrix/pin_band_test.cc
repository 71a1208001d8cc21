#include "pin_band.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <random>
#include <string>
#include <string_view>

#include "filter_testing.h"
#include "pin_testing.h"

namespace dotmatrix {
namespace {

using tavro::testing::FromHex;
using tavro::testing::Hex;

// Header with the given resolution and page length in points.
cups_page_header2_t Header(unsigned xdpi, unsigned ydpi, unsigned lengthPoints = 792) {
  cups_page_header2_t header{};
  header.HWResolution[0] = xdpi;
  header.HWResolution[1] = ydpi;
  header.PageSize[1] = lengthPoints;
  return header;
}

TEST(PinBand, ResolutionModeAndBandHeight) {
  struct Case {
    unsigned x, y;
    int prev, mode, bandHeight;
  };
  const Case cases[] = {
      {90, 90, 3, 0, 24},
      {120, 72, 3, 1, 24},
      {180, 180, 4, 2, 24},
      {360, 180, 0, 3, 24},
      {360, 360, 0, 4, 48},
      {360, 720, 0, 4, 48},
      {200, 200, 3, 3, 24},  // unknown resolution: the
                             // previous page's mode
      {200, 200, 4, 4, 48},
      {203, 203, 0, 0, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "x" + std::to_string(c.y));
    const ResolutionMode mode = ModeOf(Header(c.x, c.y), static_cast<ResolutionMode>(c.prev));
    EXPECT_EQ(static_cast<int>(mode), c.mode);
    EXPECT_EQ(BandHeight(mode), c.bandHeight);
  }
}

TEST(PinBand, PageLengthInSixthsRoundedUpToHalfInches) {
  EXPECT_EQ(PageLengthLines(Header(180, 180, 792)), 66);  // letter
  EXPECT_EQ(PageLengthLines(Header(180, 180, 800)), 69);
  EXPECT_EQ(PageLengthLines(Header(180, 180, 842)), 72);  // A4
  EXPECT_EQ(PageLengthLines(Header(180, 180, 36)), 3);
  EXPECT_EQ(PageLengthLines(Header(180, 180, 0)), 0);
  EXPECT_EQ(PageLengthLines(Header(180, 180, 4294967295u)), 357913944);
}

// Appends the texts one after the other. Appended part by part: GCC 12 at -O3 warns
// (-Wrestrict) about a chain of string operator+ that starts with a literal.
void AppendText(ByteBuffer& out, std::initializer_list<std::string_view> parts) {
  for (const std::string_view part : parts) out.insert(out.end(), part.begin(), part.end());
}

// Records a skip as "J<f>@<owed>;" and adds 1 to what is owed, to show it carried.
void RecordSkip(int f, int& iOwed, ByteBuffer& out) {
  AppendText(out, {"J", std::to_string(f), "@", std::to_string(iOwed++), ";"});
}

// Records a band as "B<first row>x<rows>;" with an L before the ';' for the last band.
void RecordBand(const Band& band, const BandSettings& /*settings*/, ByteBuffer& out) {
  AppendText(out, {"B", std::to_string(band.firstRow), "x", std::to_string(band.rows),
                   band.last ? "L" : "", ";"});
}

// A white RGB page of 16 pixels by `height` rows with a dark pixel on each listed row.
ByteBuffer PageWithInk(int height, std::initializer_list<int> inkRows) {
  ByteBuffer page(static_cast<size_t>(48) * height, 0xFF);
  for (int r : inkRows) page[static_cast<size_t>(r) * 48 + 47] = 0xFE;  // last byte
  return page;
}

TEST(PinBand, ComposePageCutsBandsAndSkipsBlankRows) {
  struct Case {
    const char* why;
    int iDpi;
    int height;
    std::initializer_list<int> ink;
    std::string trace;
  };
  const Case cases[] = {
      {"all white: only the form feed", 2, 100, {}, ""},
      {"no rows", 2, 0, {}, ""},
      {"band at the top reaching the end is last", 2, 24, {0}, "B0x24L;"},
      {"blank rows after a band are left to the form feed", 2, 100, {30, 31}, "J30@0;B30x24;"},
      {"short band at the end is last", 2, 30, {10}, "J10@0;B10x20L;"},
      {"blank rows inside a band stay in it", 2, 100, {0, 23, 24}, "B0x24;B24x24;"},
      {"gaps between bands are skipped", 2, 100, {0, 30, 60}, "B0x24;J6@0;B30x24;J6@1;B60x24;"},
      {"600 blank rows at 180 dpi", 2, 700, {600}, "J600@0;B600x24;"},
      {"band ending exactly at the page end is last", 2, 48, {24}, "J24@0;B24x24L;"},
      {"mode 4, 7 blank rows: band starts at row 6", 4, 200, {7}, "J3@0;B6x48;"},
      {"mode 4, 8 blank rows: band starts at row 8", 4, 200, {8}, "J4@0;B8x48;"},
      {"mode 4, 1 blank row: zero advance, band at row 0", 4, 200, {1}, "J0@0;B0x48;"},
      {"mode 4, last band of 5 rows", 4, 53, {0, 48}, "B0x48;B48x5L;"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    const ByteBuffer page = PageWithInk(c.height, c.ink);
    BandSettings settings;
    settings.mode = static_cast<ResolutionMode>(c.iDpi);
    ByteBuffer out;
    ComposePage(page.data(), 16, c.height, settings, RecordSkip, RecordBand, out);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back(), 0x0C);
    EXPECT_EQ(std::string(out.begin(), out.end() - 1), c.trace);
  }
}

TEST(PinBand, BandsKnowWhetherTheirRowsHoldRed) {
  // 16 pixels by 72 rows (three bands at 180 dpi) with ink on rows 0, 30 and 60: grey on row 0,
  // then the listed colours on rows 30 and 60. Each band is recorded as R (red), N (no red) or
  // ? (not looked for).
  const auto trace = [](int iMinR, std::initializer_list<std::array<uint8_t, 3>> colours) {
    ByteBuffer page(static_cast<size_t>(48) * 72, 0xFF);
    page[5 * 3] = page[5 * 3 + 1] = page[5 * 3 + 2] = 0x40;
    int row = 30;
    for (const auto& colour : colours) {
      std::copy(colour.begin(), colour.end(), page.begin() + row * 48 + 15 * 3);  // last pixel
      row += 30;
    }
    BandSettings settings;
    settings.mode = ResolutionMode::k180;
    settings.iMinR = iMinR;
    ByteBuffer out;
    const BandWriter record = [](const Band& band, const BandSettings&, ByteBuffer& o) {
      o.push_back(!band.hasRed ? '?' : *band.hasRed ? 'R' : 'N');
    };
    ComposePage(page.data(), 16, 72, settings, RecordSkip, record, out);
    std::string bands;
    for (const uint8_t c : out) {
      if (c == '?' || c == 'R' || c == 'N') bands += static_cast<char>(c);
    }
    return bands;
  };
  EXPECT_EQ(trace(128, {{200, 10, 10}, {0x40, 0x40, 0x40}}), "NRN");  // red in band 2 only
  EXPECT_EQ(trace(128, {{0x40, 0x40, 0x40}, {255, 0, 254}}), "NNR");
  EXPECT_EQ(trace(128, {{120, 10, 10}, {200, 200, 10}}), "NNN");  // below MinRed; green not below
  EXPECT_EQ(trace(-1, {{200, 10, 10}}), "??");                    // one-colour printer
}

TEST(PinBand, BlankRowIsWhiteInEveryByte) {
  const ByteBuffer white(48, 0xFF);
  EXPECT_TRUE(IsBlankRow(white.data(), 48));
  for (size_t i : {size_t{0}, size_t{24}, size_t{47}}) {
    ByteBuffer row = white;
    row[i] = 0xFE;  // a near-white pixel is ink
    EXPECT_FALSE(IsBlankRow(row.data(), 48)) << i;
  }
}

TEST(PinBand, HalftoneLayerHalvesInMode4) {
  // A black layer of 8 x 5 pixels, threshold index 128.
  ByteBuffer layer(8 * 3 * 5, 0x00);
  const BitBand full = HalftoneLayer(ByteBuffer(layer).data(), 8, 5, ResolutionMode::k180, 1);
  EXPECT_EQ(Hex(full.bits), "FF FF FF FF FF");
  EXPECT_EQ(full.width, 8);
  EXPECT_EQ(full.rows, 5);
  EXPECT_EQ(static_cast<int>(full.mode), 2);
  // Mode 4: 8 columns become 4 (rounded up to 8, the rest white), 5 rows become 3, sent as 2.
  const BitBand half = HalftoneLayer(layer.data(), 8, 5, ResolutionMode::k360x360, 1);
  EXPECT_EQ(Hex(half.bits), "F0 F0 F0");
  EXPECT_EQ(half.width, 8);
  EXPECT_EQ(half.bytesPerRow, 1);
  EXPECT_EQ(half.rows, 3);
  EXPECT_EQ(static_cast<int>(half.mode), 2);
}

TEST(PinBand, PackColumnsPutsTheTopPinInTheHighBit) {
  // One row, columns 0 and 9 set: only bit 0x80 of each column's first byte can be set.
  EXPECT_EQ(Hex(PackColumns(FromHex("80 40").data(), 2, 16, 1)),
            "80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
            "00 00 00 80 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  // A diagonal over 24 rows and 24 columns: row y is bit 0x80 >> (y % 8) of byte y / 8.
  ByteBuffer diagonal(3 * 24, 0);
  for (int y = 0; y < 24; ++y) diagonal[y * 3 + y / 8] = static_cast<uint8_t>(0x80 >> (y % 8));
  const ByteBuffer columns = PackColumns(diagonal.data(), 3, 24, 24);
  ASSERT_EQ(columns.size(), 72u);
  for (int c = 0; c < 24; ++c) {
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(columns[c * 3 + k], k == c / 8 ? 0x80 >> (c % 8) : 0) << c << " " << k;
    }
  }
  EXPECT_TRUE(PackColumns(nullptr, 0, 0, 24).empty());
}

TEST(PinBand, PackColumnsMatchesBitByBitPacking) {
  // Random bands of every height, widths that end inside a byte and rows with padding bytes:
  // column c's byte k has bit 0x80 >> j set exactly when row 8k + j has pixel c.
  std::mt19937 random(7);
  for (const int width : {1, 8, 13, 64, 203}) {
    for (int rows = 1; rows <= 26; ++rows) {
      const int bytesPerRow = (width + 7) / 8 + 1;
      ByteBuffer bits(static_cast<size_t>(bytesPerRow) * rows);
      for (uint8_t& b : bits) b = static_cast<uint8_t>(random() & random());
      const ByteBuffer columns = PackColumns(bits.data(), bytesPerRow, width, rows);
      ASSERT_EQ(columns.size(), static_cast<size_t>(width) * 3);
      for (int c = 0; c < width; ++c) {
        for (int y = 0; y < 24; ++y) {
          const bool set = y < rows && BitAt(bits.data() + y * bytesPerRow, c);
          ASSERT_EQ((columns[c * 3 + y / 8] >> (7 - y % 8)) & 1, set ? 1 : 0)
              << width << " wide, " << rows << " rows, column " << c << " row " << y;
        }
      }
    }
  }
}

}  // namespace
}  // namespace dotmatrix
