// What the two 24-pin back ends do alike: the resolution mode and band height of a page, the
// page length in lines, gathering the rows of a page into bands of pin rows as they arrive
// with skips over blank paper, halftoning a band layer (halved in mode 4) and packing it into
// 24-pin dot columns. The band's buffers are reused from band to band.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "backend.h"
#include "toolkit.h"

namespace dotmatrix {

// The resolution mode of a 24-pin page (numbered 0 to 4 in this order). 360 x 360 dpi pages
// are printed at 180 x 180 dpi: their bands are halved and sent in the 180 dpi mode.
enum class ResolutionMode { k90, k120, k180, k360x180, k360x360 };

// Resolution mode of a page from its HWResolution; any other resolution keeps `previous`.
ResolutionMode ModeOf(const PageFormat& page, ResolutionMode previous);

// Raster rows in a band: 48 at 360 x 360 dpi (halved to 24 pin rows), else 24.
int BandHeight(ResolutionMode mode);

// Page length in lines of 1/6 inch, rounded up to a whole half inch.
long PageLengthLines(const PageFormat& page);

// True when every byte of the RGB row is 0xFF (white).
bool IsBlankRow(const uint8_t* row, int bytesPerRow);

// Appends the advance over f/180 inch of blank paper in a command set's own units. iOwed is
// the paper that the page's earlier advances fell short of, in 1/360 inch: 0 at the start of
// each page, carried so that a unit coarser than 1/180 inch does not add up to a drift.
using SkipWriter = std::function<void(int f, int& iOwed, ByteBuffer& out)>;

// The page's settings every band is composed with.
struct BandSettings {
  ResolutionMode mode = ResolutionMode::k90;  // resolution mode
  int iMinR = -1;      // smallest red component of a red pixel (two-colour printer only)
  int iThreshold = 0;  // threshold offset of the halftoning
};

// One band of the page: `rows` RGB rows from `data` (stride bytesPerRow, width pixels), the
// first of them row `firstRow` of the page; `last` when it reaches the end of the page.
struct Band {
  const uint8_t* data;
  int bytesPerRow;
  int width;
  int rows;
  int firstRow;
  bool last;
  // Whether a row of the band has a red pixel (RowHasRed), found as the rows arrived; known
  // only on pages gathered for the two-colour printer (BandSettings.iMinR >= 0).
  std::optional<bool> hasRed;
};

// True when a pixel of the RGB row of `width` pixels is red: iMinR <= r <= iMaxR and green and
// blue below red. White pixels are passed over eight at a time.
bool RowHasRed(const uint8_t* rgb, int width, int iMinR, int iMaxR);

// Appends a command set's commands for one band.
using BandWriter =
    std::function<void(const Band& band, const BandSettings& settings, ByteBuffer& out)>;

// The most dot columns one bit-image command's two-byte column count carries.
inline constexpr int kMaxColumns = 65535;

// Ends the job as too wide for the printer when a pass of a page `width` pixels wide in mode
// `mode` would have more dot columns than a bit-image command carries.
void CheckPageWidth(int width, ResolutionMode mode);

// Gathers a page's rows into bands of BandHeight(mode) rows that start at rows with ink,
// advancing over the blank rows before each band, composes each band as soon as its last row
// has arrived, and ends the page with a form feed. Blank rows after the last band are left to
// the form feed. In mode 4 a raster row is 1/360 inch: the advance is in whole 1/180 inch and
// a band after an odd number of blank rows starts one (blank) row early.
class BandedPage {
 public:
  BandedPage(SkipWriter appendSkip, BandWriter appendBand)
      : appendSkip_(appendSkip), appendBand_(appendBand) {}
  // Starts a page of `width` pixels and `height` rows.
  void Start(int width, int height, const BandSettings& settings);
  // Takes the page's next row.
  void AddRow(ColourRow row, ByteBuffer& out);
  // Ends the page: the form feed.
  void Finish(ByteBuffer& out);

 private:
  void ComposeBand(ByteBuffer& out);

  SkipWriter appendSkip_;
  BandWriter appendBand_;
  BandSettings settings_;
  int width_ = 0;
  int height_ = 0;
  size_t stride_ = 0;
  int y_ = 0;                // the index of the next row
  int iSkipLines = 0;        // blank rows since the last band
  int owed_ = 0;             // what the page's advances fell short of, in 1/360 inch
  bool inBand_ = false;      // a band is being gathered
  int bandFirst_ = 0;        // its first row
  int bandRows_ = 0;         // the rows it takes
  int bandFilled_ = 0;       // the rows it has
  ByteBuffer band_;          // its RGB rows
  bool bandHasRed_ = false;  // a red pixel among them (two-colour printer)
};

// A halftoned band layer: `rows` bit rows of bytesPerRow bytes, `width` dot columns, and the
// mode its bit-image command is sent in.
struct BitBand {
  ByteBuffer bits;
  int width = 0;
  int bytesPerRow = 0;
  int rows = 0;
  ResolutionMode mode = ResolutionMode::k90;  // the mode its bit-image command is sent in
};

// The buffers a band is composed with, reused from band to band and page to page.
struct BandWorkspace;

// Halftones an RGB layer of the band (read only) into the workspace's bit band and, at
// 360 x 360 dpi, halves it to a 180 x 180 dpi band.
void HalftoneLayer(const uint8_t* layer, int bmpWidth, int iRowsHeight, ResolutionMode mode,
                   int iThreshold, BandWorkspace& workspace);

// Writes the 24-pin columns of a bit band of at most 24 rows at `columns` (3 x bmpWidth
// bytes, cleared first): three bytes per dot column, rows 0-7, 8-15 and 16-23, the most
// significant bit the top pin; pins without a row stay 0.
void PackColumnsInto(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                     uint8_t* columns);
// Appends the columns of a bit band to out.
void AppendColumns(const BitBand& band, ByteBuffer& out);

// The page's buffers of the 24-pin back ends: the layers, halftoned bands and the page's
// bytes, reused from band to band and page to page.
struct BandWorkspace {
  ByteBuffer red, black;  // colour layers (two-colour printer)
  RowDitherer ditherer;   // its error rows
  BitBand bits;           // a halftoned layer
  ByteBuffer scratch;     // the full bit band before halving at 360 x 360 dpi
  ByteBuffer page;        // the page's bytes
};

// Form feed (FF): ends the page.
inline constexpr uint8_t kFormFeed[] = {0x0C};
// Carriage return (CR): ends a bit-image pass, the head returns without moving the paper.
inline constexpr uint8_t kCarriageReturn[] = {0x0D};

}  // namespace dotmatrix
