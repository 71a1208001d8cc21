// Decoder of the 24-pin filters' streams: the two-colour printer's ESC/P stream and the
// single-colour printer's second command set.
#pragma once

#include "decode.h"

namespace tavro::decode {

// One page of a 24-pin stream. Rows are pin rows of 1/180 inch from the top of the page;
// columns are dot columns at the density of the bit images. The page reaches down to the
// lowest pin row of any bit image (or the paper position at the form feed when that is lower).
struct DotMatrixPage {
  DecodedPage black;        // black dots
  DecodedPage red;          // red dots (never set in a single-colour stream); as big as black
  int horizontalDpi = 0;    // density of the page's last bit image; 0 when it has none
  int pageLengthLines = 0;  // page length in lines of 1/6 inch
};

// Pin rows of 1/180 inch in a line of 1/6 inch, the page length's unit.
inline constexpr int kPinRowsPerLine = 30;

// Stream of Rastertotavro24poki: job-start block, ESC U, then per page ESC 2, ESC C n,
// ESC J advances, ESC r colour selections, ESC * bit images, CR, and FF; ESC 0x11 5 at the end.
std::vector<DotMatrixPage> Decode24Poki(std::span<const uint8_t> stream);

// Stream of Rastertotavro24pokiz: CAN, ESC % U or B, then per page ESC 6, ESC F with two digit
// bytes, ESC % 5 advances, ESC % 1 bit images, CR, and FF.
std::vector<DotMatrixPage> Decode24Pokiz(std::span<const uint8_t> stream);

// Either stream (the second command set's when `secondSet`), its pages handed to `sink` one at
// a time.
void DecodeDotMatrix(std::span<const uint8_t> stream, bool secondSet,
                     const std::function<void(DotMatrixPage&&)>& sink);

}  // namespace tavro::decode
