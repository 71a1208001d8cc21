// The 24-pin pieces only the tests use: the page format, resolution mode, page length and
// page-length commands of a CUPS page header, a whole page composed at once, and the band
// functions that allocate buffers of their own. The back ends take a PageFormat and reuse one
// workspace; these forms let a test state a case in a line.
#pragma once

#include <cups/raster.h>

#include <cstdint>

#include "pin_band.h"
#include "poki.h"
#include "pokiz.h"

namespace dotmatrix {

// The format of a page with this header's resolution and size (sizes left 0).
PageFormat FormatOf(const cups_page_header2_t& header);
// ModeOf and PageLengthLines of the header's format.
ResolutionMode ModeOf(const cups_page_header2_t& header, ResolutionMode previous);
long PageLengthLines(const cups_page_header2_t& header);

// Composes a whole RGB page held in memory, as BandedPage does row by row.
void ComposePage(const uint8_t* rgb, int width, int height, const BandSettings& settings,
                 SkipWriter appendSkip, BandWriter appendBand, ByteBuffer& out);

// HalftoneLayer into a new bit band.
BitBand HalftoneLayer(const uint8_t* layer, int bmpWidth, int iRowsHeight, ResolutionMode mode,
                      int iThreshold);

// The column buffer of a bit band, as PackColumnsInto fills it.
ByteBuffer PackColumns(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight);

}  // namespace dotmatrix

namespace poki {

// PageLengthCommands of the header's format.
ByteBuffer PageLengthCommands(const cups_page_header2_t& header);
// RemixBandPrnData with buffers of its own.
void RemixBandPrnData(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                      ByteBuffer* pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iMinR, int iMaxR, int iThreshold);

}  // namespace poki

namespace pokiz {

// PageLengthCommands of the header's format.
ByteBuffer PageLengthCommands(const cups_page_header2_t& header);
// RemixBandPrnData with buffers of its own.
void RemixBandPrnData(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                      ByteBuffer* pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iThreshold);

}  // namespace pokiz
