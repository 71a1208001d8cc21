// ESC/POS encoding of receipt pages.
#include "escpos.h"

#include <array>
#include <cstring>

namespace escpos {

namespace {

// GS 8 L: store raster graphics in the print buffer (m = 48, fn = 112, monochrome, scale 1,
// first colour); p1-p4, xL xH and yL yH are filled in per band.
constexpr std::array<uint8_t, 17> kStoreRasterCommand = {0x1D, 0x38, 0x4C, 0x00, 0x00, 0x00,
                                                         0x00, 0x30, 0x70, 0x30, 0x01, 0x01,
                                                         0x31, 0x00, 0x00, 0x00, 0x00};
// GS ( L function 50: print the graphics in the print buffer.
constexpr std::array<uint8_t, 7> kPrintRasterCommand = {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32};
// ESC p 0 50 50: cash-drawer pulse on pin 2, 100 ms on and off.
constexpr std::array<uint8_t, 5> kDrawerPulse = {0x1B, 0x70, 0x00, 0x32, 0x32};
// GS P 0 203: vertical motion unit of one dot row.
constexpr std::array<uint8_t, 4> kMotionUnits = {0x1D, 0x50, 0x00, 0xCB};
// ESC J n: print and feed n motion units.
constexpr uint8_t kFeed[] = {0x1B, 0x4A};
// GS V 65 0: feed to the cutting position and cut.
constexpr std::array<uint8_t, 4> kCut = {0x1D, 0x56, 0x41, 0x00};

constexpr int kBandRows = 24;
// The widest band GS 8 L's two-byte width field (xL xH) carries, in whole bytes of dots.
constexpr int kMaxBandDots = 65535 / 8 * 8;

// Prints `rows` rows starting at `first` in bands of 24, counted from the run's first row.
void EmitBlock(const uint8_t* first, int bytesPerRow, int rows, ByteBuffer& out) {
  for (int done = 0; done < rows; done += kBandRows) {
    const int band = std::min(kBandRows, rows - done);
    RemixEPOSPrnData(first + static_cast<size_t>(done) * bytesPerRow, bytesPerRow, band, &out,
                     static_cast<long>(out.size()));
  }
}

void PutLittleEndian(uint8_t* at, unsigned long value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

long RemixEPOSPrnData(const uint8_t* pBmpData, int bytesPerRow, int iRowsHeight,
                      ByteBuffer* pPrintData, long lPos) {
  const size_t imageBytes = static_cast<size_t>(bytesPerRow) * iRowsHeight;
  const size_t end = static_cast<size_t>(lPos) + kStoreRasterCommand.size() + imageBytes +
                     kPrintRasterCommand.size();
  if (pPrintData->size() < end) pPrintData->resize(end);
  uint8_t* p = pPrintData->data() + lPos;
  std::memcpy(p, kStoreRasterCommand.data(), kStoreRasterCommand.size());
  PutLittleEndian(p + 3, imageBytes + 10, 4);
  PutLittleEndian(p + 13, static_cast<unsigned long>(bytesPerRow) * 8, 2);
  PutLittleEndian(p + 15, static_cast<unsigned long>(iRowsHeight), 2);
  p += kStoreRasterCommand.size();
  if (imageBytes) std::memcpy(p, pBmpData, imageBytes);
  std::memcpy(p + imageBytes, kPrintRasterCommand.data(), kPrintRasterCommand.size());
  return static_cast<long>(end);
}

// Each run of rows with ink is printed in bands after a feed over the blank rows before it;
// the blank rows after the last run are neither printed nor fed.
void EncodeEscPosPage(const uint8_t* bmp, int bytesPerRow, int height, bool autoCut,
                      ByteBuffer& out) {
  AppendBytes(out, kMotionUnits);
  int printedTo = 0;
  ForEachInkRun(bmp, bytesPerRow, height, [&](int first, int rows) {
    AppendAdvance(out, kFeed, first - printedTo, ZeroRest::kOmit);
    EmitBlock(bmp + static_cast<size_t>(first) * bytesPerRow, bytesPerRow, rows, out);
    printedTo = first + rows;
  });
  if (autoCut) AppendBytes(out, kCut);
}

std::span<const char* const> EscPosBackend::OptionsRead() const {
  static constexpr const char* kOptions[] = {"MoneyBox", "AutoCut", "LabelLeft", "LabelTop"};
  return kOptions;
}

EscPosSettings ReadEscPosSettings(const OptionSource& options) {
  EscPosSettings settings;
  settings.label = ReadLabelSettings(options);
  settings.moneyBox = options.ChoiceIndex("MoneyBox") == 1;
  settings.autoCut = options.ChoiceIndex("AutoCut") == 1;
  return settings;
}

// Opens the cash drawer when MoneyBox is 1.
void EscPosBackend::StartJob(ByteSink& out) {
  if (settings_.moneyBox) out.Write(kDrawerPulse);
}

int EscPosBackend::MaxDots() const {
  return kMaxBandDots;
}

void EscPosBackend::EncodePage(const MonoImage& page, ByteBuffer& out) {
  EncodeEscPosPage(page.bytes().data(), page.bytesPerRow(), page.height(), settings_.autoCut, out);
}

}  // namespace escpos
