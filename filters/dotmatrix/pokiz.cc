#include "pokiz.h"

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

}  // namespace

// CAN, then ESC % U for index 1 or ESC % B for index 2.
ByteBuffer JobStartCommands(int iPrintQuality) {
  ByteBuffer out(std::begin(kCancel), std::end(kCancel));
  if (iPrintQuality == 1) AppendBytes(out, kUnidirectional);
  if (iPrintQuality == 2) AppendBytes(out, kBidirectional);
  return out;
}

// ESC 6, ESC F, then n / 10 and n mod 10 as raw bytes.
ByteBuffer PageLengthCommands(const PageFormat& page) {
  const long n = dotmatrix::PageLengthLines(page);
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
  AppendAdvance(out, kAdvance, AdvanceUnits(f, iOwed), ZeroRest::kSend);
}

// Appends ESC % 1 nH nL, the dot columns and CR, then ESC % 5 16 unless it is the last band.
void Remix24RowsPrnData(const dotmatrix::BitBand& band, ByteBuffer* pPrintData,
                        bool bLastDataBlock) {
  const int w = band.width;
  if (w != 0) {
    AppendBytes(*pPrintData, kBitImage);
    const uint8_t params[] = {static_cast<uint8_t>(w / 256), static_cast<uint8_t>(w % 256)};
    AppendBytes(*pPrintData, params);
    dotmatrix::AppendColumns(band, *pPrintData);
    AppendBytes(*pPrintData, dotmatrix::kCarriageReturn);
  }
  if (!bLastDataBlock) AppendBytes(*pPrintData, kAdvanceBand);
}

// Halftones the band as one black layer and appends its pass.
void RemixBandPrnData(const uint8_t* pBmpData, int /*bytesPerRow*/, int bmpWidth, int iRowsHeight,
                      ByteBuffer* pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iThreshold, dotmatrix::BandWorkspace& workspace) {
  dotmatrix::HalftoneLayer(pBmpData, bmpWidth, iRowsHeight, mode, iThreshold, workspace);
  Remix24RowsPrnData(workspace.bits, pPrintData, bLastDataBlock);
}

PokizSettings ReadPokizSettings(const OptionSource& options) {
  PokizSettings settings;
  settings.printQuality = options.ChoiceIndex("PrintQuality");
  settings.iThreshold = ThresholdOffset(options);
  return settings;
}

std::span<const char* const> PokizBackend::OptionsRead() const {
  static constexpr const char* kOptions[] = {"PrintQuality"};
  return kOptions;
}

PokizBackend::PokizBackend() : PokizBackend(PokizSettings{}) {}

PokizBackend::PokizBackend(const PokizSettings& settings)
    : PinBackend(PageLengthCommands, kMaxPageLengthLines, AppendSkip), settings_(settings) {}

void PokizBackend::StartJob(ByteSink& out) {
  out.Write(JobStartCommands(settings_.printQuality));
}

dotmatrix::BandSettings PokizBackend::PageBandSettings() const {
  dotmatrix::BandSettings bandSettings;
  bandSettings.iThreshold = settings_.iThreshold;
  return bandSettings;
}

void PokizBackend::AppendBand(const dotmatrix::Band& band,
                              const dotmatrix::BandSettings& bandSettings,
                              dotmatrix::BandWorkspace& workspace, ByteBuffer& out) const {
  RemixBandPrnData(band.data, band.bytesPerRow, band.width, band.rows, &out, band.last,
                   bandSettings.mode, bandSettings.iThreshold, workspace);
}

}  // namespace pokiz
