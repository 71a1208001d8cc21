#include "second_set.h"

#include <algorithm>
#include <iterator>

namespace pokiz {

namespace {

// CAN: clears the printer's buffer at job start.
constexpr uint8_t kCancel[] = {0x18};
// ESC % U: unidirectional printing.
constexpr uint8_t kUnidirectional[] = {0x1B, '%', 'U'};
// ESC % B: bidirectional printing.
constexpr uint8_t kBidirectional[] = {0x1B, '%', 'B'};
// ESC 6 (line spacing 1/6 inch), ESC F (page length, two digit bytes follow).
constexpr uint8_t kPageLength[] = {0x1B, '6', 0x1B, 'F'};
// ESC % 5 n: advance the paper n/120 inch (n follows).
constexpr uint8_t kAdvance[] = {0x1B, '%', '5'};
// ESC % 5 16: advance one full band, 16/120 inch.
constexpr uint8_t kAdvanceBand[] = {0x1B, '%', '5', 16};
// ESC % 1 nH nL: 24-pin bit image of 256 nH + nL columns (parameters follow).
constexpr uint8_t kBitImage[] = {0x1B, '%', '1'};

// Largest advance of one ESC % 5.
constexpr int kMaxAdvance = 255;

}  // namespace

// CAN, then ESC % U for index 1 or ESC % B for index 2.
ByteBuffer JobStartCommands(int iPrintQuality) {
  ByteBuffer out(std::begin(kCancel), std::end(kCancel));
  if (iPrintQuality == 1) AppendBytes(out, kUnidirectional);
  if (iPrintQuality == 2) AppendBytes(out, kBidirectional);
  return out;
}

// ESC 6, ESC F, then n / 10 and n mod 10 as raw bytes.
ByteBuffer PageLengthCommands(const cups_page_header2_t& header) {
  const long n = dotmatrix::PageLengthLines(header);
  ByteBuffer out(std::begin(kPageLength), std::end(kPageLength));
  out.push_back(static_cast<uint8_t>(n / 10));
  out.push_back(static_cast<uint8_t>(n % 10));
  return out;
}

// (2f + iOwed) / 3 truncated: 1/360 inch in 1/120 inch units. With nothing owed this is 2f / 3,
// the 1/180 inch advance in 1/120 inch units; the remainder is carried to the next advance.
int AdvanceUnits(int f, int& iOwed) {
  const int owed360 = 2 * f + iOwed;
  iOwed = owed360 % 3;
  return owed360 / 3;
}

// Appends ESC % 5 255 for every full 255/120 inch, then ESC % 5 with the rest, even 0.
void AppendSkip(int f, int& iOwed, ByteBuffer& out) {
  const int v = AdvanceUnits(f, iOwed);
  for (int i = 0; i < v / kMaxAdvance; ++i) {
    AppendBytes(out, kAdvance);
    out.push_back(kMaxAdvance);
  }
  AppendBytes(out, kAdvance);
  out.push_back(static_cast<uint8_t>(v % kMaxAdvance));
}

// Appends ESC % 1 nH nL, the dot columns and CR, then ESC % 5 16 unless it is the last band.
void Remix24RowsPrnData(const dotmatrix::BitBand& band, ByteBuffer& pPrintData,
                        bool bLastDataBlock) {
  const ByteBuffer RowsBuf =
      dotmatrix::PackColumns(band.bits.data(), band.bytesPerRow, band.width, band.rows);
  const int w = band.width;
  if (w != 0) {
    AppendBytes(pPrintData, kBitImage);
    const uint8_t params[] = {static_cast<uint8_t>(w / 256), static_cast<uint8_t>(w % 256)};
    AppendBytes(pPrintData, params);
    AppendBytes(pPrintData, RowsBuf);
    AppendBytes(pPrintData, dotmatrix::kCarriageReturn);
  }
  if (!bLastDataBlock) AppendBytes(pPrintData, kAdvanceBand);
}

// Halftones a copy of the band as one black layer and appends its pass.
void RemixBandPrnData(const uint8_t* pBmpData, int bytePerLine, int bmpWidth, int iRowsHeight,
                      ByteBuffer& pPrintData, bool bLastDataBlock, int iDpi, int iThreshold) {
  ByteBuffer BlackPixelBuf(pBmpData, pBmpData + static_cast<size_t>(bytePerLine) * iRowsHeight);
  const dotmatrix::BitBand black =
      dotmatrix::HalftoneLayer(BlackPixelBuf.data(), bmpWidth, iRowsHeight, iDpi, iThreshold);
  Remix24RowsPrnData(black, pPrintData, bLastDataBlock);
}

namespace {

// The single-colour composer of one band.
void WriteBand(const dotmatrix::Band& band, const dotmatrix::BandSettings& settings,
               ByteBuffer& out) {
  RemixBandPrnData(band.data, band.bytePerLine, band.width, band.rows, out, band.last,
                   settings.iDpi, settings.iThreshold);
}

}  // namespace

// Writes CAN and the print direction of PrintQuality.
void SecondSetBackend::Setup(ppd_file_t* ppd, std::FILE* out) {
  dotmatrix::WriteCommand(out, JobStartCommands(GetOptionChoiceIndex("PrintQuality", ppd)));
}

std::span<const char* const> SecondSetBackend::OptionsRead() const {
  static constexpr const char* kOptions[] = {"PrintQuality"};
  return kOptions;
}

// Pages at 360 x 360 dpi (mode 4) are halved to 180 x 180 dpi.
bool SecondSetBackend::HalvesPage(const cups_page_header2_t& header) const {
  return dotmatrix::ResolutionMode(header, iDpi_) == 4;
}

// Writes the page-length commands.
void SecondSetBackend::StartPage(ppd_file_t* /*ppd*/, const cups_page_header2_t& header,
                                 std::FILE* out) {
  dotmatrix::WriteCommand(out, PageLengthCommands(header));
}

// Sets the resolution mode and composes the page band by band.
void SecondSetBackend::PageStep(ppd_file_t* /*ppd*/, const cups_page_header2_t& header,
                                PageImage& page, int iThreshold, ByteBuffer& output) {
  iDpi_ = dotmatrix::ResolutionMode(header, iDpi_);
  dotmatrix::CheckPageWidth(page, iDpi_);
  dotmatrix::BandSettings settings;
  settings.iDpi = iDpi_;
  settings.iThreshold = iThreshold;
  dotmatrix::ComposePage(page, settings, AppendSkip, WriteBand, output);
}

}  // namespace pokiz
