// The whole-image forms of the toolkit's row-by-row work.
#include "toolkit_testing.h"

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

// Halftones the whole image in place, row by row, and returns its 1-bit image: every pixel is
// left pure black or white, exactly as color2mono would pack it.
ByteBuffer FloydSteinberg(int width, int height, uint8_t* data24, int iOffsetThreshold) {
  const size_t rowBytes = static_cast<size_t>(width) / 8;
  ByteBuffer mono(rowBytes * static_cast<size_t>(height));
  RowDitherer ditherer;
  ditherer.Start(width, iOffsetThreshold);
  for (int y = 0; y < height; ++y) {
    ditherer.RowInPlace(data24 + static_cast<size_t>(y) * width * 3, mono.data() + y * rowBytes);
  }
  return mono;
}

// Halves the image pair of rows by pair of rows; an odd last row is halved alone.
ByteBuffer resize_image_bw(const uint8_t* input, int width, int height) {
  const int newHeight = HalvedHeight(height);
  const size_t srcRow = static_cast<size_t>(width) / 8;
  const size_t dstRow = static_cast<size_t>(HalvedWidth(width)) / 8;
  ByteBuffer output(dstRow * static_cast<size_t>(newHeight), 0);
  for (int y = 0; y < newHeight; ++y) {
    const uint8_t* top = input + 2 * y * srcRow;
    const uint8_t* bottom = 2 * y + 1 < height ? top + srcRow : nullptr;
    HalveRowPair(top, bottom, width, output.data() + y * dstRow);
  }
  return output;
}
