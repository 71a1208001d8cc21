// ZPL II graphic download of a 1-bit label image: the ~DG command with the page's rows in
// ZPL's compressed hexadecimal form (repeat-count letters, "," for the rest of a row left
// white, ":" for a row equal to the one above), followed by the label format that prints
// and deletes the graphic.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "toolkit.h"

namespace zpl {

// The longest run one lower-case and one upper-case repeat letter can count ("zY").
inline constexpr long kMaxRepeatCount = 419;

// True when all bytes of the row are 0. Stores in *leftZeroBeginPosition the index of the last
// non-zero byte of the row, or -1 when there is none. Despite the name, the stored index is not
// where the row's trailing zeros begin: they begin at that index + 1.
bool IsBlankRow(std::span<const uint8_t> row, long* leftZeroBeginPosition);

// True when the two rows hold the same dataLength bytes.
bool IsEqualRow(const uint8_t* data1, const uint8_t* data2, long dataLength);

// The repeat-count letters of a count from 1 to kMaxRepeatCount: at most one of "g".."z"
// (20 to 400) followed by at most one of "G".."Y" (1 to 19). Their number goes to *pInt.
std::array<char, 2> generateChars(long repeatcount, long* pInt);

// Writes a run of `repeatcount` hexadecimal digits `val` at pfile[index]: the repeat-count
// letters (for a count of 2 or more) and the digit. A run longer than kMaxRepeatCount is
// written as several runs that each fit the letters. Returns the number of characters
// written, never more than repeatcount.
long writeValue(uint8_t* pfile, int val, long repeatcount, long index);

// Appends the page's complete ZPL output to dst: the ~DG download of the bytesPerRow-byte rows
// of `data` under the name 000.GRF, then the label format of WrapFoot. Returns the number of
// bytes appended.
size_t EnCodeADCS(ByteBuffer& dst, std::span<const uint8_t> data, long bytesPerRow,
                  bool bPlaceAtOrigin, bool bAutoCut, int iPageHeight, int iLabelBytesPerRow,
                  int iXpos, int iYpos);

}  // namespace zpl
