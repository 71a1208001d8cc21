// Decoder of the label filter's ZPL II stream.
#pragma once

#include <string_view>

#include "decode.h"

namespace tavro::decode {

// The image of a ~DG graphic from its compressed hexadecimal data: `totalBytes` bytes in rows
// of `bytesPerRow` bytes, with repeat-count letters, "," (rest of the row white), "!" (rest of
// the row black) and ":" (the row above again). Only line breaks may follow the last row.
DecodedPage DecodeZplGraphicData(std::string_view data, long totalBytes, long bytesPerRow);

// A ZPL stream: one image per label format that recalls a downloaded graphic with ^XG, ^PW dots
// wide and ^LL dots long (the graphics' extent where they are not set), each graphic placed at
// its ^FO or ^FT position from the ^LH label home. The ^PQ quantity is not expanded.
std::vector<DecodedPage> DecodeZpl(std::span<const uint8_t> stream);
// The same labels handed to `sink` one at a time.
void DecodeZpl(std::span<const uint8_t> stream, const ImageSink& sink);

}  // namespace tavro::decode
