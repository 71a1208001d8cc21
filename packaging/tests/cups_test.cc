// Printing through real CUPS: documents go through cupsfilter and through a private scheduler
// on the loopback interface, CUPS's own filters render them, and the Tavro filters turn them
// into printer streams. Each stream is decoded back into the dots the printer would print and
// compared with the shapes the document shows. Models whose filter is not in the build are
// left out.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "process_testing.h"
#include "scheduler_testing.h"
#include "stream_decode.h"
#include "tavro_languages.h"

namespace {

using tavro::decode::DecodedPage;
using tavro::decode::DecodeError;
using tavro::decode::DecodePrinterStream;
using tavro::decode::DetectLanguage;
using tavro::decode::Language;
using tavro::decode::PrintedPage;
using tavro::testing::CurrentTestName;
using tavro::testing::PollUntil;
using tavro::testing::Q;
using tavro::testing::ReadBytes;
using tavro::testing::ReadText;
using tavro::testing::Shell;

// A printer model under test: its PPD, the page size and resolution the test prints with, and
// how its stream reads back.
struct Model {
  const char* family;    // printer language (filters/languages.txt)
  const char* ppd;       // PPD file name
  const char* pageSize;  // PageSize choice
  double widthPt;        // page size in points
  double heightPt;
  const char* resolution;  // Resolution choice
  int dotsPerInch;         // density of the printed dots, after any halving
  bool halved;             // the filter halves the page (a dot prints when any of four does)
  Language language;
  bool printsRed;  // the red and black ribbon
};

constexpr Model kModels[] = {
    {"zpl", "tavrozpl203.ppd", "w288h216", 288, 216, "203dpi", 203, false, Language::kZpl, false},
    {"zpl", "tavrozpl300.ppd", "w288h216", 288, 216, "600dpi", 300, true, Language::kZpl, false},
    {"cpcl", "tavrocpcl203.ppd", "w288h216", 288, 216, "203dpi", 203, false, Language::kCpcl,
     false},
    {"escpos", "tavroescpos58.ppd", "w136h283", 136, 283, "203dpi", 203, false, Language::kEscPos,
     false},
    {"escpos", "tavroescpos80.ppd", "w204h283", 204, 283, "406dpi", 203, true, Language::kEscPos,
     false},
    {"24poki", "tavro24poki.ppd", "w684h396", 684, 396, "180dpi", 180, false, Language::k24Poki,
     true},
    {"24pokiz", "tavro24pokiz.ppd", "w684h396", 684, 396, "360dpi", 180, true, Language::k24Pokiz,
     false},
};

// Test names and failure messages show the model by its PPD.
void PrintTo(const Model& m, std::ostream* os) {
  *os << m.ppd;
}

// True when the model table holds exactly the models of the language table: each language's
// PPDs, each under its language.
constexpr bool ModelsMatchLanguageTable() {
  size_t tablePpds = 0;
  for (const tavro::LanguageEntry& language : tavro::kLanguages) {
    std::string_view ppds = language.ppds;
    while (!ppds.empty()) {
      const size_t comma = ppds.find(',');
      const std::string_view ppd = ppds.substr(0, comma);
      ppds = comma == std::string_view::npos ? std::string_view() : ppds.substr(comma + 1);
      ++tablePpds;
      bool found = false;
      for (const Model& m : kModels) {
        found = found || (ppd == m.ppd && std::string_view(language.name) == m.family);
      }
      if (!found) return false;
    }
  }
  return tablePpds == std::size(kModels);
}
static_assert(ModelsMatchLanguageTable(), "kModels must list the PPDs of filters/languages.txt");

// A fresh working folder for the running test (tests run in parallel, each in its own).
std::string WorkDir() {
  const std::string dir = std::string(WORK_DIR) + "/" + CurrentTestName();
  Shell("rm -rf " + Q(dir) + " && mkdir -p " + Q(dir));
  return dir;
}

// The PPD as the staged install placed it.
std::string StagedPpd(const Model& m) {
  return std::string(STAGE_DIR) + PPD_DIR + "/" + m.ppd;
}

// The staged install, as a private CUPS tree finds it.
const tavro::testing::CupsStage kStage = {STAGE_DIR, FILTER_DIR, PPD_DIR, CUPS_SERVERBIN,
                                          CUPS_DATADIR};

// Lays out the private CUPS folder tree over the staged install.
void MakeCupsRoot(const std::string& root) {
  std::string out;
  ASSERT_EQ(tavro::testing::LayOutCupsRoot(kStage, root, &out), 0) << out;
}

// Writes a test document of the model's page size.
std::string MakeTestPdf(const std::string& dir, const Model& m, int pages) {
  const std::string pdf = dir + "/test-" + std::to_string(pages) + ".pdf";
  char size[64];
  std::snprintf(size, sizeof size, "%g %g", m.widthPt, m.heightPt);
  std::string out;
  EXPECT_EQ(Shell(Q(MAKE_PDF) + " test " + size + " " + std::to_string(pages) + " " + Q(pdf), &out),
            0)
      << out;
  return pdf;
}

// The names of an option's choices in a PPD's text, in the PPD's order.
std::vector<std::string> PpdChoices(const std::string& ppdText, const std::string& option) {
  std::vector<std::string> choices;
  std::istringstream lines(ppdText);
  const std::string prefix = "*" + option + " ";
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(prefix)) {
      choices.push_back(line.substr(prefix.size(), line.find_first_of("/:") - prefix.size()));
    }
  }
  return choices;
}

// The keywords of a PPD's options (its OpenUI lines).
std::set<std::string> PpdOptions(const std::string& ppdText) {
  std::set<std::string> options;
  std::istringstream lines(ppdText);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("*OpenUI *")) options.insert(line.substr(9, line.find_first_of("/:") - 9));
  }
  return options;
}

// Dots of the layer set inside the rectangle of the page given in fractions (clipped to the
// image; dots beyond the decoded image are blank paper), and the rectangle's dot count.
struct Count {
  long set = 0;
  long total = 0;
  double Share() const { return total ? static_cast<double>(set) / total : 0; }
};
Count CountDots(const DecodedPage& layer, const Model& m, double fx, double fy, double fw,
                double fh, int grow) {
  const double dotsAcross = m.widthPt / 72.0 * m.dotsPerInch;
  const double dotsDown = m.heightPt / 72.0 * m.dotsPerInch;
  const int x0 = static_cast<int>(std::lround(fx * dotsAcross)) - grow;
  const int y0 = static_cast<int>(std::lround(fy * dotsDown)) - grow;
  const int x1 = static_cast<int>(std::lround((fx + fw) * dotsAcross)) + grow;
  const int y1 = static_cast<int>(std::lround((fy + fh) * dotsDown)) + grow;
  Count c;
  for (int y = std::max(0, y0); y < y1; ++y) {
    for (int x = std::max(0, x0); x < x1; ++x) {
      ++c.total;
      if (x < layer.width && y < layer.height && layer.Get(x, y)) ++c.set;
    }
  }
  return c;
}

// Checks one decoded page against the test document's shapes: black boxes A and B solid,
// the red box C red (red and black ribbon) or halftoned black, the paper around them blank.
void ExpectTestPage(const PrintedPage& page, const Model& m, const std::string& what) {
  constexpr int kEdge = 3;  // dots of rounding allowed at every edge
  SCOPED_TRACE(what);
  EXPECT_GT(CountDots(page.black, m, 0.15, 0.10, 0.30, 0.12, -kEdge).Share(), 0.995) << "box A";
  EXPECT_GT(CountDots(page.black, m, 0.55, 0.60, 0.30, 0.15, -kEdge).Share(), 0.995) << "box B";
  const Count redInRed = CountDots(page.red, m, 0.15, 0.40, 0.30, 0.10, -kEdge);
  const Count redInBlack = CountDots(page.black, m, 0.15, 0.40, 0.30, 0.10, -kEdge);
  if (m.printsRed) {
    // The red layer is halftoned by its grey level too: pure red is grey level 76, about 70 %
    // of the dots print.
    EXPECT_GT(redInRed.Share(), 0.55) << "box C on the red layer";
    EXPECT_LT(redInRed.Share(), 0.85) << "box C on the red layer";
    EXPECT_EQ(redInBlack.set, 0) << "box C on the black layer";
    EXPECT_EQ(CountDots(page.red, m, 0, 0, 1, 0.38, 0).set, 0) << "red above box C";
  } else if (m.halved) {
    // Halftoned at twice the density, then a dot for every four that hold one.
    EXPECT_GT(redInBlack.Share(), 0.9) << "box C halftoned and halved";
  } else {
    // Pure red is grey level 76: about 70 % of the dots print.
    EXPECT_GT(redInBlack.Share(), 0.55) << "box C halftoned";
    EXPECT_LT(redInBlack.Share(), 0.85) << "box C halftoned";
  }
  // Blank paper: left of the boxes, between A and C, right of A and C, below B.
  EXPECT_EQ(CountDots(page.black, m, 0, 0, 0.15, 1, -kEdge).set, 0) << "left margin";
  EXPECT_EQ(CountDots(page.black, m, 0.15, 0.22, 0.30, 0.18, -kEdge).set, 0) << "between A and C";
  EXPECT_EQ(CountDots(page.black, m, 0.45, 0, 0.55, 0.60, -kEdge).set, 0) << "right of A and C";
  EXPECT_EQ(CountDots(page.black, m, 0, 0.75, 1, 0.25, -kEdge).set, 0) << "below B";
  EXPECT_EQ(CountDots(page.black, m, 0, 0.50, 0.55, 0.50, -kEdge).set, 0) << "below C";
}

// Decodes a stream of the model's language; fails the test on a decoding error.
std::vector<PrintedPage> Decode(const Model& m, const std::vector<uint8_t>& stream) {
  EXPECT_EQ(DetectLanguage(stream), m.language) << "stream not recognised";
  try {
    return DecodePrinterStream(m.language, stream);
  } catch (const DecodeError& e) {
    ADD_FAILURE() << "stream does not decode at byte " << e.offset << ": " << e.reason;
    return {};
  }
}

// The models under test.
std::vector<Model> TestedModels() {
  return std::vector<Model>(std::begin(kModels), std::end(kModels));
}

// A PNG picture read as a 1-bit page: a pixel darker than middle grey is a dot.
DecodedPage ReadPngDots(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  DecodedPage dots;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    ADD_FAILURE() << path << ": " << image.message;
    return dots;
  }
  image.format = PNG_FORMAT_GRAY;
  std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr)) {
    ADD_FAILURE() << path << ": " << image.message;
    return dots;
  }
  dots.width = static_cast<int>(image.width);
  dots.height = static_cast<int>(image.height);
  dots.bits.assign(static_cast<size_t>(dots.BytesPerRow()) * dots.height, 0);
  for (int y = 0; y < dots.height; ++y) {
    for (int x = 0; x < dots.width; ++x) {
      if (grey[static_cast<size_t>(y) * dots.width + x] < 128) {
        dots.bits[static_cast<size_t>(y) * dots.BytesPerRow() + x / 8] |= 0x80 >> (x % 8);
      }
    }
  }
  return dots;
}

// Dots that differ between two pages (a dot beyond either page counts as blank paper).
long DifferingDots(const DecodedPage& a, const DecodedPage& b) {
  long differing = 0;
  for (int y = 0; y < std::max(a.height, b.height); ++y) {
    for (int x = 0; x < std::max(a.width, b.width); ++x) {
      const bool inA = x < a.width && y < a.height && a.Get(x, y);
      const bool inB = x < b.width && y < b.height && b.Get(x, y);
      differing += inA != inB;
    }
  }
  return differing;
}

// The independent checks of a stream: npos for the framing of ESC/POS, zpl-renderer-js for
// the pictures of ZPL labels (which must show the same dots as this project's decoder).
void CheckWithOracles(const Model& m, const std::string& stream,
                      const std::vector<PrintedPage>& pages) {
  std::string out;
  if (m.language == Language::kEscPos) {
    EXPECT_EQ(
        Shell(Q(NODE) + " " + Q(std::string(ORACLE_DIR) + "/check-escpos.js") + " " + Q(stream),
              &out),
        0)
        << out;
  } else if (m.language == Language::kZpl) {
    const int dotsPerMm = m.dotsPerInch == 300 ? 12 : 8;
    const std::string prefix = stream + "-oracle";
    ASSERT_EQ(Shell(Q(NODE) + " " + Q(std::string(ORACLE_DIR) + "/render-zpl.js") + " " +
                        Q(stream) + " " + Q(prefix) + " " + std::to_string(dotsPerMm),
                    &out),
              0)
        << out;
    for (size_t i = 0; i < pages.size(); ++i) {
      const DecodedPage rendered = ReadPngDots(prefix + "-" + std::to_string(i + 1) + ".png");
      PrintedPage page;
      page.black = rendered;
      page.red = DecodedPage{rendered.width, rendered.height,
                             std::vector<uint8_t>(rendered.bits.size(), 0)};
      ExpectTestPage(page, m, "zpl-renderer-js, label " + std::to_string(i + 1));
      EXPECT_LT(DifferingDots(rendered, pages[i].black),
                static_cast<long>(pages[i].black.width) * pages[i].black.height / 200)
          << "zpl-renderer-js and the decoder disagree on label " << i + 1;
    }
  }
}

class CupsFilterTest : public ::testing::TestWithParam<Model> {
 protected:
  void SetUp() override {
    dir_ = WorkDir();
    MakeCupsRoot(dir_ + "/root");
  }

  // Runs cupsfilter from the document to the model's printer stream; returns its status and
  // leaves its messages in `log`.
  // `options` are further job options ("-o Name=Choice ...").
  int Filter(const std::string& document, const std::string& stream, std::string* log,
             const std::string& options = "") {
    const Model& m = GetParam();
    const std::string logPath = dir_ + "/cupsfilter.log";
    const int status = Shell(
        Q(CUPSFILTER) + " -c " + Q(dir_ + "/root/cups-files.conf") + " -p " + Q(StagedPpd(m)) +
            " -m printer/tavro -e -o PageSize=" + m.pageSize + " -o Resolution=" + m.resolution +
            " " + options + " " + Q(document) + " > " + Q(stream) + " 2> " + Q(logPath),
        nullptr, false);
    *log = ReadText(logPath);
    return status;
  }

  std::string dir_;
};

// A PDF of two pages goes through CUPS's PDF filters and Ghostscript to the filter: two pages
// whose dots show the document's shapes where the document has them.
TEST_P(CupsFilterTest, PdfPrintsTheDocumentsShapes) {
  const Model& m = GetParam();
  const std::string pdf = MakeTestPdf(dir_, m, 2);
  std::string log;
  ASSERT_EQ(Filter(pdf, dir_ + "/out.bin", &log), 0) << log;
  EXPECT_NE(log.find("PAGE: 2 1"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO: Ready to print."), std::string::npos) << log;
  const auto pages = Decode(m, ReadBytes(dir_ + "/out.bin"));
  ASSERT_EQ(pages.size(), 2u);
  ExpectTestPage(pages[0], m, "page 1");
  ExpectTestPage(pages[1], m, "page 2");
  CheckWithOracles(m, dir_ + "/out.bin", pages);

  // The preview command draws each page with the dots the printer prints, red ones included.
  std::string out;
  ASSERT_EQ(Shell(Q(PREVIEW) + " " + Q(dir_ + "/out.bin") + " " + Q(dir_ + "/preview"), &out), 0)
      << out;
  for (size_t i = 0; i < pages.size(); ++i) {
    DecodedPage printed = pages[i].black;
    for (size_t b = 0; b < printed.bits.size() && b < pages[i].red.bits.size(); ++b) {
      printed.bits[b] |= pages[i].red.bits[b];
    }
    const DecodedPage drawn = ReadPngDots(dir_ + "/preview-" + std::to_string(i + 1) + ".png");
    EXPECT_EQ(drawn.width, printed.width);
    // A dot-matrix page's picture reaches down to the end of the paper its stream set.
    EXPECT_EQ(drawn.height, std::max(printed.height, pages[i].paperRows));
    EXPECT_EQ(DifferingDots(drawn, printed), 0) << "preview of page " << i + 1;
  }
}

// A square prints square through every resolution the model's PPD offers: CUPS renders the
// page at the choice's densities across and down (the 24-pin printers' 90 and 120 dpi choices
// at 180 rows per inch, as their pins are spaced), as 8-bit RGB, and the filter prints it at the
// size of the document's square.
TEST_P(CupsFilterTest, SquarePrintsSquareAtEveryResolution) {
  const Model& m = GetParam();
  constexpr double kSide = 96;  // points
  const std::string pdf = dir_ + "/square.pdf";
  char size[64];
  std::snprintf(size, sizeof size, "%g %g %g", m.widthPt, m.heightPt, kSide);
  std::string out;
  ASSERT_EQ(Shell(Q(MAKE_PDF) + " square " + size + " " + Q(pdf), &out), 0) << out;
  const std::vector<std::string> resolutions = PpdChoices(ReadText(StagedPpd(m)), "Resolution");
  ASSERT_FALSE(resolutions.empty());
  for (const std::string& resolution : resolutions) {
    SCOPED_TRACE(resolution);
    std::string log;
    const std::string stream = dir_ + "/square-" + resolution + ".bin";
    ASSERT_EQ(Filter(pdf, stream, &log, "-o Resolution=" + resolution), 0) << log;
    // The choice name says the densities: "203dpi" or "90x180dpi".
    unsigned across = 0, down = 0;
    if (std::sscanf(resolution.c_str(), "%ux%udpi", &across, &down) != 2) down = across;
    char rendered[80];
    std::snprintf(rendered, sizeof rendered, " at %u x %u dpi; RGB, 8 bits per colour, ", across,
                  down);
    EXPECT_NE(log.find(rendered), std::string::npos) << log;

    const auto pages = Decode(m, ReadBytes(stream));
    ASSERT_EQ(pages.size(), 1u);
    const PrintedPage& page = pages[0];
    int x0 = page.black.width, y0 = page.black.height, x1 = -1, y1 = -1;
    for (int y = 0; y < page.black.height; ++y) {
      for (int x = 0; x < page.black.width; ++x) {
        if (!page.black.Get(x, y)) continue;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
    }
    ASSERT_GE(x1, x0) << "nothing printed";
    const double xDpi = page.xDpi ? page.xDpi : m.dotsPerInch;
    const double yDpi = page.yDpi ? page.yDpi : m.dotsPerInch;
    const double width = (x1 - x0 + 1) / xDpi * 72;  // points
    const double height = (y1 - y0 + 1) / yDpi * 72;
    EXPECT_NEAR(width / height, 1.0, 0.02) << width << " x " << height << " points";
    EXPECT_NEAR(width, kSide, 0.02 * kSide);
    EXPECT_NEAR(height, kSide, 0.02 * kSide);
  }
}

// The PPD shows exactly the options the filter reads, besides the page size and resolution
// that CUPS renders the page with; the filter finds each of them in the PPD.
TEST_P(CupsFilterTest, PpdOffersTheOptionsTheFilterReads) {
  const Model& m = GetParam();
  const std::string ppdText = ReadText(StagedPpd(m));
  const std::string tag = "*cupsFilter: \"application/vnd.cups-raster 50 ";
  const size_t at = ppdText.find(tag);
  ASSERT_NE(at, std::string::npos);
  const std::string program =
      ppdText.substr(at + tag.size(), ppdText.find('"', at + tag.size()) - at - tag.size());
  // A job without pages: the filter still writes its option lines.
  std::string err;
  Shell("PPD=" + Q(StagedPpd(m)) + " " + Q(std::string(STAGE_DIR) + FILTER_DIR + "/" + program) +
            " 1 user title 1 '' < /dev/null 2>&1 > /dev/null",
        &err, false);
  std::map<std::string, std::string> read;  // option -> what the filter found
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("DEBUG: Option ")) continue;
    const size_t eq = line.find(" = ");
    read[line.substr(14, eq - 14)] = line.substr(eq + 3);
  }
  ASSERT_FALSE(read.empty()) << err;
  std::set<std::string> shown = PpdOptions(ppdText);
  for (const char* rendering : {"PageSize", "PageRegion", "Resolution"}) {
    EXPECT_EQ(shown.erase(rendering), 1u) << rendering;
  }
  std::set<std::string> readNames;
  for (const auto& [option, value] : read) {
    readNames.insert(option);
    EXPECT_FALSE(value.starts_with("missing")) << option << " = " << value;
  }
  EXPECT_EQ(shown, readNames);
}

// A custom page size (-o PageSize=Custom.WxHmm) reaches the filter as the page CUPS renders,
// and a label printer prints a label of that size.
TEST_P(CupsFilterTest, CustomPageSize) {
  const Model& m = GetParam();
  const std::string size = m.language == Language::kEscPos ? "40x120"
                           : m.widthPt > 300               ? "200x250"
                                                           : "100x150";
  const double widthMm = std::stod(size.substr(0, size.find('x')));
  const double lengthMm = std::stod(size.substr(size.find('x') + 1));
  std::string log;
  ASSERT_EQ(
      Filter(MakeTestPdf(dir_, m, 1), dir_ + "/out.bin", &log, "-o PageSize=Custom." + size + "mm"),
      0)
      << log;
  char points[64];
  std::snprintf(points, sizeof points, "(%ld x %ld points)", std::lround(widthMm / 25.4 * 72),
                std::lround(lengthMm / 25.4 * 72));
  EXPECT_NE(log.find(points), std::string::npos) << points << "\n" << log;
  const auto pages = Decode(m, ReadBytes(dir_ + "/out.bin"));
  ASSERT_EQ(pages.size(), 1u);
  if (m.language == Language::kZpl || m.language == Language::kCpcl) {
    EXPECT_NEAR(pages[0].black.width, widthMm / 25.4 * m.dotsPerInch, 8);
    EXPECT_NEAR(pages[0].black.height, lengthMm / 25.4 * m.dotsPerInch, 2);
  }
}

// The printing examples of the installation notes, through cupsfilter with the sample document.
class DocExampleTest : public CupsFilterTest {
 protected:
  // The sample document, as the generator makes the shipped one.
  std::string SamplePdf() {
    const std::string pdf = dir_ + "/sample.pdf";
    std::string out;
    EXPECT_EQ(Shell(Q(MAKE_PDF) + " sample " + Q(pdf), &out), 0) << out;
    return pdf;
  }
};

// Columns of the page with an unbroken run of more than `rows` dots: the sample's frame has a
// bar down each side, nothing else on it is that long.
std::vector<int> LongColumns(const DecodedPage& image, int rows) {
  std::vector<int> columns;
  for (int x = 0; x < image.width; ++x) {
    int run = 0, longest = 0;
    for (int y = 0; y < image.height; ++y) {
      run = image.Get(x, y) ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    if (longest > rows) columns.push_back(x);
  }
  return columns;
}

// The 72 mm wide sample on a 58 mm roll: cut off at both sides as it is, whole with
// -o fit-to-page.
TEST_P(DocExampleTest, FitToPagePrintsTheWholeSampleOnAReceipt) {
  const Model& m = GetParam();
  const std::string pdf = SamplePdf();
  std::string log;
  ASSERT_EQ(Filter(pdf, dir_ + "/cropped.bin", &log), 0) << log;
  auto pages = Decode(m, ReadBytes(dir_ + "/cropped.bin"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_TRUE(LongColumns(pages[0].black, 300).empty()) << "a side of the frame printed";

  ASSERT_EQ(Filter(pdf, dir_ + "/fitted.bin", &log, "-o fit-to-page"), 0) << log;
  pages = Decode(m, ReadBytes(dir_ + "/fitted.bin"));
  ASSERT_EQ(pages.size(), 1u);
  const std::vector<int> sides = LongColumns(pages[0].black, 300);
  const int width = static_cast<int>(m.widthPt / 72 * m.dotsPerInch);
  ASSERT_FALSE(sides.empty()) << "no side of the frame printed";
  EXPECT_LT(sides.front(), width / 10);
  EXPECT_GT(sides.back(), width * 9 / 10);
}

// The receipt model of the installation notes' example: the 58 mm roll, 100 mm long.
std::vector<Model> ReceiptModel() {
  std::vector<Model> models;
  for (const Model& m : TestedModels()) {
    if (std::string(m.ppd) == "tavroescpos58.ppd") models.push_back(m);
  }
  return models;
}

// A text file goes through CUPS's text filter: one page whose text prints near the top and
// leaves the lower half of the page blank.
// The first dot of the page in reading order: its row, and the leftmost dot of that row.
std::pair<int, int> FirstDot(const DecodedPage& image) {
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.Get(x, y)) return {x, y};
    }
  }
  return {-1, -1};
}

// Choices picked for the job reach the filter by number through the PPD: each family's own
// options change the commands they control, and the label offsets move the content.
TEST_P(CupsFilterTest, PpdChoicesReachTheFilter) {
  const Model& m = GetParam();
  std::string options;
  std::vector<uint8_t> start;  // the stream's first bytes with these choices
  std::string contains;        // text the stream holds with these choices
  const auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
  switch (m.language) {
    case Language::kZpl:
      options = "-o InputSlot=2 -o OutputMode=3 -o Darkness=15 -o MediaType=3 -o AutoCut=1";
      start = text("^XA^MTT^PR4,0,0~SD15^MNY^PON^JUS^XZ\r\n");
      contains = "^CN1";
      break;
    case Language::kCpcl:
      options = "-o MediaType=1 -o Darkness=9";
      start = {0x1B, 0x7C, 0x00, 0x06, 0x00, 0xA1, 0x5E, 0x50, 0x31, 0x05, 0x01};
      contains = "\r\nTONE 160\r\n";
      break;
    case Language::kEscPos:
      options = "-o MoneyBox=1 -o AutoCut=0";
      start = {0x1B, 0x70, 0x00, 0x32, 0x32, 0x1D, 0x50, 0x00, 0xCB};
      break;
    case Language::k24Poki:
      options = "-o PrintQuality=1";
      start = {0x1B, 0x11, 0x02};
      contains =
          "\x1bU1\x1b"
          "2\x1b"
          "C";  // ESC U 1 after the job-start block, then ESC 2, ESC C
      break;
    case Language::k24Pokiz:
      options = "-o PrintQuality=2";
      start = {0x18, 0x1B, 0x25, 0x42};  // CAN, ESC % B
      break;
  }
  const bool moves = m.language == Language::kZpl || m.language == Language::kCpcl ||
                     m.language == Language::kEscPos;
  if (moves) options += " -o LabelLeft=26 -o LabelTop=25";  // +10 mm across, +5 mm down

  std::string log;
  ASSERT_EQ(Filter(MakeTestPdf(dir_, m, 1), dir_ + "/out.bin", &log, options), 0) << log;
  const std::vector<uint8_t> stream = ReadBytes(dir_ + "/out.bin");
  ASSERT_GE(stream.size(), start.size());
  EXPECT_TRUE(std::equal(start.begin(), start.end(), stream.begin())) << options;
  if (!contains.empty()) {
    EXPECT_NE(std::string(stream.begin(), stream.end()).find(contains), std::string::npos)
        << options;
  }
  if (m.language == Language::kEscPos) {
    const std::vector<uint8_t> cut = {0x1D, 0x56, 0x41, 0x00};
    EXPECT_FALSE(std::equal(cut.begin(), cut.end(), stream.end() - 4)) << "cut despite AutoCut=0";
  }

  const auto pages = Decode(m, stream);
  ASSERT_EQ(pages.size(), 1u);
  if (moves) {
    // Box A's top-left corner moves by the offsets, converted at the printed density, as far as
    // the blank margin on the right lets it (the content never leaves the page).
    const double dotsAcross = m.widthPt / 72.0 * m.dotsPerInch;
    const double dotsDown = m.heightPt / 72.0 * m.dotsPerInch;
    const int rightMargin = static_cast<int>(0.15 * dotsAcross);
    const int dx = std::min(static_cast<int>(10 / 25.4 * m.dotsPerInch), rightMargin);
    const int dy = static_cast<int>(5 / 25.4 * m.dotsPerInch);
    const auto [x, y] = FirstDot(pages[0].black);
    EXPECT_NEAR(x, 0.15 * dotsAcross + dx, 4) << options;
    EXPECT_NEAR(y, 0.10 * dotsDown + dy, 4) << options;
  }
}

TEST_P(CupsFilterTest, TextFilePrintsItsLines) {
  const Model& m = GetParam();
  const std::string text = dir_ + "/note.txt";
  std::ofstream(text) << "Tavro\nWWWWWWWW\n";
  std::string log;
  ASSERT_EQ(Filter(text, dir_ + "/out.bin", &log), 0) << log;
  const auto pages = Decode(m, ReadBytes(dir_ + "/out.bin"));
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_GT(CountDots(pages[0].black, m, 0, 0, 1, 0.5, 0).set, 100) << "no text printed";
  EXPECT_EQ(CountDots(pages[0].black, m, 0, 0.5, 1, 0.5, 0).set, 0) << "ink in the lower half";
}

// A test name per model: its PPD file name without the extension.
std::string ModelName(const ::testing::TestParamInfo<Model>& info) {
  std::string name = info.param.ppd;
  return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Models, CupsFilterTest, ::testing::ValuesIn(TestedModels()), ModelName);
INSTANTIATE_TEST_SUITE_P(Models, DocExampleTest, ::testing::ValuesIn(ReceiptModel()), ModelName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DocExampleTest);

// A private scheduler on 127.0.0.1 with one queue per model, each writing into a file.
class SchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = WorkDir();
    scheduler_ = std::make_unique<tavro::testing::PrivateScheduler>(kStage);
    // Keep the scheduler's log next to the test's other files.
    scheduler_->KeepLogIn(dir_);
    ASSERT_TRUE(scheduler_->Started()) << scheduler_->failure();
    Shell("mkdir -p " + Q(dir_ + "/out"));
  }

  void TearDown() override { scheduler_.reset(); }

  // Runs a CUPS client command against the private scheduler.
  int Client(const std::string& args, std::string* out = nullptr) {
    return scheduler_->Client(args, out);
  }

  // Adds a queue for the model that writes into `file`.
  void AddQueue(const std::string& queue, const Model& m, const std::string& file) {
    std::string out;
    ASSERT_EQ(Client("lpadmin -p " + queue + " -E -v file://" + file + " -m tavro/" + m.ppd +
                         " -o PageSize=" + m.pageSize + " -o Resolution=" + m.resolution,
                     &out),
              0)
        << out;
  }

  // Waits until the scheduler has no job left to do; false after five minutes.
  bool WaitIdle() {
    return PollUntil(std::chrono::minutes(5), std::chrono::milliseconds(100), [this] {
      std::string out;
      Client("lpstat -o", &out);
      return out.empty();
    });
  }

  std::string ErrorLog() { return scheduler_->ErrorLog(); }

  std::string dir_;
  std::unique_ptr<tavro::testing::PrivateScheduler> scheduler_;
};

// The installed PPDs are listed by `lpinfo -m`; a queue per model prints a PDF with `lp`, and
// the file each queue writes holds the document's pages.
TEST_F(SchedulerTest, QueuesPrintDocumentsIntoFiles) {
  std::string models;
  ASSERT_EQ(Client("lpinfo -m", &models), 0) << models;
  std::vector<std::pair<const Model*, std::string>> queues;
  const std::vector<Model> tested = TestedModels();
  for (const Model& m : tested) {
    EXPECT_NE(models.find(std::string("tavro/") + m.ppd), std::string::npos) << models;
    std::string queue = m.ppd;
    queue = queue.substr(0, queue.find('.'));
    const std::string file = dir_ + "/out/" + queue + ".bin";
    AddQueue(queue, m, file);
    std::string out;
    ASSERT_EQ(Client("lp -d " + queue + " " + Q(MakeTestPdf(dir_, m, 1)), &out), 0) << out;
    queues.emplace_back(&m, file);
  }
  ASSERT_TRUE(WaitIdle()) << ErrorLog();
  const std::string log = ErrorLog();
  for (size_t i = 0; i < queues.size(); ++i) {
    const auto& [m, file] = queues[i];
    const auto pages = Decode(*m, ReadBytes(file));
    ASSERT_EQ(pages.size(), 1u) << m->ppd << "\n" << log;
    ExpectTestPage(pages[0], *m, m->ppd);
    // The scheduler logs the filter's DEBUG lines: the page reached it as 8-bit RGB.
    const size_t at = log.find("[Job " + std::to_string(i + 1) + "] Page 1: ");
    ASSERT_NE(at, std::string::npos) << m->ppd << "\n" << log;
    const std::string line = log.substr(at, log.find('\n', at) - at);
    EXPECT_NE(line.find("; RGB, 8 bits per colour, 24 bits per pixel, "), std::string::npos)
        << line;
  }
  std::string completed;
  Client("lpstat -W completed -o", &completed);
  for (const auto& [m, file] : queues) {
    std::string queue = m->ppd;
    EXPECT_NE(completed.find(queue.substr(0, queue.find('.')) + "-"), std::string::npos)
        << completed;
  }
}

// A long job cancelled with `cancel` while it prints: the filter finishes the page it is on
// and ends without an error, the job ends cancelled, and the file holds whole commands.
TEST_F(SchedulerTest, CancelledJobEndsCleanly) {
  Model m = kModels[4];  // 80 mm receipts at 406 dpi: long pages, slow enough to catch
  m.pageSize = "w204h842";
  m.heightPt = 842;
  const std::string file = dir_ + "/out/long.bin";
  AddQueue("long", m, file);
  constexpr int kPages = 80;
  std::string out;
  ASSERT_EQ(Client("lp -d long " + Q(MakeTestPdf(dir_, m, kPages)), &out), 0) << out;

  // Cancel once the first page has reached the file.
  const bool started = PollUntil(std::chrono::minutes(2), std::chrono::milliseconds(50), [&] {
    struct stat st {};
    return stat(file.c_str(), &st) == 0 && st.st_size > 0;
  });
  ASSERT_TRUE(started) << ErrorLog();
  ASSERT_EQ(Client("cancel long-1", &out), 0) << out;
  ASSERT_TRUE(WaitIdle()) << ErrorLog();

  // The scheduler logs how each of the job's processes ended; the filter may still be
  // finishing its page when the job has left the queue.
  std::string exitLine;
  PollUntil(std::chrono::minutes(2), std::chrono::milliseconds(100), [&] {
    std::istringstream log(ErrorLog());
    for (std::string line; std::getline(log, line);) {
      if (line.find("[Job 1] PID ") != std::string::npos &&
          line.find("/Rastertotavroescpos)") != std::string::npos) {
        exitLine = line;
      }
    }
    return !exitLine.empty();
  });
  EXPECT_NE(exitLine.find("exited with no errors"), std::string::npos)
      << (exitLine.empty() ? ErrorLog() : exitLine);
  EXPECT_NE(ErrorLog().find("[Job 1] Canceled by"), std::string::npos) << "job not cancelled";

  const auto pages = Decode(m, ReadBytes(file));
  ASSERT_GE(pages.size(), 1u);
  EXPECT_LT(pages.size(), static_cast<size_t>(kPages)) << "the job was not cut short";
  // Every page but the one in progress at the cancellation is whole.
  for (size_t i = 0; i + 1 < pages.size(); ++i) {
    ExpectTestPage(pages[i], m, "page " + std::to_string(i + 1));
  }
}

}  // namespace
