// Turns decoded printer pages into pictures of the paper.
#pragma once

#include "png_writer.h"
#include "stream_decode.h"

namespace tavro::preview {

// Palette of the previews: paper, black dots, red dots.
constexpr uint8_t kPaper = 0;
constexpr uint8_t kBlackDot = 1;
constexpr uint8_t kRedDot = 2;
constexpr Rgb kPalette[] = {{255, 255, 255}, {0, 0, 0}, {220, 0, 0}};

// The page as a picture, one pixel per dot row and as many pixels per row as the row is long
// at the page's row density, so that a page printed at 90 or 120 dpi across and 180 dpi down
// keeps its proportions; as long as the paper the stream set when that reaches below the last
// printed row. A red dot shows red, a black dot (also over red) black.
IndexedImage RenderPage(const decode::PrintedPage& page);

// The same picture as a PNG file, painted and compressed one row at a time; empty when the
// picture has no pixel.
std::vector<uint8_t> PagePng(const decode::PrintedPage& page);

}  // namespace tavro::preview
