// Speed of the 24-pin page composition: a letter page at 180 dpi and at 360 x 360 dpi with
// text-like ink on every band, through both command sets; and the memory the composition
// holds at its peak beyond the page image, against the page image's size.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

#include "pin_band.h"
#include "pin_testing.h"
#include "poki.h"
#include "pokiz.h"

namespace {

// Bytes allocated through operator new and not yet freed, and the most of them at one time.
size_t g_liveBytes = 0;
size_t g_peakBytes = 0;
// Room before each block for its size, keeping the block aligned.
constexpr size_t kHeader = alignof(std::max_align_t);

}  // namespace

// Counts every allocation of the benchmark, so a page's peak can be read off.
void* operator new(size_t n) {
  void* p = std::malloc(n + kHeader);
  if (!p) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  g_liveBytes += n;
  if (g_liveBytes > g_peakBytes) g_peakBytes = g_liveBytes;
  return static_cast<char*>(p) + kHeader;
}

// Frees a counted block. (The compiler sees std::free meet a block from operator new: here
// operator new is the malloc above.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  char* block = static_cast<char*>(p) - kHeader;
  g_liveBytes -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

// Frees a counted block of known size.
void operator delete(void* p, size_t) noexcept {
  operator delete(p);
}

namespace {

// An RGB page held whole, for the benchmark.
struct RgbPage {
  ByteBuffer data;
  int width = 0;
  int bytesPerRow = 0;
  int height = 0;
};

// An RGB letter page at `dpi` with black and red strokes on every fourth row.
RgbPage LetterPage(int dpi) {
  RgbPage page;
  page.width = (dpi * 17 / 2 + 7) / 8 * 8;
  page.bytesPerRow = page.width * 3;
  page.height = dpi * 11;
  page.data.assign(static_cast<size_t>(page.bytesPerRow) * page.height, 0xFF);
  for (int y = 0; y < page.height; y += 4) {
    for (int x = y % 16; x < page.width; x += 5) {
      uint8_t* p = page.data.data() + static_cast<size_t>(y) * page.bytesPerRow + 3 * x;
      p[0] = x % 3 == 0 ? 220 : 0;
      p[1] = p[2] = 0;
    }
  }
  return page;
}

// Composes a page at the mode with a command set's writers.
void ComposeLetter(benchmark::State& state, int dpi, int iDpi, dotmatrix::SkipWriter skip,
                   dotmatrix::BandWriter band) {
  const RgbPage page = LetterPage(dpi);
  dotmatrix::BandSettings settings;
  settings.mode = static_cast<dotmatrix::ResolutionMode>(iDpi);
  settings.iMinR = 128;
  settings.iThreshold = 1;
  size_t peak = 0;
  for (auto _ : state) {
    const size_t before = g_liveBytes;
    g_peakBytes = before;
    {
      ByteBuffer out;
      dotmatrix::ComposePage(page.data.data(), page.width, page.height, settings, skip, band, out);
      benchmark::DoNotOptimize(out.data());
    }
    peak = g_peakBytes - before;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(page.data.size()));
  // The output and the band buffers at their peak; nothing of the page's size is copied.
  state.counters["peak_kB"] = static_cast<double>(peak) / 1024;
  state.counters["page_kB"] = static_cast<double>(page.data.size()) / 1024;
  state.counters["ratio"] = static_cast<double>(peak) / static_cast<double>(page.data.size());
}

// The two-colour composer of a band.
void PokiBand(const dotmatrix::Band& b, const dotmatrix::BandSettings& s, ByteBuffer& out) {
  poki::RemixBandPrnData(b.data, b.bytesPerRow, b.width, b.rows, &out, b.last, s.mode, s.iMinR, 255,
                         s.iThreshold);
}

// The second set's composer of a band.
void PokizBand(const dotmatrix::Band& b, const dotmatrix::BandSettings& s, ByteBuffer& out) {
  pokiz::RemixBandPrnData(b.data, b.bytesPerRow, b.width, b.rows, &out, b.last, s.mode,
                          s.iThreshold);
}

// ESC J advances of the two-colour set.
void PokiSkip(int f, int& /*iOwed*/, ByteBuffer& out) {
  poki::AppendSkip(f, out);
}

void BM_Poki180(benchmark::State& state) {
  ComposeLetter(state, 180, 2, PokiSkip, PokiBand);
}
void BM_Poki360(benchmark::State& state) {
  ComposeLetter(state, 360, 4, PokiSkip, PokiBand);
}
void BM_Pokiz180(benchmark::State& state) {
  ComposeLetter(state, 180, 2, pokiz::AppendSkip, PokizBand);
}
BENCHMARK(BM_Poki180)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Poki360)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pokiz180)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
