// The printer application as IPP clients meet it: one server with a printer per model, each
// writing its jobs into files. The same pages give the same printer bytes through the
// application (PWG raster over IPP) as through the model's CUPS filter (CUPS raster).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app_testing.h"
#include "filter_testing.h"
#include "model_facts.h"

namespace tavro::app::testing {
namespace {

// One model under test: its driver (its printer, filter and whether its pages are in colour
// are its facts), the page size and resolution the pages are made for, and one set of job
// settings given both ways: as IPP job attributes (ipptool ATTR lines) and as the PPD choices
// CUPS would mark for the filter.
struct ModelCase {
  const char* driver;
  const char* media;
  int xdpi, ydpi;
  const char* attributes;
  std::vector<std::pair<std::string, std::string>> choices;
};

// clang-format off
const ModelCase kModels[] = {
    {"tavro_zpl_203", "oe_2x1-label_2x1in", 203, 203,
     "ATTR collection media-col { MEMBER keyword media-size-name \"oe_2x1-label_2x1in\" "
     "MEMBER keyword media-type \"labels-thermal-transfer\" MEMBER keyword media-tracking \"mark\" }\n"
     "ATTR integer print-darkness 20\nATTR integer print-speed 7620\n"
     "ATTR keyword tavro-threshold darker-1\nATTR integer tavro-label-left 10\n"
     "ATTR integer tavro-label-top -5\nATTR keyword tavro-cutter cut-after-each-page",
     {{"InputSlot", "2"}, {"OutputMode", "2"}, {"Darkness", "21"}, {"MediaType", "2"},
      {"Threshold", "148"}, {"LabelLeft", "26"}, {"LabelTop", "23"}, {"AutoCut", "1"}}},
    {"tavro_zpl_300", "oe_2x1-label_2x1in", 600, 600,
     "ATTR keyword media oe_2x1-label_2x1in",
     {{"InputSlot", "0"}, {"OutputMode", "0"}, {"Darkness", "15"}, {"MediaType", "0"},
      {"Threshold", "128"}, {"LabelLeft", "24"}, {"LabelTop", "24"}, {"AutoCut", "0"}}},
    {"tavro_cpcl_203", "oe_2x1-label_2x1in", 203, 203,
     "ATTR collection media-col { MEMBER keyword media-size-name \"oe_2x1-label_2x1in\" "
     "MEMBER keyword media-tracking \"gap\" }\n"
     "ATTR integer print-darkness -50\nATTR keyword tavro-threshold lighter-2",
     {{"MediaType", "1"}, {"Darkness", "1"}, {"Threshold", "88"}, {"LabelLeft", "24"},
      {"LabelTop", "24"}}},
    {"tavro_escpos_58", "om_58x100-receipt_48x100mm", 203, 203,
     "ATTR keyword media om_58x100-receipt_48x100mm\n"
     "ATTR keyword tavro-cash-drawer open-before-printing\nATTR keyword tavro-cutter no-cut\n"
     "ATTR integer tavro-label-top 5",
     {{"MoneyBox", "1"}, {"AutoCut", "0"}, {"Threshold", "128"}, {"LabelLeft", "24"},
      {"LabelTop", "25"}}},
    {"tavro_escpos_80", "om_80x100-receipt_72x100mm", 406, 406,
     "ATTR keyword media om_80x100-receipt_72x100mm",
     {{"MoneyBox", "0"}, {"AutoCut", "1"}, {"Threshold", "128"}, {"LabelLeft", "24"},
      {"LabelTop", "24"}}},
    {"tavro_24pin_red_black", "om_fanfold-241x93_241x93mm", 180, 180,
     "ATTR keyword media om_fanfold-241x93_241x93mm\nATTR keyword print-color-mode color\n"
     "ATTR enum print-quality 5\nATTR keyword tavro-min-red bright-reds\n"
     "ATTR keyword tavro-threshold much-darker",
     {{"PrintQuality", "1"}, {"MinRed", "160"}, {"Threshold", "208"}}},
    {"tavro_24pin_second_set", "om_fanfold-241x93_241x93mm", 360, 360,
     "ATTR keyword media om_fanfold-241x93_241x93mm\nATTR enum print-quality 3",
     {{"PrintQuality", "2"}, {"Threshold", "128"}}},
};
// clang-format on

void PrintTo(const ModelCase& m, std::ostream* os) {
  *os << FactsOf(m.driver).name;
}

// The test pages: grey levels from white to black across the page, solid black boxes, blank
// rows between inked ones, and on colour pages red and reddish boxes. `n` varies the page.
Page TestPage(const ModelCase& m, int n) {
  const bool colour = FactsOf(m.driver).printsRed;
  Page page{PwgHeader(m.media, m.xdpi, m.ydpi, colour), {}};
  const int w = static_cast<int>(page.header.cupsWidth);
  const int h = static_cast<int>(page.header.cupsHeight);
  const int bpp = colour ? 3 : 1;
  page.rows.assign(static_cast<size_t>(page.header.cupsBytesPerLine) * h, 0xFF);
  const auto set = [&](int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    uint8_t* p = page.rows.data() + static_cast<size_t>(y) * page.header.cupsBytesPerLine + x * bpp;
    if (colour) {
      p[0] = r;
      p[1] = g;
      p[2] = b;
    } else {
      p[0] = g;
    }
  };
  for (int y = h / 10; y < h / 3; ++y) {
    for (int x = w / 10; x < w * 9 / 10; ++x) {
      const auto v = static_cast<uint8_t>(255 - 255 * (x - w / 10) / (w * 8 / 10));
      set(x, y, v, v, v);
    }
  }
  for (int y = h / 2; y < h / 2 + h / 8; ++y) {
    for (int x = w / 5 + n * 7; x < w / 2; ++x) set(x, y, 0, 0, 0);
    if (colour) {
      for (int x = w / 2 + 8; x < w * 3 / 4; ++x) set(x, y, 220, 40, 40);
      for (int x = w * 3 / 4 + 8; x < w * 7 / 8; ++x) set(x, y, 140, 90, 80);
    }
  }
  return page;
}

class AppTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Every test program runs alone (ctest starts one per test): each has a server of its own.
    server_ = new AppServer(WORK_DIR "/server-" + std::to_string(getpid()));
    ASSERT_TRUE(server_->Started()) << ReadText(server_->dir() + "/stderr");
    for (const ModelCase& m : kModels) {
      ASSERT_TRUE(server_->AddPrinter(FactsOf(m.driver).name, m.driver));
    }
  }
  static void TearDownTestSuite() {
    const std::string dir = server_->dir();
    delete server_;
    // The server's folders stay for a look after a failure.
    if (::testing::UnitTest::GetInstance()->failed_test_count() == 0) Shell("rm -rf " + Q(dir));
    server_ = nullptr;
  }
  // Prints one page as a PWG raster job named `job` on the model's printer, with the job
  // attributes (ipptool ATTR lines); the job must complete. The printer's bytes.
  static Bytes PrintPage(const ModelFacts& f, const std::string& job, const Page& page,
                         const std::string& attributes) {
    const std::string pwg = server_->dir() + "/" + job + ".pwg";
    WriteBytes(pwg, RasterStream({page}, true));
    int status = -1;
    const std::string out = server_->PrintFile(f.name, job, pwg, attributes, &status);
    EXPECT_EQ(status, 0) << out << server_->Log();
    EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
    return ReadBytes(server_->OutputDir(f.name) + "/" + job + ".bin");
  }

  static AppServer* server_;
};
AppServer* AppTest::server_ = nullptr;

class ModelTest : public AppTest, public ::testing::WithParamInterface<ModelCase> {};

// Get-Printer-Attributes answers with the IPP Everywhere attributes of the model: PWG raster,
// its media sizes and resolutions, darkness where it has one, its own options, and colour only
// on the red and black printer.
TEST_P(ModelTest, ReportsTheModelsAttributes) {
  const ModelCase& m = GetParam();
  const ModelFacts& f = FactsOf(m.driver);
  const std::string test = server_->dir() + "/gpa-" + f.name + ".test";
  std::ofstream(test) << "{\n  OPERATION Get-Printer-Attributes\n"
                         "  GROUP operation-attributes-tag\n"
                         "  ATTR charset attributes-charset utf-8\n"
                         "  ATTR naturalLanguage attributes-natural-language en\n"
                         "  ATTR uri printer-uri $uri\n"
                         "  ATTR keyword requested-attributes all,tavro-threshold-supported,"
                         "tavro-cutter-supported,tavro-min-red-supported,print-darkness-supported,"
                         "printer-darkness-supported,print-speed-supported\n"
                         "  STATUS successful-ok\n"
                         "  EXPECT document-format-supported WITH-VALUE image/pwg-raster\n"
                         "  EXPECT media-supported WITH-VALUE "
                      << m.media
                      << "\n  EXPECT printer-resolution-supported\n"
                         "  EXPECT pwg-raster-document-resolution-supported\n"
                         "  EXPECT tavro-threshold-supported WITH-VALUE normal\n"
                         "}\n";
  std::string out;
  ASSERT_EQ(Shell("ipptool -tv " + Q(server_->PrinterUri(f.name)) + " " + Q(test), &out), 0) << out;
  const std::string family = m.driver;
  const bool colour = f.printsRed;
  EXPECT_NE(out.find(std::string("color-supported (boolean) = ") + (colour ? "true" : "false")),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("pwg-raster-document-type-supported (1setOf keyword) = sgray_8,srgb_8") !=
                std::string::npos,
            colour);
  const bool darkness = family.starts_with("tavro_zpl") || family == "tavro_cpcl_203";
  EXPECT_EQ(out.find("printer-darkness-supported (") != std::string::npos, darkness) << out;
  EXPECT_EQ(out.find("tavro-min-red-supported (") != std::string::npos, colour);
  const bool cutter = family.starts_with("tavro_zpl") || family.starts_with("tavro_escpos");
  EXPECT_EQ(out.find("tavro-cutter-supported (") != std::string::npos, cutter);
  char resolution[32];
  std::snprintf(resolution, sizeof resolution, m.xdpi == m.ydpi ? "%ddpi" : "%dx%ddpi", m.xdpi,
                m.ydpi);
  const size_t line = out.find("printer-resolution-supported");
  ASSERT_NE(line, std::string::npos);
  EXPECT_NE(out.substr(line, out.find('\n', line) - line).find(resolution), std::string::npos)
      << out;
}

// Two pages as PWG raster through the application and as CUPS raster through the filter, with
// the same settings: byte for byte the same printer stream.
TEST_P(ModelTest, SameBytesAsTheFilter) {
  const ModelCase& m = GetParam();
  const ModelFacts& f = FactsOf(m.driver);
  const std::vector<Page> pages = {TestPage(m, 0), TestPage(m, 1)};

  std::vector<tavro::testing::PpdOption> options;
  for (const auto& [keyword, choice] : m.choices) options.push_back({keyword, {choice}, choice});
  const tavro::testing::TempFile ppd("model.ppd", tavro::testing::PpdText(options));
  tavro::testing::FilterRun run;
  run.ppd = ppd.path();
  run.input = RasterStream(pages, false);
  const tavro::testing::FilterResult filtered = tavro::testing::RunFilterProgram(f.program, run);
  ASSERT_EQ(filtered.status, 0) << filtered.err;

  const std::string pwg = server_->dir() + "/" + f.name + ".pwg";
  WriteBytes(pwg, RasterStream(pages, true));
  char resolution[64];
  std::snprintf(resolution, sizeof resolution, "ATTR resolution printer-resolution %dx%ddpi\n",
                m.xdpi, m.ydpi);
  int status = -1;
  const std::string job = std::string("same-") + f.name;
  const std::string out =
      server_->PrintFile(f.name, job, pwg, resolution + std::string(m.attributes), &status);
  ASSERT_EQ(status, 0) << out << server_->Log();
  EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
  const Bytes printed = ReadBytes(server_->OutputDir(f.name) + "/" + job + ".bin");
  ASSERT_FALSE(printed.empty()) << out;
  EXPECT_GT(filtered.out.size(), 100u);
  if (printed != filtered.out) {
    const auto diff =
        std::mismatch(printed.begin(), printed.end(), filtered.out.begin(), filtered.out.end());
    FAIL() << "the streams differ from byte " << (diff.first - printed.begin()) << " of "
           << printed.size() << " (application) and " << filtered.out.size() << " (filter)";
  }
}

// A page of black and white sent as black_1 (1-bit pixels, 1 black) prints the same bytes as
// the same page sent as sgray_8.
TEST_P(ModelTest, OneBitPagePrintsAsItsGreyPage) {
  const ModelCase& m = GetParam();
  const ModelFacts& f = FactsOf(m.driver);
  Page grey{PwgHeader(m.media, m.xdpi, m.ydpi, false), {}};
  Page bits{grey.header, {}};
  ASSERT_TRUE(cupsRasterInitPWGHeader(&bits.header, pwgMediaForPWG(m.media), "black_1", m.xdpi,
                                      m.ydpi, "one-sided", nullptr));
  const unsigned w = grey.header.cupsWidth;
  const unsigned h = grey.header.cupsHeight;
  const unsigned bitsPerLine = bits.header.cupsBytesPerLine;
  grey.rows.assign(static_cast<size_t>(w) * h, 0xFF);
  bits.rows.assign(static_cast<size_t>(bitsPerLine) * h, 0x00);
  // A box in the middle and a stripe of single dots, every third one, along the top.
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      const bool box = y >= h / 4 && y < h / 2 && x >= w / 3 && x < w * 2 / 3;
      const bool dot = y >= 4 && y < 12 && x % 3 == 0;
      if (!box && !dot) continue;
      grey.rows[static_cast<size_t>(y) * w + x] = 0;
      bits.rows[static_cast<size_t>(y) * bitsPerLine + x / 8] |=
          static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  char resolution[64];
  std::snprintf(resolution, sizeof resolution, "ATTR resolution printer-resolution %dx%ddpi\n",
                m.xdpi, m.ydpi);
  const std::string attributes = resolution + std::string(m.attributes);
  const Bytes printed[2] = {PrintPage(f, std::string("grey-") + f.name, grey, attributes),
                            PrintPage(f, std::string("bits-") + f.name, bits, attributes)};
  ASSERT_GT(printed[0].size(), 100u);
  EXPECT_TRUE(printed[1] == printed[0])
      << "black_1: " << printed[1].size() << " bytes, sgray_8: " << printed[0].size() << " bytes";
}

// CUPS's driverless PPD offers "draft" at half the rows (300 x 150 dpi on the 300 dpi label
// printer, 180 x 90 on the 24-pin ones). Such a page prints at its full size: the same bytes as
// the page at the printer's resolution whose rows come in pairs.
TEST_F(AppTest, DraftPageAtHalfTheRowsPrintsAtFullSize) {
  for (const ModelCase& m : kModels) {
    const ModelFacts& f = FactsOf(m.driver);
    const std::string driver = m.driver;
    if (driver != "tavro_zpl_300" && !driver.starts_with("tavro_24pin")) continue;
    const int dpi = f.defaultDpi;
    ModelCase full = m;
    full.xdpi = full.ydpi = dpi;
    Page whole = TestPage(full, 0);
    Page half{PwgHeader(m.media, dpi, dpi / 2, f.printsRed), {}};
    const size_t stride = whole.header.cupsBytesPerLine;
    ASSERT_EQ(half.header.cupsBytesPerLine, stride);
    for (unsigned y = 0; y < whole.header.cupsHeight; ++y) {
      uint8_t* row = whole.rows.data() + y * stride;
      if (y % 2) std::copy(row - stride, row, row);
      if (y % 2 == 0 && y / 2 < half.header.cupsHeight) {
        half.rows.insert(half.rows.end(), row, row + stride);
      }
    }
    std::string attributes =
        "ATTR keyword media " + std::string(m.media) + "\nATTR enum print-quality 3\n";
    if (f.printsRed) attributes += "ATTR keyword print-color-mode color\n";
    // The whole page names its resolution; the half one, as CUPS sends it, does not.
    const std::string resolution =
        "ATTR resolution printer-resolution " + std::to_string(dpi) + "dpi\n";
    const Bytes printed[2] = {
        PrintPage(f, std::string("whole-") + f.name, whole, attributes + resolution),
        PrintPage(f, std::string("half-") + f.name, half, attributes)};
    ASSERT_GT(printed[0].size(), 100u) << f.name;
    EXPECT_TRUE(printed[1] == printed[0]) << f.name << ": half rows " << printed[1].size()
                                          << " bytes, whole " << printed[0].size() << " bytes";
  }
}

std::string CaseName(const ::testing::TestParamInfo<ModelCase>& info) {
  return FactsOf(info.param.driver).name;
}

INSTANTIATE_TEST_SUITE_P(Models, ModelTest, ::testing::ValuesIn(kModels), CaseName);

}  // namespace
}  // namespace tavro::app::testing
