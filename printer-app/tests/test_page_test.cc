// The test page: printed from the command line and from the printer's web page on a label, a
// receipt and a red and black dot-matrix printer, read back from the printer bytes with the
// decoders: the frame one dot in from each edge, the centre cross, a grey ramp whose dot share
// grows from white to black, and the text.
#include "test_page.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "app_testing.h"
#include "stream_decode.h"

namespace tavro::app::testing {
namespace {

using decode::DecodedPage;
using decode::Language;

// A printer under test and the defaults its driver gives it.
struct PageCase {
  const char* printer;
  const char* driver;
  Language language;
  const char* media;
  int dpi;
  int darkness;
  const char* title;
};

const PageCase kCases[] = {
    {"zpl203", "tavro_zpl_203", Language::kZpl, "na_index-4x6_4x6in", 203, 50,
     "TAVRO ZPL LABEL 203DPI"},
    {"escpos58", "tavro_escpos_58", Language::kEscPos, "om_58x200-receipt_48x200mm", 203, -1,
     "TAVRO ESC/POS RECEIPT 58MM"},
    {"redblack", "tavro_24pin_red_black", Language::k24Poki, "iso_a4_210x297mm", 180, -1,
     "TAVRO 24-PIN RED AND BLACK"},
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.printer;
}

// The page the printer's defaults give, as the application lays it out.
TestPage ExpectedPage(const PageCase& c) {
  const pwg_media_t* media = pwgMediaForPWG(c.media);
  return TestPage(
      {FindModel(c.driver), c.media, media->width, media->length, c.dpi, c.dpi, c.darkness});
}

// A dot of the image; outside it, no dot.
bool Dot(const DecodedPage& image, int x, int y) {
  return x >= 0 && y >= 0 && x < image.width && y < image.height && image.Get(x, y);
}

// The share of the box's dots that are printed.
double Share(const DecodedPage& image, const DotBox& box) {
  long printed = 0, all = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      printed += Dot(image, x, y);
      ++all;
    }
  }
  return all ? static_cast<double>(printed) / all : -1;
}

// The character cells of the line that have ink.
int InkedCells(const DecodedPage& image, const TextLine& line) {
  const DotBox box = line.Box();
  int inked = 0;
  for (size_t i = 0; i < line.text.size(); ++i) {
    const int x0 = box.x0 + static_cast<int>(i) * line.CellWidth();
    inked += Share(image, {x0, box.y0, x0 + line.CellWidth(), box.y1}) > 0;
  }
  return inked;
}

int NonSpaces(const std::string& text) {
  return static_cast<int>(text.size() - std::count(text.begin(), text.end(), ' '));
}

// Checks a printed test page against the page the application lays out.
void CheckPage(const PageCase& c, const Bytes& printed) {
  std::vector<decode::PrintedPage> pages;
  ASSERT_NO_THROW(pages = decode::DecodePrinterStream(c.language, printed));
  ASSERT_EQ(pages.size(), 1u);
  const DecodedPage& black = pages[0].black;
  const TestPage expected = ExpectedPage(c);
  ASSERT_TRUE(expected.Valid());
  const TestPageLayout& l = expected.layout();
  const int w = l.width, h = l.height;
  ASSERT_GE(black.width, w);
  ASSERT_GE(black.height, h - 1);  // the last row is blank, which a printer may leave out

  // The frame one dot in from each edge, nothing outside it.
  int frameMissing = 0, outsideFrame = 0;
  for (int x = 1; x < w - 1; ++x) {
    frameMissing += !Dot(black, x, 1) + !Dot(black, x, h - 2);
    outsideFrame += Dot(black, x, 0) + Dot(black, x, h - 1);
  }
  for (int y = 1; y < h - 1; ++y) {
    frameMissing += !Dot(black, 1, y) + !Dot(black, w - 2, y);
    outsideFrame += Dot(black, 0, y) + Dot(black, w - 1, y);
  }
  for (int y = 0; y < black.height; ++y) {
    for (int x = w; x < black.width; ++x) outsideFrame += Dot(black, x, y);
  }
  EXPECT_EQ(frameMissing, 0);
  EXPECT_EQ(outsideFrame, 0);

  // The centre cross through the middle of the page, one or two dots wide.
  EXPECT_EQ(Share(black, l.crossAcross), 1.0);
  EXPECT_EQ(Share(black, l.crossDown), 1.0);
  EXPECT_TRUE(Dot(black, w / 2, h / 2) && Dot(black, (w - 1) / 2, (h - 1) / 2));
  EXPECT_FALSE(Dot(black, l.crossAcross.x0, l.crossAcross.y0 - 1));
  EXPECT_FALSE(Dot(black, l.crossAcross.x0, l.crossAcross.y1));
  EXPECT_LE(l.crossAcross.y1 - l.crossAcross.y0, 2);

  // The ramp: the dot share of each step (inside its edges, where the dithering of the next
  // step does not reach) grows from none to all, close to the step's grey.
  ASSERT_EQ(l.rampSteps.size(), 11u);
  double last = -1;
  for (size_t i = 0; i < l.rampSteps.size(); ++i) {
    const DotBox& s = l.rampSteps[i];
    ASSERT_GT(s.x1 - s.x0, 8);
    ASSERT_GT(s.y1 - s.y0, 8);
    const double share = Share(black, {s.x0 + 2, s.y0 + 2, s.x1 - 2, s.y1 - 2});
    EXPECT_GT(share, last) << "step " << i;
    EXPECT_NEAR(share, i / 10.0, 0.05) << "step " << i;
    last = share;
  }
  EXPECT_EQ(Share(black, l.rampSteps.front()), 0.0);
  EXPECT_EQ(Share(black, l.rampSteps.back()), 1.0);
  // The line around the ramp.
  const DotBox& f = l.rampFrame;
  for (const DotBox side :
       {DotBox{f.x0, f.y0, f.x1, f.y0 + 1}, DotBox{f.x0, f.y1 - 1, f.x1, f.y1},
        DotBox{f.x0, f.y0, f.x0 + 1, f.y1}, DotBox{f.x1 - 1, f.y0, f.x1, f.y1}}) {
    EXPECT_EQ(Share(black, side), 1.0);
  }

  // The text: the model's name, red on the red and black printer, one inked cell per
  // character; the other lines in black.
  ASSERT_EQ(l.lines.size(), 5u);
  const TextLine& title = l.lines[0];
  EXPECT_EQ(title.text, c.title);
  const bool red = c.language == Language::k24Poki;
  EXPECT_EQ(title.red, red);
  const DecodedPage& titleInk = red ? pages[0].red : black;
  ASSERT_GE(titleInk.height, title.Box().y1);
  EXPECT_EQ(InkedCells(titleInk, title), NonSpaces(title.text)) << title.text;
  if (red) {
    EXPECT_EQ(Share(black, title.Box()), 0.0);
  }
  for (size_t i = 1; i < l.lines.size(); ++i) {
    EXPECT_EQ(InkedCells(black, l.lines[i]), NonSpaces(l.lines[i].text)) << l.lines[i].text;
  }
}

class TestPageTest : public ::testing::TestWithParam<PageCase> {
 protected:
  static void SetUpTestSuite() {
    server_ = new AppServer(WORK_DIR "/testpage-" + std::to_string(getpid()));
    ASSERT_TRUE(server_->Started()) << ReadText(server_->dir() + "/stderr");
    for (const PageCase& c : kCases) ASSERT_TRUE(server_->AddPrinter(c.printer, c.driver));
  }
  static void TearDownTestSuite() {
    const std::string dir = server_->dir();
    delete server_;
    if (::testing::UnitTest::GetInstance()->failed_test_count() == 0) Shell("rm -rf " + Q(dir));
    server_ = nullptr;
  }
  static std::string PageFile(const std::string& printer) {
    return server_->OutputDir(printer) + "/Test Page.bin";
  }
  static AppServer* server_;
};
AppServer* TestPageTest::server_ = nullptr;

// `testpage -d PRINTER` prints the page and names the job.
TEST_P(TestPageTest, PrintsFromTheCommandLine) {
  const PageCase& c = GetParam();
  Shell("rm -f " + Q(PageFile(c.printer)));
  std::string out;
  ASSERT_EQ(server_->Command(std::string("testpage -d ") + c.printer, &out), 0) << out;
  EXPECT_NE(out.find(std::string(c.printer) + "-"), std::string::npos) << out;
  CheckPage(c, ReadBytes(PageFile(c.printer)));
}

std::string CaseName(const ::testing::TestParamInfo<PageCase>& info) {
  return info.param.printer;
}

INSTANTIATE_TEST_SUITE_P(Models, TestPageTest, ::testing::ValuesIn(kCases), CaseName);

// The printer's web page has the "Print Test Page" button; pressing it prints the same bytes
// as the command line.
TEST_F(TestPageTest, WebButtonPrintsTheSamePage) {
  const PageCase& c = kCases[0];
  const std::string file = PageFile(c.printer);
  Shell("rm -f " + Q(file));
  std::string out;
  ASSERT_EQ(server_->Command(std::string("testpage -d ") + c.printer, &out), 0) << out;
  const Bytes fromCommand = ReadBytes(file);
  ASSERT_FALSE(fromCommand.empty());
  Shell("rm -f " + Q(file));

  const std::string page = "http://localhost:" + std::to_string(server_->port()) + "/" + c.printer;
  std::string html;
  ASSERT_EQ(Shell("curl -s -f " + Q(page), &html), 0) << html;
  EXPECT_NE(html.find("value=\"print-test-page\"><input type=\"submit\" value=\"Print Test Page\""),
            std::string::npos)
      << html;
  const std::string key = "name=\"session\" value=\"";
  const size_t at = html.find(key);
  ASSERT_NE(at, std::string::npos) << html;
  const std::string session =
      html.substr(at + key.size(), html.find('"', at + key.size()) - at - key.size());
  ASSERT_EQ(
      Shell("curl -s -f -d " + Q("session=" + session + "&action=print-test-page") + " " + Q(page),
            &html),
      0)
      << html;
  EXPECT_NE(html.find("Test page printed."), std::string::npos) << html;

  // The job is queued: its file appears when it starts, the printer is idle once it has ended.
  EXPECT_TRUE(PollUntil(std::chrono::seconds(60), std::chrono::milliseconds(100), [&] {
    return access(file.c_str(), F_OK) == 0 &&
           server_->PrinterStatus(c.printer).find("printer-state (enum) = idle") !=
               std::string::npos;
  }));
  const Bytes fromWeb = ReadBytes(file);
  EXPECT_TRUE(fromWeb == fromCommand)
      << fromWeb.size() << " and " << fromCommand.size() << " bytes";
  CheckPage(c, fromWeb);
}

// The sub-command's failures: a clear message and status 1.
TEST_F(TestPageTest, CommandFailures) {
  const struct {
    std::string command;
    const char* message;
  } cases[] = {
      {AppCommandLine() + " testpage -d zpl203 -u ipp://127.0.0.1:" + std::to_string(FreePort()) +
           "/ipp/system",
       "Unable to connect to the server"},
      {AppCommandLine() + " testpage -u " + Q(server_->SystemUri()) + " -d nosuch",
       "Unable to get the printer's attributes"},
      {AppCommandLine() + " testpage -u " + Q(server_->PrinterUri("zpl203")) + " " +
           Q(server_->dir() + "/log"),
       "does not accept files"},
      {AppCommandLine() + " testpage -u http://localhost/", "Bad printer URI"},
  };
  for (const auto& t : cases) {
    std::string out;
    EXPECT_EQ(Shell(t.command, &out), 1) << t.command;
    EXPECT_NE(out.find(t.message), std::string::npos) << t.command << "\n" << out;
  }
}

// Pages the layout must keep whole: the rows stay inside the page on a page too small for
// its parts, and the font keeps its shape at a resolution finer across than down.
TEST(TestPageLayoutTest, OddPages) {
  const Model* model = FindModel("tavro_24pin_red_black");
  const TestPage tiny({model, "custom_tiny_2x2mm", 200, 200, 203, 203, -1});
  ASSERT_TRUE(tiny.Valid());
  const int w = tiny.layout().width, h = tiny.layout().height;
  ASSERT_EQ(w, 15);
  // Drawn into a row with a guard after it: the frame's sides on every row, its top and
  // bottom across, and nothing (white) on the outer edge of the page.
  std::vector<uint8_t> row(tiny.header().cupsBytesPerLine + 3, 0x55);
  const std::span<uint8_t> page(row.data(), row.size() - 3);
  for (int y = 0; y < h; ++y) {
    tiny.DrawRow(y, page);
    EXPECT_EQ(row.back(), 0x55);
    for (int x = 0; x < w; ++x) {
      const bool outer = y == 0 || y == h - 1 || x == 0 || x == w - 1;
      const bool frame = !outer && (y == 1 || y == h - 2 || x == 1 || x == w - 2);
      const uint8_t green = row[x * 3 + 1];
      if (outer) {
        EXPECT_EQ(green, 0xFF) << x << "," << y;
      } else if (frame) {
        EXPECT_EQ(green, 0) << x << "," << y;
      }
    }
  }

  const TestPage wide({model, "iso_a4_210x297mm", 21000, 29700, 360, 180, -1});
  ASSERT_TRUE(wide.Valid());
  for (const TextLine& line : wide.layout().lines) {
    EXPECT_EQ(line.scaleX, 2 * line.scaleY) << line.text;
  }
  EXPECT_EQ(wide.layout().lines[1].text, "RESOLUTION 360X180 DPI");

  EXPECT_FALSE(TestPage({nullptr, "iso_a4_210x297mm", 21000, 29700, 180, 180, -1}).Valid());
  EXPECT_FALSE(TestPage({model, "iso_a4_210x297mm", 21000, 29700, 0, 180, -1}).Valid());
}

}  // namespace
}  // namespace tavro::app::testing
