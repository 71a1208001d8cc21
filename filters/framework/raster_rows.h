// How the rows of a CUPS raster page become the colour rows a back end takes (backend.h): the
// page's format and its rows converted exactly as the filter frame converts them, for the frame
// and for any other caller that has CUPS page headers and raster rows.
#pragma once

#include <cups/raster.h>

#include <string>

#include "backend.h"
#include "bytes.h"

// The header's colour space and colour order as plain numbers: a raster may carry values
// that no enumerator names.
unsigned ColourSpaceOf(const cups_page_header2_t& header);
unsigned ColourOrderOf(const cups_page_header2_t& header);

// How the rows of a CUPS raster page become the colour rows a back end takes: every page is
// read as 8-bit RGB (cupsBytesPerLine / 3 pixels a row); 8-bit and 1-bit grey or black pages
// are turned into RGB; the width is padded with white to a multiple of 8 pixels. A caller that
// has CUPS page headers and raster rows (from a file or a printer application) gets the
// filters' bytes by handing its rows through this.
class RasterRows {
 public:
  explicit RasterRows(const cups_page_header2_t& header);

  // False for a colour space, bit depth or colour order the filters do not read;
  // UnsupportedMessage then gives the filters' error line.
  bool Supported() const { return layout_ != Layout::kUnsupported; }
  std::string UnsupportedMessage() const;
  // False for a page whose rows hold no pixel (width 0, or too few bytes a row for one pixel):
  // nothing can be printed from it, however many rows it claims. NoPixelsMessage gives the
  // filters' error line.
  bool HasPixels() const { return pixels_ != 0; }
  std::string NoPixelsMessage() const;
  // False when the page is too large to be held; the filters then end as a failed allocation.
  bool Fits() const;
  // The page's format for the back end (sizes saturated when the page does not fit).
  const PageFormat& format() const { return format_; }

  // The colour row of one raster row of cupsBytesPerLine bytes. Valid until the next call.
  ColourRow Convert(const uint8_t* rasterRow);
  // A white row, for the rows the raster does not deliver.
  ColourRow White();

 private:
  enum class Layout { kRgb, kWhite8, kBlack8, kWhite1, kBlack1, kUnsupported };
  Layout layout_;
  cups_page_header2_t header_;
  unsigned long long pixels_ = 0;  // pixels taken from each raster row
  unsigned long long stride_ = 0;  // bytes of a padded RGB row
  PageFormat format_;
  ByteBuffer row_;    // the converted row
  ByteBuffer white_;  // a white row
};
