// Reads the receipt filter's ESC/POS stream back into pages.
#include "escpos_decode.h"

#include <algorithm>
#include <cstring>

namespace tavro::decode {
namespace {

// The rows of a page as they come: the printed rows keep their own width in bytes; fed rows
// are only counted.
struct PageRows {
  std::vector<std::pair<size_t, std::vector<uint8_t>>> printed;  // row number, bytes
  size_t rows = 0;
  size_t widest = 0;
  // Adds `count` rows of `bytes` bytes (blank ones when `data` is null); throws before the page
  // grows past the page limit.
  void Add(const uint8_t* data, size_t bytes, size_t count, size_t offset) {
    widest = std::max(widest, bytes);
    if (rows + count > static_cast<size_t>(kMaxPageDots) / (8 * std::max<size_t>(widest, 1))) {
      throw DecodeError{offset, "page too large"};
    }
    for (size_t r = 0; data && r < count; ++r) {
      printed.emplace_back(rows + r,
                           std::vector<uint8_t>(data + r * bytes, data + (r + 1) * bytes));
    }
    rows += count;
  }
  DecodedPage Image() const {
    DecodedPage image;
    image.width = static_cast<int>(widest * 8);
    image.height = static_cast<int>(rows);
    image.bits.assign(widest * rows, 0);
    for (const auto& [y, row] : printed) {
      std::copy(row.begin(), row.end(), image.bits.begin() + y * widest);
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

std::vector<DecodedPage> DecodeEscPos(std::span<const uint8_t> s) {
  std::vector<DecodedPage> pages;
  DecodeEscPos(s, [&pages](DecodedPage&& image) { pages.push_back(std::move(image)); });
  return pages;
}

void DecodeEscPos(std::span<const uint8_t> s, const ImageSink& sink) {
  DotBudget budget;
  // Hands the finished page on.
  const auto emit = [&](const PageRows& page, size_t offset) {
    budget.Charge(static_cast<long long>(page.widest) * 8, static_cast<long long>(page.rows),
                  offset, "page");
    sink(page.Image());
  };
  PageRows page;
  bool inPage = false;
  size_t i = 0;
  while (i < s.size()) {
    if (StartsWith(s, i, {0x1B, 0x70})) {  // ESC p: cash-drawer pulse
      if (i + 5 > s.size()) throw DecodeError{i, "truncated ESC p"};
      i += 5;
    } else if (StartsWith(s, i, {0x1D, 0x50})) {  // GS P: a page starts
      if (i + 4 > s.size()) throw DecodeError{i, "truncated GS P"};
      if (inPage) emit(page, i);
      page = PageRows();
      inPage = true;
      i += 4;
    } else if (StartsWith(s, i, {0x1B, 0x4A})) {  // ESC J n: feed n rows
      if (!inPage) throw DecodeError{i, "ESC J before GS P"};
      if (i + 3 > s.size()) throw DecodeError{i, "truncated ESC J"};
      page.Add(nullptr, 0, s[i + 2], i);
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
      page.Add(s.data() + data, rowBytes, rows, i);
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
  if (inPage) emit(page, s.size());
}

}  // namespace tavro::decode
