// Image toolkit shared by every filter: grey level, Floyd-Steinberg halftoning to one bit
// per pixel, 2:1 reduction, page edge detection and content shifting.
//
// A 1-bit image is rows of width / 8 bytes, most significant bit = leftmost pixel, a set
// bit prints a dot. Widths passed in are always multiples of 8.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "bytes.h"

// The bit of pixel x in a 1-bit row: bit 7 - x % 8 of byte x / 8.
inline bool BitAt(const uint8_t* row, int x) {
  return (row[x >> 3] >> (7 - (x & 7))) & 1;
}
// The mask of pixel x within its byte.
inline uint8_t BitMask(int x) {
  return static_cast<uint8_t>(0x80 >> (x & 7));
}
// Sets pixel x of a 1-bit row.
inline void SetBit(uint8_t* row, int x) {
  row[x >> 3] |= BitMask(x);
}
// True when each of the eight RGB pixels at p has R = G = B. Compares each byte with the next
// one, eight at a time: a pixel's red with its green and its green with its blue, the bytes
// between one pixel's blue and the next one's red masked out. Reads the 24 bytes only.
inline bool EightNeutral(const uint8_t* p) {
  // The byte pairs compared: of bytes 0-8, 8-16 and 15-23, each byte with the next.
  static constexpr uint8_t kFirst[8] = {0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF, 0xFF};
  static constexpr uint8_t kSecond[8] = {0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF};
  uint64_t first, second;
  std::memcpy(&first, kFirst, 8);
  std::memcpy(&second, kSecond, 8);
  uint64_t a, a1, b, b1, c, c1;
  std::memcpy(&a, p, 8);
  std::memcpy(&a1, p + 1, 8);
  std::memcpy(&b, p + 8, 8);
  std::memcpy(&b1, p + 9, 8);
  std::memcpy(&c, p + 15, 8);
  std::memcpy(&c1, p + 16, 8);
  return (((a ^ a1) & first) | ((b ^ b1) & second) | ((c ^ c1) & first)) == 0;
}

// True when every byte is 0: a 1-bit row without a dot.
inline bool IsZero(std::span<const uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// Calls visit(first, rows) for every run of consecutive rows with ink (rows that are not
// all 0) of a 1-bit image of `height` rows of bytesPerRow bytes, top to bottom.
template <typename Visit>
void ForEachInkRun(const uint8_t* image, int bytesPerRow, int height, Visit&& visit) {
  const auto blank = [&](int y) {
    return IsZero({image + static_cast<size_t>(y) * bytesPerRow, static_cast<size_t>(bytesPerRow)});
  };
  int y = 0;
  while (y < height) {
    if (blank(y)) {
      ++y;
      continue;
    }
    const int first = y;
    while (y < height && !blank(y)) ++y;
    visit(first, y - first);
  }
}

// A 1-bit image: `height` rows of width / 8 bytes, most significant bit = leftmost pixel, a
// set bit prints a dot. A new image is white.
class MonoImage {
 public:
  MonoImage() = default;
  MonoImage(int width, int height)
      : width_(width),
        height_(height),
        bits_(static_cast<size_t>(width / 8) * static_cast<size_t>(height), 0) {}

  int width() const { return width_; }
  int height() const { return height_; }
  int bytesPerRow() const { return width_ / 8; }
  bool empty() const { return bits_.empty(); }

  uint8_t* row(int y) { return bits_.data() + static_cast<size_t>(y) * bytesPerRow(); }
  const uint8_t* row(int y) const { return bits_.data() + static_cast<size_t>(y) * bytesPerRow(); }
  std::span<const uint8_t> rowBytes(int y) const {
    return {row(y), static_cast<size_t>(bytesPerRow())};
  }
  // All rows one after the other.
  std::span<const uint8_t> bytes() const { return bits_; }
  ByteBuffer& buffer() { return bits_; }

  bool IsBlankRow(int y) const { return IsZero(rowBytes(y)); }
  bool Pixel(int x, int y) const { return BitAt(row(y), x); }
  void SetPixel(int x, int y) { SetBit(row(y), x); }

 private:
  int width_ = 0;
  int height_ = 0;
  ByteBuffer bits_;
};

// The three products of the grey level for every byte value. Each entry is the same double
// the product gives when computed on the spot, so sums of entries equal the direct formula.
// `neutral` is the grey level of the pixel (v, v, v), summed from the same products.
struct GreyTables {
  std::array<double, 256> red, green, blue;
  std::array<uint8_t, 256> neutral;
  GreyTables();
};
extern const GreyTables kGrey;

// Grey level of an RGB pixel: trunc((R * 0.299 + G * 0.587) + B * 0.114) in double precision,
// two products added, then the third.
inline int GreyLevel(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<int>((kGrey.red[r] + kGrey.green[g]) + kGrey.blue[b]);
}

// The grey levels of `width` RGB pixels (a multiple of 8), each exactly GreyLevel of its pixel.
// Eight white pixels are 255 at once, eight with R = G = B come from the `neutral` table, others
// from the sums of products. Computed for a whole row before its error diffusion, this work
// stays off the diffusion's chain from pixel to pixel.
void GreyRow(const uint8_t* rgb, uint8_t* grey, int width);

// Floyd-Steinberg halftoning of an image handed in row by row: each row is halftoned as it
// arrives, with the error accumulators of the current and the next row, into one 1-bit row.
// The result is bit for bit that of FloydSteinberg (filters/testing) on the whole image.
class RowDitherer {
 public:
  // Starts an image of `width` pixels a row (a multiple of 8).
  void Start(int width, int iOffsetThreshold);
  // Halftones the next row of `width` RGB pixels into width / 8 bytes at `out`.
  void Row(const uint8_t* rgb, uint8_t* out);
  // As Row, and leaves every pixel of the row pure black or white as it was decided.
  void RowInPlace(uint8_t* rgb, uint8_t* out);

 private:
  void RowImpl(const uint8_t* rgb, uint8_t* out, uint8_t* writeBack);

  int width_ = 0;
  int nThreshold_ = 0;
  // The error handed down to each pixel of the current and of the next row.
  std::vector<int> current_, next_;
  // Whether any pixel of the current row takes error from the row above.
  bool aboveHasError_ = false;
  // The error each pixel of the current row makes, with a 0 beyond each end.
  std::vector<int> error_;
  // The grey levels of the current row.
  std::vector<uint8_t> grey_;
  // The carry to the right (7/16 of the error, truncated) each value from kCarryLow to
  // kCarryHigh makes at carryThreshold_; empty for thresholds outside 1-255.
  static constexpr int kCarryLow = -1024, kCarryHigh = 1023;
  std::vector<std::ptrdiff_t> carry_;
  int carryThreshold_ = 0;
};

// Width of the halved image: half the width rounded up, then up to a multiple of 8. Any width
// from 0 to INT_MAX gives its result without overflow.
int HalvedWidth(int width);
// Height of the halved image: half the height rounded up, for any height from 0 to INT_MAX.
int HalvedHeight(int height);
// One row of the halved image from the 1-bit rows `top` and `bottom` (null: white) of `width`
// pixels: HalvedWidth(width) / 8 bytes at `out`.
void HalveRowPair(const uint8_t* top, const uint8_t* bottom, int width, uint8_t* out);

// Measures the blank margins around the content; false when the page has no black pixel.
bool GetPageEdge(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int bmpHeight,
                 int& iLeftEdge, int& iRightEdge, int& iTopEdge, int& iBottomEdge);
// Brings val into [min, max].
int LimitOffset(int min, int max, int val);
// Stores the offsets to apply in *pActOffsetX and *pActOffsetY: limited to the margins when
// protect is set.
void ComputeOffset(int leftMargin, int rightMargin, int topMargin, int bottomMargin, int offsetX,
                   int offsetY, bool protect, int* pActOffsetX, int* pActOffsetY);
// Copies each pixel of a row iOffsetX columns over, dropping what falls off either end.
void ShiftRowData(const uint8_t* pSrcData, uint8_t* pDstData, int iImgWidth, int iOffsetX);
// A shifted copy of the page, or an empty buffer when there is nothing to shift.
ByteBuffer MovePageData(const uint8_t* bmpData, size_t dataSize, int bytesPerRow, int imgWidth,
                        int imgHeight, int leftMargin, int rightMargin, int topMargin,
                        int bottomMargin, int offsetX, int offsetY, bool protect);
// A label offset choice index (index * 5 - 120 mm) in dots at dpi, truncated toward zero.
int LabelOffsetDots(int index, int dpi);
