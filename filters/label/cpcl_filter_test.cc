// Rastertotavrocpcl as CUPS runs it: media command, one CPCL label per page, label offsets
// at 203 dpi and no scaling.
#include <gtest/gtest.h>

#include <string>

#include "cpcl_decode.h"
#include "label_testing.h"

namespace {

using namespace tavro::testing;
using tavro::decode::DecodeCpcl;
using tavro::decode::DecodedPage;

constexpr char kProgram[] = "Rastertotavrocpcl";

TEST(CpclFilter, MediaCommandFromMediaType) {
  struct Case {
    std::vector<PpdOption> options;
    std::string hex;
  };
  const auto media = [](int def) { return NumberedOption("MediaType", 4, def); };
  for (const Case& c : std::vector<Case>{
           {{media(1)}, "1B 7C 00 06 00 A1 5E 50 31 05 01"},
           {{media(2)}, "1B 7C 00 06 00 A1 5E 50 31 05 02"},
           {{media(3)}, ""},
           {{media(0)}, "00 00 00 00 00 00 00 00 00 00 00"},
           {{}, "00 00 00 00 00 00 00 00 00 00 00"},
       }) {
    // A raster without pages still gets the media command.
    const FilterResult r = RunLabelFilter(kProgram, c.options, {});
    EXPECT_EQ(Hex(r.out), c.hex);
    EXPECT_EQ(r.err, "ERROR: No pages found!\n");
    EXPECT_EQ(r.status, 1);
  }
}

// The DEBUG lines name every option the filter reads with the choice it uses; no page is
// halved.
TEST(CpclFilter, DebugLinesShowOptionsAndHalving) {
  const FilterResult r =
      RunLabelFilter(kProgram, WithoutOffsets({NumberedOption("MediaType", 3, 2)}),
                     {WhiteRgbPage(16, 2, 203), WhiteRgbPage(16, 2, 406)}, "LabelTop=26");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(OptionLines(r),
            "DEBUG: Option Threshold = missing (not in the PPD)\n"
            "DEBUG: Option MediaType = 2\n"
            "DEBUG: Option Darkness = missing (not in the PPD)\n"
            "DEBUG: Option LabelLeft = 24\n"
            "DEBUG: Option LabelTop = 26\n");
  EXPECT_EQ(PagesHalved(r), (std::vector<bool>{false, false}));
}

TEST(CpclFilter, PagesBecomeLabels) {
  // Rows 1 and 3 to 4 hold dots in their first byte.
  RasterPage page = WhiteRgbPage(16, 6, 203);
  FillBlack(page, 0, 1, 8, 2);
  FillBlack(page, 0, 3, 8, 5);
  page.header.NumCopies = 2;  // printed once all the same
  const FilterResult r = RunLabelFilter(
      kProgram,
      WithoutOffsets({NumberedOption("MediaType", 3, 2), NumberedOption("Darkness", 14, 1)}),
      {page, page}, "Darkness=10");
  const Bytes expectedLabel = FromHex(
      "21 20 30 20 32 30 33 20 32 30 33 20 36 20 31 0D 0A"         // ! 0 203 203 6 1
      " 54 4F 4E 45 20 31 37 35 0D 0A"                             // TONE 175
      " 43 47 20 32 20 31 20 30 20 31 20 0D 0A FF 00 0D 0A"        // CG 2 1 0 1, one row
      " 43 47 20 32 20 32 20 30 20 33 20 0D 0A FF 00 FF 00 0D 0A"  // CG 2 2 0 3
      " 46 4F 52 4D 0D 0A 50 52 49 4E 54 0D 0A");                  // FORM, PRINT
  Bytes expected = FromHex("1B 7C 00 06 00 A1 5E 50 31 05 02");
  expected.insert(expected.end(), expectedLabel.begin(), expectedLabel.end());
  expected.insert(expected.end(), expectedLabel.begin(), expectedLabel.end());
  EXPECT_EQ(Hex(r.out), Hex(expected));
  EXPECT_EQ(r.err, "PAGE: 1 2\nPAGE: 2 2\nINFO: Ready to print.\n");
  EXPECT_EQ(r.status, 0);
}

TEST(CpclFilter, BlankPageWithoutDarknessHasEmptyToneLine) {
  const FilterResult r = RunLabelFilter(
      kProgram, WithoutOffsets({NumberedOption("MediaType", 3, 3)}), {WhiteRgbPage(16, 40, 203)});
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "! 0 203 203 40 1\r\n\r\nFORM\r\nPRINT\r\n");
  EXPECT_EQ(r.status, 0);
}

// A 600 dpi page is not scaled: the label is as many dots long as the page has rows.
TEST(CpclFilter, HighResolutionPageIsNotScaled) {
  const Pattern pattern = [](int x, int y) { return y % 7 != 3 && (x + 2 * y) % 9 < 4; };
  const FilterResult r =
      RunLabelFilter(kProgram, WithoutOffsets({NumberedOption("MediaType", 3, 3)}),
                     {PatternPage(640, 300, 600, 1, pattern)});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(std::string(r.out.begin(), r.out.begin() + 21), "! 0 203 203 300 1\r\n\r\n");
  const std::vector<DecodedPage> labels = DecodeCpcl(r.out, 640);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].height, 300);
  EXPECT_EQ(labels[0].bits, PatternImage(640, 300, pattern).bits);
}

// Offsets are worked out at 203 dpi: LabelLeft 25 is 39 dots right, LabelTop 23 39 rows up.
TEST(CpclFilter, LabelOffsetsAt203Dpi) {
  const Pattern block = [](int x, int y) { return x < 8 && y >= 60 && y < 62; };
  const FilterResult r =
      RunLabelFilter(kProgram,
                     {NumberedOption("MediaType", 3, 3), NumberedOption("LabelLeft", 48, 25),
                      NumberedOption("LabelTop", 48, 23)},
                     {PatternPage(64, 100, 600, 1, block)});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<DecodedPage> labels = DecodeCpcl(r.out, 64);
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].bits, PatternImage(64, 100, [](int x, int y) {
                              return x >= 39 && x < 47 && y >= 21 && y < 23;
                            }).bits);
}

// The label header carries a height of at most 65535 dots. The page claims the rows; the
// raster holds only its first two, the rest are white.
TEST(CpclFilter, LabelLongerThanTheHeaderCarriesIsRefused) {
  struct Case {
    unsigned rows;
    bool fits;
  } cases[] = {{65535, true}, {65536, false}, {44739242, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    RasterPage page = WhiteRgbPage(16, 2, 203);
    FillBlack(page, 0, 0, 8, 2);
    page.header.cupsHeight = c.rows;
    const FilterResult r =
        RunLabelFilter(kProgram, WithoutOffsets({NumberedOption("MediaType", 3, 3)}), {page});
    if (!c.fits) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, "PAGE: 1 1\nERROR: Page is too long for the printer: " +
                           std::to_string(c.rows) + " rows, at most 65535\n");
      EXPECT_EQ(Hex(r.out), "");  // nothing of the page
      continue;
    }
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string header = "! 0 203 203 " + std::to_string(c.rows) + " 1\r\n\r\n";
    Bytes expected(header.begin(), header.end());
    const Bytes rest = FromHex(
        "43 47 20 32 20 32 20 30 20 30 20 0D 0A FF 00 FF 00 0D 0A"  // CG 2 2 0 0, two rows
        " 46 4F 52 4D 0D 0A 50 52 49 4E 54 0D 0A");                 // FORM, PRINT
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(Hex(r.out), Hex(expected));
    EXPECT_EQ(r.err, "PAGE: 1 1\nINFO: Ready to print.\n");
  }
}

TEST(CpclFilter, UsageNamesTheProgram) {
  FilterRun run;
  run.args = {"1", "user", "title", "1", "", "file", "extra"};
  const FilterResult r = RunFilterProgram(kProgram, run);
  EXPECT_EQ(r.err, "Usage: Rastertotavrocpcl job-id user title copies options [file]\n");
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(r.status, 1);
}

}  // namespace
