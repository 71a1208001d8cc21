// Decoder of the receipt filter's ESC/POS stream.
#pragma once

#include "decode.h"

namespace tavro::decode {

// ESC/POS stream of the receipt filter: one image per page (motion units, GS 8 L bands,
// ESC J feeds, optional cut). Pages are separated by the motion-unit command.
std::vector<DecodedPage> DecodeEscPos(std::span<const uint8_t> stream);
// The same pages handed to `sink` one at a time.
void DecodeEscPos(std::span<const uint8_t> stream, const ImageSink& sink);

}  // namespace tavro::decode
