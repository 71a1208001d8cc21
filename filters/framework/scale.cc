// 2:1 reduction of a 1-bit image.
#include <array>

#include "toolkit.h"

namespace {

// For each byte of eight pixels, the four pixels of its halved form in the low nibble: result
// pixel i is black when source pixel 2i or 2i + 1 is.
struct PairTable {
  std::array<uint8_t, 256> nibble;
  PairTable() {
    for (int v = 0; v < 256; ++v) {
      uint8_t n = 0;
      for (int i = 0; i < 4; ++i) {
        if (v & (0xC0 >> (2 * i))) n |= static_cast<uint8_t>(0x08 >> i);
      }
      nibble[v] = n;
    }
  }
};

const PairTable kPairs;

}  // namespace

// Halves are rounded up as n - n / 2, which cannot overflow: (n + 1) / 2 would for INT_MAX,
// the size the frame gives a page larger than an int holds.
int HalvedWidth(int width) {
  const int half = width - width / 2;
  return (half + 7) / 8 * 8;
}

int HalvedHeight(int height) {
  return height - height / 2;
}

// Result row from two source rows (the second may be absent, counted white): each result
// pixel is black when any of the four source pixels it covers is. Source bytes past the row
// count as white, and so do the result's columns past half the width.
void HalveRowPair(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* out) {
  const int srcBytes = width / 8;
  const int dstBytes = HalvedWidth(width) / 8;
  for (int i = 0; i < dstBytes; ++i) {
    const int a = 2 * i, b = 2 * i + 1;
    const uint8_t left = a < srcBytes ? static_cast<uint8_t>(top[a] | (bottom ? bottom[a] : 0)) : 0;
    const uint8_t right =
        b < srcBytes ? static_cast<uint8_t>(top[b] | (bottom ? bottom[b] : 0)) : 0;
    out[i] = static_cast<uint8_t>(kPairs.nibble[left] << 4 | kPairs.nibble[right]);
  }
}
