// Rendering of decoded pages for the preview tool.
#include "preview.h"

#include <algorithm>

namespace tavro::preview {
namespace {

// The picture of a page: its size, and how its columns map to dot columns.
struct Picture {
  int width = 0;
  int height = 0;
  bool stretch = false;  // columns printed at another density than the rows
};

Picture PictureOf(const decode::PrintedPage& page) {
  const int dotsAcross = std::max(page.black.width, page.red.width);
  Picture picture;
  picture.stretch = page.xDpi > 0 && page.yDpi > 0 && page.xDpi != page.yDpi;
  picture.width = picture.stretch
                      ? static_cast<int>(static_cast<long>(dotsAcross) * page.yDpi / page.xDpi)
                      : dotsAcross;
  picture.height = std::max({page.black.height, page.red.height, page.paperRows});
  return picture;
}

// Paints row y of the picture, each column taken from the dot under it.
void PaintRow(const decode::PrintedPage& page, const Picture& picture, int y, uint8_t* pixels) {
  for (int x = 0; x < picture.width; ++x) {
    const int dot =
        picture.stretch ? static_cast<int>(static_cast<long>(x) * page.xDpi / page.yDpi) : x;
    uint8_t colour = kPaper;
    if (dot < page.black.width && y < page.black.height && page.black.Get(dot, y)) {
      colour = kBlackDot;
    } else if (dot < page.red.width && y < page.red.height && page.red.Get(dot, y)) {
      colour = kRedDot;
    }
    pixels[x] = colour;
  }
}

}  // namespace

IndexedImage RenderPage(const decode::PrintedPage& page) {
  const Picture picture = PictureOf(page);
  IndexedImage image;
  image.width = picture.width;
  image.height = picture.height;
  image.pixels.assign(static_cast<size_t>(image.width) * image.height, kPaper);
  for (int y = 0; y < image.height; ++y) {
    PaintRow(page, picture, y, image.pixels.data() + static_cast<size_t>(y) * image.width);
  }
  return image;
}

std::vector<uint8_t> PagePng(const decode::PrintedPage& page) {
  const Picture picture = PictureOf(page);
  if (picture.width == 0 || picture.height == 0) return {};
  return EncodePng(picture.width, picture.height, kPalette,
                   [&](int y, uint8_t* pixels) { PaintRow(page, picture, y, pixels); });
}

}  // namespace tavro::preview
