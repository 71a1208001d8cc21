// A small PNG writer: 8-bit palette images, compressed with zlib.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tavro::preview {

using Rgb = std::array<uint8_t, 3>;

// An image of palette indexes: `height` rows of `width` bytes.
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;
};

// The bytes of a PNG file showing the image with the palette (at most 256 colours). Throws
// std::runtime_error when the image cannot be encoded.
std::vector<uint8_t> EncodePng(const IndexedImage& image, std::span<const Rgb> palette);

}  // namespace tavro::preview
