// The frame every filter program is built on: command line, raster, PPD options, page loop,
// CUPS message lines and exit status. The back end (backend.h) plugs in through its hooks.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <string>

#include "backend.h"
#include "toolkit.h"

// The number at the start of the name of the option's marked (else default) choice, or -1
// when the PPD (or the option) is absent.
int GetOptionChoiceIndex(const char* choiceName, ppd_file_t* ppd);

// The choice of `option` that a job value naming it by its number alone stands for: the one
// choice whose name is that number followed by a non-digit ("2" for "2ThermalTransfer", as the
// PPDs named their choices before the names carried words). Null when `value` is not a plain
// decimal number, or when not exactly one choice starts with it.
ppd_choice_t* NumberedChoice(ppd_option_t* option, const char* value);

// Marks, for every job option that is not one of its PPD option's choices, the choice its
// number stands for (NumberedChoice); CUPS itself marks only choices named in full.
void MarkNumberedChoices(ppd_file_t* ppd, int numOptions, cups_option_t* options);

// The DEBUG line the frame writes at job start for one option: its choice number, or why it
// has none, and a job value that was not taken.
std::string OptionDebugLine(const char* keyword, ppd_file_t* ppd, int numOptions,
                            cups_option_t* options);
// The DEBUG line the frame writes for each page: size, resolution, colour layout, halving.
std::string PageDebugLine(int page, const cups_page_header2_t& header, bool halved);

// The job's options as the queue's PPD holds them, with the job's own options marked.
class PpdOptions final : public OptionSource {
 public:
  explicit PpdOptions(ppd_file_t* ppd) : ppd_(ppd) {}
  int ChoiceIndex(const char* keyword) const override {
    return GetOptionChoiceIndex(keyword, ppd_);
  }

 private:
  ppd_file_t* ppd_;
};

// Ends the job with a JobFailed "Unable to allocate memory!": RunFilter writes it as its ERROR
// line and returns status 1.
[[noreturn]] void OutOfMemory();

// The header's colour space and colour order as plain numbers: a raster may carry values
// that no enumerator names.
unsigned ColorSpaceOf(const cups_page_header2_t& header);
unsigned ColorOrderOf(const cups_page_header2_t& header);

// Runs one job as CUPS starts it; returns the exit status.
int RunFilter(int argc, char* argv[], Backend& backend);

// How the rows of a CUPS raster page become the colour rows a back end takes: every page is
// read as 8-bit RGB (cupsBytesPerLine / 3 pixels a row); 8-bit and 1-bit grey or black pages
// are turned into RGB; the width is padded with white to a multiple of 8 pixels. A caller that
// has CUPS page headers and raster rows (from a file or a printer application) gets the
// filters' bytes by handing its rows through this.
class RasterRows {
 public:
  explicit RasterRows(const cups_page_header2_t& header);

  // False for a colour space, bit depth or colour order the filters do not read;
  // UnsupportedMessage then gives the filters' error line.
  bool Supported() const { return layout_ != Layout::kUnsupported; }
  std::string UnsupportedMessage() const;
  // False for a page whose rows hold no pixel (width 0, or too few bytes a row for one pixel):
  // nothing can be printed from it, however many rows it claims. NoPixelsMessage gives the
  // filters' error line.
  bool HasPixels() const { return pixels_ != 0; }
  std::string NoPixelsMessage() const;
  // False when the page is too large to be held; the filters then end as a failed allocation.
  bool Fits() const;
  // The page's format for the back end (sizes saturated when the page does not fit).
  const PageFormat& format() const { return format_; }

  // The colour row of one raster row of cupsBytesPerLine bytes. Valid until the next call.
  ColourRow Convert(const uint8_t* rasterRow);
  // A white row, for the rows the raster does not deliver.
  ColourRow White();

 private:
  enum class Layout { kRgb, kWhite8, kBlack8, kWhite1, kBlack1, kUnsupported };
  Layout layout_;
  cups_page_header2_t header_;
  unsigned long long pixels_ = 0;  // pixels taken from each raster row
  unsigned long long stride_ = 0;  // bytes of a padded RGB row
  PageFormat format_;
  ByteBuffer row_;    // the converted row
  ByteBuffer white_;  // a white row
};
