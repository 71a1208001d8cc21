// Writes a sample receipt page (a 72 mm wide, 203 dpi CUPS raster with a frame, bars and a grey
// ramp) to standard output, for the quick-start job.
#include <unistd.h>

#include <cstdio>

#include "filter_testing.h"

int main() {
  using namespace tavro::testing;
  RasterPage page = WhiteRgbPage(576, 400);
  FillBlack(page, 0, 0, 576, 4);
  FillBlack(page, 0, 396, 576, 400);
  FillBlack(page, 0, 0, 4, 400);
  FillBlack(page, 572, 0, 576, 400);
  for (int i = 0; i < 8; ++i) FillBlack(page, 40, 40 + i * 24, 40 + 60 * (i + 1) % 500, 52 + i * 24);
  for (int y = 260; y < 360; ++y) {
    for (int x = 40; x < 536; ++x) {
      const auto v = static_cast<uint8_t>((x - 40) * 255 / 495);
      SetRgb(page, x, y, v, v, v);
    }
  }
  const Bytes raster = RasterBytes({page});
  return std::fwrite(raster.data(), 1, raster.size(), stdout) == raster.size() ? 0 : 1;
}
