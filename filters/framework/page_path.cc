// The whole-page path of the label and receipt back ends: halftone, halve, label offsets.
#include <algorithm>
#include <cstring>

#include "frame.h"

// Halftones the colour page and keeps its 1-bit image at the start of the page buffer.
void DitherPage(PageImage& page, int iThreshold) {
  const ByteBuffer mono = FloydSteinberg(page.width, page.height, page.data.data(), iThreshold);
  std::copy(mono.begin(), mono.end(), page.data.begin());
  page.bytesPerLine = page.width / 8;
}

// Reduces the 1-bit page 2:1 each way.
void HalvePage(PageImage& page) {
  const ByteBuffer half = resize_image_bw(page.data.data(), page.width, page.height);
  std::copy(half.begin(), half.end(), page.data.begin());
  page.width = HalvedWidth(page.width);
  page.height = HalvedHeight(page.height);
  page.bytesPerLine = page.width / 8;
}

// Moves the content by LabelLeft and LabelTop (index 24 means no move, 5 mm a step), never
// pushing a black pixel off the page.
void ApplyLabelOffsets(ppd_file_t* ppd, PageImage& page, int dpi) {
  const int left = GetOptionChoiceIndex("LabelLeft", ppd);
  const int top = GetOptionChoiceIndex("LabelTop", ppd);
  if (left == 24 && top == 24) return;
  int leftEdge = 0, rightEdge = 0, topEdge = 0, bottomEdge = 0;
  if (!GetPageEdge(page.data.data(), page.bytesPerLine, page.width, page.height, leftEdge,
                   rightEdge, topEdge, bottomEdge)) {
    return;
  }
  const int offsetX = std::min(LabelOffsetDots(left, dpi), page.width);
  const int offsetY = std::min(LabelOffsetDots(top, dpi), page.height);
  const size_t size = static_cast<size_t>(page.bytesPerLine) * page.height;
  ByteBuffer moved =
      MovePageData(page.data.data(), size, page.bytesPerLine, page.width, page.height, leftEdge,
                   rightEdge, topEdge, bottomEdge, offsetX, offsetY, true);
  if (!moved.empty()) page.data = std::move(moved);
}

void WholePagePath(ppd_file_t* ppd, PageImage& page, int iThreshold, bool halve, int dpi) {
  DitherPage(page, iThreshold);
  if (halve) HalvePage(page);
  ApplyLabelOffsets(ppd, page, dpi);
}
