// PNG and JPEG files for the image tests, written by libpng and libjpeg.
#pragma once

#include <cstdint>
#include <vector>

namespace tavro::app::testing {

using ImageBytes = std::vector<uint8_t>;

// A PNG image: rows of the colour type's samples at the bit depth, packed as PNG packs them.
struct PngSpec {
  int width = 1;
  int height = 1;
  int colorType = 0;  // PNG_COLOR_TYPE_GRAY
  int bitDepth = 8;
  bool interlaced = false;
  int ppi = 0;              // written as a pHYs chunk when set
  ImageBytes rows;          // height rows of packed samples
  ImageBytes palette;       // RGB triples, for a palette image
  ImageBytes transparency;  // tRNS: alpha per palette entry
};
ImageBytes EncodePng(const PngSpec& spec);

// A grey PNG whose header declares `width` x `height` pixels and whose data has one row.
ImageBytes ShortPng(int width, int height);

// A baseline JPEG of 8-bit grey (1 component) or RGB (3) pixels.
ImageBytes EncodeJpeg(int width, int height, int components, const ImageBytes& pixels, int ppi = 0,
                      int quality = 100);

}  // namespace tavro::app::testing
