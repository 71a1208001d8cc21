#include "poki.h"

#include <algorithm>
#include <cstring>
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

// ESC * density byte m of a resolution mode (0 to 3): 90, 120, 180 and 360 dpi, 24 pins.
uint8_t DensityByte(dotmatrix::ResolutionMode mode) {
  static constexpr uint8_t kDensity[] = {0x26, 0x21, 0x27, 0x28};
  const int index = static_cast<int>(mode);
  return kDensity[index >= 0 && index < 4 ? index : 2];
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
ByteBuffer PageLengthCommands(const PageFormat& page) {
  ByteBuffer out;
  AppendBytes(out, kLineSpacingSixth);
  AppendBytes(out, kPageLength);
  out.push_back(static_cast<uint8_t>(dotmatrix::PageLengthLines(page)));
  return out;
}

// Appends ESC J 255 for every full 255/180 inch, then ESC J with the rest when not 0.
void AppendSkip(int f, ByteBuffer& out) {
  AppendAdvance(out, kAdvance, f, ZeroRest::kOmit);
}

// Appends ESC r, ESC * m nL nH, the dot columns and CR, then ESC J 24 when asked for.
void Remix24RowsPrnData(const dotmatrix::BitBand& band, ByteBuffer* pPrintData, bool bLastDataBlock,
                        bool bRedDataBlock, bool bSendMoveCmd) {
  const int w = band.width;
  if (w != 0) {
    AppendBytes(*pPrintData, kSelectColour);
    pPrintData->push_back(bRedDataBlock ? kColourRed : kColourBlack);
    AppendBytes(*pPrintData, kBitImage);
    const uint8_t params[] = {DensityByte(band.mode), static_cast<uint8_t>(w % 256),
                              static_cast<uint8_t>(w / 256)};
    AppendBytes(*pPrintData, params);
    dotmatrix::AppendColumns(band, *pPrintData);
    AppendBytes(*pPrintData, dotmatrix::kCarriageReturn);
  }
  if (!bLastDataBlock && bSendMoveCmd) AppendBytes(*pPrintData, kAdvanceBand);
}

// Sorts the band into a red and a black layer and appends a pass for each layer with pixels.
// A band without a red pixel is its own black layer: white pixels stay white in it.
void RemixBandPrnData(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                      ByteBuffer* pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iMinR, int iMaxR, int iThreshold, dotmatrix::BandWorkspace& workspace,
                      std::optional<bool> hasRed) {
  dotmatrix::BitBand& bits = workspace.bits;
  // A pixel is red when iMinR <= r <= iMaxR and green and blue are below red (SortPixel).
  // The band is scanned for one unless its rows were looked at as they arrived.
  bool bFindRedPixel = hasRed.value_or(false);
  for (int y = 0; !hasRed && y < iRowsHeight && !bFindRedPixel; ++y) {
    bFindRedPixel = dotmatrix::RowHasRed(pBmpData + static_cast<size_t>(y) * bytesPerRow, bmpWidth,
                                         iMinR, iMaxR);
  }
  if (!bFindRedPixel) {
    dotmatrix::HalftoneLayer(pBmpData, bmpWidth, iRowsHeight, mode, iThreshold, workspace);
    Remix24RowsPrnData(bits, pPrintData, bLastDataBlock, false, true);
    return;
  }
  const size_t layerSize = static_cast<size_t>(bytesPerRow) * iRowsHeight;
  ByteBuffer& RedPixelBuf = workspace.red;
  ByteBuffer& BlackPixelBuf = workspace.black;
  RedPixelBuf.assign(layerSize, 0xFF);
  BlackPixelBuf.assign(layerSize, 0xFF);
  bool bFindBlackPixel = false;
  for (int y = 0; y < iRowsHeight; ++y) {
    const size_t rowStart = static_cast<size_t>(y) * bytesPerRow;
    for (int x = 0; x < bmpWidth; ++x) {
      const size_t i = rowStart + static_cast<size_t>(x) * 3;
      const uint8_t* px = pBmpData + i;
      switch (SortPixel(px[0], px[1], px[2], iMinR, iMaxR)) {
        case PixelLayer::kWhite:
          break;
        case PixelLayer::kBlack:
          std::copy(px, px + 3, BlackPixelBuf.begin() + static_cast<std::ptrdiff_t>(i));
          bFindBlackPixel = true;
          break;
        case PixelLayer::kRed:
          std::copy(px, px + 3, RedPixelBuf.begin() + static_cast<std::ptrdiff_t>(i));
          break;
      }
    }
  }
  if (bFindBlackPixel) {
    dotmatrix::HalftoneLayer(BlackPixelBuf.data(), bmpWidth, iRowsHeight, mode, iThreshold,
                             workspace);
    Remix24RowsPrnData(bits, pPrintData, bLastDataBlock, false, false);
  }
  dotmatrix::HalftoneLayer(RedPixelBuf.data(), bmpWidth, iRowsHeight, mode, iThreshold, workspace);
  Remix24RowsPrnData(bits, pPrintData, bLastDataBlock, true, true);
}

namespace {

// ESC J advances over blank rows; 1/180 inch is exact, so nothing is ever owed.
void WriteSkip(int f, int& /*iOwed*/, ByteBuffer& out) {
  AppendSkip(f, out);
}

}  // namespace

PokiSettings ReadPokiSettings(const OptionSource& options) {
  PokiSettings settings;
  settings.printQuality = options.ChoiceIndex("PrintQuality");
  settings.minRed = options.ChoiceIndex("MinRed");
  settings.iThreshold = ThresholdOffset(options);
  return settings;
}

std::span<const char* const> PokiBackend::OptionsRead() const {
  static constexpr const char* kOptions[] = {"PrintQuality", "MinRed"};
  return kOptions;
}

PokiBackend::PokiBackend() : PokiBackend(PokiSettings{}) {}

PokiBackend::PokiBackend(const PokiSettings& settings)
    : PinBackend(PageLengthCommands, kMaxPageLengthLines, WriteSkip), settings_(settings) {}

void PokiBackend::StartJob(ByteSink& out) {
  out.Write(kJobStart);
  out.Write(PrintDirectionCommand(settings_.printQuality));
}

dotmatrix::BandSettings PokiBackend::PageBandSettings() const {
  dotmatrix::BandSettings bandSettings;
  bandSettings.iMinR = settings_.minRed;
  bandSettings.iThreshold = settings_.iThreshold;
  return bandSettings;
}

void PokiBackend::AppendBand(const dotmatrix::Band& band,
                             const dotmatrix::BandSettings& bandSettings,
                             dotmatrix::BandWorkspace& workspace, ByteBuffer& out) const {
  RemixBandPrnData(band.data, band.bytesPerRow, band.width, band.rows, &out, band.last,
                   bandSettings.mode, bandSettings.iMinR, 255, bandSettings.iThreshold, workspace,
                   band.hasRed);
}

void PokiBackend::EndJob(ByteSink& out) {
  out.Write(kJobEnd);
}

}  // namespace poki
