// The 24-pin back ends driven through the row interface with settings filled by the caller,
// without the raster reader or a PPD: the bytes are the filter programs'.
#include <gtest/gtest.h>

#include "backend_driver.h"
#include "poki.h"
#include "pokiz.h"

namespace {

using namespace tavro::testing;

// A page with red and black ink, grey, blank gaps of odd and even length, and ink on the last
// rows, at `dpi` across and `ydpi` down.
RasterPage InkPage(int width, int height, int dpi, int ydpi) {
  RasterPage page = WhiteRgbPage(width, height, dpi);
  page.header.HWResolution[1] = ydpi;
  for (int x = 0; x < width; x += 3) SetRgb(page, x, 3, 220, 30, 30);
  FillBlack(page, 5, 31, width / 2, 40);
  for (int y = 77; y < 130 && y < height; ++y) {
    for (int x = 0; x < width; ++x) SetRgb(page, x, y, 128, 128, static_cast<uint8_t>(x));
  }
  FillBlack(page, 0, height - 2, width, height);
  return page;
}

// Three pages: 180 dpi, 360 x 360 dpi (halved bands, odd skips) and one whose raster ends
// early.
std::vector<RasterPage> Job() {
  RasterPage shortPage = InkPage(40, 200, 180, 180);
  shortPage.rows.resize(shortPage.rows.size() / 2);
  return {InkPage(60, 150, 180, 180), InkPage(90, 211, 360, 360), shortPage};
}

// Runs a 24-pin filter on the job with a PPD.
FilterResult RunJob(const char* program, const std::string& ppdText) {
  TempFile ppd("printer.ppd", ppdText);
  FilterRun run;
  run.ppd = ppd.path();
  run.input = RasterBytes(Job());
  return RunFilterProgram(program, run);
}

TEST(DotMatrixRows, PokiBackEndWritesTheFiltersBytes) {
  const FilterResult filter =
      RunJob("Rastertotavro24poki",
             PpdText({NumberedOption("PrintQuality", 2, 1), NumberedOption("MinRed", 255, 150),
                      NumberedOption("Threshold", 255, 110)}));
  ASSERT_EQ(filter.status, 0) << filter.err;
  poki::PokiSettings settings;
  settings.printQuality = 1;
  settings.minRed = 150;
  settings.iThreshold = 110 - 127;
  poki::PokiBackend backend(settings);
  EXPECT_EQ(Hex(DriveBackend(backend, Job())), Hex(filter.out));
}

TEST(DotMatrixRows, PokizBackEndWritesTheFiltersBytes) {
  const FilterResult filter =
      RunJob("Rastertotavro24pokiz",
             PpdText({NumberedOption("PrintQuality", 2, 2), NumberedOption("Threshold", 255, 90)}));
  ASSERT_EQ(filter.status, 0) << filter.err;
  pokiz::PokizSettings settings;
  settings.printQuality = 2;
  settings.iThreshold = 90 - 127;
  pokiz::PokizBackend backend(settings);
  EXPECT_EQ(Hex(DriveBackend(backend, Job())), Hex(filter.out));
}

}  // namespace
