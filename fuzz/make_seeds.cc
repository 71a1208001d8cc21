// Writes the fuzz targets' seed corpora into the folder named on the command line, one folder
// per target: rasters like the tests' (each behind a byte that picks the PPD), the streams the
// five filters print from them and from a few larger pages, and form lists like Pellarin's
// tests'.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "filter_testing.h"
#include "tavro_languages.h"

namespace {

using namespace tavro::testing;
namespace fs = std::filesystem;

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// Small jobs of every layout and resolution the filters meet.
std::vector<Bytes> Rasters() {
  RasterPage box = WhiteRgbPage(64, 40);
  FillBlack(box, 8, 10, 24, 14);
  RasterPage red = WhiteRgbPage(48, 30, 180);
  for (int x = 0; x < 20; ++x) SetRgb(red, x, 5, 230, 20, 20);
  FillBlack(red, 30, 10, 40, 20);
  RasterPage fine = WhiteRgbPage(96, 60, 360);
  FillBlack(fine, 10, 10, 80, 12);
  RasterPage halved = WhiteRgbPage(80, 50, 406);
  FillBlack(halved, 40, 20, 60, 40);
  RasterPage grey{LayoutHeader(16, 4, 203, CUPS_CSPACE_W, 8, 8), Bytes(64, 0x40)};
  RasterPage bits{LayoutHeader(16, 4, 203, CUPS_CSPACE_K, 1, 1), Bytes(8, 0xA5)};
  const RasterPage cut = WhiteRgbPage(24, 30);
  Bytes truncated = RasterBytes({cut});
  truncated.resize(truncated.size() - 200);
  return {RasterBytes({box}),    RasterBytes({box, box}), RasterBytes({red}),  RasterBytes({fine}),
          RasterBytes({halved}), RasterBytes({grey}),     RasterBytes({bits}), truncated};
}

// Pages of scattered black dots (1-bit, few bytes a row), whose printer streams run from 20 to
// 63 KB, near the decoders' longest input: a square one at the label and receipt printers' density
// and at the 24-pin printers' finest, and a wide band at their coarsest. The decoders' seeds only:
// as rasters they would make the filter targets' inputs long.
std::vector<Bytes> LargeRasters() {
  uint32_t random = 1;
  const auto noise = [&random](int width, int height, int dpi) {
    RasterPage page{LayoutHeader(width, height, dpi, CUPS_CSPACE_K, 1, 1),
                    Bytes(static_cast<size_t>(width + 7) / 8 * height)};
    for (uint8_t& byte : page.rows) {
      random = random * 1103515245 + 12345;
      byte = static_cast<uint8_t>(random >> 16);
    }
    return RasterBytes({page});
  };
  return {noise(500, 500, 203), noise(400, 400, 360), noise(3300, 48, 180)};
}

// FormList.ini texts like the ones Pellarin's tests set up.
std::vector<std::string> FormLists() {
  const std::string head = "[驱动程序]\r\n型号=Tavro 24-pin\r\n[自定义纸型]\r\n";
  return {
      head +
          "纸型数量=2\r\n1=Label 100x150\r\n2=A4\r\n[Label 100x150]\r\n页宽=100\r\n页高=150\r\n"
          "[A4]\r\n页宽=210\r\n页高=297\r\n",
      head +
          "纸型数量=3\r\n1=Form 1\r\n3=Form 3\r\n[Form 1]\r\n页宽=210.07\r\n页高=abc\r\n"
          "[Form 3]\r\n页宽=1e-400\r\n页高=-210\r\n",
      head + "纸型数量=2147483647\r\n1=x\r\n[x]\r\n页宽=99999999\r\n页高=1\r\n",
  };
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("Usage: fuzz_seeds FOLDER\n", stderr);
    return 2;
  }
  const fs::path top = argv[1];
  // Each language's fuzz target, fuzz_<name>, and its filter program.
  std::vector<std::pair<std::string, std::string>> filters;
  for (const tavro::LanguageEntry& language : tavro::kLanguages) {
    filters.emplace_back(std::string("fuzz_") + language.name, language.program);
    fs::create_directories(top / filters.back().first);
  }
  for (const auto& dir : {"fuzz_decode", "fuzz_pellarin"}) fs::create_directories(top / dir);
  const std::vector<Bytes> rasters = Rasters();
  int n = 0;
  for (const Bytes& raster : rasters) {
    ++n;
    for (const auto& [target, program] : filters) {
      // Byte 1 picks the PPD with the usual defaults, byte 5 no PPD at all.
      for (const uint8_t ppd : {1, 5}) {
        Bytes seed{ppd};
        seed.insert(seed.end(), raster.begin(), raster.end());
        WriteFile(top / target / ("raster-" + std::to_string(n) + "-" + std::to_string(ppd)), seed);
      }
      FilterRun run;
      run.input = raster;
      const FilterResult printed = RunFilterProgram(program, run);
      if (!printed.out.empty()) {
        WriteFile(top / "fuzz_decode" / (std::string(program) + "-" + std::to_string(n)),
                  printed.out);
      }
    }
  }
  n = 0;
  for (const Bytes& raster : LargeRasters()) {
    ++n;
    for (const auto& [target, program] : filters) {
      FilterRun run;
      run.input = raster;
      const FilterResult printed = RunFilterProgram(program, run);
      if (!printed.out.empty()) {
        WriteFile(top / "fuzz_decode" / (std::string(program) + "-large-" + std::to_string(n)),
                  printed.out);
      }
    }
  }
  n = 0;
  for (const std::string& list : FormLists()) {
    ++n;
    WriteFile(top / "fuzz_pellarin" / ("formlist-" + std::to_string(n)),
              Bytes(list.begin(), list.end()));
    // The same list in UTF-16 with its byte-order mark, as Windows editors save it.
    Bytes wide{0xFF, 0xFE};
    for (size_t i = 0; i < list.size();) {
      const unsigned char c = list[i];
      char32_t code = c;
      int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
      if (more) code = c & (0x3F >> more);
      for (++i; more > 0 && i < list.size(); --more, ++i) code = code << 6 | (list[i] & 0x3F);
      wide.push_back(static_cast<uint8_t>(code));
      wide.push_back(static_cast<uint8_t>(code >> 8));
    }
    WriteFile(top / "fuzz_pellarin" / ("formlist-" + std::to_string(n) + "-utf16"), wide);
  }
  return 0;
}
