// What the two 24-pin back ends do alike: the resolution mode and band height of a page, the
// page length in lines, cutting a page into bands of pin rows with skips over blank paper,
// halftoning a band layer (halved in mode 4) and packing it into 24-pin dot columns.
#pragma once

#include <cups/raster.h>

#include <cstdint>
#include <cstdio>
#include <span>

#include "frame.h"

namespace dotmatrix {

// Resolution mode of a page from its HWResolution: 0 to 4 for 90, 120, 180, 360 x 180 and
// 360 x 360 dpi; any other resolution keeps iPrevDpi.
int ResolutionMode(const cups_page_header2_t& header, int iPrevDpi);

// Raster rows in a band: 48 in mode 4 (halved to 24 pin rows), else 24.
int BandHeight(int iDpi);

// Page length in lines of 1/6 inch, rounded up to a whole half inch.
long PageLengthLines(const cups_page_header2_t& header);

// True when every byte of the RGB row is 0xFF (white).
bool IsBlankRow(const uint8_t* row, int bytePerLine);

// Appends the advance over f/180 inch of blank paper in a command set's own units. iOwed is
// the paper that the page's earlier advances fell short of, in 1/360 inch: 0 at the start of
// each page, carried so that a unit coarser than 1/180 inch does not add up to a drift.
using SkipWriter = void (*)(int f, int& iOwed, ByteBuffer& out);

// The page's settings every band is composed with.
struct BandSettings {
  int iDpi = 0;        // resolution mode
  int iMinR = -1;      // smallest red component of a red pixel (two-colour printer only)
  int iThreshold = 0;  // threshold offset of the halftoning
};

// One band of the page: `rows` RGB rows from `data` (stride bytePerLine, width pixels);
// `last` when it reaches the end of the page.
struct Band {
  const uint8_t* data;
  int bytePerLine;
  int width;
  int rows;
  bool last;
};

// Appends a command set's commands for one band.
using BandWriter = void (*)(const Band& band, const BandSettings& settings, ByteBuffer& out);

// The most dot columns one bit-image command's two-byte column count carries.
inline constexpr int kMaxColumns = 65535;

// Ends the job as too wide for the printer when a pass of the page in mode iDpi would have more
// dot columns than a bit-image command carries.
void CheckPageWidth(const PageImage& page, int iDpi);

// Cuts the page into bands of BandHeight(iDpi) rows starting at rows with ink, advancing over
// the blank rows before each band, composes each band, and ends the page with a form feed.
// Blank rows after the last band are left to the form feed.
void ComposePage(const PageImage& page, const BandSettings& settings, SkipWriter appendSkip,
                 BandWriter appendBand, ByteBuffer& out);

// A halftoned band layer: `rows` bit rows of bytesPerRow bytes, `width` dot columns, and the
// mode its bit-image command is sent in.
struct BitBand {
  ByteBuffer bits;
  int width = 0;
  int bytesPerRow = 0;
  int rows = 0;
  int iDpi = 0;
};

// Halftones an RGB layer of the band (overwritten) and, in mode 4, halves it to a 180 x 180 dpi
// band sent as mode 2.
BitBand HalftoneLayer(uint8_t* layer, int bmpWidth, int iRowsHeight, int iDpi, int iThreshold);

// The 24-pin column buffer of a bit band of at most 24 rows: three bytes per dot column, rows
// 0-7, 8-15 and 16-23, the most significant bit the top pin; pins without a row stay 0.
ByteBuffer PackColumns(const uint8_t* pBmpData, int bytePerLine, int bmpWidth, int iRowsHeight);

// Writes job-level command bytes to the printer stream.
inline void WriteCommand(std::FILE* out, std::span<const uint8_t> bytes) {
  if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
}

// Form feed (FF): ends the page.
inline constexpr uint8_t kFormFeed[] = {0x0C};
// Carriage return (CR): ends a bit-image pass, the head returns without moving the paper.
inline constexpr uint8_t kCarriageReturn[] = {0x0D};

}  // namespace dotmatrix
