// Helpers of the label filters' program tests: run a filter on raster pages with a PPD, and
// paint pages of pure black and white whose 1-bit image is known.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "decode.h"
#include "filter_testing.h"

namespace tavro::testing {

// Runs a label filter on the pages, with a PPD offering `options` and the job options given.
inline FilterResult RunLabelFilter(const std::string& program,
                                   const std::vector<PpdOption>& options,
                                   const std::vector<RasterPage>& pages,
                                   const std::string& jobOptions = "") {
  const TempFile ppd("label.ppd", PpdText(options));
  FilterRun run;
  run.ppd = ppd.path();
  run.args[4] = jobOptions;
  run.input = RasterBytes(pages);
  return RunFilterProgram(program, run);
}

// The label offset options at "no move", plus the options given.
inline std::vector<PpdOption> WithoutOffsets(std::vector<PpdOption> options = {}) {
  options.push_back(NumberedOption("LabelLeft", 48, 24));
  options.push_back(NumberedOption("LabelTop", 48, 24));
  return options;
}

// Which dots of a label print.
using Pattern = std::function<bool(int x, int y)>;

// The 1-bit image of a pattern.
inline decode::DecodedPage PatternImage(int width, int height, const Pattern& black) {
  decode::DecodedPage image{width, height, {}};
  image.bits.assign(static_cast<size_t>(image.BytesPerRow()) * height, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (black(x, y)) image.bits[y * image.BytesPerRow() + x / 8] |= 0x80 >> (x % 8);
    }
  }
  return image;
}

// A white RGB page of width x height dots at `dpi`, each black dot of the pattern painted as a
// scale x scale block: halving such a page gives the pattern back exactly.
inline RasterPage PatternPage(int width, int height, int dpi, int scale, const Pattern& black) {
  RasterPage page = WhiteRgbPage(width * scale, height * scale, dpi);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (black(x, y)) FillBlack(page, x * scale, y * scale, (x + 1) * scale, (y + 1) * scale);
    }
  }
  return page;
}

}  // namespace tavro::testing
