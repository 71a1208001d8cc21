// Back end of Rastertotavro24poki, the filter for 24-pin dot-matrix printers with a red and
// black ribbon: ESC/P commands, each band sorted into a red and a black layer.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstdint>

#include "frame.h"
#include "pin_band.h"

namespace poki {

// The layer a band pixel goes to.
enum class PixelLayer { kWhite, kBlack, kRed };

// Sorts a pixel: pure white goes nowhere; red when iMinR <= r <= iMaxR and green and blue are
// both below red; black otherwise.
PixelLayer SortPixel(uint8_t r, uint8_t g, uint8_t b, int iMinR, int iMaxR);

// The print-direction command of a PrintQuality choice index (empty for none).
ByteBuffer PrintDirectionCommand(int iPrintQuality);

// The page-length commands of a page: ESC 2, ESC C n.
ByteBuffer PageLengthCommands(const cups_page_header2_t& header);

// Appends the advance over f/180 inch: ESC J 255 as often as needed, then ESC J with the rest.
void AppendSkip(int f, ByteBuffer& out);

// Appends one pass of a bit band: colour, bit image, CR, and ESC J 24 when asked for and the
// band is not the page's last.
void Remix24RowsPrnData(const dotmatrix::BitBand& band, ByteBuffer& pPrintData, bool bLastDataBlock,
                        bool bRedDataBlock, bool bSendMoveCmd);

// Composes one RGB band: sorts red from black, halftones each layer that received a pixel and
// appends its pass; the last pass carries the advance to the next band.
void RemixBandPrnData(const uint8_t* pBmpData, int bytePerLine, int bmpWidth, int iRowsHeight,
                      ByteBuffer& pPrintData, bool bLastDataBlock, int iDpi, int iMinR, int iMaxR,
                      int iThreshold);

// The back end's hooks.
class TwoColourBackend : public Backend {
 public:
  const char* Name() const override { return "Rastertotavro24poki"; }
  void BeforeSetup(std::FILE* out) override;
  void Setup(ppd_file_t* ppd, std::FILE* out) override;
  bool ReadsThresholdPerPage() const override { return true; }
  bool ChecksCancelPerRow() const override { return true; }
  std::span<const char* const> OptionsRead() const override;
  bool HalvesPage(const cups_page_header2_t& header) const override;
  void StartPage(ppd_file_t* ppd, const cups_page_header2_t& header, std::FILE* out) override;
  void PageStep(ppd_file_t* ppd, const cups_page_header2_t& header, PageImage& page, int iThreshold,
                ByteBuffer& output) override;
  void JobTrailer(ppd_file_t* ppd, std::FILE* out) override;

 private:
  int iDpi_ = 0;  // resolution mode, carried over to pages of an unknown resolution
};

}  // namespace poki
