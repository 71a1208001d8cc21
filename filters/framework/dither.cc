// Floyd-Steinberg error diffusion to one bit per pixel.
#include <vector>

#include "toolkit.h"

// Halftones the image in place, row by row and left to right, handing each pixel's error on
// with the weights 7 (right), 3, 5, 1 (below-left, below, below-right), each share truncated
// on its own. Only the accumulators of the current and the next row are kept; the packed
// result is built on the way, exactly as color2mono would build it from the dithered pixels.
ByteBuffer FloydSteinberg(int width, int height, uint8_t* data24, int iOffsetThreshold) {
  const int nThreshold = iOffsetThreshold + 127;
  const size_t rowBytes = static_cast<size_t>(width) / 8;
  ByteBuffer mono(rowBytes * static_cast<size_t>(height));
  // One spare accumulator at each end so that the neighbours of the edge pixels need no test;
  // what lands there is never read.
  std::vector<int> current(static_cast<size_t>(width) + 2, 0);
  std::vector<int> next(static_cast<size_t>(width) + 2, 0);
  const bool printWhite = 255 < nThreshold;
  const bool printBlack = 0 < nThreshold;

  for (int y = 0; y < height; ++y) {
    const bool hasNext = y + 1 < height;
    uint8_t* pixel = data24 + static_cast<size_t>(y) * width * 3;
    uint8_t* out = mono.data() + static_cast<size_t>(y) * rowBytes;
    int* acc = current.data() + 1;
    int* below = next.data() + 1;
    uint8_t byte = 0;
    for (int x = 0; x < width; ++x, pixel += 3) {
      const int value = GreyLevel(pixel[0], pixel[1], pixel[2]) + acc[x];
      const bool black = value < nThreshold;
      const int newPiex = black ? 0 : 255;
      const int error = value - newPiex;
      acc[x + 1] += (7 * error) / 16;
      if (hasNext) {
        below[x] += (5 * error) / 16;
        below[x - 1] += (3 * error) / 16;
        below[x + 1] += error / 16;
      }
      pixel[0] = pixel[1] = pixel[2] = static_cast<uint8_t>(newPiex);
      if (black ? printBlack : printWhite) byte |= static_cast<uint8_t>(0x80 >> (x & 7));
      if ((x & 7) == 7) {
        out[x >> 3] = byte;
        byte = 0;
      }
    }
    // The right neighbour of the last pixel and the below-left of the first do not exist:
    // their shares went to the spare ends and are dropped here.
    current.swap(next);
    std::fill(next.begin(), next.end(), 0);
  }
  return mono;
}
