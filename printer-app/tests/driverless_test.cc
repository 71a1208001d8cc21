// Printing through real CUPS as a user would: a driverless queue (`-m everywhere`) in a private
// scheduler on 127.0.0.1 points at the printer application, `lp` sends it a PDF, CUPS renders it
// to PWG raster and the application prints it into a file; the file decodes to the document's
// shapes.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "app_testing.h"
#include "scheduler_testing.h"
#include "stream_decode.h"

namespace tavro::app::testing {
namespace {

using tavro::decode::DecodeError;
using tavro::decode::DecodePrinterStream;
using tavro::decode::Language;
using tavro::decode::MonoImage;

// Share of set dots in a rectangle of the page given in fractions, shrunk by `edge` dots.
double Share(const MonoImage& page, double fx, double fy, double fw, double fh, int edge) {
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
  const MonoImage& page = pages[0].black;
  EXPECT_NEAR(page.width, 812, 8);
  EXPECT_NEAR(page.height, 1218, 8);
  // Boxes A and B solid, the margin left of them and the paper below B blank.
  EXPECT_GT(Share(page, 0.15, 0.10, 0.30, 0.12, 4), 0.99) << "box A";
  EXPECT_GT(Share(page, 0.55, 0.60, 0.30, 0.15, 4), 0.99) << "box B";
  EXPECT_EQ(Share(page, 0, 0, 0.15, 1, 4), 0) << "left margin";
  EXPECT_EQ(Share(page, 0, 0.75, 1, 0.25, 4), 0) << "below B";
}

}  // namespace
}  // namespace tavro::app::testing
