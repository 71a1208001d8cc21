// Floyd-Steinberg error diffusion to one bit per pixel.
#include <cstring>
#include <vector>

#include "toolkit.h"

namespace {

// True when the eight pixels at p are white (255, 255, 255).
inline bool EightWhite(const uint8_t* p) {
  uint64_t a, b, c;
  std::memcpy(&a, p, 8);
  std::memcpy(&b, p + 8, 8);
  std::memcpy(&c, p + 16, 8);
  return (a & b & c) == ~uint64_t{0};
}

// True when the eight accumulators at acc hold no error.
inline bool EightZero(const int* acc) {
  return (acc[0] | acc[1] | acc[2] | acc[3] | acc[4] | acc[5] | acc[6] | acc[7]) == 0;
}

}  // namespace

void RowDitherer::Start(int width, int iOffsetThreshold) {
  width_ = width;
  nThreshold_ = iOffsetThreshold + 127;
  current_.assign(static_cast<size_t>(width) + 2, 0);
  next_.assign(static_cast<size_t>(width) + 2, 0);
}

// Halftones one row, left to right, handing each pixel's error on with the weights 7 (right),
// 3, 5, 1 (below-left, below, below-right), each share truncated on its own. A pixel prints
// when its value is below the threshold, that is when the whole-image routine would have set
// it to black and color2mono would then have found its red byte below the threshold. Eight
// white pixels that carry no error are white and hand nothing on: they are passed over at once.
template <bool kWriteBack>
void DitherRow(const uint8_t* rgb, uint8_t* out, uint8_t* writeBack, int width, int nThreshold,
               int* acc, int* below) {
  const bool printWhite = 255 < nThreshold;
  const bool printBlack = 0 < nThreshold;
  const bool whiteStaysWhite = nThreshold <= 255;
  const uint8_t blackBit = printBlack ? 0xFF : 0x00;
  const uint8_t whiteBit = printWhite ? 0xFF : 0x00;
  for (int x0 = 0; x0 < width; x0 += 8) {
    const uint8_t* pixel = rgb + static_cast<size_t>(x0) * 3;
    if (!kWriteBack && whiteStaysWhite && EightWhite(pixel) && EightZero(acc + x0)) {
      out[x0 >> 3] = whiteBit;  // 0: a white pixel prints only when the threshold passes 255
      continue;
    }
    uint8_t byte = 0;
    for (int x = x0; x < x0 + 8; ++x, pixel += 3) {
      const int value = GreyLevel(pixel[0], pixel[1], pixel[2]) + acc[x];
      const bool black = value < nThreshold;
      const int newPixel = black ? 0 : 255;
      const int error = value - newPixel;
      acc[x + 1] += (7 * error) / 16;
      below[x] += (5 * error) / 16;
      below[x - 1] += (3 * error) / 16;
      below[x + 1] += error / 16;
      byte |= static_cast<uint8_t>((black ? blackBit : whiteBit) & BitMask(x));
      if (kWriteBack) {
        uint8_t* w = writeBack + static_cast<size_t>(x) * 3;
        w[0] = w[1] = w[2] = static_cast<uint8_t>(newPixel);
      }
    }
    out[x0 >> 3] = byte;
  }
}

void RowDitherer::Row(const uint8_t* rgb, uint8_t* out) {
  RowImpl(rgb, out, nullptr);
}

void RowDitherer::RowInPlace(uint8_t* rgb, uint8_t* out) {
  RowImpl(rgb, out, rgb);
}

void RowDitherer::RowImpl(const uint8_t* rgb, uint8_t* out, uint8_t* writeBack) {
  // The shares handed below the last row, to the right of the last pixel and below-left of
  // the first land in accumulators that are never read.
  if (writeBack) {
    DitherRow<true>(rgb, out, writeBack, width_, nThreshold_, current_.data() + 1,
                    next_.data() + 1);
  } else {
    DitherRow<false>(rgb, out, nullptr, width_, nThreshold_, current_.data() + 1, next_.data() + 1);
  }
  current_.swap(next_);
  std::fill(next_.begin(), next_.end(), 0);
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
