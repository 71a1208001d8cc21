// Common types of the stream decoders (one header and source per printer language,
// <language>_decode.h and .cc), which read a filter's printer stream back into the 1-bit pages
// the printer would print. Used by the tests to check whole pages and by the preview tool.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tavro::decode {

// A 1-bit page: `height` rows of (width + 7) / 8 bytes, most significant bit = leftmost pixel,
// a set bit is a printed dot.
struct MonoImage {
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

}  // namespace tavro::decode
