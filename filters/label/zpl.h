// The ZPL II back end of Rastertotavrozpl: the settings format at job start, then per page
// the whole-page path and the compressed graphic download with its label format.
#pragma once

#include <string>

#include "frame.h"

// Dot density of the label offsets, and whether the page is halved, for a page resolution.
struct ZplResolution {
  int iDpi;
  bool halve;
};
ZplResolution ZplResolutionFor(unsigned int hwResolution);

// The settings format for the job's InputSlot, OutputMode, Darkness and MediaType options.
std::string SettingsFormat(ppd_file_t* ppd);

class ZplBackend final : public Backend {
 public:
  const char* Name() const override { return "Rastertotavrozpl"; }
  std::span<const char* const> OptionsRead() const override;
  bool HalvesPage(const cups_page_header2_t& header) const override;
  // Writes the settings format right after the job starts.
  void AfterSetup(ppd_file_t* ppd, std::FILE* out) override;
  // Halftones, halves at 406 and 600 dpi, moves by the label offsets, and encodes the page.
  void PageStep(ppd_file_t* ppd, const cups_page_header2_t& header, PageImage& page, int iThreshold,
                ByteBuffer& output) override;
};
