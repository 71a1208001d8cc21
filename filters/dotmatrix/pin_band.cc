#include "pin_band.h"

#include <algorithm>
#include <cstring>

namespace dotmatrix {

// Resolution mode of a page from its HWResolution, or `previous` for an unknown resolution.
ResolutionMode ModeOf(const PageFormat& page, ResolutionMode previous) {
  switch (page.hwResolution[0]) {
    case 90:
      return ResolutionMode::k90;
    case 120:
      return ResolutionMode::k120;
    case 180:
      return ResolutionMode::k180;
    case 360:
      return page.hwResolution[1] == 180 ? ResolutionMode::k360x180 : ResolutionMode::k360x360;
    default:
      return previous;
  }
}

// Raster rows in a band of the mode.
int BandHeight(ResolutionMode mode) {
  return mode == ResolutionMode::k360x360 ? 48 : 24;
}

// Page length in lines of 1/6 inch: the page length in points over 36, rounded up, times 3.
long PageLengthLines(const PageFormat& page) {
  return (static_cast<long>(page.pageSize[1]) + 35) / 36 * 3;
}

// True when the RGB row is white throughout; eight bytes at a time.
bool IsBlankRow(const uint8_t* row, int bytesPerRow) {
  const size_t n = static_cast<size_t>(bytesPerRow);
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, row + i, 8);
    if (word != ~uint64_t{0}) return false;
  }
  for (; i < n; ++i) {
    if (row[i] != 0xFF) return false;
  }
  return true;
}

bool RowHasRed(const uint8_t* rgb, int width, int iMinR, int iMaxR) {
  // A pixel is red when iMinR <= r <= iMaxR and green and blue are below red; the test runs
  // over whole rows without a branch per pixel.
  const uint8_t* px = rgb;
  int red = 0;
  int x = 0;
  for (; x + 8 <= width; x += 8, px += 24) {
    uint64_t a, b, c;
    std::memcpy(&a, px, 8);
    std::memcpy(&b, px + 8, 8);
    std::memcpy(&c, px + 16, 8);
    if ((a & b & c) == ~uint64_t{0}) continue;  // white is never red
    if (EightNeutral(px)) continue;             // nor is grey: green and blue equal red
    for (int i = 0; i < 24; i += 3) {
      const int r = px[i];
      red |= (r >= iMinR) & (r <= iMaxR) & (px[i + 1] < r) & (px[i + 2] < r);
    }
  }
  for (; x < width; ++x, px += 3) {
    const int r = px[0];
    red |= (r >= iMinR) & (r <= iMaxR) & (px[1] < r) & (px[2] < r);
  }
  return red != 0;
}

// Ends the job when the page's passes (halved in mode 4) are wider than a bit image.
void CheckPageWidth(int width, ResolutionMode mode) {
  const int columns = mode == ResolutionMode::k360x360 ? HalvedWidth(width) : width;
  if (columns > kMaxColumns) PageTooWide(columns, kMaxColumns);
}

void BandedPage::Start(int width, int height, const BandSettings& settings) {
  settings_ = settings;
  width_ = width;
  height_ = height;
  stride_ = static_cast<size_t>(width) * 3;
  y_ = 0;
  iSkipLines = 0;
  owed_ = 0;
  inBand_ = false;
}

void BandedPage::AddRow(ColourRow row, ByteBuffer& out) {
  const int r = y_++;
  if (!inBand_) {
    if (IsBlankRow(row.rgb, static_cast<int>(stride_))) {
      ++iSkipLines;
      return;
    }
    const int bandHeight = BandHeight(settings_.mode);
    if (band_.size() < stride_ * static_cast<size_t>(bandHeight)) {
      band_.assign(stride_ * static_cast<size_t>(bandHeight), 0xFF);
    }
    bandFirst_ = r;
    bandFilled_ = 0;
    bandHasRed_ = false;
    if (iSkipLines > 0) {
      int f = iSkipLines;
      if (settings_.mode == ResolutionMode::k360x360) {
        f = iSkipLines / 2;
        if (iSkipLines % 2 != 0) {
          // The band starts with the blank row before this one.
          --bandFirst_;
          std::fill_n(band_.begin(), stride_, 0xFF);
          bandFilled_ = 1;
        }
      }
      appendSkip_(f, owed_, out);
    }
    bandRows_ = std::min(bandHeight, height_ - bandFirst_);
    inBand_ = true;
  }
  std::memcpy(band_.data() + static_cast<size_t>(bandFilled_) * stride_, row.rgb, stride_);
  // Looked for while the row is at hand, so that a band without red is not scanned again.
  if (settings_.iMinR >= 0 && !bandHasRed_) {
    bandHasRed_ = RowHasRed(row.rgb, width_, settings_.iMinR, 255);
  }
  if (++bandFilled_ == bandRows_) ComposeBand(out);
}

void BandedPage::ComposeBand(ByteBuffer& out) {
  const bool last = bandFirst_ + BandHeight(settings_.mode) >= height_;
  std::optional<bool> hasRed;
  if (settings_.iMinR >= 0) hasRed = bandHasRed_;
  const Band band = {band_.data(), static_cast<int>(stride_), width_, bandRows_, bandFirst_, last,
                     hasRed};
  appendBand_(band, settings_, out);
  inBand_ = false;
  iSkipLines = 0;
}

void BandedPage::Finish(ByteBuffer& out) {
  // A page handed in short: its missing rows are white.
  if (inBand_) {
    std::fill(band_.begin() + static_cast<std::ptrdiff_t>(bandFilled_ * stride_), band_.end(),
              0xFF);
    bandFilled_ = bandRows_;
    ComposeBand(out);
  }
  AppendBytes(out, kFormFeed);
}

// Halftones a band layer row by row and halves it in mode 4.
void HalftoneLayer(const uint8_t* layer, int bmpWidth, int iRowsHeight, ResolutionMode mode,
                   int iThreshold, BandWorkspace& workspace) {
  BitBand& band = workspace.bits;
  ByteBuffer& scratch = workspace.scratch;
  RowDitherer& ditherer = workspace.ditherer;
  ditherer.Start(bmpWidth, iThreshold);
  const size_t bitRow = static_cast<size_t>(bmpWidth + 7) / 8;
  const size_t rgbRow = static_cast<size_t>(bmpWidth) * 3;
  ByteBuffer& full = mode == ResolutionMode::k360x360 ? scratch : band.bits;
  full.resize(bitRow * static_cast<size_t>(iRowsHeight));
  for (int y = 0; y < iRowsHeight; ++y) {
    ditherer.Row(layer + static_cast<size_t>(y) * rgbRow, full.data() + y * bitRow);
  }
  band.width = bmpWidth;
  band.bytesPerRow = static_cast<int>(bitRow);
  band.rows = iRowsHeight;
  band.mode = mode;
  if (mode == ResolutionMode::k360x360) {
    band.width = HalvedWidth(bmpWidth);
    band.bytesPerRow = band.width / 8;
    band.rows = HalvedHeight(iRowsHeight);
    band.mode = ResolutionMode::k180;
    band.bits.resize(static_cast<size_t>(band.bytesPerRow) * static_cast<size_t>(band.rows));
    for (int y = 0; y < band.rows; ++y) {
      const uint8_t* top = full.data() + 2 * y * bitRow;
      const uint8_t* bottom = 2 * y + 1 < iRowsHeight ? top + bitRow : nullptr;
      HalveRowPair(top, bottom, bmpWidth, band.bits.data() + y * band.bytesPerRow);
    }
  }
}

namespace {

// Transposes an 8 x 8 bit square: byte r (the most significant first) holds row r, its most
// significant bit column 0; the result holds column c in byte c, row 0 in the top bit.
uint64_t Transpose8x8(uint64_t x) {
  uint64_t t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
  x ^= t ^ (t << 7);
  t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
  x ^= t ^ (t << 14);
  t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
  x ^= t ^ (t << 28);
  return x;
}

}  // namespace

// Packs a bit band of at most 24 rows into three bytes per dot column, top pin first: for each
// eight rows (one byte of every column) and eight columns, the 8 x 8 bits are turned at once;
// blank squares are passed over.
void PackColumnsInto(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                     uint8_t* columns) {
  std::fill_n(columns, static_cast<size_t>(bmpWidth) * 3, 0);
  const int rows = std::min(iRowsHeight, 24);
  const int bytes = (bmpWidth + 7) / 8;
  for (int pinByte = 0; pinByte * 8 < rows; ++pinByte) {
    const int firstRow = pinByte * 8;
    const int groupRows = std::min(8, rows - firstRow);
    const uint8_t* group = pBmpData + static_cast<size_t>(firstRow) * bytesPerRow;
    for (int i = 0; i < bytes; ++i) {
      uint64_t square = 0;
      for (int r = 0; r < groupRows; ++r) {
        square |= uint64_t{group[static_cast<size_t>(r) * bytesPerRow + i]} << (56 - 8 * r);
      }
      if (square == 0) continue;
      const uint64_t turned = Transpose8x8(square);
      const int first = i * 8;
      const int count = std::min(8, bmpWidth - first);
      uint8_t* column = columns + static_cast<size_t>(first) * 3 + pinByte;
      for (int k = 0; k < count; ++k) column[k * 3] = static_cast<uint8_t>(turned >> (56 - 8 * k));
    }
  }
}

void AppendColumns(const BitBand& band, ByteBuffer& out) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(band.width) * 3);
  PackColumnsInto(band.bits.data(), band.bytesPerRow, band.width, band.rows, out.data() + at);
}

}  // namespace dotmatrix
