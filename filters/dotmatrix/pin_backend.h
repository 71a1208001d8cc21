// The row hooks the two 24-pin back ends share: each page's resolution mode and page-length
// commands, its rows gathered into bands by BandedPage, its bytes written at the page's end.
// A command set adds its job commands, its page-length commands and how it writes a band and
// an advance.
#pragma once

#include "pin_band.h"

namespace dotmatrix {

// A 24-pin back end: the page hooks over one BandedPage and its workspace, reused from page to
// page. The command set's back end gives its page-length and advance commands, its settings for
// the bands and how it writes a band.
class PinBackend : public Backend {
 public:
  PinBackend(const PinBackend&) = delete;
  PinBackend& operator=(const PinBackend&) = delete;
  // Pages at 360 x 360 dpi are halved to 180 x 180 dpi.
  bool HalvesPage(const PageFormat& page) const override;
  bool StopsPageOnCancel() const override { return true; }
  // The page-length commands; the page's resolution mode. A page wider than a bit image or
  // longer than the page-length command carries is refused before any of its bytes.
  void StartPage(const PageFormat& page, ByteSink& out) override;
  void WriteRow(ColourRow row) override;
  // The page's bands and the form feed.
  void EndPage(ByteSink& out) override;

 protected:
  // The command set's page-length commands of a page.
  using PageLengthWriter = ByteBuffer (*)(const PageFormat& page);
  // `pageLength` writes the command set's page-length commands, which carry at most
  // `maxPageLines` lines; `appendSkip` writes its advances over blank paper.
  PinBackend(PageLengthWriter pageLength, long maxPageLines, SkipWriter appendSkip);

 private:
  // The job's settings for every band of a page (the mode is the page's).
  virtual BandSettings PageBandSettings() const = 0;
  // Appends the command set's commands for one band, composed in `workspace`.
  virtual void AppendBand(const Band& band, const BandSettings& settings, BandWorkspace& workspace,
                          ByteBuffer& out) const = 0;

  PageLengthWriter pageLength_;
  long maxPageLines_;
  // Resolution mode, carried over to pages of an unknown resolution.
  ResolutionMode mode_ = ResolutionMode::k90;
  BandWorkspace workspace_;
  BandedPage page_;
};

}  // namespace dotmatrix
