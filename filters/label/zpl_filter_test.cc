// Rastertotavrozpl as CUPS runs it: settings format, one graphic and label format per page,
// halving and label offsets by resolution.
#include <gtest/gtest.h>

#include <string>

#include "label_testing.h"
#include "zpl_decode.h"

namespace {

using namespace tavro::testing;
using tavro::decode::DecodedPage;
using tavro::decode::DecodeZpl;

constexpr char kProgram[] = "Rastertotavrozpl";
constexpr char kDefaultSettings[] = "^XA^PON^JUS^XZ\r\n";

// Text of bytes.
std::string Text(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The label format of a page, as it follows the page's compressed rows.
std::string LabelFormat(int width, int height, bool cut) {
  return "\r\n^XA\r\n^MMT\r\n^LH0,0\r\n^PW" + std::to_string(width) + "\r\n^LL" +
         std::to_string(height) + "\r\n^LS0\r\n^FT0," + std::to_string(height) +
         "^XG000.GRF,1,1^FS\r\n^PQ1,0,1,Y^XZ\r\n^XA^ID000.GRF^FS" + (cut ? "^CN1" : "") + "^XZ";
}

// A 16 x 3 page whose first byte is black in rows 0 and 1: the graphic "HF,:,".
RasterPage SmallPage(int dpi = 203) {
  RasterPage page = WhiteRgbPage(16, 3, dpi);
  FillBlack(page, 0, 0, 8, 2);
  return page;
}

TEST(ZplFilter, SettingsFormatFromOptions) {
  struct Case {
    std::vector<PpdOption> options;
    std::string jobOptions;
    std::string settings;
  };
  const auto input = [](int def) { return NumberedOption("InputSlot", 2, def); };
  const auto rate = [](int def) { return NumberedOption("OutputMode", 8, def); };
  const auto darkness = [](int def) { return NumberedOption("Darkness", 31, def); };
  const auto media = [](int def) { return NumberedOption("MediaType", 3, def); };
  for (const Case& c : std::vector<Case>{
           {{input(2), rate(3), darkness(15), media(3)},
            "",
            "^XA^MTT^PR4,0,0~SD15^MNY^PON^JUS^XZ\r\n"},
           {{input(1), rate(7), darkness(0), media(1)},
            "",
            "^XA^MTD^PR8,0,0~SD00^MNN^PON^JUS^XZ\r\n"},
           {{input(0), rate(1), darkness(30), media(2)}, "", "^XA^PR2,0,0~SD30^MNM^PON^JUS^XZ\r\n"},
           // Index 0, 8 or 31 has no command, nor has a missing option.
           {{input(0), rate(0), darkness(31), media(0)}, "", kDefaultSettings},
           {{rate(8)}, "", kDefaultSettings},
           {{}, "", kDefaultSettings},
           // Job options override the PPD's defaults.
           {{input(1), darkness(3)}, "InputSlot=2 Darkness=5", "^XA^MTT~SD05^PON^JUS^XZ\r\n"},
       }) {
    // A raster without pages still gets the settings format.
    const FilterResult r = RunLabelFilter(kProgram, c.options, {}, c.jobOptions);
    EXPECT_EQ(Text(r.out), c.settings) << c.jobOptions;
    EXPECT_EQ(r.err, "ERROR: No pages found!\n");
    EXPECT_EQ(r.status, 1);
  }
}

// The DEBUG lines name every option the filter reads with the choice it uses, and say which
// pages are halved (406 and 600 dpi).
TEST(ZplFilter, DebugLinesShowOptionsAndHalving) {
  const FilterResult r =
      RunLabelFilter(kProgram, WithoutOffsets({NumberedOption("Darkness", 31, 4)}),
                     {SmallPage(203), SmallPage(406), SmallPage(300), SmallPage(600)}, "AutoCut=1");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OptionLines(r),
            "DEBUG: Option Threshold = missing (not in the PPD)\n"
            "DEBUG: Option InputSlot = missing (not in the PPD)\n"
            "DEBUG: Option OutputMode = missing (not in the PPD)\n"
            "DEBUG: Option Darkness = 4\n"
            "DEBUG: Option MediaType = missing (not in the PPD)\n"
            "DEBUG: Option AutoCut = missing (not in the PPD; job value \"1\" ignored)\n"
            "DEBUG: Option LabelLeft = 24\n"
            "DEBUG: Option LabelTop = 24\n");
  EXPECT_EQ(PagesHalved(r), (std::vector<bool>{false, true, false, true}));
}

TEST(ZplFilter, WithoutPpdOnlyDefaultSettings) {
  FilterRun run;
  run.input = RasterBytes({});
  const FilterResult r = RunFilterProgram(kProgram, run);
  EXPECT_EQ(Text(r.out), kDefaultSettings);
  EXPECT_EQ(r.status, 1);
}

TEST(ZplFilter, OnePageGivesGraphicAndLabelFormat) {
  const FilterResult r = RunLabelFilter(kProgram, WithoutOffsets(), {SmallPage()});
  EXPECT_EQ(Text(r.out),
            std::string(kDefaultSettings) + "~DG000.GRF,6,2,\r\nHF,:," + LabelFormat(16, 3, false));
  EXPECT_EQ(r.err, "PAGE: 1 1\nINFO: Ready to print.\n");
  EXPECT_EQ(r.status, 0);
}

TEST(ZplFilter, AutoCutAndCopiesOnEveryPage) {
  RasterPage page = SmallPage();
  page.header.NumCopies = 3;  // printed once all the same
  const FilterResult r = RunLabelFilter(kProgram, WithoutOffsets({NumberedOption("AutoCut", 1, 0)}),
                                        {page, page}, "AutoCut=1");
  const std::string label = "~DG000.GRF,6,2,\r\nHF,:," + LabelFormat(16, 3, true);
  EXPECT_EQ(Text(r.out), kDefaultSettings + label + label);
  EXPECT_EQ(r.err, "PAGE: 1 3\nPAGE: 2 3\nINFO: Ready to print.\n");
  EXPECT_EQ(r.status, 0);
}

// Halving and the offsets' dot density follow the page resolution. The page holds an 8 x 2
// block at the top left (in label dots); LabelLeft 25 moves it 5 mm right.
TEST(ZplFilter, ResolutionDecidesHalvingAndOffsets) {
  struct Case {
    int dpi;
    int scale;   // page dots per label dot
    int offset;  // 5 mm in label dots
  };
  const Pattern block = [](int x, int y) { return x < 8 && y < 2; };
  for (const Case& c :
       std::vector<Case>{{203, 1, 39}, {406, 2, 39}, {600, 2, 59}, {300, 1, 59}, {150, 1, 39}}) {
    const RasterPage page = PatternPage(200, 4, c.dpi, c.scale, block);
    const FilterResult r = RunLabelFilter(
        kProgram, {NumberedOption("LabelLeft", 48, 25), NumberedOption("LabelTop", 48, 24)},
        {page});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<DecodedPage> labels = DecodeZpl(r.out);
    ASSERT_EQ(labels.size(), 1u) << c.dpi;
    const DecodedPage expected = PatternImage(
        200, 4, [&](int x, int y) { return x >= c.offset && x < c.offset + 8 && y < 2; });
    EXPECT_EQ(labels[0].width, 200) << c.dpi;
    EXPECT_EQ(labels[0].height, 4) << c.dpi;
    EXPECT_EQ(labels[0].bits, expected.bits) << c.dpi;
  }
}

// A Letter-wide page at 203 dpi: solid rows and runs of more than 419 equal digits.
TEST(ZplFilter, WidePageRoundTrips) {
  const Pattern pattern = [](int x, int y) {
    switch (y % 6) {
      case 0:
        return true;  // solid: 500 digits F
      case 1:
        return x == 1999;  // 499 zeros, then a dot
      case 2:
        return x >= 4 && x < 1900;  // 474 digits F
      case 3:
        return x < 1680 || x % 3 == 0;  // 420 digits F, then a mix
      case 4:
        return (x * 7 + y * 13) % 11 < 4;  // no long runs
      default:
        return false;
    }
  };
  const FilterResult r =
      RunLabelFilter(kProgram, WithoutOffsets(), {PatternPage(2000, 120, 203, 1, pattern)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Text(r.out).find("~DG000.GRF,30000,250,\r\n"), std::string::npos);
  const std::vector<DecodedPage> labels = DecodeZpl(r.out);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].width, 2000);
  EXPECT_EQ(labels[0].height, 120);
  EXPECT_EQ(labels[0].bits, PatternImage(2000, 120, pattern).bits);
}

// 2400 x 2400 dots at 600 dpi print as a label of 1200 x 1200 dots at 300.
TEST(ZplFilter, Page600DpiRoundTripsHalved) {
  const Pattern pattern = [](int x, int y) {
    if (y % 100 == 0) return true;                  // solid rows
    if (y % 100 < 30) return (x / 3 + y) % 5 == 0;  // diagonal hatching
    if (y % 100 < 60) return x >= 100 && x < 1100;  // long runs
    if (y % 100 < 70) return ((x ^ y) & 4) != 0;    // checks
    return x == y || x + y == 1199;                 // a cross on white
  };
  const FilterResult r =
      RunLabelFilter(kProgram, WithoutOffsets(), {PatternPage(1200, 1200, 600, 2, pattern)});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string text = Text(r.out);
  EXPECT_NE(text.find("~DG000.GRF,180000,150,\r\n"), std::string::npos);
  EXPECT_NE(text.find("^PW1200\r\n^LL1200\r\n"), std::string::npos);
  const std::vector<DecodedPage> labels = DecodeZpl(r.out);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].width, 1200);
  EXPECT_EQ(labels[0].height, 1200);
  EXPECT_EQ(labels[0].bits, PatternImage(1200, 1200, pattern).bits);
}

// ^LL carries a label length of at most 32000 dots, counted after halving (406 dpi pages are
// halved). The page claims the rows; the raster holds only the rows of its 16 x 2 dot block at
// the top left, the rest are white.
TEST(ZplFilter, LabelLongerThanTheLabelLengthCarriesIsRefused) {
  struct Case {
    int dpi;
    int scale;      // page rows per label row
    unsigned rows;  // of the page
    int length;     // of the label
    bool fits;
  } cases[] = {
      {203, 1, 32000, 32000, true},        {203, 1, 32001, 32001, false},
      {406, 2, 64000, 32000, true},        {406, 2, 64001, 32001, false},
      {203, 1, 44739242, 44739242, false},
  };
  const Pattern block = [](int x, int y) { return x < 16 && y < 2; };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " rows at " + std::to_string(c.dpi));
    RasterPage page = PatternPage(24, 2, c.dpi, c.scale, block);
    page.header.cupsHeight = c.rows;
    const FilterResult r = RunLabelFilter(kProgram, WithoutOffsets(), {page});
    if (!c.fits) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "PAGE: 1 1\nERROR: Page is too long for the printer: " +
                           std::to_string(c.length) + " rows, at most 32000\n");
      EXPECT_EQ(Text(r.out), kDefaultSettings);  // nothing of the page
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "PAGE: 1 1\nINFO: Ready to print.\n");
    // Row 0 is 16 dots then white, row 1 repeats it, row 2 is white, and every further row
    // repeats the one before.
    const std::string rows = "JF,:," + std::string(static_cast<size_t>(c.length) - 3, ':');
    EXPECT_EQ(Text(r.out), kDefaultSettings + std::string("~DG000.GRF,") +
                               std::to_string(3 * c.length) + ",3,\r\n" + rows +
                               LabelFormat(24, c.length, false));
    const std::vector<DecodedPage> labels = DecodeZpl(r.out);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].height, c.length);
    EXPECT_EQ(labels[0].bits, PatternImage(24, c.length, block).bits);
  }
}

TEST(ZplFilter, UsageNamesTheProgram) {
  FilterRun run;
  run.args = {"1", "user", "title", "1"};
  const FilterResult r = RunFilterProgram(kProgram, run);
  EXPECT_EQ(r.err, "Usage: Rastertotavrozpl job-id user title copies options [file]\n");
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.status, 1);
}

}  // namespace
