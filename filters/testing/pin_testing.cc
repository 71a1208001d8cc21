// The 24-pin pieces only the tests use, over the back ends' own functions.
#include "pin_testing.h"

#include <utility>

namespace dotmatrix {

// Copies only the resolution and page size, index 0 across the page and 1 along it; a test that
// needs another member of the format must set it itself.
PageFormat FormatOf(const cups_page_header2_t& header) {
  PageFormat page;
  page.hwResolution[0] = header.HWResolution[0];
  page.hwResolution[1] = header.HWResolution[1];
  page.pageSize[0] = header.PageSize[0];
  page.pageSize[1] = header.PageSize[1];
  return page;
}

// The inner call has a PageFormat argument, so it picks the back ends' overload instead of calling
// this one again.
ResolutionMode ModeOf(const cups_page_header2_t& header, ResolutionMode previous) {
  return ModeOf(FormatOf(header), previous);
}

long PageLengthLines(const cups_page_header2_t& header) {
  return PageLengthLines(FormatOf(header));
}

// `rgb` must hold width * height * 3 bytes with no padding between the rows.
void ComposePage(const uint8_t* rgb, int width, int height, const BandSettings& settings,
                 SkipWriter appendSkip, BandWriter appendBand, ByteBuffer& out) {
  BandedPage page(appendSkip, appendBand);
  page.Start(width, height, settings);
  // The cast comes first so that the whole offset is computed in size_t; at width 330, row 2
  // starts at byte 2 * 330 * 3 = 1980.
  for (int y = 0; y < height; ++y) {
    page.AddRow(ColourRow{rgb + static_cast<size_t>(y) * width * 3, width}, out);
  }
  // Needed once after the last row, and reached even when height is 0 and no row was added.
  page.Finish(out);
}

BitBand HalftoneLayer(const uint8_t* layer, int bmpWidth, int iRowsHeight, ResolutionMode mode,
                      int iThreshold) {
  BandWorkspace workspace;
  HalftoneLayer(layer, bmpWidth, iRowsHeight, mode, iThreshold, workspace);
  // The workspace ends with this call, and a member of a local is not moved implicitly, so
  // std::move is what avoids a copy.
  return std::move(workspace.bits);
}

// PackColumnsInto receives only a pointer, so the buffer has its full size beforehand: 24 pins are
// 3 bytes per column, 300 bytes for 100 columns.
ByteBuffer PackColumns(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight) {
  ByteBuffer RowsBuf(static_cast<size_t>(bmpWidth) * 3);
  PackColumnsInto(pBmpData, bytesPerRow, bmpWidth, iRowsHeight, RowsBuf.data());
  return RowsBuf;
}

}  // namespace dotmatrix

namespace poki {

ByteBuffer PageLengthCommands(const cups_page_header2_t& header) {
  return PageLengthCommands(dotmatrix::FormatOf(header));
}

// Each call starts from a new workspace, so nothing computed for one band can reach the next.
void RemixBandPrnData(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                      ByteBuffer* pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iMinR, int iMaxR, int iThreshold) {
  dotmatrix::BandWorkspace workspace;
  RemixBandPrnData(pBmpData, bytesPerRow, bmpWidth, iRowsHeight, pPrintData, bLastDataBlock, mode,
                   iMinR, iMaxR, iThreshold, workspace);
}

}  // namespace poki

namespace pokiz {

ByteBuffer PageLengthCommands(const cups_page_header2_t& header) {
  return PageLengthCommands(dotmatrix::FormatOf(header));
}

void RemixBandPrnData(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                      ByteBuffer* pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iThreshold) {
  dotmatrix::BandWorkspace workspace;
  RemixBandPrnData(pBmpData, bytesPerRow, bmpWidth, iRowsHeight, pPrintData, bLastDataBlock, mode,
                   iThreshold, workspace);
}

}  // namespace pokiz
