// 2:1 reduction of a 1-bit image.
#include "toolkit.h"

int HalvedWidth(int width) {
  return ((width + 1) / 2 + 7) / 8 * 8;
}

int HalvedHeight(int height) {
  return (height + 1) / 2;
}

// A result pixel is black when any of the four source pixels it covers is; pixels beyond the
// source count as white.
ByteBuffer resize_image_bw(const uint8_t* input, int width, int height) {
  const int newWidth = HalvedWidth(width);
  const int newHeight = HalvedHeight(height);
  const size_t srcRow = static_cast<size_t>(width) / 8;
  const size_t dstRow = static_cast<size_t>(newWidth) / 8;
  ByteBuffer output(dstRow * static_cast<size_t>(newHeight), 0);
  const auto pixel = [&](int x, int y) {
    return x < width && y < height && ((input[y * srcRow + x / 8] >> (7 - x % 8)) & 1);
  };
  for (int y = 0; y < newHeight; ++y) {
    uint8_t* out = output.data() + y * dstRow;
    for (int x = 0; x < newWidth; ++x) {
      const int sx = 2 * x, sy = 2 * y;
      if (pixel(sx, sy) || pixel(sx + 1, sy) || pixel(sx, sy + 1) || pixel(sx + 1, sy + 1)) {
        out[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
      }
    }
  }
  return output;
}
