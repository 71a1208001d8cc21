// The rows of a CUPS raster page turned into the colour rows a back end takes.
#include "raster_rows.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "toolkit.h"

namespace {

// The largest page image (and raster row) the frame agrees to hold. A header asking for more
// is outside input that cannot be printed: it ends the job as a failed allocation does. The
// fuzz build lowers it below the fuzzer's own allocation limit, so that this check is tested.
#ifndef TAVRO_MAX_PAGE_BYTES
#define TAVRO_MAX_PAGE_BYTES (1ULL << 30)
#endif
constexpr unsigned long long kMaxPageBytes = TAVRO_MAX_PAGE_BYTES;

// An int of at most INT_MAX.
int Saturated(unsigned long long value) {
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

}  // namespace

RasterRows::RasterRows(const cups_page_header2_t& header) : header_(header) {
  const cups_page_header2_t& h = header;
  layout_ = Layout::kUnsupported;
  if (ColourOrderOf(h) == CUPS_ORDER_CHUNKED) {
    switch (ColourSpaceOf(h)) {
      case CUPS_CSPACE_RGB:
      case CUPS_CSPACE_SRGB:
      case CUPS_CSPACE_ADOBERGB:
        if (h.cupsBitsPerColor == 8 && h.cupsBitsPerPixel == 24) layout_ = Layout::kRgb;
        break;
      case CUPS_CSPACE_W:
      case CUPS_CSPACE_SW:
        if (h.cupsBitsPerColor == 8 && h.cupsBitsPerPixel == 8) layout_ = Layout::kWhite8;
        if (h.cupsBitsPerColor == 1 && h.cupsBitsPerPixel == 1) layout_ = Layout::kWhite1;
        break;
      case CUPS_CSPACE_K:
        if (h.cupsBitsPerColor == 8 && h.cupsBitsPerPixel == 8) layout_ = Layout::kBlack8;
        if (h.cupsBitsPerColor == 1 && h.cupsBitsPerPixel == 1) layout_ = Layout::kBlack1;
        break;
      default:
        break;
    }
  }
  if (layout_ == Layout::kUnsupported) return;
  // Every third byte for RGB, else the page width as far as the row holds it.
  if (layout_ == Layout::kRgb) {
    pixels_ = h.cupsBytesPerLine / 3;
  } else {
    const unsigned long long held = 8ULL * h.cupsBytesPerLine / h.cupsBitsPerPixel;
    pixels_ = std::min<unsigned long long>(h.cupsWidth, held);
  }
  const unsigned long long width = (pixels_ + 7) / 8 * 8;
  stride_ = width * 3;
  format_.width = Saturated(width);
  format_.height = Saturated(h.cupsHeight);
  format_.hwResolution[0] = h.HWResolution[0];
  format_.hwResolution[1] = h.HWResolution[1];
  format_.pageSize[0] = h.PageSize[0];
  format_.pageSize[1] = h.PageSize[1];
}

std::string RasterRows::UnsupportedMessage() const {
  char text[160];
  std::snprintf(text, sizeof text,
                "ERROR: Unsupported raster: color space %u, %u bits per color, %u bits per "
                "pixel, color order %u; expected 8-bit RGB or 1/8-bit gray\n",
                ColourSpaceOf(header_), header_.cupsBitsPerColor, header_.cupsBitsPerPixel,
                ColourOrderOf(header_));
  return text;
}

std::string RasterRows::NoPixelsMessage() const {
  char text[160];
  std::snprintf(text, sizeof text,
                "ERROR: Page has no pixels in its rows (width %u, %u bytes per line, %u rows)\n",
                header_.cupsWidth, header_.cupsBytesPerLine, header_.cupsHeight);
  return text;
}

bool RasterRows::Fits() const {
  const unsigned long long height = header_.cupsHeight;
  return !(header_.cupsBytesPerLine > kMaxPageBytes || stride_ > INT_MAX || height > INT_MAX ||
           (height != 0 && stride_ > kMaxPageBytes / height));
}

ColourRow RasterRows::Convert(const uint8_t* row) {
  const size_t rowBytes = header_.cupsBytesPerLine;
  const size_t stride = static_cast<size_t>(stride_);
  if (layout_ == Layout::kRgb && rowBytes == stride) return ColourRow{row, format_.width};
  if (row_.size() != stride) row_.assign(stride, 0xFF);
  uint8_t* dst = row_.data();
  switch (layout_) {
    case Layout::kRgb:
      // Never more than the padded row; the padding past the raster's bytes stays white.
      std::memcpy(dst, row, std::min(rowBytes, stride));
      break;
    case Layout::kWhite8:
    case Layout::kBlack8:
      for (size_t x = 0; x < pixels_; ++x) {
        const uint8_t v = layout_ == Layout::kWhite8 ? row[x] : static_cast<uint8_t>(255 - row[x]);
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
      }
      break;
    case Layout::kWhite1:
    case Layout::kBlack1:
      for (size_t x = 0; x < pixels_; ++x) {
        const bool set = BitAt(row, static_cast<int>(x));
        const bool white = layout_ == Layout::kWhite1 ? set : !set;
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = white ? 255 : 0;
      }
      break;
    case Layout::kUnsupported:
      break;
  }
  return ColourRow{row_.data(), format_.width};
}

ColourRow RasterRows::White() {
  if (white_.size() != stride_) white_.assign(static_cast<size_t>(stride_), 0xFF);
  return ColourRow{white_.data(), format_.width};
}

unsigned ColourSpaceOf(const cups_page_header2_t& header) {
  unsigned value;
  static_assert(sizeof value == sizeof header.cupsColorSpace);
  std::memcpy(&value, &header.cupsColorSpace, sizeof value);
  return value;
}

unsigned ColourOrderOf(const cups_page_header2_t& header) {
  unsigned value;
  static_assert(sizeof value == sizeof header.cupsColorOrder);
  std::memcpy(&value, &header.cupsColorOrder, sizeof value);
  return value;
}
