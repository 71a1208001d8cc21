// Byte buffers and the helpers that append printer commands to them.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

using ByteBuffer = std::vector<uint8_t>;

// Appends bytes to a buffer. Grown and copied by hand: GCC 12 at -O3 takes the range insert of
// a short constant into a fresh vector for an overflow (-Warray-bounds, -Wstringop-overflow)
// that cannot happen.
inline void AppendBytes(ByteBuffer& out, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const size_t at = out.size();
  out.resize(at + bytes.size());
  std::memcpy(out.data() + at, bytes.data(), bytes.size());
}
// Appends the characters of a text (no terminator) to a buffer.
inline void AppendBytes(ByteBuffer& out, std::string_view text) {
  AppendBytes(out, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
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
