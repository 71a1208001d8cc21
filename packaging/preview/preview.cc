// Rendering of decoded pages for the preview tool.
#include "preview.h"

#include <algorithm>

namespace tavro::preview {

// Walks the picture column by column, each column taken from the dot under it.
IndexedImage RenderPage(const decode::PrintedPage& page) {
  const int dotsAcross = std::max(page.black.width, page.red.width);
  const int rows = std::max(page.black.height, page.red.height);
  // Columns printed at another density than the rows are stretched to the row density.
  const bool stretch = page.xDpi > 0 && page.yDpi > 0 && page.xDpi != page.yDpi;
  IndexedImage image;
  image.width = stretch ? static_cast<int>(static_cast<long>(dotsAcross) * page.yDpi / page.xDpi)
                        : dotsAcross;
  image.height = rows;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, kPaper);
  for (int x = 0; x < image.width; ++x) {
    const int dot = stretch ? static_cast<int>(static_cast<long>(x) * page.xDpi / page.yDpi) : x;
    for (int y = 0; y < rows; ++y) {
      uint8_t colour = kPaper;
      if (dot < page.black.width && y < page.black.height && page.black.Get(dot, y)) {
        colour = kBlackDot;
      } else if (dot < page.red.width && y < page.red.height && page.red.Get(dot, y)) {
        colour = kRedDot;
      }
      image.pixels[static_cast<size_t>(y) * image.width + x] = colour;
    }
  }
  return image;
}

}  // namespace tavro::preview
