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

// True when the eight grey levels at g are all 255, which only white pixels have.
inline bool EightWhiteGrey(const uint8_t* g) {
  uint64_t v;
  std::memcpy(&v, g, 8);
  return v == ~uint64_t{0};
}

// True when the eight accumulators at acc hold no error.
inline bool EightZero(const int* acc) {
  return (acc[0] | acc[1] | acc[2] | acc[3] | acc[4] | acc[5] | acc[6] | acc[7]) == 0;
}

}  // namespace

void GreyRow(const uint8_t* rgb, uint8_t* grey, int width) {
  for (int x0 = 0; x0 < width; x0 += 8, rgb += 24, grey += 8) {
    if (EightWhite(rgb)) {
      std::memset(grey, 255, 8);
    } else if (EightNeutral(rgb)) {
      for (int i = 0; i < 8; ++i) grey[i] = kGrey.neutral[rgb[3 * i]];
    } else {
      for (int i = 0; i < 8; ++i) grey[i] = GreyLevel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
    }
  }
}

void RowDitherer::Start(int width, int iOffsetThreshold) {
  width_ = width;
  nThreshold_ = iOffsetThreshold + 127;
  const size_t padded = static_cast<size_t>(width + 7) / 8 * 8;
  current_.assign(padded, 0);
  next_.assign(padded, 0);
  error_.assign(padded + 2, 0);
  grey_.assign(padded, 0);
  aboveHasError_ = false;
  // With a threshold from 1 to 255 no error exceeds 255 either way: a black pixel's error is
  // its value (below the threshold), a white one's its value less 255, and the four shares a
  // pixel takes (7, 5, 3 and 1 sixteenths, each truncated toward 0) add up to at most one
  // whole error. A value thus lies within -255 and 255 + 255, which the table covers with room.
  // Other thresholds print everything or nothing and let the error grow without bound; they
  // compute the carry.
  if (nThreshold_ >= 1 && nThreshold_ <= 255) {
    if (carry_.empty() || carryThreshold_ != nThreshold_) {
      carry_.resize(kCarryHigh - kCarryLow + 1);
      for (int value = kCarryLow; value <= kCarryHigh; ++value) {
        const int e = value < nThreshold_ ? value : value - 255;
        carry_[static_cast<size_t>(value - kCarryLow)] = (7 * e) / 16;
      }
      carryThreshold_ = nThreshold_;
    }
  } else {
    carry_.clear();
  }
}

namespace {

// Halftones one row of grey levels, left to right: pixel x takes the error handed down to it
// from the row above (`above`) and 7/16 of its left neighbour's error, truncated, and prints
// when that value is below the threshold, that is when the whole-image routine would have set
// it to black and color2mono would then have found its red byte below the threshold. Its own
// error goes to error[x], for HandDown. Eight white pixels that take no error are white and
// make none: they are passed over at once. Only the carry to the right is left on the chain
// from pixel to pixel; with `carryOf` (kCarryTable), the carry a value makes is looked up, one
// load instead of the error's arithmetic.
template <bool kWriteBack, bool kCarryTable>
void DiffuseRow(const uint8_t* grey, const int* above, int* error, uint8_t* out, uint8_t* writeBack,
                int width, int nThreshold, const std::ptrdiff_t* carryOf) {
  const bool printWhite = 255 < nThreshold;
  const bool printBlack = 0 < nThreshold;
  const bool whiteStaysWhite = nThreshold <= 255;
  const uint8_t blackBit = printBlack ? 0xFF : 0x00;
  const uint8_t whiteBit = printWhite ? 0xFF : 0x00;
  std::ptrdiff_t carry = 0;
  for (int x0 = 0; x0 < width; x0 += 8) {
    if (!kWriteBack && whiteStaysWhite && carry == 0 && EightWhiteGrey(grey + x0) &&
        EightZero(above + x0)) {
      out[x0 >> 3] = whiteBit;  // 0: a white pixel prints only when the threshold passes 255
      std::fill_n(error + x0, 8, 0);
      continue;
    }
    uint8_t byte = 0;
    for (int x = x0; x < x0 + 8; ++x) {
      const int value = grey[x] + above[x] + static_cast<int>(carry);
      // All ones when the pixel stays white (value >= nThreshold), else 0, by the sign rather
      // than a branch: a halftone's black and white follow no pattern a branch predictor
      // could learn. Values stay far from the ends of int.
      const int white = (nThreshold - 1 - value) >> 31;
      const int newPixel = white & 255;
      const int e = value - newPixel;
      error[x] = e;
      if (kCarryTable) {
        carry = carryOf[value];
      } else {
        carry = (7 * e) / 16;
      }
      byte |= static_cast<uint8_t>(((whiteBit & white) | (blackBit & ~white)) & BitMask(x));
      if (kWriteBack) {
        uint8_t* w = writeBack + static_cast<size_t>(x) * 3;
        w[0] = w[1] = w[2] = static_cast<uint8_t>(newPixel);
      }
    }
    out[x0 >> 3] = byte;
  }
}

// The error the next row takes at each pixel: 5/16 of the error above it, 3/16 of the one
// above-right and 1/16 of the one above-left, each share truncated on its own. error[-1] and
// error[width] are 0: nothing comes in from beyond the row's ends. Free of the chain, so that
// the compiler hands down several pixels at once.
// Returns true when any pixel takes error.
bool HandDown(const int* __restrict error, int* __restrict below, int width) {
  int any = 0;
  for (int x0 = 0; x0 < width; x0 += 8) {
    for (int x = x0; x < x0 + 8; ++x) {
      below[x] = (5 * error[x]) / 16 + (3 * error[x + 1]) / 16 + error[x - 1] / 16;
      any |= below[x];
    }
  }
  return any != 0;
}

// True when every pixel of the row of `width` pixels (a multiple of 8) is white.
bool RowWhite(const uint8_t* rgb, int width) {
  for (int x0 = 0; x0 < width; x0 += 8, rgb += 24) {
    if (!EightWhite(rgb)) return false;
  }
  return true;
}

}  // namespace

void RowDitherer::Row(const uint8_t* rgb, uint8_t* out) {
  RowImpl(rgb, out, nullptr);
}

void RowDitherer::RowInPlace(uint8_t* rgb, uint8_t* out) {
  RowImpl(rgb, out, rgb);
}

void RowDitherer::RowImpl(const uint8_t* rgb, uint8_t* out, uint8_t* writeBack) {
  // A white row that takes no error is white and hands none on, with a threshold that leaves
  // white unprinted: the next row again takes none.
  if (!writeBack && !aboveHasError_ && nThreshold_ <= 255 && RowWhite(rgb, width_)) {
    std::memset(out, 0, static_cast<size_t>(width_ + 7) / 8);
    return;
  }
  // The shares handed to the right of the last pixel and below the last row are never read.
  GreyRow(rgb, grey_.data(), width_);
  int* error = error_.data() + 1;
  const int* above = current_.data();
  if (writeBack) {
    DiffuseRow<true, false>(grey_.data(), above, error, out, writeBack, width_, nThreshold_,
                            nullptr);
  } else if (!carry_.empty()) {
    DiffuseRow<false, true>(grey_.data(), above, error, out, nullptr, width_, nThreshold_,
                            carry_.data() - kCarryLow);
  } else {
    DiffuseRow<false, false>(grey_.data(), above, error, out, nullptr, width_, nThreshold_,
                             nullptr);
  }
  aboveHasError_ = HandDown(error, next_.data(), width_);
  current_.swap(next_);
}
