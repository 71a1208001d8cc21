// Reads the receipt filter's ESC/POS stream back into pages.
#include "escpos_decode.h"

#include <algorithm>
#include <cstring>

namespace tavro::decode {
namespace {

// The rows of a page as they come: each row keeps its own width in bytes.
struct PageRows {
  std::vector<std::vector<uint8_t>> rows;
  MonoImage Image() const {
    MonoImage image;
    size_t widest = 0;
    for (const auto& r : rows) widest = std::max(widest, r.size());
    image.width = static_cast<int>(widest * 8);
    image.height = static_cast<int>(rows.size());
    image.bits.assign(widest * rows.size(), 0);
    for (size_t y = 0; y < rows.size(); ++y) {
      std::copy(rows[y].begin(), rows[y].end(), image.bits.begin() + y * widest);
    }
    return image;
  }
};

bool StartsWith(std::span<const uint8_t> s, size_t at, std::initializer_list<uint8_t> bytes) {
  return at + bytes.size() <= s.size() && std::equal(bytes.begin(), bytes.end(), s.begin() + at);
}

uint32_t Le(std::span<const uint8_t> s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | s[at + i];
  return v;
}

}  // namespace

std::vector<MonoImage> DecodeEscPos(std::span<const uint8_t> s) {
  std::vector<MonoImage> pages;
  PageRows page;
  bool inPage = false;
  size_t i = 0;
  while (i < s.size()) {
    if (StartsWith(s, i, {0x1B, 0x70})) {  // ESC p: cash-drawer pulse
      if (i + 5 > s.size()) throw DecodeError{i, "truncated ESC p"};
      i += 5;
    } else if (StartsWith(s, i, {0x1D, 0x50})) {  // GS P: a page starts
      if (i + 4 > s.size()) throw DecodeError{i, "truncated GS P"};
      if (inPage) pages.push_back(page.Image());
      page = PageRows();
      inPage = true;
      i += 4;
    } else if (StartsWith(s, i, {0x1B, 0x4A})) {  // ESC J n: feed n rows
      if (!inPage) throw DecodeError{i, "ESC J before GS P"};
      if (i + 3 > s.size()) throw DecodeError{i, "truncated ESC J"};
      page.rows.resize(page.rows.size() + s[i + 2]);
      i += 3;
    } else if (StartsWith(s, i, {0x1D, 0x38, 0x4C})) {  // GS 8 L: raster band
      if (!inPage) throw DecodeError{i, "GS 8 L before GS P"};
      if (i + 17 > s.size()) throw DecodeError{i, "truncated GS 8 L header"};
      if (!StartsWith(s, i + 7, {0x30, 0x70, 0x30, 0x01, 0x01, 0x31})) {
        throw DecodeError{i, "unexpected GS 8 L parameters"};
      }
      const uint64_t length = Le(s, i + 3, 4);
      const uint32_t dots = Le(s, i + 13, 2), rows = Le(s, i + 15, 2);
      const uint64_t rowBytes = (dots + 7) / 8;
      if (length != rowBytes * rows + 10) throw DecodeError{i, "GS 8 L length mismatch"};
      const size_t data = i + 17;
      if (data + rowBytes * rows + 7 > s.size()) throw DecodeError{i, "truncated band"};
      for (uint32_t r = 0; r < rows; ++r) {
        const auto* row = s.data() + data + r * rowBytes;
        page.rows.emplace_back(row, row + rowBytes);
      }
      i = data + rowBytes * rows;
      if (!StartsWith(s, i, {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32})) {
        throw DecodeError{i, "band not followed by GS ( L print"};
      }
      i += 7;
    } else if (StartsWith(s, i, {0x1D, 0x56})) {  // GS V: cut
      if (i + 4 > s.size()) throw DecodeError{i, "truncated GS V"};
      i += 4;
    } else {
      throw DecodeError{i, "unknown command"};
    }
  }
  if (inPage) pages.push_back(page.Image());
  return pages;
}

}  // namespace tavro::decode
