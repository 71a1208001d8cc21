// Runs Rastertotavro24poki and Rastertotavro24pokiz as CUPS runs them and checks their bytes,
// message lines and exit status; whole pages are checked through the stream decoder.
#include <gtest/gtest.h>

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

#include "dotmatrix_decode.h"
#include "filter_testing.h"

namespace {

using namespace tavro::testing;
using tavro::decode::Decode24Poki;
using tavro::decode::Decode24Pokiz;
using tavro::decode::DecodedPage;
using tavro::decode::DotMatrixPage;

constexpr char kPoki[] = "Rastertotavro24poki";
constexpr char kPokiz[] = "Rastertotavro24pokiz";

// The two-colour filter's job-start block and job-end bytes.
const std::string kJobStart =
    "1B 11 02 1B 28 56 02 00 00 00 1B 1B 7C 00 1A 00 FF 00 7F 0A 0D 0A 0D 0A 0D "
    "20 54 61 76 72 6F 20 B4 F2 20 D3 A1 20 BB FA 0A 0D";
const std::string kJobEnd = "1B 11 05";

// Hex of n zero bytes, for column runs.
std::string Zeros(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " 00";
  return s;
}

// A PPD with PrintQuality (default 2, bidirectional), MinRed and Threshold (default 128).
std::string Ppd(int minRed = 128) {
  return PpdText({NumberedOption("PrintQuality", 2, 2), NumberedOption("MinRed", 255, minRed),
                  NumberedOption("Threshold", 255, 128)});
}

// A white page at xdpi x ydpi with the given page length in points.
RasterPage Page(int width, int height, unsigned xdpi, unsigned ydpi, unsigned lengthPoints = 792) {
  RasterPage page = WhiteRgbPage(width, height, static_cast<int>(xdpi));
  page.header.HWResolution[1] = ydpi;
  page.header.PageSize[1] = lengthPoints;
  return page;
}

// Paints a rectangle of one colour.
void Fill(RasterPage& page, int x0, int y0, int x1, int y1, uint8_t r, uint8_t g, uint8_t b) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) SetRgb(page, x, y, r, g, b);
  }
}

// True when pixel (x, y) of the page is black.
bool Black(const RasterPage& page, int x, int y) {
  const int w = static_cast<int>(page.header.cupsWidth);
  const int h = static_cast<int>(page.header.cupsHeight);
  if (x >= w || y >= h) return false;
  const uint8_t* p =
      page.rows.data() + static_cast<size_t>(y) * page.header.cupsBytesPerLine + 3 * x;
  return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

// Expects the decoded image to print exactly the page's black pixels; `halved` when the page
// was printed in mode 4, where a dot stands for a 2 x 2 block of pixels.
void ExpectPrintsBlack(const DecodedPage& image, const RasterPage& page, bool halved) {
  const int k = halved ? 2 : 1;
  const int w = (static_cast<int>(page.header.cupsWidth) + k - 1) / k;
  const int h = (static_cast<int>(page.header.cupsHeight) + k - 1) / k;
  int wrong = 0;
  for (int y = 0; y < std::max(h, image.height); ++y) {
    for (int x = 0; x < std::max(w, image.width); ++x) {
      bool expected = false;
      for (int dy = 0; dy < k; ++dy) {
        for (int dx = 0; dx < k; ++dx) expected |= Black(page, x * k + dx, y * k + dy);
      }
      const bool actual = x < image.width && y < image.height && image.Get(x, y);
      if (expected != actual && ++wrong <= 5) ADD_FAILURE() << "dot " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Number of dots of an image inside and outside a rectangle.
std::pair<int, int> DotsInside(const DecodedPage& image, int x0, int y0, int x1, int y1) {
  int inside = 0, outside = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (!image.Get(x, y)) continue;
      (x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside)++;
    }
  }
  return {inside, outside};
}

// Runs a filter on the pages with an optional PPD text and job options.
FilterResult RunPages(const char* program, const std::vector<RasterPage>& pages,
                      const std::string* ppdText = nullptr, const std::string& options = "") {
  FilterRun run;
  run.args[4] = options;
  run.input = RasterBytes(pages);
  if (!ppdText) return RunFilterProgram(program, run);
  TempFile ppd("printer.ppd", *ppdText);
  run.ppd = ppd.path();
  return RunFilterProgram(program, run);
}

// The DEBUG lines name every option the filter reads with the choice it uses, and say which
// pages are halved: 360 x 360 dpi, and a page of an unknown resolution after one.
TEST(DotMatrixProgram, DebugLinesShowOptionsAndHalving) {
  const std::string ppd =
      PpdText({NumberedOption("PrintQuality", 2, 2), NumberedOption("Threshold", 255, 128)});
  const std::vector<RasterPage> pages = {Page(16, 2, 180, 180), Page(16, 2, 360, 360),
                                         Page(16, 2, 200, 200), Page(16, 2, 360, 180)};
  const std::vector<bool> halved = {false, true, true, false};
  struct Case {
    const char* program;
    std::string options;
  } cases[] = {
      {kPoki,
       "DEBUG: Option Threshold = 128\nDEBUG: Option PrintQuality = 1\n"
       "DEBUG: Option MinRed = missing (not in the PPD)\n"},
      {kPokiz, "DEBUG: Option Threshold = 128\nDEBUG: Option PrintQuality = 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const FilterResult r = RunPages(c.program, pages, &ppd, "PrintQuality=1");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.debug.substr(0, c.options.size()), c.options);
    EXPECT_EQ(PagesHalved(r), halved) << r.debug;
  }
}

TEST(DotMatrixProgram, UsageLineNamesTheProgram) {
  for (const char* program : {kPoki, kPokiz}) {
    FilterRun run;
    run.args = {"1", "user", "title", "1"};
    const FilterResult r = RunFilterProgram(program, run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              std::string("Usage: ") + program + " job-id user title copies options [file]\n");
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(DotMatrixProgram, RasterWithoutPagesStillStartsAndEndsTheJob) {
  const std::string ppd = Ppd();
  struct Case {
    const char* program;
    bool withPpd;
    std::string bytes;
  };
  const Case cases[] = {
      {kPoki, false, kJobStart + " " + kJobEnd},
      {kPoki, true, kJobStart + " 1B 55 30 " + kJobEnd},
      {kPokiz, false, "18"},
      {kPokiz, true, "18 1B 25 42"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.withPpd ? " with PPD" : ""));
    const FilterResult r = RunPages(c.program, {}, c.withPpd ? &ppd : nullptr);
    EXPECT_EQ(Hex(r.out), c.bytes);
    EXPECT_EQ(r.err, "ERROR: No pages found!\n");
    EXPECT_EQ(r.status, 1);
  }
}

TEST(DotMatrixProgram, WhitePageSendsPageLengthAndFormFeedOnly) {
  // PrintQuality=1 on the command line overrides the PPD's bidirectional default.
  const std::string ppd = Ppd();
  const RasterPage letter = Page(64, 50, 180, 180, 792);
  const RasterPage a4 = Page(64, 50, 180, 180, 842);
  FilterResult r = RunPages(kPoki, {letter, a4}, &ppd, "PrintQuality=1");
  EXPECT_EQ(Hex(r.out), kJobStart + " 1B 55 31 1B 32 1B 43 42 0C 1B 32 1B 43 48 0C " + kJobEnd);
  EXPECT_EQ(r.err, "PAGE: 1 1\nPAGE: 2 1\nINFO: Ready to print.\n");
  EXPECT_EQ(r.status, 0);
  r = RunPages(kPokiz, {letter, a4}, &ppd, "PrintQuality=1");
  EXPECT_EQ(Hex(r.out), "18 1B 25 55 1B 36 1B 46 06 06 0C 1B 36 1B 46 07 02 0C");
  EXPECT_EQ(r.err, "PAGE: 1 1\nPAGE: 2 1\nINFO: Ready to print.\n");
  EXPECT_EQ(r.status, 0);
}

TEST(DotMatrixProgram, WholeStreamOfASmallPage) {
  // 8 x 30 pixels at 180 dpi, one black dot on row 10: ten blank rows are skipped, and the
  // band of the remaining 20 rows is the last, so no band advance follows it.
  RasterPage page = Page(8, 30, 180, 180, 842);
  SetRgb(page, 0, 10, 0, 0, 0);
  const std::string columns = "80 00 00" + Zeros(21);
  FilterResult r = RunPages(kPoki, {page});
  EXPECT_EQ(Hex(r.out), kJobStart + " 1B 32 1B 43 48 1B 4A 0A 1B 72 00 1B 2A 27 08 00 " + columns +
                            " 0D 0C " + kJobEnd);
  EXPECT_EQ(r.status, 0);
  // The second set: 10/180 inch is 6/120 inch.
  r = RunPages(kPokiz, {page});
  EXPECT_EQ(Hex(r.out), "18 1B 36 1B 46 07 02 1B 25 35 06 1B 25 31 00 08 " + columns + " 0D 0C");
  EXPECT_EQ(r.status, 0);
}

// A page of 197 x 900 pixels with black shapes: a block at the top, a gap of 588 blank rows
// (more than 255/180 inch), shapes straddling band edges, and ink on the last row. Every gap
// is a whole number of 1/60 inch in every mode, which the second set's 1/120 inch advances
// reach exactly, so both streams print each dot on its own pin row.
RasterPage ShapesPage(unsigned xdpi, unsigned ydpi) {
  RasterPage page = Page(197, 900, xdpi, ydpi);
  Fill(page, 0, 0, 40, 30, 0, 0, 0);
  Fill(page, 150, 5, 197, 7, 0, 0, 0);
  Fill(page, 10, 636, 190, 639, 0, 0, 0);
  for (int i = 0; i < 120; ++i) SetRgb(page, 30 + i, 690 + i, 0, 0, 0);  // a diagonal
  Fill(page, 60, 846, 61, 899, 0, 0, 0);
  Fill(page, 0, 899, 197, 900, 0, 0, 0);
  return page;
}

TEST(DotMatrixProgram, PagesPrintTheirBlackPixelsInEveryMode) {
  struct Case {
    unsigned xdpi, ydpi;
    int density;
    bool halved;
  };
  const Case cases[] = {
      {90, 90, 90, false},    {120, 120, 120, false}, {180, 180, 180, false},
      {360, 180, 360, false}, {360, 360, 180, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.xdpi) + "x" + std::to_string(c.ydpi));
    const RasterPage page = ShapesPage(c.xdpi, c.ydpi);
    FilterResult r = RunPages(kPoki, {page});
    ASSERT_EQ(r.status, 0);
    auto pages = Decode24Poki(r.out);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].horizontalDpi, c.density);
    ExpectPrintsBlack(pages[0].black, page, c.halved);
    EXPECT_EQ(DotsInside(pages[0].red, 0, 0, 0, 0).second, 0);

    r = RunPages(kPokiz, {page});
    ASSERT_EQ(r.status, 0);
    pages = Decode24Pokiz(r.out);
    ASSERT_EQ(pages.size(), 1u);
    ExpectPrintsBlack(pages[0].black, page, c.halved);
  }
}

TEST(DotMatrixProgram, PageWiderThanABitImageIsRefused) {
  // A bit-image command counts its dot columns in two bytes: 65535 at most.
  struct Case {
    int width;
    unsigned xdpi, ydpi;
    int columns;  // of a pass, after halving in mode 4
    bool fits;
  } cases[] = {
      {65528, 360, 180, 65528, true},   {65536, 360, 180, 65536, false},
      {70000, 180, 180, 70000, false},  {131056, 360, 360, 65528, true},
      {131064, 360, 360, 65536, false},
  };
  for (const Case& c : cases) {
    for (const char* program : {kPoki, kPokiz}) {
      SCOPED_TRACE(std::string(program) + " " + std::to_string(c.width));
      RasterPage page = Page(c.width, 2, c.xdpi, c.ydpi);
      Fill(page, 0, 0, 2, 2, 0, 0, 0);
      Fill(page, c.width - 2, 0, c.width, 2, 0, 0, 0);
      const FilterResult r = RunPages(program, {page});
      if (!c.fits) {
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "PAGE: 1 1\nERROR: Page is too wide for the printer: " +
                             std::to_string(c.columns) + " dots, at most 65535\n");
        continue;
      }
      ASSERT_EQ(r.status, 0) << r.err;
      const auto pages = program == kPoki ? Decode24Poki(r.out) : Decode24Pokiz(r.out);
      ASSERT_EQ(pages.size(), 1u);
      const DecodedPage& black = pages[0].black;
      EXPECT_EQ(black.width, c.columns);
      EXPECT_TRUE(black.Get(0, 0));
      EXPECT_TRUE(black.Get(c.columns - 1, 0));
      EXPECT_FALSE(black.Get(c.columns / 2, 0));
    }
  }
}

// The page-length command carries the page length in lines of 1/6 inch (rounded up to a half
// inch): ESC C n one byte, at most 255 lines (3060 points); ESC F its tens in one byte and its
// units in another, at most 2559 lines (30708 points). A longer page is refused before any of
// its bytes; a page of 0 points still sends a length of 0.
TEST(DotMatrixProgram, PageLongerThanThePageLengthCommandCarriesIsRefused) {
  struct Case {
    const char* program;
    unsigned points;
    const char* pageBytes;  // the page's bytes when it fits
    long lines;             // when it does not
  } cases[] = {
      {kPoki, 0, "1B 32 1B 43 00 0C", 0},
      {kPoki, 3060, "1B 32 1B 43 FF 0C", 0},
      {kPoki, 3061, nullptr, 258},
      {kPoki, 3096, nullptr, 258},  // would wrap to 2 lines
      {kPokiz, 0, "1B 36 1B 46 00 00 0C", 0},
      {kPokiz, 30708, "1B 36 1B 46 FF 09 0C", 0},
      {kPokiz, 30709, nullptr, 2562},
      {kPokiz, 4294967295u, nullptr, 357913944},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + std::to_string(c.points));
    const FilterResult r = RunPages(c.program, {Page(16, 2, 180, 180, c.points)});
    const std::string start = c.program == kPoki ? kJobStart : "18";
    if (!c.pageBytes) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err,
                "PAGE: 1 1\nERROR: Page is too long for the printer: " + std::to_string(c.lines) +
                    " lines, at most " + (c.program == kPoki ? "255" : "2559") + "\n");
      EXPECT_EQ(Hex(r.out), start);  // the job's start, nothing of the page
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Hex(r.out), start + " " + c.pageBytes + (c.program == kPoki ? " " + kJobEnd : ""));
  }
}

// A page wider than an int holds: 2^31 + 8 one-bit pixels, one row that the raster does not
// hold (a raster of a header alone). The frame takes it as INT_MAX pixels; halved at
// 360 x 360 dpi they are still too wide, and the page is refused as at 180 dpi.
TEST(DotMatrixProgram, PageWiderThanAnIntHoldsIsRefusedHalvedOrNot) {
  struct Case {
    unsigned dpi;
    const char* columns;
  } cases[] = {{360, "1073741824"}, {180, "2147483647"}};
  for (const Case& c : cases) {
    for (const char* program : {kPoki, kPokiz}) {
      SCOPED_TRACE(std::string(program) + " " + std::to_string(c.dpi));
      RasterPage page{LayoutHeader(8, 1, static_cast<int>(c.dpi), CUPS_CSPACE_K, 1, 1), {}};
      page.header.cupsWidth = 2147483656u;
      page.header.cupsBytesPerLine = 268435457u;
      const FilterResult r = RunPages(program, {page});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("PAGE: 1 1\nERROR: Page is too wide for the printer: ") +
                           c.columns + " dots, at most 65535\n");
      EXPECT_EQ(Hex(r.out), program == kPoki ? kJobStart : "18");  // nothing of the page
    }
  }
}

TEST(DotMatrixProgram, SecondSetAdvancesDoNotDriftOverAPage) {
  // 40 one-row lines 34 rows apart: each gap of 10 blank rows is 6.67/120 inch. Every line
  // lands within one pin row of its place; truncating each advance on its own would leave the
  // last line 26 rows too high.
  RasterPage page = Page(16, 40 * 34, 180, 180);
  for (int k = 0; k < 40; ++k) Fill(page, 0, 34 * k, 16, 34 * k + 1, 0, 0, 0);
  const auto pages = Decode24Pokiz(RunPages(kPokiz, {page}).out);
  ASSERT_EQ(pages.size(), 1u);
  const DecodedPage& image = pages[0].black;
  int line = 0;
  for (int y = 0; y < image.height; ++y) {
    if (!image.Get(0, y)) continue;
    EXPECT_LE(34 * line - y, 1) << "line " << line;
    EXPECT_GE(34 * line - y, 0) << "line " << line;
    ++line;
  }
  EXPECT_EQ(line, 40);
}

TEST(DotMatrixProgram, RedInkGoesToTheRedPassOnTheTwoColourPrinter) {
  // A black block and a red block of (200, 0, 0) side by side, 180 dpi.
  RasterPage page = Page(96, 60, 180, 180);
  Fill(page, 0, 0, 32, 60, 0, 0, 0);
  Fill(page, 48, 0, 96, 60, 200, 0, 0);
  const int redArea = 48 * 60;

  std::string ppd = Ppd(128);
  FilterResult r = RunPages(kPoki, {page}, &ppd);
  ASSERT_EQ(r.status, 0);
  auto pages = Decode24Poki(r.out);
  ASSERT_EQ(pages.size(), 1u);
  const auto [redIn, redOut] = DotsInside(pages[0].red, 48, 0, 96, 60);
  EXPECT_EQ(redOut, 0);
  EXPECT_GT(redIn, redArea / 2);  // grey level 59: mostly dots
  EXPECT_EQ(DotsInside(pages[0].black, 0, 0, 32, 60), std::make_pair(32 * 60, 0));

  // MinRed above the red component: the red block is printed black.
  ppd = Ppd(201);
  pages = Decode24Poki(RunPages(kPoki, {page}, &ppd).out);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(DotsInside(pages[0].red, 0, 0, 0, 0).second, 0);
  EXPECT_GT(DotsInside(pages[0].black, 48, 0, 96, 60).first, redArea / 2);
  // ... unless the job lowers it.
  pages = Decode24Poki(RunPages(kPoki, {page}, &ppd, "MinRed=100").out);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_GT(DotsInside(pages[0].red, 48, 0, 96, 60).first, redArea / 2);

  // The single-colour printer prints the red block in black.
  pages = Decode24Pokiz(RunPages(kPokiz, {page}, &ppd).out);
  ASSERT_EQ(pages.size(), 1u);
  const auto [blackIn, blackOut] = DotsInside(pages[0].black, 48, 0, 96, 60);
  EXPECT_GT(blackIn, redArea / 2);
  EXPECT_EQ(blackOut, 32 * 60);
}

TEST(DotMatrixProgram, UnknownResolutionKeepsThePreviousPagesMode) {
  // Pages of 64 x 48 black pixels. A page at 200 dpi prints in the previous page's mode, or in
  // mode 0 (90 dpi) when it comes first; a mode 4 page is halved to 32 columns.
  auto inked = [](unsigned xdpi, unsigned ydpi) {
    RasterPage page = Page(64, 48, xdpi, ydpi);
    Fill(page, 0, 0, 64, 48, 0, 0, 0);
    return page;
  };
  const std::vector<RasterPage> job = {inked(200, 200), inked(120, 120), inked(200, 200),
                                       inked(360, 360), inked(200, 200)};
  const FilterResult r = RunPages(kPoki, job);
  ASSERT_EQ(r.status, 0);
  const auto pages = Decode24Poki(r.out);
  ASSERT_EQ(pages.size(), 5u);
  const int density[] = {90, 120, 120, 180, 180};
  const int width[] = {64, 64, 64, 32, 32};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(pages[i].horizontalDpi, density[i]) << i;
    EXPECT_EQ(pages[i].black.width, width[i]) << i;
  }
  const auto single = Decode24Pokiz(RunPages(kPokiz, job).out);
  ASSERT_EQ(single.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(single[i].black.width, width[i]) << i;
}

TEST(DotMatrixProgram, SigtermBetweenRowsPrintsTheRowsReadSoFar) {
  // A black page of 8 x 48 pixels followed by a second page. The first 10 rows are sent, then
  // the signal, then the rest of the job. The page is finished with the rows read before the
  // signal (the rest white), the second page is dropped, and the job ends normally.
  RasterPage page = Page(8, 48, 180, 180);
  Fill(page, 0, 0, 8, 48, 0, 0, 0);
  const size_t rowBytes = page.header.cupsBytesPerLine;
  const size_t firstRows = RasterBytes({page}).size() - 38 * rowBytes;  // header and 10 rows
  const Bytes raster = RasterBytes({page, page});
  for (const char* program : {kPoki, kPokiz}) {
    SCOPED_TRACE(program);
    RunningFilter filter(program, FilterRun{});
    filter.Write(Bytes(raster.begin(), raster.begin() + firstRows));
    ASSERT_TRUE(filter.WaitForErr("PAGE: 1 1"));
    // Let the filter read the rows already sent; fewer read still prove the point.
    ASSERT_TRUE(filter.WaitInputTaken());
    filter.Signal(SIGTERM);
    // The filter may be blocked in the read of row 10, which then still arrives; it reads no
    // row after that. When it has already ended, the write fails, which is as good.
    try {
      filter.Write(Bytes(raster.begin() + firstRows, raster.end()));
    } catch (const std::runtime_error&) {
    }
    const FilterResult r = filter.Wait();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "PAGE: 1 1\nINFO: Ready to print.\n");
    const bool poki = program == kPoki;
    const std::string text = Hex(r.out);
    if (poki) {
      EXPECT_EQ(text.substr(text.size() - 11), "0C " + kJobEnd);
    }
    const auto pages = poki ? Decode24Poki(r.out) : Decode24Pokiz(r.out);
    ASSERT_EQ(pages.size(), 1u);
    // The rows read form a black block from the top, at most 11 rows high.
    const DecodedPage& image = pages[0].black;
    int rowsRead = 0;
    while (rowsRead < image.height && image.Get(0, rowsRead)) ++rowsRead;
    EXPECT_LE(rowsRead, 11);
    EXPECT_EQ(DotsInside(image, 0, 0, 8, rowsRead), std::make_pair(8 * rowsRead, 0));
  }
}

}  // namespace
