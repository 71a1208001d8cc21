#include "pin_band.h"

#include <algorithm>

#include "toolkit.h"

namespace dotmatrix {

// Resolution mode of a page from its HWResolution, or iPrevDpi for an unknown resolution.
int ResolutionMode(const cups_page_header2_t& header, int iPrevDpi) {
  switch (header.HWResolution[0]) {
    case 90:
      return 0;
    case 120:
      return 1;
    case 180:
      return 2;
    case 360:
      return header.HWResolution[1] == 180 ? 3 : 4;
    default:
      return iPrevDpi;
  }
}

// Raster rows in a band of the mode.
int BandHeight(int iDpi) {
  return iDpi == 4 ? 48 : 24;
}

// Page length in lines of 1/6 inch: the page length in points over 36, rounded up, times 3.
long PageLengthLines(const cups_page_header2_t& header) {
  return (static_cast<long>(header.PageSize[1]) + 35) / 36 * 3;
}

// True when the RGB row is white throughout.
bool IsBlankRow(const uint8_t* row, int bytePerLine) {
  return std::all_of(row, row + bytePerLine, [](uint8_t b) { return b == 0xFF; });
}

// Ends the job when the page's passes (halved in mode 4) are wider than a bit image.
void CheckPageWidth(const PageImage& page, int iDpi) {
  const int columns = iDpi == 4 ? HalvedWidth(page.width) : page.width;
  if (columns > kMaxColumns) PageTooWide(columns, kMaxColumns);
}

// Cuts the page into bands and composes them, skipping the blank rows before each band.
void ComposePage(const PageImage& page, const BandSettings& settings, SkipWriter appendSkip,
                 BandWriter appendBand, ByteBuffer& out) {
  const int S = page.bytesPerLine;
  const int H = page.height;
  const int bandHeight = BandHeight(settings.iDpi);
  int iSkipLines = 0;
  int iOwed = 0;
  int r = 0;
  while (r < H) {
    const uint8_t* row = page.data.data() + static_cast<size_t>(r) * S;
    if (IsBlankRow(row, S)) {
      ++iSkipLines;
      ++r;
      continue;
    }
    if (iSkipLines > 0) {
      int f = iSkipLines;
      if (settings.iDpi == 4) {
        // A raster row is 1/360 inch here: advance by whole 1/180 inch and start the band
        // one blank row early when the count is odd.
        f = iSkipLines / 2;
        if (iSkipLines % 2 != 0) --r;
      }
      appendSkip(f, iOwed, out);
    }
    const Band band = {page.data.data() + static_cast<size_t>(r) * S, S, page.width,
                       std::min(bandHeight, H - r), r + bandHeight >= H};
    appendBand(band, settings, out);
    r += bandHeight;
    iSkipLines = 0;
  }
  AppendBytes(out, kFormFeed);
}

// Halftones a band layer and halves it in mode 4.
BitBand HalftoneLayer(uint8_t* layer, int bmpWidth, int iRowsHeight, int iDpi, int iThreshold) {
  BitBand band;
  band.bits = FloydSteinberg(bmpWidth, iRowsHeight, layer, iThreshold);
  band.width = bmpWidth;
  band.bytesPerRow = (bmpWidth + 7) / 8;
  band.rows = iRowsHeight;
  band.iDpi = iDpi;
  if (iDpi == 4) {
    band.bits = resize_image_bw(band.bits.data(), bmpWidth, iRowsHeight);
    band.width = HalvedWidth(bmpWidth);
    band.bytesPerRow = band.width / 8;
    band.rows = HalvedHeight(iRowsHeight);
    band.iDpi = 2;
  }
  return band;
}

// Packs a bit band of at most 24 rows into three bytes per dot column, top pin first.
ByteBuffer PackColumns(const uint8_t* pBmpData, int bytePerLine, int bmpWidth, int iRowsHeight) {
  ByteBuffer RowsBuf(static_cast<size_t>(bmpWidth) * 3, 0);
  const int rows = std::min(iRowsHeight, 24);
  for (int y = 0; y < rows; ++y) {
    const uint8_t* bitRow = pBmpData + static_cast<size_t>(y) * bytePerLine;
    const uint8_t pin = static_cast<uint8_t>(0x80 >> (y % 8));
    for (int c = 0; c < bmpWidth; ++c) {
      if (bitRow[c / 8] & (0x80 >> (c % 8))) RowsBuf[static_cast<size_t>(c) * 3 + y / 8] |= pin;
    }
  }
  return RowsBuf;
}

}  // namespace dotmatrix
