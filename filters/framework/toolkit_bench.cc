// Speed of the halftoning and the 2:1 reduction on a 4 x 6 inch label at 203 dpi.
#include <benchmark/benchmark.h>

#include "toolkit.h"
#include "toolkit_testing.h"

namespace {

constexpr int kWidth = 816, kHeight = 1218;

// A page with a gradient, so that every pixel carries error.
ByteBuffer GradientPage() {
  ByteBuffer img(static_cast<size_t>(kWidth) * kHeight * 3);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &img[(static_cast<size_t>(y) * kWidth + x) * 3];
      p[0] = static_cast<uint8_t>(x);
      p[1] = static_cast<uint8_t>(y);
      p[2] = static_cast<uint8_t>(x + y);
    }
  }
  return img;
}

void BM_FloydSteinberg(benchmark::State& state) {
  const ByteBuffer page = GradientPage();
  ByteBuffer work;
  for (auto _ : state) {
    state.PauseTiming();
    work = page;
    state.ResumeTiming();
    benchmark::DoNotOptimize(FloydSteinberg(kWidth, kHeight, work.data(), 1));
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_FloydSteinberg)->Unit(benchmark::kMillisecond);

// A label-like page: white, with bands of neutral grey text strokes (anti-aliased edges) and
// a strip of colour, so that white runs, R = G = B runs and colour runs all occur.
ByteBuffer LabelPage() {
  ByteBuffer img(static_cast<size_t>(kWidth) * kHeight * 3, 0xFF);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = &img[(static_cast<size_t>(y) * kWidth + x) * 3];
      if ((y / 40) % 3 == 0 && (x / 6) % 4 != 0) {
        p[0] = p[1] = p[2] = static_cast<uint8_t>((x * 37 + y * 11) % 256);
      } else if (y > kHeight - 120 && x < kWidth / 2) {
        p[0] = static_cast<uint8_t>(x);
        p[1] = static_cast<uint8_t>(y);
        p[2] = 40;
      }
    }
  }
  return img;
}

// Halftoning row by row, as the filters do, on the gradient page (0) and the label page (1).
void BM_RowDitherer(benchmark::State& state) {
  const ByteBuffer page = state.range(0) == 0 ? GradientPage() : LabelPage();
  ByteBuffer out(static_cast<size_t>(kWidth) / 8);
  RowDitherer ditherer;
  for (auto _ : state) {
    ditherer.Start(kWidth, 1);
    for (int y = 0; y < kHeight; ++y) {
      ditherer.Row(page.data() + static_cast<size_t>(y) * kWidth * 3, out.data());
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(BM_RowDitherer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_ResizeImageBw(benchmark::State& state) {
  ByteBuffer page = GradientPage();
  const ByteBuffer mono = FloydSteinberg(kWidth, kHeight, page.data(), 1);
  for (auto _ : state) benchmark::DoNotOptimize(resize_image_bw(mono.data(), kWidth, kHeight));
}
BENCHMARK(BM_ResizeImageBw)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
