// ESC/POS encoding of receipt pages.
#include "escpos.h"

#include <array>
#include <cstring>

namespace {

// GS 8 L: store raster graphics in the print buffer (m = 48, fn = 112, monochrome, scale 1,
// first colour); p1-p4, xL xH and yL yH are filled in per band.
constexpr std::array<uint8_t, 17> pRaserCmdBuf = {0x1D, 0x38, 0x4C, 0x00, 0x00, 0x00,
                                                  0x00, 0x30, 0x70, 0x30, 0x01, 0x01,
                                                  0x31, 0x00, 0x00, 0x00, 0x00};
// GS ( L function 50: print the graphics in the print buffer.
constexpr std::array<uint8_t, 7> pSendRaserCmd = {0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32};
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
constexpr int kMaxFeed = 255;

bool IsBlank(const uint8_t* row, int bytes) {
  for (int i = 0; i < bytes; ++i) {
    if (row[i]) return false;
  }
  return true;
}

// Feeds `rows` dot rows, 255 at most per ESC J.
void EmitFeed(int rows, ByteBuffer& out) {
  for (; rows >= kMaxFeed; rows -= kMaxFeed) {
    AppendBytes(out, kFeed);
    out.push_back(kMaxFeed);
  }
  if (rows > 0) {
    AppendBytes(out, kFeed);
    out.push_back(static_cast<uint8_t>(rows));
  }
}

// Prints `rows` rows starting at `first` in bands of 24, counted from the run's first row.
void EmitBlock(const uint8_t* first, int bytesPerLine, int rows, ByteBuffer& out) {
  for (int done = 0; done < rows; done += kBandRows) {
    const int band = std::min(kBandRows, rows - done);
    RemixEPOSPrnData(first + static_cast<size_t>(done) * bytesPerLine, bytesPerLine, band, out,
                     static_cast<long>(out.size()));
  }
}

void PutLittleEndian(uint8_t* at, unsigned long value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

long RemixEPOSPrnData(const uint8_t* pBmpData, int iBytePerLine, int iRowsHeight,
                      ByteBuffer& pPrintData, long lPos) {
  const size_t imageBytes = static_cast<size_t>(iBytePerLine) * iRowsHeight;
  const size_t end =
      static_cast<size_t>(lPos) + pRaserCmdBuf.size() + imageBytes + pSendRaserCmd.size();
  if (pPrintData.size() < end) pPrintData.resize(end);
  uint8_t* p = pPrintData.data() + lPos;
  std::memcpy(p, pRaserCmdBuf.data(), pRaserCmdBuf.size());
  PutLittleEndian(p + 3, imageBytes + 10, 4);
  PutLittleEndian(p + 13, static_cast<unsigned long>(iBytePerLine) * 8, 2);
  PutLittleEndian(p + 15, static_cast<unsigned long>(iRowsHeight), 2);
  p += pRaserCmdBuf.size();
  if (imageBytes) std::memcpy(p, pBmpData, imageBytes);
  std::memcpy(p + imageBytes, pSendRaserCmd.data(), pSendRaserCmd.size());
  return static_cast<long>(end);
}

void EncodeEscPosPage(const uint8_t* bmp, int bytesPerLine, int height, bool autoCut,
                      ByteBuffer& out) {
  const auto row = [&](int y) { return bmp + static_cast<size_t>(y) * bytesPerLine; };
  int last = height;  // rows after the bottom blank ones are neither printed nor fed
  while (last > 0 && IsBlank(row(last - 1), bytesPerLine)) --last;

  AppendBytes(out, kMotionUnits);
  int blank = 0, printed = 0;
  for (int y = 0; y < last; ++y) {
    if (IsBlank(row(y), bytesPerLine)) {
      if (printed > 0) {
        EmitBlock(row(y - printed), bytesPerLine, printed, out);
        printed = 0;
      }
      ++blank;
    } else {
      if (blank > 0) {
        EmitFeed(blank, out);
        blank = 0;
      }
      ++printed;
    }
  }
  if (printed > 0) EmitBlock(row(last - printed), bytesPerLine, printed, out);
  if (autoCut) AppendBytes(out, kCut);
}

std::span<const char* const> EscPosBackend::OptionsRead() const {
  static constexpr const char* kOptions[] = {"MoneyBox", "AutoCut", "LabelLeft", "LabelTop"};
  return kOptions;
}

// Pages at 406 dpi are halved to the head's 203 dpi.
bool EscPosBackend::HalvesPage(const cups_page_header2_t& header) const {
  return header.HWResolution[0] == 406;
}

// Opens the cash drawer at job start when MoneyBox is 1.
void EscPosBackend::Setup(ppd_file_t* ppd, std::FILE* out) {
  if (GetOptionChoiceIndex("MoneyBox", ppd) == 1) {
    std::fwrite(kDrawerPulse.data(), 1, kDrawerPulse.size(), out);
  }
}

// Halftones the page (halved at 406 dpi), applies the label offsets at 203 dpi and encodes it.
void EscPosBackend::PageStep(ppd_file_t* ppd, const cups_page_header2_t& header, PageImage& page,
                             int iThreshold, ByteBuffer& output) {
  const bool halve = HalvesPage(header);
  const int dots = halve ? HalvedWidth(page.width) : page.width;
  if (dots > kMaxBandDots) PageTooWide(dots, kMaxBandDots);
  WholePagePath(ppd, page, iThreshold, halve, 203);
  EncodeEscPosPage(page.data.data(), page.bytesPerLine, page.height,
                   GetOptionChoiceIndex("AutoCut", ppd) == 1, output);
}
