// The ESC/POS back end of the receipt filter: cash-drawer pulse, raster bands of up to 24 rows,
// feeds over blank rows, cut.
#pragma once

#include "frame.h"

// Appends one raster band (GS 8 L header, the band's image bytes, GS ( L print) at lPos and
// returns the position after it.
long RemixEPOSPrnData(const uint8_t* pBmpData, int iBytePerLine, int iRowsHeight,
                      ByteBuffer& pPrintData, long lPos);

// Encodes a 1-bit page of `height` rows of `bytesPerLine` bytes into `out`: motion units,
// bands and feeds in row order, and the cut when asked.
void EncodeEscPosPage(const uint8_t* bmp, int bytesPerLine, int height, bool autoCut,
                      ByteBuffer& out);

class EscPosBackend : public Backend {
 public:
  const char* Name() const override { return "Rastertotavroescpos"; }
  std::span<const char* const> OptionsRead() const override;
  bool HalvesPage(const cups_page_header2_t& header) const override;
  void Setup(ppd_file_t* ppd, std::FILE* out) override;
  void PageStep(ppd_file_t* ppd, const cups_page_header2_t& header, PageImage& page, int iThreshold,
                ByteBuffer& output) override;
};
