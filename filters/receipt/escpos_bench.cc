// Speed of the receipt filter's page step, and the peak memory of a whole job.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>

#include "escpos.h"
#include "filter_testing.h"
#include "toolkit_testing.h"

namespace {

using namespace tavro::testing;
using escpos::EscPosBackend;
using escpos::EscPosSettings;

// A 4 x 6 inch label at 203 dpi with text-like content.
RasterPage Label() {
  RasterPage page = WhiteRgbPage(812, 1218);
  for (int y = 40; y < 1180; y += 60) FillBlack(page, 40, y, 780, y + 30);
  for (int x = 0; x < 812; ++x) SetRgb(page, x, 600, 120, 120, 120);
  return page;
}

// One page through the back end, row by row, as the frame hands it in.
void BM_EscPosPage(benchmark::State& state) {
  const RasterPage label = Label();
  ByteBuffer rows(static_cast<size_t>(816) * 3 * 1218, 0xFF);
  for (int y = 0; y < 1218; ++y) {
    std::copy_n(label.rows.begin() + y * 812 * 3, 812 * 3, rows.begin() + y * 816 * 3);
  }
  EscPosSettings settings;
  settings.label.labelLeft = settings.label.labelTop = 24;
  EscPosBackend backend(settings);
  PageFormat format;
  format.width = 816;
  format.height = 1218;
  format.hwResolution[0] = format.hwResolution[1] = 203;
  for (auto _ : state) {
    BufferSink out;
    backend.StartPage(format, out);
    for (int y = 0; y < 1218; ++y) backend.WriteRow({rows.data() + y * 816 * 3, 816});
    backend.EndPage(out);
    benchmark::DoNotOptimize(out.bytes().data());
  }
}
BENCHMARK(BM_EscPosPage)->Unit(benchmark::kMillisecond);

// Peak resident memory, in kB, of the filter printing the raster. GNU time starts the filter
// from a small process of its own, so the figure is the filter's, not this benchmark's.
long PeakKb(const Bytes& raster) {
  TempFile file("job.ras", raster);
  TempFile report("peak.txt", std::string());
  const std::string command = "/usr/bin/time -f %M -o " + report.path() + " " +
                              FilterPath("Rastertotavroescpos") + " 1 u t 1 '' " + file.path() +
                              " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return -1;
  std::FILE* in = std::fopen(report.path().c_str(), "r");
  long kb = -1;
  if (in) {
    if (std::fscanf(in, "%ld", &kb) != 1) kb = -1;
    std::fclose(in);
  }
  return kb;
}

// The job's peak memory beyond that of a one-row job; the RGB page image is 2,981,664 bytes.
void BM_EscPosJobPeakMemory(benchmark::State& state) {
  const Bytes label = RasterBytes({Label()});
  const Bytes oneRow = RasterBytes({WhiteRgbPage(812, 1)});
  long extra = 0;
  for (auto _ : state) extra = PeakKb(label) - PeakKb(oneRow);
  state.counters["extra_kB"] = static_cast<double>(extra);
  state.counters["rgb_page_kB"] = 2981664.0 / 1024;
  state.counters["ratio"] = extra * 1024.0 / 2981664.0;
}
BENCHMARK(BM_EscPosJobPeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
