// A small PNG writer: 8-bit palette images, compressed with zlib.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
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

// Fills `pixels` (width palette indexes) with row y of a picture.
using RowPainter = std::function<void(int y, uint8_t* pixels)>;

// The same for a picture of width x height pixels painted one row at a time, so that only the
// compressed picture is kept.
std::vector<uint8_t> EncodePng(int width, int height, std::span<const Rgb> palette,
                               const RowPainter& paintRow);

}  // namespace tavro::preview
