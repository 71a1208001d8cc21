// The ESC/POS back end: band and feed encoding, and the program as CUPS runs it.
#include <gtest/gtest.h>

#include "backend_driver.h"
#include "escpos.h"
#include "escpos_decode.h"
#include "filter_testing.h"

namespace escpos {
namespace {

using namespace tavro::testing;

const Bytes kMotion = FromHex("1D 50 00 CB");
const Bytes kCut = FromHex("1D 56 41 00");
const Bytes kPrint = FromHex("1D 28 4C 02 00 30 32");

// A 1-bit page of `height` rows of `bpl` bytes with the given rows black (0xFF).
Bytes MonoPage(int bpl, int height, std::initializer_list<std::pair<int, int>> blackRuns) {
  Bytes page(static_cast<size_t>(bpl) * height, 0);
  for (auto [from, to] : blackRuns) {
    for (int y = from; y < to; ++y) std::fill_n(page.begin() + y * bpl, bpl, 0xFF);
  }
  return page;
}

Bytes Encode(const Bytes& page, int bpl, int height, bool cut) {
  Bytes out;
  EncodeEscPosPage(page.data(), bpl, height, cut, out);
  return out;
}

// The GS 8 L header of a band of `rows` rows of `bpl` bytes.
Bytes BandHeader(int bpl, int rows) {
  const uint32_t n = bpl * rows + 10;
  const int dots = bpl * 8;
  return {0x1D,
          0x38,
          0x4C,
          uint8_t(n),
          uint8_t(n >> 8),
          uint8_t(n >> 16),
          uint8_t(n >> 24),
          0x30,
          0x70,
          0x30,
          0x01,
          0x01,
          0x31,
          uint8_t(dots),
          uint8_t(dots >> 8),
          uint8_t(rows),
          uint8_t(rows >> 8)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(EscPosEncode, BlankPageIsOnlyMotionUnitsAndCut) {
  const Bytes page = MonoPage(4, 30, {});
  EXPECT_EQ(Encode(page, 4, 30, false), kMotion);
  EXPECT_EQ(Encode(page, 4, 30, true), Cat({kMotion, kCut}));
}

TEST(EscPosEncode, FeedsBeforeAndBetweenRunsButNotAtTheBottom) {
  // Rows 10-11 black, 12-14 blank, 15 black, 16-29 blank.
  const Bytes page = MonoPage(2, 30, {{10, 12}, {15, 16}});
  const Bytes expected =
      Cat({kMotion, FromHex("1B 4A 0A"), BandHeader(2, 2), Bytes(4, 0xFF), kPrint,
           FromHex("1B 4A 03"), BandHeader(2, 1), Bytes(2, 0xFF), kPrint});
  EXPECT_EQ(Hex(Encode(page, 2, 30, false)), Hex(expected));
}

TEST(EscPosEncode, BandsOf24CountedFromTheRun) {
  // A run of 50 rows starting at row 1: bands of 24, 24 and 2 rows.
  const Bytes page = MonoPage(1, 51, {{1, 51}});
  const Bytes expected =
      Cat({kMotion, FromHex("1B 4A 01"), BandHeader(1, 24), Bytes(24, 0xFF), kPrint,
           BandHeader(1, 24), Bytes(24, 0xFF), kPrint, BandHeader(1, 2), Bytes(2, 0xFF), kPrint});
  EXPECT_EQ(Hex(Encode(page, 1, 51, false)), Hex(expected));
  EXPECT_EQ(Hex(BandHeader(72, 24)), "1D 38 4C CA 06 00 00 30 70 30 01 01 31 40 02 18 00");
}

TEST(EscPosEncode, LongFeedsSplitAt255) {
  struct Case {
    int blank;
    std::string feed;
  } cases[] = {{255, "1B 4A FF"}, {600, "1B 4A FF 1B 4A FF 1B 4A 5A"}, {510, "1B 4A FF 1B 4A FF"}};
  for (const auto& c : cases) {
    const Bytes page = MonoPage(1, c.blank + 1, {{c.blank, c.blank + 1}});
    const Bytes expected = Cat({kMotion, FromHex(c.feed), BandHeader(1, 1), {0xFF}, kPrint});
    EXPECT_EQ(Hex(Encode(page, 1, c.blank + 1, false)), Hex(expected)) << c.blank;
  }
}

TEST(EscPosEncode, RemixReturnsThePositionAfterTheBand) {
  Bytes out(5, 0xAA);
  const Bytes rows(72 * 3, 0x11);
  EXPECT_EQ(RemixEPOSPrnData(rows.data(), 72, 3, &out, 5), 5 + 17 + 216 + 7);
  EXPECT_EQ(out.size(), 5u + 17 + 216 + 7);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 5), Bytes(5, 0xAA));
}

// The PPD of a receipt printer with the options the filter reads.
std::string ReceiptPpd(int moneyBox, int autoCut, int labelLeft = 24, int labelTop = 24) {
  return PpdText({NumberedOption("Threshold", 255, 128), NumberedOption("MoneyBox", 1, moneyBox),
                  NumberedOption("AutoCut", 1, autoCut), NumberedOption("LabelLeft", 48, labelLeft),
                  NumberedOption("LabelTop", 48, labelTop)});
}

FilterResult RunEscPos(const std::string& ppdText, const std::vector<RasterPage>& pages) {
  TempFile ppd("receipt.ppd", ppdText);
  FilterRun run;
  run.ppd = ppd.path();
  run.input = RasterBytes(pages);
  return RunFilterProgram("Rastertotavroescpos", run);
}

TEST(EscPosFilter, PrintsABoxAsCupsRunsIt) {
  RasterPage page = WhiteRgbPage(64, 40);
  FillBlack(page, 8, 10, 24, 14);
  const FilterResult r = RunEscPos(ReceiptPpd(1, 1), {page});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "PAGE: 1 1\nINFO: Ready to print.\n");
  Bytes rows(8 * 4, 0);
  for (int y = 0; y < 4; ++y) rows[y * 8 + 1] = rows[y * 8 + 2] = 0xFF;
  const Bytes expected = Cat({FromHex("1B 70 00 32 32"), kMotion, FromHex("1B 4A 0A"),
                              BandHeader(8, 4), rows, kPrint, kCut});
  EXPECT_EQ(Hex(r.out), Hex(expected));
}

// The DEBUG lines name every option the filter reads with the choice it uses, and say which
// pages are halved (406 dpi).
TEST(EscPosFilter, DebugLinesShowOptionsAndHalving) {
  const FilterResult r =
      RunEscPos(ReceiptPpd(1, 0, 25), {WhiteRgbPage(64, 4, 203), WhiteRgbPage(64, 4, 406)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OptionLines(r),
            "DEBUG: Option Threshold = 128\n"
            "DEBUG: Option MoneyBox = 1\n"
            "DEBUG: Option AutoCut = 0\n"
            "DEBUG: Option LabelLeft = 25\n"
            "DEBUG: Option LabelTop = 24\n");
  EXPECT_EQ(PagesHalved(r), (std::vector<bool>{false, true}));
}

TEST(EscPosFilter, UsageNamesTheProgram) {
  FilterRun run;
  run.args.pop_back();
  const FilterResult r = RunFilterProgram("Rastertotavroescpos", run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Usage: Rastertotavroescpos job-id user title copies options [file]\n");
  EXPECT_TRUE(r.out.empty());
}

TEST(EscPosFilter, EmptyRasterStillOpensTheDrawer) {
  const FilterResult r = RunEscPos(ReceiptPpd(1, 1), {});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: No pages found!\n");
  EXPECT_EQ(Hex(r.out), "1B 70 00 32 32");
}

TEST(EscPosFilter, HalvesAt406AndMovesByTheLabelOffsets) {
  RasterPage page = WhiteRgbPage(1664, 1000, 406);
  FillBlack(page, 800, 400, 864, 480);  // halved: columns 400-431, rows 200-239
  // LabelLeft 25 moves 39 dots right at 203 dpi; LabelTop 23 moves 39 rows up.
  const FilterResult r = RunEscPos(ReceiptPpd(0, 0, 25, 23), {page});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto pages = tavro::decode::DecodeEscPos(r.out);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].width, 832);
  EXPECT_EQ(pages[0].height, 240 - 39);  // bottom blank rows are not sent
  EXPECT_FALSE(pages[0].Get(439, 160));
  EXPECT_TRUE(pages[0].Get(439, 161));
  EXPECT_TRUE(pages[0].Get(470, 200));
  EXPECT_FALSE(pages[0].Get(471, 200));
}

TEST(EscPosFilter, NoPpdMeansNoPulseNoCutAndContentFlushTopLeft) {
  RasterPage page = WhiteRgbPage(64, 40);
  FillBlack(page, 20, 30, 28, 32);
  TempFile raster("job.ras", RasterBytes({page}));
  FilterRun run;
  run.args.push_back(raster.path());
  const FilterResult r = RunFilterProgram("Rastertotavroescpos", run);
  ASSERT_EQ(r.status, 0) << r.err;
  Bytes rows(8 * 2, 0);
  rows[0] = rows[8] = 0xFF;
  // Missing LabelLeft/LabelTop ask for -125 mm: the content moves to the top-left corner.
  EXPECT_EQ(Hex(r.out), Hex(Cat({kMotion, BandHeader(8, 2), rows, kPrint})));
}

TEST(EscPosFilter, PageWiderThanTheBandWidthFieldIsRefused) {
  // GS 8 L carries the band width in two bytes: 65528 dots is the widest whole-byte band.
  struct Case {
    int width;
    int dpi;
    int dots;  // across the printed page, after halving at 406 dpi
    bool fits;
  } cases[] = {
      {65528, 203, 65528, true},  {65536, 203, 65536, false},  {70000, 203, 70000, false},
      {131056, 406, 65528, true}, {131064, 406, 65536, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " at " + std::to_string(c.dpi));
    RasterPage page = WhiteRgbPage(c.width, 2, c.dpi);
    FillBlack(page, 0, 0, 2, 2);
    FillBlack(page, c.width - 2, 0, c.width, 2);
    const FilterResult r = RunEscPos(ReceiptPpd(0, 0), {page});
    if (!c.fits) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "PAGE: 1 1\nERROR: Page is too wide for the printer: " +
                           std::to_string(c.dots) + " dots, at most 65528\n");
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const auto pages = tavro::decode::DecodeEscPos(r.out);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, c.dots);
    EXPECT_TRUE(pages[0].Get(0, 0));
    EXPECT_TRUE(pages[0].Get(c.dots - 1, 0));
    EXPECT_FALSE(pages[0].Get(c.dots / 2, 0));
  }
}

// A page wider than an int holds: 2^31 + 8 one-bit pixels, one row that the raster does not
// hold (a raster of a header alone). The frame takes it as INT_MAX pixels; halved at 406 dpi
// they are still too wide, and the page is refused as at 203 dpi, before anything is sized.
TEST(EscPosFilter, PageWiderThanAnIntHoldsIsRefusedHalvedOrNot) {
  struct Case {
    int dpi;
    const char* dots;
  } cases[] = {{406, "1073741824"}, {203, "2147483647"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dpi);
    RasterPage page{LayoutHeader(8, 1, c.dpi, CUPS_CSPACE_K, 1, 1), {}};
    page.header.cupsWidth = 2147483656u;
    page.header.cupsBytesPerLine = 268435457u;
    const FilterResult r = RunEscPos(ReceiptPpd(0, 0), {page});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("PAGE: 1 1\nERROR: Page is too wide for the printer: ") + c.dots +
                         " dots, at most 65528\n");
    EXPECT_EQ(Hex(r.out), "");
  }
}

// A receipt has no length of its own to refuse: pages far longer than a label's limits print.
// The raster holds the first two rows, black in their first byte; the rest are white.
TEST(EscPosFilter, LongReceiptsAreNotRefused) {
  for (const int dpi : {203, 406}) {
    SCOPED_TRACE(dpi);
    const int scale = dpi / 203;  // halved at 406 dpi
    RasterPage page = WhiteRgbPage(16 * scale, 2 * scale, dpi);
    FillBlack(page, 0, 0, 8 * scale, 2 * scale);
    page.header.cupsHeight = 140000;
    const FilterResult r = RunEscPos(ReceiptPpd(0, 0), {page});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "PAGE: 1 1\nINFO: Ready to print.\n");
    EXPECT_EQ(Hex(r.out), Hex(Cat({kMotion, BandHeader(2, 2), FromHex("FF 00 FF 00"), kPrint})));
  }
}

TEST(EscPosFilter, ThresholdChoicesFarOutsideTheGreyScalePrintAllOrNothing) {
  RasterPage page = WhiteRgbPage(64, 40);
  FillBlack(page, 8, 10, 24, 14);
  for (const bool black : {true, false}) {
    const std::string choice = black ? "99999999999" : "-99999999999";
    const FilterResult r =
        RunEscPos(PpdText({{"Threshold", {"-99999999999", "99999999999"}, choice}}), {page});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto pages = tavro::decode::DecodeEscPos(r.out);
    ASSERT_EQ(pages.size(), 1u);
    int dots = 0;
    for (int y = 0; y < pages[0].height; ++y) {
      for (int x = 0; x < pages[0].width; ++x) dots += pages[0].Get(x, y);
    }
    EXPECT_EQ(dots, black ? 64 * 40 : 0) << choice;
  }
}

TEST(EscPosRows, BackEndDrivenWithSettingsWritesTheFiltersBytes) {
  // A 406 dpi page with an odd height (halved) and grey (dithered), then a page whose raster
  // ends early; the settings filled by hand instead of read from a PPD.
  RasterPage first = WhiteRgbPage(301, 97, 406);
  for (int x = 0; x < 301; ++x) {
    for (int y = 10; y < 40; ++y) SetRgb(first, x, y, 90, static_cast<uint8_t>(x), 160);
  }
  FillBlack(first, 20, 60, 280, 90);
  RasterPage second = WhiteRgbPage(64, 50);
  FillBlack(second, 10, 5, 50, 45);
  second.rows.resize(second.rows.size() / 3);
  const FilterResult filter = RunEscPos(ReceiptPpd(1, 1, 27, 22), {first, second});
  ASSERT_EQ(filter.status, 0) << filter.err;

  EscPosSettings settings;
  settings.moneyBox = true;
  settings.autoCut = true;
  settings.label = {1, 27, 22};
  EscPosBackend backend(settings);
  EXPECT_EQ(Hex(DriveBackend(backend, {first, second})), Hex(filter.out));
}

}  // namespace
}  // namespace escpos
