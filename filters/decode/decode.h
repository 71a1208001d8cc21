// Common types of the stream decoders (one header and source per printer language,
// <language>_decode.h and .cc), which read a filter's printer stream back into the 1-bit pages
// the printer would print. Used by the tests to check whole pages and by the preview tool.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tavro::decode {

// A 1-bit page as a decoder read it back from a stream (also one colour layer of a page, or a
// downloaded graphic): `height` rows of (width + 7) / 8 bytes, most significant bit = leftmost
// pixel, a set bit is a printed dot. Not the filters' own 1-bit image (tavro::MonoImage).
struct DecodedPage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bits;

  int BytesPerRow() const { return (width + 7) / 8; }
  bool Get(int x, int y) const {
    return (bits[static_cast<size_t>(y) * BytesPerRow() + x / 8] >> (7 - x % 8)) & 1;
  }
};

// What a stream did not follow: the decoders throw it with the offset and a reason.
struct DecodeError {
  size_t offset;
  std::string reason;
};

// What one stream may make the decoders draw: at most kMaxPageDots dots on one page (or in one
// downloaded graphic), and at most kMaxStreamDots on all its pages and graphics together. Both
// lie far above any real label, receipt or dot-matrix page (an A4 page at 360 x 360 dpi has
// 12.6 million dots); a stream that asks for more is refused with a DecodeError, so that a
// small hostile stream cannot make a reader allocate or work without end. The fuzz build
// lowers the page limit below the fuzzer's allocation limit.
#ifndef TAVRO_MAX_PAGE_DOTS
#define TAVRO_MAX_PAGE_DOTS (1LL << 28)
#endif
inline constexpr long long kMaxPageDots = TAVRO_MAX_PAGE_DOTS;
inline constexpr long long kMaxStreamDots = 16 * kMaxPageDots;

// Receives a stream's pages one at a time, in order, as a decoder finishes them.
using ImageSink = std::function<void(DecodedPage&&)>;

// Counts the dots of one stream's pages and graphics against the limits.
class DotBudget {
 public:
  // Takes a page or graphic of width x height dots (`what`, found at `offset`) into the count;
  // throws DecodeError when it passes either limit.
  void Charge(long long width, long long height, size_t offset, const char* what) {
    if (width < 0 || height < 0 || width > kMaxPageDots || height > kMaxPageDots ||
        (height > 0 && width > kMaxPageDots / height)) {
      throw DecodeError{offset, std::string(what) + " too large"};
    }
    spent_ += width * height;
    if (spent_ > kMaxStreamDots) {
      throw DecodeError{offset, "the stream's pages together are too large"};
    }
  }

 private:
  long long spent_ = 0;
};

}  // namespace tavro::decode
