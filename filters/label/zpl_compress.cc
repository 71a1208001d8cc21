#include "zpl_compress.h"

#include <cstdio>
#include <cstring>

#include "zpl_trailer.h"

namespace zpl {

namespace {

// ~DG download graphics, with the graphic's name and the separator before its total size.
constexpr char headers[] = "~DG000.GRF,";
// The separator after the bytes per row, then the line break before the rows.
constexpr char kHeaderEnd[] = ",\r\n";
// The hexadecimal digits of ZPL graphic data, upper case.
constexpr char kHexDigits[] = "0123456789ABCDEF";
// Rest of the row is white.
constexpr uint8_t kRestWhite = ',';
// The row repeats the row above.
constexpr uint8_t kRepeatRow = ':';

// Compresses bytes 0 to `last` of a row into out from pos; returns the new position.
// At most one run is pending: a byte's high digit may extend it, a differing low digit
// closes it and is written bare.
long CompressRow(const uint8_t* row, long last, uint8_t* out, long pos) {
  int value = 0;
  long count = 0;
  for (long i = 0; i <= last; ++i) {
    const int high = row[i] >> 4;
    const int low = row[i] & 0x0F;
    if (count > 0 && value == high) {
      ++count;
    } else {
      if (count > 0) pos += writeValue(out, value, count, pos);
      value = high;
      count = 1;
    }
    if (low == high) {
      ++count;
    } else {
      pos += writeValue(out, value, count, pos);
      out[pos++] = static_cast<uint8_t>(kHexDigits[low]);
      count = 0;
    }
  }
  if (count > 0) pos += writeValue(out, value, count, pos);
  return pos;
}

}  // namespace

bool IsBlankRow(std::span<const uint8_t> row, long* leftZeroBeginPosition) {
  long i = static_cast<long>(row.size()) - 1;
  while (i >= 0 && row[static_cast<size_t>(i)] == 0) --i;
  *leftZeroBeginPosition = i;
  return i < 0;
}

bool IsEqualRow(const uint8_t* data1, const uint8_t* data2, long dataLength) {
  return std::memcmp(data1, data2, static_cast<size_t>(dataLength)) == 0;
}

std::array<char, 2> generateChars(long repeatcount, long* pInt) {
  std::array<char, 2> letters{};
  long n = 0;
  if (repeatcount / 20 > 0) letters[n++] = static_cast<char>('f' + repeatcount / 20);
  if (repeatcount % 20 > 0) letters[n++] = static_cast<char>('F' + repeatcount % 20);
  *pInt = n;
  return letters;
}

long writeValue(uint8_t* pfile, int val, long repeatcount, long index) {
  const long start = index;
  const uint8_t digit = static_cast<uint8_t>(kHexDigits[val]);
  // The letters count at most kMaxRepeatCount digits: a longer run goes out as several
  // runs of the same digit, which the printer reads back as the one run.
  while (repeatcount > 0) {
    const long part = repeatcount < kMaxRepeatCount ? repeatcount : kMaxRepeatCount;
    if (part >= 2) {
      long letterCount = 0;
      const std::array<char, 2> letters = generateChars(part, &letterCount);
      for (long i = 0; i < letterCount; ++i) pfile[index++] = static_cast<uint8_t>(letters[i]);
    }
    pfile[index++] = digit;
    repeatcount -= part;
  }
  return index - start;
}

size_t EnCodeADCS(ByteBuffer& dst, std::span<const uint8_t> data, long bytesPerRow,
                  bool bPlaceAtOrigin, bool bAutoCut, int iPageHeight, int iLabelBytesPerRow,
                  int iXpos, int iYpos) {
  const long dataSize = static_cast<long>(data.size());
  const long rows = bytesPerRow > 0 ? dataSize / bytesPerRow : 0;
  char sizeText[24];
  char widthText[24];
  const int sizeLength = std::snprintf(sizeText, sizeof sizeText, "%ld", dataSize);
  const int widthLength = std::snprintf(widthText, sizeof widthText, "%ld", bytesPerRow);

  const size_t start = dst.size();
  AppendBytes(dst, headers);
  AppendBytes(dst, std::string_view(sizeText, static_cast<size_t>(sizeLength)));
  AppendBytes(dst, ",");
  AppendBytes(dst, std::string_view(widthText, static_cast<size_t>(widthLength)));
  AppendBytes(dst, kHeaderEnd);

  // A compressed row never takes more than two characters per byte and the "," after it; each
  // row is compressed into a buffer of that size and appended.
  ByteBuffer rowText(2 * static_cast<size_t>(bytesPerRow > 0 ? bytesPerRow : 0) + 1);
  for (long r = 0; r < rows; ++r) {
    const uint8_t* row = data.data() + r * bytesPerRow;
    long last = -1;
    if (r > 0 && IsEqualRow(row, row - bytesPerRow, bytesPerRow)) {
      dst.push_back(kRepeatRow);
    } else if (IsBlankRow(std::span<const uint8_t>(row, static_cast<size_t>(bytesPerRow)), &last)) {
      dst.push_back(kRestWhite);
    } else {
      long pos = CompressRow(row, last, rowText.data(), 0);
      if (last != bytesPerRow - 1) rowText[static_cast<size_t>(pos++)] = kRestWhite;
      dst.insert(dst.end(), rowText.begin(), rowText.begin() + pos);
    }
  }

  WrapFoot(dst, bPlaceAtOrigin, bAutoCut, iPageHeight, iLabelBytesPerRow, iXpos, iYpos);
  return dst.size() - start;
}

}  // namespace zpl
