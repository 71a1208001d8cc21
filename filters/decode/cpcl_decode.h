// Decoder of the label filter's CPCL stream.
#pragma once

#include "decode.h"

namespace tavro::decode {

// A CPCL stream: the media command of the printers' own (or its eleven zero bytes) may come
// first, then labels from the "!" line to "PRINT". One image per label, as many dots long as
// the "!" line says and `labelWidth` dots wide, or as wide as its widest CG graphic reaches
// when labelWidth is 0. TONE and FORM are read and do not change the image.
std::vector<DecodedPage> DecodeCpcl(std::span<const uint8_t> stream, int labelWidth = 0);
// The same labels handed to `sink` one at a time.
void DecodeCpcl(std::span<const uint8_t> stream, const ImageSink& sink, int labelWidth = 0);

}  // namespace tavro::decode
