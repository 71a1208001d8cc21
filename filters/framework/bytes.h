// Byte buffers and the helpers that append printer commands to them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

using ByteBuffer = std::vector<uint8_t>;

// Appends bytes to a buffer.
inline void AppendBytes(ByteBuffer& out, std::span<const uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
// Appends the characters of a text (no terminator) to a buffer.
inline void AppendBytes(ByteBuffer& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// Whether an advance whose rest is 0 still sends its command (with 0).
enum class ZeroRest { kOmit, kSend };

// Appends a paper advance of `amount` units as a command that takes one count byte: the
// command with 255 as often as 255 fits, then the command with the rest (when it is 0, only
// with ZeroRest::kSend).
inline void AppendAdvance(ByteBuffer& out, std::span<const uint8_t> command, long amount,
                          ZeroRest zeroRest) {
  constexpr long kMaxCount = 255;
  for (; amount >= kMaxCount; amount -= kMaxCount) {
    AppendBytes(out, command);
    out.push_back(static_cast<uint8_t>(kMaxCount));
  }
  if (amount > 0 || zeroRest == ZeroRest::kSend) {
    AppendBytes(out, command);
    out.push_back(static_cast<uint8_t>(amount));
  }
}
