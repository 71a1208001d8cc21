// Grey level of a colour pixel and packing of black-and-white pixels into monochrome rows.
#include <array>

#include "toolkit.h"

GreyTables::GreyTables() {
  for (int v = 0; v < 256; ++v) {
    red[v] = v * 0.299;
    green[v] = v * 0.587;
    blue[v] = v * 0.114;
    neutral[v] = static_cast<uint8_t>(static_cast<int>((red[v] + green[v]) + blue[v]));
  }
}

const GreyTables kGrey;

// Packs eight pixels per byte; a pixel prints when its red byte is below nThreshold.
ByteBuffer color2mono(int width, int height, const uint8_t* data24, int nThreshold) {
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  ByteBuffer mono(pixels / 8);
  for (size_t i = 0; i < mono.size(); ++i) {
    uint8_t byte = 0;
    const uint8_t* p = data24 + i * 8 * 3;
    for (int bit = 0; bit < 8; ++bit) {
      if (p[bit * 3] < nThreshold) byte |= BitMask(bit);
    }
    mono[i] = byte;
  }
  return mono;
}
