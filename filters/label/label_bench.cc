// Speed of the label encoders on whole pages.
#include <benchmark/benchmark.h>

#include <random>

#include "cpcl.h"
#include "zpl_compress.h"

namespace {

using cpcl::RemixPrnDataToCPCL;
using zpl::EnCodeADCS;

// A label image of `height` rows of `width` bytes: text-like noise in bands, solid bars,
// blank rows and repeated rows, as shipping labels have.
ByteBuffer LabelImage(int width, int height) {
  std::mt19937 random(3);
  ByteBuffer image(static_cast<size_t>(width) * height, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = image.data() + static_cast<size_t>(y) * width;
    switch ((y / 40) % 4) {
      case 0:  // text
        for (int x = width / 8; x < width * 7 / 8; ++x) row[x] = static_cast<uint8_t>(random());
        break;
      case 1:  // bars, the same for many rows
        for (int x = 0; x < width; ++x) row[x] = (x / 3) % 2 ? 0xFF : 0x00;
        break;
      case 2:  // solid
        std::fill(row, row + width, 0xFF);
        break;
      default:  // blank
        break;
    }
  }
  return image;
}

// ZPL graphic and label format of a page.
void BM_EnCodeADCS(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const ByteBuffer image = LabelImage(width, height);
  for (auto _ : state) {
    ByteBuffer out;
    EnCodeADCS(out, image, width, false, false, height, width, 0, 0);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size());
}
// 4 x 6 inch at 203 dpi, a Letter-wide page at 203 dpi, 4 x 4 inch at 300 dpi.
BENCHMARK(BM_EnCodeADCS)->Args({104, 1218})->Args({250, 2200})->Args({150, 1200});

// CPCL label of a page.
void BM_RemixPrnDataToCPCL(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  const ByteBuffer image = LabelImage(width, height);
  for (auto _ : state) {
    ByteBuffer out;
    RemixPrnDataToCPCL(image, width, height, &out, 9);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * image.size());
}
BENCHMARK(BM_RemixPrnDataToCPCL)->Args({104, 1218});

}  // namespace

BENCHMARK_MAIN();
