// The same print through either kind of CUPS queue: the sample document goes through a private
// scheduler once to a queue with the model's PPD and filter, once to a driverless queue
// (`-m everywhere`) pointed at the printer application on 127.0.0.1. The two printer streams
// decode to the same page: the same bytes where CUPS rendered the same pixels, else the same
// dots but for at most 1 % of the page. The sample's grey panel and its red stamp are halftoned
// on both, not printed solid.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app_testing.h"
#include "model_facts.h"
#include "scheduler_testing.h"
#include "stream_decode.h"

namespace tavro::app::testing {
namespace {

using tavro::decode::DecodedPage;
using tavro::decode::DecodeError;
using tavro::decode::DecodePrinterStream;
using tavro::decode::PrintedPage;

// How CUPS lays the sample out on a model's two queues, where it differs: the models not listed
// lay it out alike.
struct Layout {
  const char* driver;
  // Why CUPS lays the sample out differently on the two queues at this size (null when it
  // does not): the pages are then compared with the PPD queue given ppdLayoutOptions, or, without
  // them, not compared but checked each on its own.
  const char* layoutDiffers = nullptr;
  bool ppdCrops = false;  // the PPD queue's page shows a cropped part of the sample
  // Options that make the PPD queue lay the sample out as the driverless queue does (null
  // when it does so by itself); the pages are then compared with them too.
  const char* ppdLayoutOptions = nullptr;
  // The share of the page's dots, in percent, that may differ. Where it is over 1, the red
  // stamp covers enough of the page that the two greys it turns into show: CUPS turns red into
  // grey through its colour profile for the driverless queue (about 130 of 255), the PPD queue's
  // filter by the grey level formula (about 76).
  int tolerance = 1;
};

const Layout kLayouts[] = {
    {"tavro_cpcl_203",
     "the portrait sample is turned onto the landscape label: the PPD turns it by +90 degrees "
     "(LandscapeOrientation), CUPS's driverless PPD by -90",
     false, "-o orientation-requested=5", 3},
    {"tavro_escpos_58",
     "the sample is wider than the roll: the PPD queue scales it to fill the page and crops it, "
     "the driverless queue scales it to fit",
     true, "-o fit-to-page"},
};

// The layout of the model's queues.
Layout LayoutOf(const ModelFacts& m) {
  for (const Layout& layout : kLayouts) {
    if (std::string(layout.driver) == m.driver) return layout;
  }
  return {m.driver};
}

// The staged install: the private scheduler finds the PPDs and filters in it.
const tavro::testing::CupsStage kStage = {STAGE_DIR, FILTER_DIR, PPD_DIR, "", ""};

// A rectangle of dots, right and bottom edges excluded.
struct Box {
  int x0, y0, x1, y1;
};

// The smallest box around the set dots of a layer; an empty box when none is set.
Box InkBox(const DecodedPage& layer) {
  Box box{layer.width, layer.height, 0, 0};
  for (int y = 0; y < layer.height; ++y) {
    for (int x = 0; x < layer.width; ++x) {
      if (layer.Get(x, y)) {
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x + 1),
               std::max(box.y1, y + 1)};
      }
    }
  }
  return box;
}

// Share of the box's dots that are set.
double Share(const DecodedPage& layer, const Box& box) {
  long set = 0, total = 0;
  for (int y = box.y0; y < box.y1; ++y) {
    for (int x = box.x0; x < box.x1; ++x) {
      ++total;
      set += x < layer.width && y < layer.height && layer.Get(x, y);
    }
  }
  return total ? static_cast<double>(set) / total : 0;
}

// Where the sample document (a page of 204 x 283 points) lies on a printed page. Its black frame
// has its outer edges 8 points in from the document's edges: wherever CUPS placed the document,
// however it scaled it and whichever way it turned it onto landscape media, the frame is the
// ink box of the black layer, and the bars of its barcode tell which way the document was
// turned.
class SamplePlacement {
 public:
  explicit SamplePlacement(const DecodedPage& black) : frame_(InkBox(black)) {
    const bool turned = frame_.x1 - frame_.x0 > frame_.y1 - frame_.y0;
    const int first = turned ? 90 : 0;
    // Of the two ways, the one that puts the barcode on its bars.
    quarterTurns_ = first / 90;
    const double upright = BarShare(black);
    quarterTurns_ += 2;
    if (BarShare(black) < upright) quarterTurns_ -= 2;
  }

  const Box& frame() const { return frame_; }

  // The dots of a part of the document given in the document's points from its top-left
  // corner, one dot in from every edge for the rounding of the rendering.
  Box Part(double left, double top, double right, double bottom) const {
    const auto [ax, ay] = Dot(left, top);
    const auto [bx, by] = Dot(right, bottom);
    return {static_cast<int>(std::ceil(std::min(ax, bx))) + 1,
            static_cast<int>(std::ceil(std::min(ay, by))) + 1,
            static_cast<int>(std::max(ax, bx)) - 1, static_cast<int>(std::max(ay, by)) - 1};
  }

 private:
  // The page position of a point of the document, turned by quarterTurns_ quarters
  // clockwise (the document's top to the page's right after one).
  std::pair<double, double> Dot(double x, double y) const {
    const double u = (x - 8) / (196.0 - 8.0);  // across the frame, 0 to 1
    const double v = (y - 8) / (275.0 - 8.0);  // down the frame, 0 to 1
    const double w = frame_.x1 - frame_.x0;
    const double h = frame_.y1 - frame_.y0;
    switch (quarterTurns_ % 4) {
      case 1:
        return {frame_.x1 - v * w, frame_.y0 + u * h};
      case 2:
        return {frame_.x1 - u * w, frame_.y1 - v * h};
      case 3:
        return {frame_.x0 + v * w, frame_.y1 - u * h};
      default:
        return {frame_.x0 + u * w, frame_.y0 + v * h};
    }
  }

  // Share of set dots where the barcode's bars are (37 of its 55.5 points are bars).
  double BarShare(const DecodedPage& black) const { return Share(black, Part(18, 217, 73, 253)); }

  Box frame_;
  int quarterTurns_ = 0;
};

// Dots that differ between two layers, the second moved by (dx, dy) dots; a dot beyond either
// layer is blank paper.
long DifferingDots(const DecodedPage& a, const DecodedPage& b, int dx, int dy) {
  long differing = 0;
  for (int y = 0; y < std::max(a.height, b.height); ++y) {
    for (int x = 0; x < std::max(a.width, b.width); ++x) {
      const int bx = x + dx;
      const int by = y + dy;
      const bool inA = x < a.width && y < a.height && a.Get(x, y);
      const bool inB = bx >= 0 && by >= 0 && bx < b.width && by < b.height && b.Get(bx, by);
      differing += inA != inB;
    }
  }
  return differing;
}

// Checks one printed sample page: the grey panel (60 % grey: about 40 % of its dots print) and
// the stamp's frame (pure red) are halftoned, neither left blank nor printed solid. The red is
// on the red layer of the red and black ribbon. Elsewhere its grey depends on the queue: the
// PPD queue's filter takes RGB and prints red as grey level 76 (about 70 % of the dots), the
// driverless queue's pages come in CUPS's grey, where red is level 130 (about half the dots).
void ExpectHalftonedGreys(const PrintedPage& page, const ModelFacts& m, const char* path) {
  SCOPED_TRACE(path);
  const SamplePlacement sample(page.black);
  const Box& frame = sample.frame();
  ASSERT_GT(frame.x1 - frame.x0, 100) << "no frame";
  ASSERT_GT(frame.y1 - frame.y0, 100) << "no frame";
  // The panel below its text "Grey 40 %".
  const double grey = Share(page.black, sample.Part(20, 134, 96, 171));
  EXPECT_GT(grey, 0.30) << "grey panel";
  EXPECT_LT(grey, 0.50) << "grey panel";
  // The left and right bars of the stamp's frame, 4 points wide.
  const DecodedPage& stampLayer = m.printsRed ? page.red : page.black;
  for (const double left : {112.0, 180.0}) {
    const double red = Share(stampLayer, sample.Part(left, 135, left + 4, 165));
    EXPECT_GT(red, 0.30) << "stamp frame at " << left << " pt";
    EXPECT_LT(red, 0.85) << "stamp frame at " << left << " pt";
  }
  if (m.printsRed) {
    EXPECT_EQ(Share(page.black, sample.Part(112, 135, 184, 165)), 0) << "stamp in black";
  }
}

// The print-quality value (3 draft, 4 normal, 5 high) whose choice in a driverless queue's PPD
// renders at `dpi` dots per inch both ways, or 0. CUPS sets the resolution of a driverless
// queue's pages through its print qualities only: its PPD has no Resolution option, and the
// job's printer-resolution does not change what it renders.
int PrintQualityFor(const std::string& ppd, int dpi) {
  const char* const names[] = {"Draft", "Normal", "High"};
  for (int i = 0; i < 3; ++i) {
    const std::string choice = std::string("*cupsPrintQuality ") + names[i] + ":";
    const size_t at = ppd.find(choice);
    if (at == std::string::npos) continue;
    const std::string line = ppd.substr(at, ppd.find('\n', at) - at);
    const std::string wanted =
        "HWResolution[" + std::to_string(dpi) + " " + std::to_string(dpi) + "]";
    if (line.find(wanted) != std::string::npos) return 3 + i;
  }
  return 0;
}

// The error lines of the application's log.
std::string ErrorLines(const std::string& log) {
  std::string errors;
  for (size_t at = 0; at < log.size();) {
    const size_t end = std::min(log.find('\n', at), log.size());
    if (log.compare(at, 2, "E ") == 0) errors += log.substr(at, end - at) + "\n";
    at = end + 1;
  }
  return errors;
}

class SamePageTest : public ::testing::TestWithParam<ModelFacts> {
 protected:
  void SetUp() override {
    const ModelFacts& m = GetParam();
    app_ = std::make_unique<AppServer>(WORK_DIR "/" + CurrentTestName());
    ASSERT_TRUE(app_->Started()) << ReadText(app_->dir() + "/stderr");
    ASSERT_TRUE(app_->AddPrinter("app", m.driver));
    scheduler_ = std::make_unique<tavro::testing::PrivateScheduler>(kStage);
    scheduler_->KeepLogIn(app_->dir());
    ASSERT_TRUE(scheduler_->Started()) << scheduler_->failure();
    std::string out;
    ASSERT_EQ(
        scheduler_->Client("lpadmin -p ppd -E -v " + Q("file://" + app_->dir() + "/ppd-queue.bin") +
                               " -m tavro/" + m.ppd,
                           &out),
        0)
        << out;
    ASSERT_EQ(
        scheduler_->Client(
            "lpadmin -p driverless -E -v " + Q(app_->PrinterUri("app")) + " -m everywhere", &out),
        0)
        << out;
  }

  void TearDown() override {
    scheduler_.reset();
    app_.reset();
  }

  // Prints the sample document through both queues, with the options of each; decodes both
  // streams into `ppdPages` and `appPages`, and their bytes into `ppdBytes` and `appBytes`.
  void PrintBoth(const std::string& ppdOptions, const std::string& driverlessOptions) {
    const ModelFacts& m = GetParam();
    std::string out;
    ASSERT_EQ(scheduler_->Client("lp -d ppd " + ppdOptions + " " + Q(SAMPLE_PDF), &out), 0) << out;
    ASSERT_EQ(scheduler_->Client(
                  "lp -d driverless -t sample " + driverlessOptions + " " + Q(SAMPLE_PDF), &out),
              0)
        << out;
    // The application writes one file per job, named after the job. A job either queue
    // refuses ends with its file empty or without pages.
    const std::string ppdFile = app_->dir() + "/ppd-queue.bin";
    const std::string appFile = app_->OutputDir("app") + "/sample.bin";
    const bool done = PollUntil(std::chrono::minutes(3), std::chrono::milliseconds(100), [&] {
      scheduler_->Client("lpstat -o", &out);
      return out.empty();
    });
    ASSERT_TRUE(done) << scheduler_->ErrorLog() << app_->Log();
    PollUntil(std::chrono::seconds(10), std::chrono::milliseconds(100),
              [&] { return !ReadBytes(ppdFile).empty() && !ReadBytes(appFile).empty(); });
    ppdBytes_ = ReadBytes(ppdFile);
    appBytes_ = ReadBytes(appFile);
    try {
      ppdPages_ = DecodePrinterStream(m.language, ppdBytes_);
    } catch (const DecodeError& e) {
      FAIL() << "PPD queue: no stream of the model at byte " << e.offset << ": " << e.reason;
    }
    try {
      appPages_ = DecodePrinterStream(m.language, appBytes_);
    } catch (const DecodeError& e) {
      FAIL() << "driverless queue: no stream of the model at byte " << e.offset << ": " << e.reason;
    }
    ASSERT_EQ(ppdPages_.size(), 1u) << scheduler_->ErrorLog();
    ASSERT_EQ(appPages_.size(), 1u) << ErrorLines(app_->Log());
  }

  // The two pages are the same: the same bytes, or dots that differ on at most 1 % of the
  // page's area (the model's tolerance). CUPS may place the document one dot apart on the two
  // queues' pages (A4 is 595 x 842 points in the PPD and 595.28 x 841.89 in the driverless
  // queue's), which moves every edge by a dot: the pages are compared as they are and moved by one
  // dot each way, and the closest of these counts.
  void ExpectSamePage() {
    if (ppdBytes_ == appBytes_) return;
    const PrintedPage& a = ppdPages_[0];
    const PrintedPage& b = appPages_[0];
    const long area = static_cast<long>(std::max(a.black.width, b.black.width)) *
                      std::max(a.black.height, b.black.height);
    ASSERT_GT(area, 0);
    long fewest = area;
    int fewestDx = 0, fewestDy = 0;
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const long differing =
            DifferingDots(a.black, b.black, dx, dy) + DifferingDots(a.red, b.red, dx, dy);
        if (differing < fewest) {
          fewest = differing;
          fewestDx = dx;
          fewestDy = dy;
        }
      }
    }
    EXPECT_LE(fewest * 100, area * LayoutOf(GetParam()).tolerance)
        << fewest << " of " << area << " dots differ (driverless page moved by " << fewestDx << ", "
        << fewestDy << "); PPD queue " << a.black.width << " x " << a.black.height
        << " dots, driverless queue " << b.black.width << " x " << b.black.height;
  }

  std::unique_ptr<AppServer> app_;
  std::unique_ptr<tavro::testing::PrivateScheduler> scheduler_;
  Bytes ppdBytes_, appBytes_;
  std::vector<PrintedPage> ppdPages_, appPages_;
};

// The PPD's default size and resolution named on both queues. The driverless queue's
// resolution is the one of its print qualities that renders at the PPD's.
TEST_P(SamePageTest, SampleIsTheSameThroughBothQueues) {
  const ModelFacts& m = GetParam();
  const Layout layout = LayoutOf(m);
  const std::string resolution = DefaultResolution(m);
  // The scheduler puts the queue's PPD in place a moment after lpadmin has returned.
  std::string ppd;
  PollUntil(std::chrono::seconds(30), std::chrono::milliseconds(100), [&] {
    ppd = scheduler_->QueuePpd("driverless");
    return !ppd.empty();
  });
  const int quality = PrintQualityFor(ppd, m.defaultDpi);
  ASSERT_NE(quality, 0) << "no print quality of the driverless queue renders at " << resolution
                        << ":\n"
                        << ppd;
  ASSERT_NO_FATAL_FAILURE(
      PrintBoth(std::string("-o PageSize=") + m.ppdPageSize + " -o Resolution=" + resolution,
                std::string("-o media=") + m.defaultMedia + " -o printer-resolution=" + resolution +
                    " -o print-quality=" + std::to_string(quality)));
  if (!layout.ppdCrops) ExpectHalftonedGreys(ppdPages_[0], m, "PPD queue");
  ExpectHalftonedGreys(appPages_[0], m, "driverless queue");
  if (layout.layoutDiffers && layout.ppdLayoutOptions) {
    // Laid out alike, the two queues print the same page.
    ASSERT_NO_FATAL_FAILURE(PrintBoth(
        std::string("-o PageSize=") + m.ppdPageSize + " -o Resolution=" + resolution + " " +
            layout.ppdLayoutOptions,
        std::string("-o media=") + m.defaultMedia + " -o printer-resolution=" + resolution +
            " -o print-quality=" + std::to_string(quality)));
    ExpectSamePage();
    return;
  }
  if (layout.layoutDiffers) GTEST_SKIP() << "pages not compared: " << layout.layoutDiffers;
  ExpectSamePage();
}

// No options: each queue's defaults, which must be the same size and resolution.
TEST_P(SamePageTest, SampleIsTheSameWithTheDefaults) {
  const Layout layout = LayoutOf(GetParam());
  if (layout.layoutDiffers && !layout.ppdLayoutOptions) {
    GTEST_SKIP() << "pages not compared: " << layout.layoutDiffers;
  }
  ASSERT_NO_FATAL_FAILURE(PrintBoth(layout.ppdLayoutOptions ? layout.ppdLayoutOptions : "", ""));
  ExpectSamePage();
}

INSTANTIATE_TEST_SUITE_P(Models, SamePageTest, ::testing::ValuesIn(AllModelFacts()),
                         [](const ::testing::TestParamInfo<ModelFacts>& info) {
                           std::string name = info.param.ppd;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace tavro::app::testing
