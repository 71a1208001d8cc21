// Back end of Rastertotavro24pokiz, the filter for single-colour 24-pin dot-matrix printers
// that take the second command set: CAN, ESC %, ESC 6 / ESC F; every band one black pass.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <cstdint>

#include "frame.h"
#include "pin_band.h"

namespace pokiz {

// The job-start commands: CAN, then the print direction of the PrintQuality choice index.
ByteBuffer JobStartCommands(int iPrintQuality);

// The page-length commands of a page: ESC 6, ESC F with the two digits of n as raw bytes.
ByteBuffer PageLengthCommands(const cups_page_header2_t& header);

// An advance of f/180 inch plus the iOwed/360 inch that earlier advances of the page fell
// short of, in 1/120 inch units, truncated; iOwed becomes what this one falls short of (0 to 2).
int AdvanceUnits(int f, int& iOwed);

// Appends the advance over f/180 inch (and what is owed): ESC % 5 255 as often as needed, then
// always ESC % 5 with the rest.
void AppendSkip(int f, int& iOwed, ByteBuffer& out);

// Appends the pass of a bit band: bit image, CR, and ESC % 5 16 unless it is the page's last.
void Remix24RowsPrnData(const dotmatrix::BitBand& band, ByteBuffer& pPrintData,
                        bool bLastDataBlock);

// Composes one RGB band: the whole band halftoned as one black layer, one pass.
void RemixBandPrnData(const uint8_t* pBmpData, int bytePerLine, int bmpWidth, int iRowsHeight,
                      ByteBuffer& pPrintData, bool bLastDataBlock, int iDpi, int iThreshold);

// The back end's hooks.
class SecondSetBackend : public Backend {
 public:
  const char* Name() const override { return "Rastertotavro24pokiz"; }
  void Setup(ppd_file_t* ppd, std::FILE* out) override;
  bool ChecksCancelPerRow() const override { return true; }
  std::span<const char* const> OptionsRead() const override;
  bool HalvesPage(const cups_page_header2_t& header) const override;
  void StartPage(ppd_file_t* ppd, const cups_page_header2_t& header, std::FILE* out) override;
  void PageStep(ppd_file_t* ppd, const cups_page_header2_t& header, PageImage& page, int iThreshold,
                ByteBuffer& output) override;

 private:
  int iDpi_ = 0;  // resolution mode, carried over to pages of an unknown resolution
};

}  // namespace pokiz
