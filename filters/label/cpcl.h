// The CPCL back end of Rastertotavrocpcl: the printers' media command at job start, then per
// page the whole-page path and one CPCL label from its "!" line to PRINT.
#pragma once

#include <span>

#include "frame.h"

// The media command for a MediaType index; empty when nothing is written.
std::span<const uint8_t> MediaCommand(int mediaType);

// The TONE value for a Darkness index, or -1 when no TONE command is written.
int ToneValue(int iThickness);

// Appends one CPCL label for the 1-bit image of bmpHeight rows of bytePerLine bytes: the "!"
// line, TONE (or an empty line), a CG graphic for every run of non-blank rows, FORM and PRINT.
// Returns the number of bytes appended.
long RemixPrnDataToCPCL(std::span<const uint8_t> pBmpData, int bytePerLine, int bmpHeight,
                        ByteBuffer& pCPCLPrnData, int iThickness);

class CpclBackend final : public Backend {
 public:
  const char* Name() const override { return "Rastertotavrocpcl"; }
  std::span<const char* const> OptionsRead() const override;
  // Writes and flushes the media command.
  void Setup(ppd_file_t* ppd, std::FILE* out) override;
  // Halftones the page, moves it by the label offsets at 203 dpi, and encodes it as a label.
  void PageStep(ppd_file_t* ppd, const cups_page_header2_t& header, PageImage& page, int iThreshold,
                ByteBuffer& output) override;
};
