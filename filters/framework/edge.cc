// Blank margins of a 1-bit page and shifted copies of its content.
#include <algorithm>
#include <cmath>
#include <limits>

#include "toolkit.h"

// Finds the left, right, top and bottom blank margins; false when no pixel is black.
bool GetPageEdge(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int bmpHeight,
                 int& iLeftEdge, int& iRightEdge, int& iTopEdge, int& iBottomEdge) {
  iLeftEdge = bmpWidth;
  iRightEdge = bmpWidth;
  iTopEdge = bmpHeight;
  int trailingBlank = 0;
  bool seenBlack = false;
  for (int y = 0; y < bmpHeight; ++y) {
    const uint8_t* row = pBmpData + static_cast<size_t>(y) * bytesPerRow;
    if (std::all_of(row, row + bytesPerRow, [](uint8_t b) { return b == 0; })) {
      ++trailingBlank;
      continue;
    }
    if (!seenBlack) {
      iTopEdge = y;
      seenBlack = true;
    }
    for (int x = 0; x < bmpWidth; ++x) {
      if (BitAt(row, x)) {
        iLeftEdge = std::min(iLeftEdge, x);
        break;
      }
    }
    for (int x = bmpWidth - 1; x >= 0; --x) {
      if (BitAt(row, x)) {
        iRightEdge = std::min(iRightEdge, bmpWidth - 1 - x);
        break;
      }
    }
    trailingBlank = 0;
  }
  iBottomEdge = trailingBlank;
  return !(iLeftEdge == bmpWidth && iRightEdge == bmpWidth && iTopEdge == bmpHeight &&
           iBottomEdge == bmpHeight);
}

int LimitOffset(int min, int max, int val) {
  if (val < min) return min;
  if (val > max) return max;
  return val;
}

// The offsets to apply; with protect, no black pixel is pushed off the page.
void ComputeOffset(int leftMargin, int rightMargin, int topMargin, int bottomMargin, int offsetX,
                   int offsetY, bool protect, int* pActOffsetX, int* pActOffsetY) {
  if (protect) {
    *pActOffsetX = LimitOffset(-leftMargin, rightMargin, offsetX);
    *pActOffsetY = LimitOffset(-topMargin, bottomMargin, offsetY);
  } else {
    *pActOffsetX = offsetX;
    *pActOffsetY = offsetY;
  }
}

// Writes each source pixel, set or clear, iOffsetX columns over in the destination row.
void ShiftRowData(const uint8_t* pSrcData, uint8_t* pDstData, int iImgWidth, int iOffsetX) {
  const long long from = std::max(0LL, -static_cast<long long>(iOffsetX));
  const long long to = std::min<long long>(iImgWidth, static_cast<long long>(iImgWidth) - iOffsetX);
  for (long long x = from; x < to; ++x) {
    const int dx = static_cast<int>(x + iOffsetX);
    const uint8_t mask = BitMask(dx);
    if (BitAt(pSrcData, static_cast<int>(x))) {
      pDstData[dx / 8] |= mask;
    } else {
      pDstData[dx / 8] &= static_cast<uint8_t>(~mask);
    }
  }
}

// Builds a white page and copies every source row into it, moved by the applied offsets.
ByteBuffer MovePageData(const uint8_t* bmpData, size_t dataSize, int bytesPerRow, int imgWidth,
                        int imgHeight, int leftMargin, int rightMargin, int topMargin,
                        int bottomMargin, int offsetX, int offsetY, bool protect) {
  if (dataSize == 0 || bytesPerRow == 0 || imgWidth == 0 || imgHeight == 0) return {};
  int dx = 0, dy = 0;
  ComputeOffset(leftMargin, rightMargin, topMargin, bottomMargin, offsetX, offsetY, protect, &dx,
                &dy);
  ByteBuffer moved(dataSize, 0);
  for (int y = 0; y < imgHeight; ++y) {
    const long long src = static_cast<long long>(y) - dy;
    if (src < 0 || src >= imgHeight) continue;
    ShiftRowData(bmpData + src * bytesPerRow, moved.data() + static_cast<size_t>(y) * bytesPerRow,
                 imgWidth, dx);
  }
  return moved;
}

// index * 5 - 120 millimetres in dots, truncated toward zero.
int LabelOffsetDots(int index, int dpi) {
  const double mm =
      static_cast<double>(static_cast<float>(static_cast<long long>(index) * 5 - 120));
  const double dots = std::trunc(mm / 25.4 * dpi);
  constexpr double kMax = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(dots, -kMax, kMax));
}
