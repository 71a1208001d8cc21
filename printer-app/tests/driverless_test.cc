// Printing through real CUPS as a user would: a driverless queue (`-m everywhere`) in a private
// scheduler on 127.0.0.1 points at the printer application, `lp` sends it a PDF, CUPS renders it
// to PWG raster and the application prints it into a file; the file decodes to the document's
// shapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app_testing.h"
#include "model_facts.h"
#include "models.h"
#include "scheduler_testing.h"
#include "stream_decode.h"

namespace tavro::app::testing {
namespace {

using tavro::decode::DecodedPage;
using tavro::decode::DecodeError;
using tavro::decode::DecodePrinterStream;
using tavro::decode::Language;
using tavro::decode::PrintedPage;

// Share of set dots in a rectangle of the page given in fractions, shrunk by `edge` dots.
double Share(const DecodedPage& page, double fx, double fy, double fw, double fh, int edge) {
  long set = 0, total = 0;
  for (int y = static_cast<int>(fy * page.height) + edge;
       y < static_cast<int>((fy + fh) * page.height) - edge; ++y) {
    for (int x = static_cast<int>(fx * page.width) + edge;
         x < static_cast<int>((fx + fw) * page.width) - edge; ++x) {
      ++total;
      set += page.Get(x, y);
    }
  }
  return total ? static_cast<double>(set) / total : 0;
}

class DriverlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<AppServer>(WORK_DIR "/driverless");
    ASSERT_TRUE(app_->Started()) << ReadText(app_->dir() + "/stderr");
    ASSERT_TRUE(app_->AddPrinter("labels", "tavro_zpl_203"));
    // A scheduler with CUPS's own filters only: the application does the printer's part.
    scheduler_ = std::make_unique<tavro::testing::PrivateScheduler>(tavro::testing::CupsStage{});
    scheduler_->KeepLogIn(app_->dir());
    ASSERT_TRUE(scheduler_->Started()) << scheduler_->failure();
  }

  void TearDown() override {
    scheduler_.reset();
    app_.reset();
  }

  std::unique_ptr<AppServer> app_;
  std::unique_ptr<tavro::testing::PrivateScheduler> scheduler_;
};

TEST_F(DriverlessTest, LpPrintsAPdfThroughTheApplication) {
  std::string out;
  ASSERT_EQ(
      scheduler_->Client(
          "lpadmin -p labels -E -v " + Q(app_->PrinterUri("labels")) + " -m everywhere", &out),
      0)
      << out;
  // A 4 x 6 in label with the test shapes; the queue's default media is the printer's.
  const std::string pdf = app_->dir() + "/test.pdf";
  ASSERT_EQ(Shell(Q(MAKE_PDF) + " test 288 432 1 " + Q(pdf), &out), 0) << out;
  ASSERT_EQ(
      scheduler_->Client(
          "lp -d labels -t shapes -o media=na_index-4x6_4x6in -o print-quality=3 " + Q(pdf), &out),
      0)
      << out;

  // The application writes one file per job, named after the job.
  const std::string file = app_->OutputDir("labels") + "/shapes.bin";
  const bool done = PollUntil(std::chrono::minutes(3), std::chrono::milliseconds(100), [&] {
    scheduler_->Client("lpstat -o", &out);
    return out.empty() && !ReadBytes(file).empty();
  });
  ASSERT_TRUE(done) << scheduler_->ErrorLog() << app_->Log();
  std::vector<tavro::decode::PrintedPage> pages;
  try {
    pages = DecodePrinterStream(Language::kZpl, ReadBytes(file));
  } catch (const DecodeError& e) {
    FAIL() << "not ZPL at byte " << e.offset << ": " << e.reason;
  }
  ASSERT_EQ(pages.size(), 1u);
  const DecodedPage& page = pages[0].black;
  EXPECT_NEAR(page.width, 812, 8);
  EXPECT_NEAR(page.height, 1218, 8);
  // Boxes A and B solid, the margin left of them and the paper below B blank.
  EXPECT_GT(Share(page, 0.15, 0.10, 0.30, 0.12, 4), 0.99) << "box A";
  EXPECT_GT(Share(page, 0.55, 0.60, 0.30, 0.15, 4), 0.99) << "box B";
  EXPECT_EQ(Share(page, 0, 0, 0.15, 1, 4), 0) << "left margin";
  EXPECT_EQ(Share(page, 0, 0.75, 1, 0.25, 4), 0) << "below B";
}

// The driverless PPD CUPS made for the queue, as the scheduler serves it (once it serves it:
// the scheduler may still be taking the new queue in when lpadmin returns).
std::string QueuePpd(const tavro::testing::PrivateScheduler& scheduler, const std::string& queue) {
  std::string ppd;
  PollUntil(std::chrono::seconds(30), std::chrono::milliseconds(200), [&] {
    Shell("curl -s " + Q("http://" + scheduler.server() + "/printers/" + queue + ".ppd"), &ppd);
    return ppd.starts_with("*PPD-Adobe");
  });
  return ppd;
}

// The value of a PPD's main keyword ("*DefaultPageSize: 4x6" gives "4x6").
std::string PpdValue(const std::string& ppd, const std::string& keyword) {
  std::istringstream lines(ppd);
  const std::string head = "*" + keyword + ": ";
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with(head)) return line.substr(head.size());
  }
  return "";
}

// The choices of a PPD option ("*PageSize 4x6: ..." and "*PageSize 4x6/4 x 6: ...").
std::vector<std::string> PpdChoices(const std::string& ppd, const std::string& option) {
  std::vector<std::string> choices;
  std::istringstream lines(ppd);
  const std::string head = "*" + option + " ";
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with(head)) continue;
    const std::string rest = line.substr(head.size());
    choices.push_back(rest.substr(0, rest.find_first_of("/:")));
  }
  return choices;
}

// The page sizes of a PPD's PageSize choices, in hundredths of millimetres
// ("*PageSize 4x6: "<</PageSize[288 432]>>setpagedevice"").
std::vector<std::pair<int, int>> PpdPageSizes(const std::string& ppd) {
  std::vector<std::pair<int, int>> sizes;
  std::istringstream lines(ppd);
  for (std::string line; std::getline(lines, line);) {
    const size_t at = line.find("<</PageSize[");
    if (!line.starts_with("*PageSize ") || at == std::string::npos) continue;
    std::istringstream numbers(line.substr(at + std::strlen("<</PageSize[")));
    double width = 0, length = 0;
    numbers >> width >> length;
    sizes.emplace_back(static_cast<int>(std::lround(width * 2540 / 72)),
                       static_cast<int>(std::lround(length * 2540 / 72)));
  }
  return sizes;
}

// The media sizes of the model's driver, in hundredths of millimetres.
std::vector<std::pair<int, int>> DriverSizes(const char* driver) {
  pappl_pr_driver_data_t data;
  std::memset(&data, 0, sizeof data);
  ipp_t* attrs = nullptr;
  std::vector<std::pair<int, int>> sizes;
  if (!DriverCallback(nullptr, driver, "file:///dev/null", "", &data, &attrs, nullptr)) {
    return sizes;
  }
  ippDelete(attrs);
  for (int i = 0; i < data.num_media; ++i) {
    if (const pwg_media_t* size = pwgMediaForPWG(data.media[i])) {
      sizes.emplace_back(size->width, size->length);
    }
  }
  return sizes;
}

bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The driverless queue of every model has the PPD's defaults: its default page size is among
// its page sizes (named as the sizes are, not "<size>.Borderless"), which are all the printer's
// own sizes, its default resolution is
// the PPD's, the presets are offered, and a custom page is no wider than the head.
TEST_F(DriverlessTest, DriverlessQueuesHaveThePpdDefaults) {
  const struct {
    const char* driver;
    std::vector<std::string> presets;
  } cases[] = {
      {"tavro_zpl_203", {"4x13", "57x32mm", "2.25x0.5", "4x3"}},
      {"tavro_zpl_300", {"4x8", "100x100mm"}},
      {"tavro_cpcl_203", {"4x6", "1.5x1"}},
      {"tavro_escpos_58", {"48x50mm", "48x297mm"}},
      {"tavro_escpos_80", {"72x80mm", "72x100mm"}},
      {"tavro_24pin_red_black", {"A5", "Letter", "241x140mm"}},
      {"tavro_24pin_second_set", {"FanFoldGerman", "9.5x11"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    const ModelFacts& facts = FactsOf(c.driver);
    ASSERT_TRUE(app_->AddPrinter(c.driver, c.driver));
    std::string out;
    ASSERT_EQ(scheduler_->Client("lpadmin -p " + std::string(c.driver) + " -E -v " +
                                     Q(app_->PrinterUri(c.driver)) + " -m everywhere",
                                 &out),
              0)
        << out;
    const std::string ppd = QueuePpd(*scheduler_, c.driver);
    const std::vector<std::string> sizes = PpdChoices(ppd, "PageSize");
    ASSERT_FALSE(sizes.empty()) << ppd;
    EXPECT_EQ(PpdValue(ppd, "DefaultPageSize"), facts.driverlessPageSize) << ppd;
    EXPECT_TRUE(Contains(sizes, facts.driverlessPageSize)) << ppd;
    for (const std::string& size : sizes) {
      EXPECT_EQ(size.find(".Borderless"), std::string::npos) << size;
    }
    // Every size is one the printer takes: none is a standard size of other dimensions that
    // CUPS took it for (4 x 6.5 in for the 102 x 165 mm envelope).
    const std::vector<std::pair<int, int>> own = DriverSizes(c.driver);
    for (const auto& [width, length] : PpdPageSizes(ppd)) {
      EXPECT_TRUE(std::any_of(own.begin(), own.end(),
                              [&, width = width, length = length](const std::pair<int, int>& s) {
                                return std::abs(s.first - width) <= 1 &&
                                       std::abs(s.second - length) <= 1;
                              }))
          << width << " x " << length;
    }
    for (const std::string& preset : c.presets)
      EXPECT_TRUE(Contains(sizes, preset)) << preset << "\n" << ppd;
    EXPECT_EQ(PpdValue(ppd, "DefaultResolution"), DefaultResolution(facts)) << ppd;
    // "*ParamCustomPageSize Width: 1 points MIN MAX"
    std::istringstream width(PpdValue(ppd, "ParamCustomPageSize Width"));
    std::string order, unit;
    double min = 0, max = 0;
    width >> order >> unit >> min >> max;
    EXPECT_GT(max, 0) << ppd;
    // The dots CUPS renders across the widest custom page.
    EXPECT_LE(static_cast<int>(max * facts.headDpi / 72), facts.headDots) << max;
  }
}

// A plain `lp` of a PDF prints on the queue's default media: the receipt on its 48 x 200 mm
// roll page, the form on A4.
TEST_F(DriverlessTest, LpWithoutOptionsPrintsOnTheDefaultMedia) {
  const struct {
    const char* driver;
    int width;  // the printed page's, in dots
  } cases[] = {
      {"tavro_escpos_58", 384},
      {"tavro_24pin_second_set", 1488},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    ASSERT_TRUE(app_->AddPrinter(c.driver, c.driver));
    std::string out;
    ASSERT_EQ(scheduler_->Client("lpadmin -p " + std::string(c.driver) + " -E -v " +
                                     Q(app_->PrinterUri(c.driver)) + " -m everywhere",
                                 &out),
              0)
        << out;
    // A Letter page with the test shapes, as an application prints one.
    const std::string pdf = app_->dir() + "/letter.pdf";
    ASSERT_EQ(Shell(Q(MAKE_PDF) + " test 612 792 1 " + Q(pdf), &out), 0) << out;
    const std::string job = std::string("plain-") + c.driver;
    ASSERT_EQ(
        scheduler_->Client("lp -d " + std::string(c.driver) + " -t " + job + " " + Q(pdf), &out), 0)
        << out;
    const std::string file = app_->OutputDir(c.driver) + "/" + job + ".bin";
    const bool done = PollUntil(std::chrono::minutes(3), std::chrono::milliseconds(100), [&] {
      scheduler_->Client("lpstat -o", &out);
      return out.empty() && !ReadBytes(file).empty();
    });
    ASSERT_TRUE(done) << scheduler_->ErrorLog() << app_->Log();
    std::vector<PrintedPage> pages;
    try {
      pages = DecodePrinterStream(FactsOf(c.driver).language, ReadBytes(file));
    } catch (const DecodeError& e) {
      FAIL() << "not whole commands at byte " << e.offset << ": " << e.reason;
    }
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_NEAR(pages[0].black.width, c.width, 4);
    // The shapes are scaled onto the page.
    EXPECT_GT(Share(pages[0].black, 0, 0, 1, 1, 0), 0.01);
  }
}

}  // namespace
}  // namespace tavro::app::testing
