// The frame as CUPS runs it, through a probe back end that reports what the frame hands it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "filter_testing.h"

namespace {

using namespace tavro::testing;

// What the probe wrote: the job-level letters and, per page, its report line and image.
struct ProbePage {
  std::string line;
  Bytes image;
};

// Splits the probe's output into pages; `letters` collects the job-level letters.
std::vector<ProbePage> ParseProbe(const Bytes& out, std::string& letters) {
  std::vector<ProbePage> pages;
  size_t i = 0;
  while (i < out.size()) {
    if (out.size() - i >= 5 && std::string(out.begin() + i, out.begin() + i + 5) == "page ") {
      const size_t eol = std::string(out.begin() + i, out.end()).find('\n') + i;
      ProbePage page;
      page.line = std::string(out.begin() + i, out.begin() + eol);
      int w = 0, s = 0, h = 0;
      std::sscanf(page.line.c_str(), "page %d %d %d", &w, &s, &h);
      const size_t bytes = static_cast<size_t>(s) * h;
      page.image.assign(out.begin() + eol + 1, out.begin() + eol + 1 + bytes);
      pages.push_back(page);
      i = eol + 1 + bytes;
    } else {
      letters += static_cast<char>(out[i++]);
    }
  }
  return pages;
}

FilterResult Probe(FilterRun run) {
  return RunFilterProgram(PROBE_PATH, run);
}

TEST(Frame, WrongArgumentCountPrintsUsage) {
  for (size_t count : {4u, 7u}) {
    FilterRun run;
    run.args.resize(count, "x");
    const FilterResult r = Probe(run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "Usage: Rastertotavroprobe job-id user title copies options [file]\n");
    EXPECT_TRUE(r.out.empty());
  }
}

TEST(Frame, UnreadableRasterFile) {
  FilterRun run;
  run.args.push_back("/nonexistent/page.ras");
  const FilterResult r = Probe(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR: Unable to open raster file - No such file or directory\n");
  EXPECT_TRUE(r.out.empty());
}

TEST(Frame, EmptyRasterStillRunsJobStartAndEnd) {
  const FilterResult r = Probe(FilterRun{});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "BSAT");
  EXPECT_EQ(r.err, "DEBUG: probe set up\nERROR: No pages found!\n");
}

TEST(Frame, PagesAreReportedOnceEachWithTheirCopies) {
  RasterPage page = WhiteRgbPage(16, 2);
  page.header.NumCopies = 3;
  TempFile file("job.ras", RasterBytes({page, page}));
  FilterRun run;
  run.args.push_back(file.path());  // the raster as a named file
  const FilterResult r = Probe(run);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "DEBUG: probe set up\nPAGE: 1 3\nPAGE: 2 3\nINFO: Ready to print.\n");
  std::string letters;
  EXPECT_EQ(ParseProbe(r.out, letters).size(), 2u);
  EXPECT_EQ(letters, "BSAPPT");
}

TEST(Frame, PadsTheWidthWithWhiteAndKeepsMissingRowsWhite) {
  // cupsBytesPerLine 300: 100 pixels, padded to 104; the raster stops after 2 of 4 rows.
  RasterPage page{RgbHeader(100, 4), Bytes(300 * 2, 0x00)};
  FilterRun run;
  run.input = RasterBytes({page});
  const FilterResult r = Probe(run);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("INFO: Ready to print.\n"), std::string::npos);
  std::string letters;
  const auto pages = ParseProbe(r.out, letters);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].line, "page 104 312 4 1 0");
  const Bytes& img = pages[0].image;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 104; ++x) {
      const uint8_t expected = (y < 2 && x < 100) ? 0x00 : 0xFF;
      ASSERT_EQ(img[y * 312 + 3 * x], expected) << x << "," << y;
    }
  }
}

TEST(Frame, RowsArriveWholeFromLargeRastersHoweverTheyAreRead) {
  // Three pages of 999-byte rows, about 200 KB of raster, so that reads of many rows at once
  // end in the middle of rows and of pages; the rows vary, with runs for the compressed form.
  std::vector<RasterPage> pages;
  for (int p = 0; p < 3; ++p) {
    RasterPage page = WhiteRgbPage(333, 70);
    for (int y = 0; y < 70; ++y) {
      for (int x = 0; x < 333; ++x) {
        const int v = (x / 5) * 11 + y * 7 + p * 29 + (x % 17 == 3 ? x : 0);
        SetRgb(page, x, y, static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 2),
               static_cast<uint8_t>(x + y));
      }
    }
    pages.push_back(page);
  }
  // The rows as handed in: 336 pixels, the last three white.
  const auto expectPages = [&pages](const FilterResult& r) {
    EXPECT_EQ(r.status, 0) << r.err;
    std::string letters;
    const auto got = ParseProbe(r.out, letters);
    ASSERT_EQ(got.size(), pages.size());
    for (size_t p = 0; p < pages.size(); ++p) {
      SCOPED_TRACE("page " + std::to_string(p + 1));
      EXPECT_EQ(got[p].line, "page 336 1008 70 1 0");
      Bytes expected(1008 * 70, 0xFF);
      for (size_t y = 0; y < 70; ++y) {
        std::copy_n(pages[p].rows.begin() + y * 999, 999, expected.begin() + y * 1008);
      }
      EXPECT_EQ(got[p].image, expected);
    }
  };
  for (const cups_mode_t mode : {CUPS_RASTER_WRITE, CUPS_RASTER_WRITE_COMPRESSED}) {
    SCOPED_TRACE(mode == CUPS_RASTER_WRITE ? "uncompressed" : "compressed");
    const Bytes raster = RasterBytes(pages, mode);
    {
      SCOPED_TRACE("from a file");
      FilterRun run;
      run.input = raster;
      expectPages(Probe(run));
    }
    {
      // Through a pipe in pieces of odd sizes: each read takes what has arrived.
      SCOPED_TRACE("through a pipe");
      FilterRun run;
      RunningFilter filter(PROBE_PATH, run);
      for (size_t at = 0, piece = 1; at < raster.size(); at += piece, piece = piece * 3 + 7) {
        const size_t end = std::min(raster.size(), at + piece);
        filter.Write(Bytes(raster.begin() + at, raster.begin() + end));
        ASSERT_TRUE(filter.WaitInputTaken());
      }
      filter.CloseInput();
      expectPages(filter.Wait());
    }
  }
}

TEST(Frame, GreyAndBlackRastersBecomeRgb) {
  struct Case {
    cups_cspace_t space;
    int bits;
    Bytes row;  // 8 pixels
    uint8_t expected[8];
  } cases[] = {
      {CUPS_CSPACE_W, 8, {0, 10, 128, 255, 0, 0, 0, 0}, {0, 10, 128, 255, 0, 0, 0, 0}},
      {CUPS_CSPACE_SW, 8, {7, 0, 0, 0, 0, 0, 0, 255}, {7, 0, 0, 0, 0, 0, 0, 255}},
      {CUPS_CSPACE_K, 8, {0, 255, 10, 0, 0, 0, 0, 0}, {255, 0, 245, 255, 255, 255, 255, 255}},
      {CUPS_CSPACE_W, 1, {0xA0}, {255, 0, 255, 0, 0, 0, 0, 0}},
      {CUPS_CSPACE_K, 1, {0xA0}, {0, 255, 0, 255, 255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    RasterPage page{LayoutHeader(8, 1, 203, c.space, c.bits, c.bits), c.row};
    FilterRun run;
    run.input = RasterBytes({page});
    const FilterResult r = Probe(run);
    ASSERT_EQ(r.status, 0) << r.err;
    std::string letters;
    const auto pages = ParseProbe(r.out, letters);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].line, "page 8 24 1 1 0");
    for (int x = 0; x < 8; ++x) {
      for (int k = 0; k < 3; ++k) EXPECT_EQ(pages[0].image[3 * x + k], c.expected[x]) << x;
    }
  }
}

TEST(Frame, UnsupportedLayoutIsAnError) {
  RasterPage page{LayoutHeader(8, 1, 203, CUPS_CSPACE_CMYK, 8, 32), Bytes(32, 0)};
  FilterRun run;
  run.input = RasterBytes({page});
  const FilterResult r = Probe(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: Unsupported raster: color space 6, 8 bits per color, 32 bits "
                       "per pixel"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("PAGE:"), std::string::npos);
  EXPECT_EQ(std::string(r.out.begin(), r.out.end()), "BSAT");  // job end still runs
}

TEST(Frame, PageWithoutPixelsInItsRowsEndsTheJobAtOnce) {
  // The header's width is 0, or the row bytes hold no pixel; the page claims many rows.
  struct Case {
    cups_cspace_t space;
    int bits;
    unsigned width, bytesPerLine, height;
  } cases[] = {
      {CUPS_CSPACE_W, 8, 0, 1, 2147483647},
      {CUPS_CSPACE_SW, 8, 0, 7, 2147483647},
      {CUPS_CSPACE_K, 1, 0, 4, 2147483647},
  };
  for (const auto& c : cases) {
    RasterPage page{LayoutHeader(8, 1, 203, c.space, c.bits, c.bits), Bytes(c.bytesPerLine * 4)};
    page.header.cupsWidth = c.width;
    page.header.cupsBytesPerLine = c.bytesPerLine;
    page.header.cupsHeight = c.height;
    FilterRun run;
    run.input = RasterBytes({WhiteRgbPage(8, 1), page});
    const FilterResult r = Probe(run);
    const std::string error = "ERROR: Page has no pixels in its rows (width " +
                              std::to_string(c.width) + ", " + std::to_string(c.bytesPerLine) +
                              " bytes per line, " + std::to_string(c.height) + " rows)\n";
    EXPECT_EQ(r.status, 1) << error;
    EXPECT_EQ(r.err, "DEBUG: probe set up\nPAGE: 1 1\n" + error);
    std::string letters;
    EXPECT_EQ(ParseProbe(r.out, letters).size(), 1u);
    EXPECT_EQ(letters, "BSAPT");  // the job still ends as usual
  }
}

TEST(Frame, ColourSpaceAndOrderOutsideTheirListsAreUnsupported) {
  // Numbers that no enumerator names, stored as the raster carries them.
  const unsigned space = 1000, order = 7;
  for (const bool badSpace : {true, false}) {
    RasterPage page = WhiteRgbPage(8, 1);
    if (badSpace) {
      std::memcpy(&page.header.cupsColorSpace, &space, sizeof space);
    } else {
      std::memcpy(&page.header.cupsColorOrder, &order, sizeof order);
    }
    FilterRun run;
    run.input = RasterBytes({page});
    const FilterResult r = Probe(run);
    EXPECT_EQ(r.status, 1);
    const std::string expected = badSpace ? "color space 1000, 8 bits per color, 24 bits per "
                                            "pixel, color order 0;"
                                          : "color space 1, 8 bits per color, 24 bits per "
                                            "pixel, color order 7;";
    EXPECT_NE(r.err.find("ERROR: Unsupported raster: " + expected), std::string::npos) << r.err;
  }
}

TEST(Frame, PageTooLargeToHoldIsAnAllocationFailure) {
  RasterPage page{RgbHeader(100000, 100000), {}};
  FilterRun run;
  run.input = RasterBytes({page});
  const FilterResult r = Probe(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: Unable to allocate memory!\n"), std::string::npos) << r.err;
}

TEST(Frame, FailedWriteEndsTheJobWithItsReason) {
  // A printer side that takes no byte: the page's flush fails.
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  RunningFilter filter(PROBE_PATH, FilterRun{}, full);
  close(full);
  filter.Write(RasterBytes({WhiteRgbPage(8, 1)}));
  filter.CloseInput();
  const FilterResult r = filter.Wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "DEBUG: probe set up\nPAGE: 1 1\n"
            "ERROR: Unable to write print data - No space left on device\n");
}

// The value the probe reports for an option and the threshold offset, given a PPD.
std::string ProbeLine(const std::string& ppdText, const std::string& option,
                      const std::string& jobOptions = "") {
  TempFile ppd("test.ppd", ppdText);
  FilterRun run;
  run.args[4] = jobOptions;
  run.ppd = ppd.path();
  run.env = {{"PROBE_OPTION", option}};
  run.input = RasterBytes({WhiteRgbPage(8, 1)});
  const FilterResult r = Probe(run);
  std::string letters;
  const auto pages = ParseProbe(r.out, letters);
  return pages.empty() ? r.err : pages[0].line;
}

TEST(Frame, GetOptionChoiceIndexReadsTheNumberAtTheStartOfTheChoice) {
  const std::string ppd = PpdText({{"Threshold", {"100", "128", "200"}, "200"},
                                   {"LabelTop", {"24", "25"}, "24"},
                                   {"MediaType", {"3abc", "4"}, "3abc"},
                                   {"AutoCut", {"True", "False"}, "True"}});
  EXPECT_EQ(ProbeLine(ppd, "LabelTop"), "page 8 24 1 73 24");
  EXPECT_EQ(ProbeLine(ppd, "MediaType"), "page 8 24 1 73 3");
  EXPECT_EQ(ProbeLine(ppd, "AutoCut"), "page 8 24 1 73 0");
  EXPECT_EQ(ProbeLine(ppd, "MoneyBox"), "page 8 24 1 73 -1");
  // A choice named with a number far outside the grey scale is taken at a bounded distance.
  const std::string extremes = PpdText({{"Threshold", {"-99999999999", "99999999999"}, "0"}});
  EXPECT_EQ(ProbeLine(extremes, "Threshold", "Threshold=-99999999999"),
            "page 8 24 1 -1048703 -2147483648");
  EXPECT_EQ(ProbeLine(extremes, "Threshold", "Threshold=99999999999"),
            "page 8 24 1 1048449 2147483647");
  // A job option overrides the PPD's default.
  EXPECT_EQ(ProbeLine(ppd, "LabelTop", "LabelTop=25 Threshold=100"), "page 8 24 1 -27 25");
  // No PPD at all: every option is -1, and a missing Threshold counts as the middle choice.
  FilterRun run;
  run.env = {{"PROBE_OPTION", "LabelTop"}};
  run.input = RasterBytes({WhiteRgbPage(8, 1)});
  std::string letters;
  const auto pages = ParseProbe(Probe(run).out, letters);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].line, "page 8 24 1 1 -1");
}

// At job start the frame writes a DEBUG line for Threshold and each option the back end reads:
// the choice number the filter uses, why there is none, and a job value CUPS did not take.
TEST(Frame, DebugLinesShowTheOptionsRead) {
  const std::string ppdText =
      PpdText({{"Threshold", {"100", "128", "200"}, "128"}, {"Darkness", {"0", "5", "12"}, "5"}});
  struct Case {
    bool withPpd;
    std::string jobOptions;
    std::string expected;
  } cases[] = {
      {true, "",
       "DEBUG: Option Threshold = 128\n"
       "DEBUG: Option Darkness = 5\n"
       "DEBUG: Option AutoCut = missing (not in the PPD)\n"},
      {true, "Darkness=12 threshold=999 AutoCut=1",
       "DEBUG: Option Threshold = 128 (job value \"999\" is not a choice; ignored)\n"
       "DEBUG: Option Darkness = 12\n"
       "DEBUG: Option AutoCut = missing (not in the PPD; job value \"1\" ignored)\n"},
      // A value that would start a message line of its own stays on the option's line.
      {true, "AutoCut='1\nPPD: *DefaultDarkness 0'",
       "DEBUG: Option Threshold = 128\n"
       "DEBUG: Option Darkness = 5\n"
       "DEBUG: Option AutoCut = missing (not in the PPD; job value \"1?PPD: *DefaultDarkness "
       "0\" ignored)\n"},
      {false, "Darkness=12",
       "DEBUG: Option Threshold = missing (no PPD)\n"
       "DEBUG: Option Darkness = missing (no PPD; job value \"12\" ignored)\n"
       "DEBUG: Option AutoCut = missing (no PPD)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.jobOptions);
    TempFile ppd("test.ppd", ppdText);
    FilterRun run;
    run.args[4] = c.jobOptions;
    if (c.withPpd) run.ppd = ppd.path();
    const FilterResult r = Probe(run);  // no pages: the option lines come all the same
    EXPECT_EQ(r.debug, c.expected);
    EXPECT_EQ(r.err, "DEBUG: probe set up\nERROR: No pages found!\n");
  }
}

// A job may name a choice by its number alone, as the PPDs named their choices before the
// names carried words: the one choice whose name is that number followed by a non-digit is
// marked. Anything else stays ignored, as CUPS ignores it.
TEST(Frame, JobValueOfANumberAloneMarksTheChoiceItStarts) {
  const std::string ppdText =
      PpdText({{"Threshold", {"100Light", "128Normal"}, "128Normal"},
               {"LabelTop", {"1One", "10Ten", "2Two", "2Deux", "24None", "-5Minus"}, "24None"}});
  const struct {
    const char* jobOptions;
    int index;
  } cases[] = {
      {"LabelTop=1", 1},  // "1One", not "10Ten"
      {"LabelTop=10", 10},  {"LabelTop=-5", -5},
      {"LabelTop=1One", 1},  // the whole name, as CUPS marks it
      {"LabelTop=2", 24},    // two choices start with 2: none is taken
      {"LabelTop=01", 24},   // another way of writing 1 is not the choice's name
      {"LabelTop=1O", 24},   // not a plain number
      {"LabelTop=-", 24},   {"LabelTop=", 24},
      {"LabelTop=3", 24},  // no choice starts with 3
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.jobOptions);
    EXPECT_EQ(ProbeLine(ppdText, "LabelTop", c.jobOptions),
              "page 8 24 1 1 " + std::to_string(c.index));
  }
  EXPECT_EQ(ProbeLine(ppdText, "Threshold", "Threshold=100"), "page 8 24 1 -27 100");

  // The DEBUG line says which choice the number was taken as.
  const std::string darkness = PpdText({{"Darkness", {"0Light", "12Dark"}, "0Light"}});
  TempFile ppd("test.ppd", darkness);
  FilterRun run;
  run.args[4] = "Darkness=12 AutoCut=1";
  run.ppd = ppd.path();
  EXPECT_EQ(Probe(run).debug,
            "DEBUG: Option Threshold = missing (not in the PPD)\n"
            "DEBUG: Option Darkness = 12 (job value \"12\" taken as \"12Dark\")\n"
            "DEBUG: Option AutoCut = missing (not in the PPD; job value \"1\" ignored)\n");
}

// Every page that arrives gets a DEBUG line with its size, resolution, colour layout and
// whether the back end halves it, one that cannot be printed included.
TEST(Frame, DebugLinesDescribeEveryPage) {
  RasterPage rgb = WhiteRgbPage(16, 2, 406);
  rgb.header.PageSize[0] = 3;
  rgb.header.PageSize[1] = 1;
  RasterPage grey{LayoutHeader(8, 3, 203, CUPS_CSPACE_K, 1, 1), Bytes(3, 0)};
  grey.header.HWResolution[1] = 406;
  RasterPage cmyk{LayoutHeader(8, 1, 300, CUPS_CSPACE_CMYK, 8, 32), Bytes(32, 0)};
  FilterRun run;
  run.input = RasterBytes({rgb, grey, cmyk});
  const FilterResult r = Probe(run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.debug,
            "DEBUG: Option Threshold = missing (no PPD)\n"
            "DEBUG: Option Darkness = missing (no PPD)\n"
            "DEBUG: Option AutoCut = missing (no PPD)\n"
            "DEBUG: Page 1: 16 x 2 pixels (3 x 1 points) at 406 x 406 dpi; RGB, 8 bits per "
            "colour, 24 bits per pixel, chunked, 48 bytes per line; halved\n"
            "DEBUG: Page 2: 8 x 3 pixels (" +
                std::to_string(grey.header.PageSize[0]) + " x " +
                std::to_string(grey.header.PageSize[1]) +
                " points) at 203 x 406 dpi; K, 1 bits per colour, 1 bits per pixel, chunked, "
                "1 bytes per line; not halved\n"
                "DEBUG: Page 3: 8 x 1 pixels (" +
                std::to_string(cmyk.header.PageSize[0]) + " x " +
                std::to_string(cmyk.header.PageSize[1]) +
                " points) at 300 x 300 dpi; CMYK, 8 bits per colour, 32 bits per pixel, "
                "chunked, 32 bytes per line; not halved\n");
  // The message lines are those of a job without these lines.
  EXPECT_TRUE(r.err.starts_with("DEBUG: probe set up\nPAGE: 1 1\nPAGE: 2 1\nERROR: Unsupported"))
      << r.err;
}

TEST(Frame, SigtermWhileReadingFinishesThePage) {
  const RasterPage page = WhiteRgbPage(64, 40);
  const Bytes raster = RasterBytes({page, page});
  const size_t half = raster.size() / 4;  // the first header and some rows of page 1
  FilterRun run;
  RunningFilter filter(PROBE_PATH, run);
  filter.Write(Bytes(raster.begin(), raster.begin() + half));
  ASSERT_TRUE(filter.WaitForErr("PAGE: 1 1"));
  filter.Signal(SIGTERM);
  filter.Write(Bytes(raster.begin() + half, raster.end()));
  const FilterResult r = filter.Wait();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "DEBUG: probe set up\nPAGE: 1 1\nINFO: Ready to print.\n");
  std::string letters;
  const auto pages = ParseProbe(r.out, letters);
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(letters, "BSAPT");
}

TEST(Frame, SigtermBetweenRowsLeavesTheRestWhiteWhenTheBackEndAsks) {
  RasterPage page = WhiteRgbPage(8, 40);
  FillBlack(page, 0, 0, 8, 40);
  const Bytes raster = RasterBytes({page});
  const size_t firstRows = raster.size() - 30 * 24;  // header and the first 10 rows
  FilterRun run;
  run.env = {{"PROBE_CANCEL_PER_ROW", "1"}};
  RunningFilter filter(PROBE_PATH, run);
  filter.Write(Bytes(raster.begin(), raster.begin() + firstRows));
  ASSERT_TRUE(filter.WaitForErr("PAGE: 1 1"));
  // Let the frame take the rows sent; the test holds whatever number it has read by the signal.
  ASSERT_TRUE(filter.WaitInputTaken());
  filter.Signal(SIGTERM);
  filter.Write(Bytes(raster.begin() + firstRows, raster.end()));  // the rest arrives too late
  const FilterResult r = filter.Wait();
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("INFO: Ready to print."), std::string::npos);
  std::string letters;
  const auto pages = ParseProbe(r.out, letters);
  ASSERT_EQ(pages.size(), 1u);
  const Bytes& img = pages[0].image;
  // A block of black rows from the top (those read before the signal, plus at most the row
  // whose read was under way), then white to the bottom of the page.
  int black = 0;
  while (black < 40 && img[black * 24] == 0x00) ++black;
  EXPECT_LE(black, 11);
  for (int y = black; y < 40; ++y) EXPECT_EQ(img[y * 24], 0xFF) << y;
}

TEST(Frame, SigtermWhileTheWriteWaitsOnAFullPipeStillSendsThePageWhole) {
  RasterPage page = WhiteRgbPage(64, 40);
  FillBlack(page, 8, 8, 40, 30);
  FilterRun run;
  run.input = RasterBytes({page});
  const FilterResult expected = Probe(run);
  ASSERT_EQ(expected.status, 0);

  // The printer side reads nothing until the job is over, and its pipe is full before the
  // filter starts: the page's write waits from its first byte.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(fcntl(fds[1], F_SETFL, O_NONBLOCK), 0);
  size_t filler = 0;
  const uint8_t junk = 'j';
  while (write(fds[1], &junk, 1) == 1) ++filler;
  ASSERT_EQ(fcntl(fds[1], F_SETFL, 0), 0);
  RunningFilter filter(PROBE_PATH, FilterRun{}, fds[1]);
  close(fds[1]);
  filter.Write(run.input);
  filter.CloseInput();
  ASSERT_TRUE(filter.WaitForErr("PAGE: 1 1"));
  // Signals go on arriving while the write waits.
  for (int i = 0; i < 20; ++i) {
    filter.Signal(SIGTERM);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  Bytes received;
  uint8_t chunk[4096];
  for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) {
    received.insert(received.end(), chunk, chunk + n);
  }
  close(fds[0]);
  const FilterResult r = filter.Wait();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, expected.err);
  ASSERT_EQ(received.size(), filler + expected.out.size());
  EXPECT_TRUE(std::equal(expected.out.begin(), expected.out.end(), received.begin() + filler));
}

TEST(Frame, SigtermBeforeTheFirstHeaderEndsWithoutPages) {
  const Bytes raster = RasterBytes({WhiteRgbPage(8, 1)});
  RunningFilter filter(PROBE_PATH, FilterRun{});
  filter.Write(Bytes(raster.begin(), raster.begin() + 4));  // the sync word opens the stream
  ASSERT_TRUE(filter.WaitForErr("DEBUG: probe set up"));
  filter.Signal(SIGTERM);
  filter.Write(Bytes(raster.begin() + 4, raster.end()));
  const FilterResult r = filter.Wait();
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "DEBUG: probe set up\nERROR: No pages found!\n");
}

}  // namespace
