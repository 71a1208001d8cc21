#include "two_colour.h"

#include <algorithm>
#include <iterator>

namespace poki {

namespace {

// Job-start block (cmd_buf): ESC 0x11 2; ESC ( V 2 0 (vertical position 0); ESC ESC | 0 with
// 26 bytes of data: three parameter bytes, three LF CR, and " Tavro 打 印 机" (GB2312), LF CR.
// clang-format off
constexpr uint8_t kJobStart[42] = {
    0x1B, 0x11, 0x02,                                      // ESC 0x11 2
    0x1B, 0x28, 0x56, 0x02, 0x00, 0x00, 0x00,              // ESC ( V
    0x1B, 0x1B, 0x7C, 0x00,                                // ESC ESC | 0
    0x1A, 0x00,                                            // 26 bytes follow
    0xFF, 0x00, 0x7F,                                      // parameters
    0x0A, 0x0D, 0x0A, 0x0D, 0x0A, 0x0D,                    // LF CR x 3
    0x20, 'T', 'a', 'v', 'r', 'o',                         // " Tavro"
    0x20, 0xB4, 0xF2, 0x20, 0xD3, 0xA1, 0x20, 0xBB, 0xFA,  // " 打 印 机"
    0x0A, 0x0D};                                           // LF CR
// clang-format on
// Job end: ESC 0x11 5.
constexpr uint8_t kJobEnd[] = {0x1B, 0x11, 0x05};
// ESC U 1: unidirectional printing.
constexpr uint8_t kUnidirectional[] = {0x1B, 'U', '1'};
// ESC U 0: bidirectional printing.
constexpr uint8_t kBidirectional[] = {0x1B, 'U', '0'};
// ESC 2: line spacing 1/6 inch.
constexpr uint8_t kLineSpacingSixth[] = {0x1B, '2'};
// ESC C n: page length in lines (n follows).
constexpr uint8_t kPageLength[] = {0x1B, 'C'};
// ESC J n: advance the paper n/180 inch (n follows).
constexpr uint8_t kAdvance[] = {0x1B, 'J'};
// ESC J 24: advance one full band, 24/180 inch.
constexpr uint8_t kAdvanceBand[] = {0x1B, 'J', 24};
// ESC r n: colour selection (n follows).
constexpr uint8_t kSelectColour[] = {0x1B, 'r'};
// ESC * m nL nH: bit image of nL + 256 nH columns in density m (parameters follow).
constexpr uint8_t kBitImage[] = {0x1B, '*'};

// ESC r colour of the black and the red pass.
constexpr uint8_t kColourBlack = 0;
constexpr uint8_t kColourRed = 5;
// Largest advance of one ESC J.
constexpr int kMaxAdvance = 255;

// ESC * density byte m of a resolution mode (0 to 3): 90, 120, 180 and 360 dpi, 24 pins.
uint8_t DensityByte(int iDpi) {
  static constexpr uint8_t kDensity[] = {0x26, 0x21, 0x27, 0x28};
  return kDensity[iDpi >= 0 && iDpi < 4 ? iDpi : 2];
}

}  // namespace

// Sorts a pixel into the white, black or red layer.
PixelLayer SortPixel(uint8_t r, uint8_t g, uint8_t b, int iMinR, int iMaxR) {
  if (r == 255 && g == 255 && b == 255) return PixelLayer::kWhite;
  if (r < iMinR || r > iMaxR || g >= r || b >= r) return PixelLayer::kBlack;
  return PixelLayer::kRed;
}

// The print-direction command of a PrintQuality choice index.
ByteBuffer PrintDirectionCommand(int iPrintQuality) {
  if (iPrintQuality == 1) return ByteBuffer(std::begin(kUnidirectional), std::end(kUnidirectional));
  if (iPrintQuality == 2) return ByteBuffer(std::begin(kBidirectional), std::end(kBidirectional));
  return {};
}

// ESC 2, ESC C n, with n wrapped to one byte.
ByteBuffer PageLengthCommands(const cups_page_header2_t& header) {
  ByteBuffer out;
  AppendBytes(out, kLineSpacingSixth);
  AppendBytes(out, kPageLength);
  out.push_back(static_cast<uint8_t>(dotmatrix::PageLengthLines(header)));
  return out;
}

// Appends ESC J 255 for every full 255/180 inch, then ESC J with the rest when not 0.
void AppendSkip(int f, ByteBuffer& out) {
  for (int i = 0; i < f / kMaxAdvance; ++i) {
    AppendBytes(out, kAdvance);
    out.push_back(kMaxAdvance);
  }
  if (f % kMaxAdvance != 0) {
    AppendBytes(out, kAdvance);
    out.push_back(static_cast<uint8_t>(f % kMaxAdvance));
  }
}

// Appends ESC r, ESC * m nL nH, the dot columns and CR, then ESC J 24 when asked for.
void Remix24RowsPrnData(const dotmatrix::BitBand& band, ByteBuffer& pPrintData, bool bLastDataBlock,
                        bool bRedDataBlock, bool bSendMoveCmd) {
  const ByteBuffer RowsBuf =
      dotmatrix::PackColumns(band.bits.data(), band.bytesPerRow, band.width, band.rows);
  const int w = band.width;
  if (w != 0) {
    AppendBytes(pPrintData, kSelectColour);
    pPrintData.push_back(bRedDataBlock ? kColourRed : kColourBlack);
    AppendBytes(pPrintData, kBitImage);
    const uint8_t params[] = {DensityByte(band.iDpi), static_cast<uint8_t>(w % 256),
                              static_cast<uint8_t>(w / 256)};
    AppendBytes(pPrintData, params);
    AppendBytes(pPrintData, RowsBuf);
    AppendBytes(pPrintData, dotmatrix::kCarriageReturn);
  }
  if (!bLastDataBlock && bSendMoveCmd) AppendBytes(pPrintData, kAdvanceBand);
}

// Sorts the band into a red and a black layer and appends a pass for each layer with pixels.
void RemixBandPrnData(const uint8_t* pBmpData, int bytePerLine, int bmpWidth, int iRowsHeight,
                      ByteBuffer& pPrintData, bool bLastDataBlock, int iDpi, int iMinR, int iMaxR,
                      int iThreshold) {
  const size_t layerSize = static_cast<size_t>(bytePerLine) * iRowsHeight;
  ByteBuffer RedPixelBuf(layerSize, 0xFF);
  ByteBuffer BlackPixelBuf(layerSize, 0xFF);
  bool bFindRedPixel = false;
  bool bFindBlackPixel = false;
  for (int y = 0; y < iRowsHeight; ++y) {
    const size_t rowStart = static_cast<size_t>(y) * bytePerLine;
    for (int x = 0; x < bmpWidth; ++x) {
      const size_t i = rowStart + static_cast<size_t>(x) * 3;
      const uint8_t* px = pBmpData + i;
      switch (SortPixel(px[0], px[1], px[2], iMinR, iMaxR)) {
        case PixelLayer::kWhite:
          break;
        case PixelLayer::kBlack:
          std::copy(px, px + 3, BlackPixelBuf.begin() + i);
          bFindBlackPixel = true;
          break;
        case PixelLayer::kRed:
          std::copy(px, px + 3, RedPixelBuf.begin() + i);
          bFindRedPixel = true;
          break;
      }
    }
  }
  if (!bFindRedPixel) {
    const dotmatrix::BitBand black =
        dotmatrix::HalftoneLayer(BlackPixelBuf.data(), bmpWidth, iRowsHeight, iDpi, iThreshold);
    Remix24RowsPrnData(black, pPrintData, bLastDataBlock, false, true);
    return;
  }
  if (bFindBlackPixel) {
    const dotmatrix::BitBand black =
        dotmatrix::HalftoneLayer(BlackPixelBuf.data(), bmpWidth, iRowsHeight, iDpi, iThreshold);
    Remix24RowsPrnData(black, pPrintData, bLastDataBlock, false, false);
  }
  const dotmatrix::BitBand red =
      dotmatrix::HalftoneLayer(RedPixelBuf.data(), bmpWidth, iRowsHeight, iDpi, iThreshold);
  Remix24RowsPrnData(red, pPrintData, bLastDataBlock, true, true);
}

namespace {

// ESC J advances over blank rows; 1/180 inch is exact, so nothing is ever owed.
void WriteSkip(int f, int& /*iOwed*/, ByteBuffer& out) {
  AppendSkip(f, out);
}

// The two-colour composer of one band.
void WriteBand(const dotmatrix::Band& band, const dotmatrix::BandSettings& settings,
               ByteBuffer& out) {
  RemixBandPrnData(band.data, band.bytePerLine, band.width, band.rows, out, band.last,
                   settings.iDpi, settings.iMinR, 255, settings.iThreshold);
}

}  // namespace

// Writes the job-start block.
void TwoColourBackend::BeforeSetup(std::FILE* out) {
  dotmatrix::WriteCommand(out, kJobStart);
}

// Writes the print direction of PrintQuality.
void TwoColourBackend::Setup(ppd_file_t* ppd, std::FILE* out) {
  dotmatrix::WriteCommand(out, PrintDirectionCommand(GetOptionChoiceIndex("PrintQuality", ppd)));
}

std::span<const char* const> TwoColourBackend::OptionsRead() const {
  static constexpr const char* kOptions[] = {"PrintQuality", "MinRed"};
  return kOptions;
}

// Pages at 360 x 360 dpi (mode 4) are halved to 180 x 180 dpi.
bool TwoColourBackend::HalvesPage(const cups_page_header2_t& header) const {
  return dotmatrix::ResolutionMode(header, iDpi_) == 4;
}

// Writes the page-length commands.
void TwoColourBackend::StartPage(ppd_file_t* /*ppd*/, const cups_page_header2_t& header,
                                 std::FILE* out) {
  dotmatrix::WriteCommand(out, PageLengthCommands(header));
}

// Sets the resolution mode, reads MinRed and composes the page band by band.
void TwoColourBackend::PageStep(ppd_file_t* ppd, const cups_page_header2_t& header, PageImage& page,
                                int iThreshold, ByteBuffer& output) {
  iDpi_ = dotmatrix::ResolutionMode(header, iDpi_);
  dotmatrix::CheckPageWidth(page, iDpi_);
  dotmatrix::BandSettings settings;
  settings.iDpi = iDpi_;
  settings.iMinR = GetOptionChoiceIndex("MinRed", ppd);
  settings.iThreshold = iThreshold;
  dotmatrix::ComposePage(page, settings, WriteSkip, WriteBand, output);
}

// Writes the job-end bytes.
void TwoColourBackend::JobTrailer(ppd_file_t* /*ppd*/, std::FILE* out) {
  dotmatrix::WriteCommand(out, kJobEnd);
}

}  // namespace poki
