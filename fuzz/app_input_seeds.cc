// Writes the seed corpus of fuzz_app_input into FOLDER/fuzz_app_input: PWG rasters like the
// printer application's tests' (grey and colour, whole and cut short), PNG images of every
// colour type, bit depth and interlacing, and JPEG images, each behind the byte that picks the
// input and the model.
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app_testing.h"
#include "image_files.h"

namespace {

using namespace tavro::app::testing;
namespace fs = std::filesystem;

// Puts one byte in front of the document, model * 3 + input in its low bits: model 2 with input 1
// gives 7, which the target splits again as 7 % 3 = 1 and 7 / 3 = 2.
void WriteSeed(const fs::path& path, int input, int model, bool colour, const Bytes& document) {
  Bytes seed{static_cast<uint8_t>((model * 3 + input) | (colour ? 0x80 : 0))};
  seed.insert(seed.end(), document.begin(), document.end());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

std::vector<Bytes> Rasters() {
  Page grey = BoxPage("oe_2x1-label_2x1in");
  Page colour{PwgHeader("oe_2x1-label_2x1in", 180, 180, true), {}};
  colour.rows.assign(static_cast<size_t>(colour.header.cupsBytesPerLine) * colour.header.cupsHeight,
                     0xFF);
  // Clears the middle byte of every seventh pixel (bytes 1, 22, 43 and so on), so the white rows
  // carry some colour.
  for (size_t i = 0; i < colour.rows.size() / 3; i += 7) colour.rows[i * 3 + 1] = 0;
  Bytes cut = RasterStream({grey}, true);
  cut.resize(cut.size() / 2);
  return {RasterStream({grey}, true), RasterStream({grey, grey}, false),
          RasterStream({colour}, true), cut};
}

std::vector<Bytes> Pngs() {
  std::vector<Bytes> pngs;
  PngSpec grey;
  grey.width = 24;
  grey.height = 16;
  // The 384 values wrap at 256, so the ramp starts again at row 10, column 16.
  for (int i = 0; i < grey.width * grey.height; ++i) grey.rows.push_back(static_cast<uint8_t>(i));
  pngs.push_back(EncodePng(grey));
  // The specs copied from grey below inherit the interlacing and the 203 ppi unless they reset
  // them.
  grey.interlaced = true;
  grey.ppi = 203;
  pngs.push_back(EncodePng(grey));
  PngSpec rgba = grey;
  rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  // The copy brings grey's 384 bytes along; without the clear they would stay in front of the 1536
  // RGBA bytes.
  rgba.rows.clear();
  for (int i = 0; i < rgba.width * rgba.height * 4; ++i)
    rgba.rows.push_back(static_cast<uint8_t>(i * 5));
  pngs.push_back(EncodePng(rgba));
  PngSpec palette = grey;
  palette.colorType = PNG_COLOR_TYPE_PALETTE;
  palette.bitDepth = 2;
  palette.interlaced = false;
  palette.palette = {0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255};
  // Entry 0 is opaque and entry 1 half transparent; PNG takes entries past the end of this list as
  // opaque.
  palette.transparency = {255, 128};
  // 24 pixels of 2 bits fill 6 bytes, and 0x1B is 00 01 10 11, so each byte uses all four palette
  // entries in turn.
  palette.rows.assign(static_cast<size_t>(palette.height) * 6, 0x1B);
  pngs.push_back(EncodePng(palette));
  PngSpec deep = grey;
  deep.bitDepth = 16;
  deep.colorType = PNG_COLOR_TYPE_GRAY_ALPHA;
  // Grey and alpha take two bytes each, hence 4 per pixel.
  deep.rows.assign(static_cast<size_t>(deep.width) * deep.height * 4, 0x7F);
  pngs.push_back(EncodePng(deep));
  // Both sides are far above the 4096 in the target's kLimits.
  pngs.push_back(ShortPng(30000, 30000));
  return pngs;
}

std::vector<Bytes> Jpegs() {
  Bytes grey(32 * 24);
  for (size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<uint8_t>(i * 3);
  Bytes rgb(32 * 24 * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 11);
  Bytes cut = EncodeJpeg(32, 24, 3, rgb, 0, 75);
  // The lost half includes the end-of-image marker.
  cut.resize(cut.size() / 2);
  return {EncodeJpeg(32, 24, 1, grey, 203), EncodeJpeg(32, 24, 3, rgb, 300, 75), cut};
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc != 2) {
    std::fputs("Usage: fuzz_app_seeds FOLDER\n", stderr);
    return 2;
  }
  const fs::path dir = fs::path(argv[1]) / "fuzz_app_input";
  fs::create_directories(dir);
  // The order must match the target's switch: 0 raster, 1 PNG, 2 JPEG.
  const std::vector<std::vector<Bytes>> inputs = {Rasters(), Pngs(), Jpegs()};
  constexpr int kModels = 7;
  int n = 0;
  for (int input = 0; input < 3; ++input) {
    for (const Bytes& document : inputs[input]) {
      for (int model = 0; model < kModels; ++model) {
        // The numbering runs on across all inputs: 4 + 6 + 3 documents for 7 models give seed-1 to
        // seed-91.
        WriteSeed(dir / ("seed-" + std::to_string(++n)), input, model, model == 5, document);
      }
    }
  }
  return 0;
}
