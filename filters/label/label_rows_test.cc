// The label back ends driven through the row interface with settings filled by the caller,
// without the raster reader or a PPD: the bytes are the filter program's.
#include <gtest/gtest.h>

#include <climits>

#include "backend_driver.h"
#include "cpcl.h"
#include "label_testing.h"
#include "zpl.h"

namespace {

using namespace tavro::testing;
using cpcl::CpclBackend;
using cpcl::CpclSettings;
using zpl::ReadZplSettings;
using zpl::ZplBackend;
using zpl::ZplSettings;

// A page that exercises the halftoning: a grey gradient, black bars and white space.
RasterPage MixedPage(int width, int height, int dpi) {
  RasterPage page = WhiteRgbPage(width, height, dpi);
  for (int y = 0; y < height / 3; ++y) {
    for (int x = 0; x < width; ++x) {
      SetRgb(page, x, y, static_cast<uint8_t>(x * 255 / width), static_cast<uint8_t>(y * 7),
             static_cast<uint8_t>(200 - x % 50));
    }
  }
  for (int y = height / 2; y + 4 < height; y += 9) FillBlack(page, width / 4, y, width - 3, y + 4);
  return page;
}

// A page of 406 dpi (halved by ZPL and ESC/POS) with an odd height, and a 203 dpi page whose
// raster ends early.
std::vector<RasterPage> Job() {
  RasterPage shortPage = MixedPage(100, 61, 203);
  shortPage.rows.resize(shortPage.rows.size() / 2);
  return {MixedPage(203, 151, 406), shortPage};
}

TEST(LabelRows, ZplBackendWritesTheFiltersBytes) {
  const std::vector<PpdOption> options = {
      NumberedOption("InputSlot", 2, 2),   NumberedOption("OutputMode", 8, 3),
      NumberedOption("Darkness", 31, 15),  NumberedOption("MediaType", 3, 3),
      NumberedOption("AutoCut", 1, 1),     NumberedOption("Threshold", 255, 100),
      NumberedOption("LabelLeft", 48, 26), NumberedOption("LabelTop", 48, 23)};
  const FilterResult filter = RunLabelFilter("Rastertotavrozpl", options, Job());
  ASSERT_EQ(filter.status, 0) << filter.err;

  ZplSettings settings;
  settings.inputSlot = 2;
  settings.outputMode = 3;
  settings.darkness = 15;
  settings.mediaType = 3;
  settings.autoCut = true;
  settings.label = {100 - 127, 26, 23};
  ZplBackend backend(settings);
  int flushes = 0;
  EXPECT_EQ(Hex(DriveBackend(backend, Job(), &flushes)), Hex(filter.out));
  EXPECT_EQ(flushes, 2) << "one flush per page";
}

TEST(LabelRows, CpclBackendWritesTheFiltersBytes) {
  const std::vector<PpdOption> options = {
      NumberedOption("MediaType", 3, 2), NumberedOption("Darkness", 13, 9),
      NumberedOption("Threshold", 255, 140), NumberedOption("LabelLeft", 48, 20),
      NumberedOption("LabelTop", 48, 24)};
  const FilterResult filter = RunLabelFilter("Rastertotavrocpcl", options, Job());
  ASSERT_EQ(filter.status, 0) << filter.err;

  CpclSettings settings;
  settings.mediaType = 2;
  settings.darkness = 9;
  settings.label = {140 - 127, 20, 24};
  CpclBackend backend(settings);
  int flushes = 0;
  EXPECT_EQ(Hex(DriveBackend(backend, Job(), &flushes)), Hex(filter.out));
  EXPECT_EQ(flushes, 3) << "the media command, then one flush per page";
}

TEST(LabelRows, PageStartHoldsNothingOfThePage) {
  // The frame checks that a page can be held once StartPage has seen its format: a page start
  // that sized buffers for two billion pixels across would take gigabytes before the check.
  // The page is as long as both languages' label lengths carry (a longer one is refused).
  PageFormat page;
  page.width = INT_MAX / 8 * 8;
  page.height = 32000;
  page.hwResolution[0] = page.hwResolution[1] = 203;
  ZplBackend zpl;
  CpclBackend cpcl;
  for (Backend* backend : {static_cast<Backend*>(&zpl), static_cast<Backend*>(&cpcl)}) {
    SCOPED_TRACE(backend->Name());
    EXPECT_EQ(StartPageWithin(*backend, page, 256 << 20), "started");
  }
}

TEST(LabelRows, SettingsReadFromOptions) {
  // Options as a printer application might hold them: only some offered.
  struct Options : OptionSource {
    int ChoiceIndex(const char* keyword) const override {
      const std::string k = keyword;
      if (k == "Darkness") return 7;
      if (k == "AutoCut") return 1;
      if (k == "LabelTop") return 30;
      return -1;
    }
  } options;
  const ZplSettings zpl = ReadZplSettings(options);
  EXPECT_EQ(zpl.darkness, 7);
  EXPECT_TRUE(zpl.autoCut);
  EXPECT_EQ(zpl.inputSlot, -1);
  EXPECT_EQ(zpl.label.iThreshold, 1) << "a missing Threshold counts as index 128";
  EXPECT_EQ(zpl.label.labelLeft, -1);
  EXPECT_EQ(zpl.label.labelTop, 30);
}

}  // namespace
