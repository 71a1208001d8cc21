// The frame every filter program is built on: command line, raster, PPD options, page loop,
// CUPS message lines and exit status. A back end plugs in through the hooks of Backend.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "toolkit.h"

// Set to 1 by the SIGTERM handler; the page loop tests it.
extern volatile sig_atomic_t Canceled;
// Planes[0] is the raster row buffer of the page being read.
extern unsigned char* Planes[6];

// The number at the start of the name of the option's marked (else default) choice, or -1
// when the PPD (or the option) is absent.
int GetOptionChoiceIndex(const char* choiceName, ppd_file_t* ppd);

// The DEBUG line the frame writes at job start for one option: its choice number, or why it
// has none, and a job value that was not taken.
std::string OptionDebugLine(const char* keyword, ppd_file_t* ppd, int numOptions,
                            cups_option_t* options);
// The DEBUG line the frame writes for each page: size, resolution, colour layout, halving.
std::string PageDebugLine(int page, const cups_page_header2_t& header, bool halved);

// Ends the program with "ERROR: Unable to allocate memory!" and status 1.
[[noreturn]] void OutOfMemory();

// Ends the program with an ERROR line saying that a page of `dots` dots across is too wide
// for the printer, which takes at most `maxDots`, and status 1.
[[noreturn]] void PageTooWide(long long dots, long long maxDots);

// The header's colour space and colour order as plain numbers: a raster may carry values
// that no enumerator names.
unsigned ColorSpaceOf(const cups_page_header2_t& header);
unsigned ColorOrderOf(const cups_page_header2_t& header);

// Appends bytes to a page's output. Grown and copied by hand: GCC 12 at -O3 takes the range
// insert of a short constant into a fresh vector for an overflow (-Warray-bounds,
// -Wstringop-overflow) that cannot happen.
inline void AppendBytes(ByteBuffer& out, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return;
  const size_t at = out.size();
  out.resize(at + bytes.size());
  std::memcpy(out.data() + at, bytes.data(), bytes.size());
}

// The page in memory. The frame hands it over as 8-bit RGB (bytesPerLine = width * 3);
// after the whole-page path it holds a 1-bit image (bytesPerLine = width / 8) at its start.
struct PageImage {
  ByteBuffer data;       // pBmpData
  int width = 0;         // W, a multiple of 8
  int bytesPerLine = 0;  // S for the colour image, B for the 1-bit image
  int height = 0;        // H
};

// What a back end adds to the frame. Hooks that write at job level write to `out`
// (standard output, buffered); a page's bytes go into the page's output buffer.
class Backend {
 public:
  virtual ~Backend() = default;
  // The program's name as the usage line shows it.
  virtual const char* Name() const = 0;
  // Bytes written before Setup.
  virtual void BeforeSetup(std::FILE* /*out*/) {}
  // Job start.
  virtual void Setup(ppd_file_t* /*ppd*/, std::FILE* /*out*/) {}
  // Bytes written right after Setup.
  virtual void AfterSetup(ppd_file_t* /*ppd*/, std::FILE* /*out*/) {}
  // True when Threshold is read anew for every page, after StartPage.
  virtual bool ReadsThresholdPerPage() const { return false; }
  // True when cancellation is tested before every raster row.
  virtual bool ChecksCancelPerRow() const { return false; }
  // The PPD options the back end reads (the frame reads Threshold itself); the frame logs their
  // choices at job start.
  virtual std::span<const char* const> OptionsRead() const { return {}; }
  // True when the page step halves this page 2:1; called before StartPage.
  virtual bool HalvesPage(const cups_page_header2_t& /*header*/) const { return false; }
  // Page start; runs before the frame allocates the row buffer.
  virtual void StartPage(ppd_file_t* /*ppd*/, const cups_page_header2_t& /*header*/,
                         std::FILE* /*out*/) {}
  // Encodes one page into `output`; may replace page.data.
  virtual void PageStep(ppd_file_t* ppd, const cups_page_header2_t& header, PageImage& page,
                        int iThreshold, ByteBuffer& output) = 0;
  // Page end, after the page is written and its buffers released.
  virtual void EndPage(ppd_file_t* /*ppd*/, const cups_page_header2_t& /*header*/) {}
  // Bytes written after the page loop, before Shutdown.
  virtual void JobTrailer(ppd_file_t* /*ppd*/, std::FILE* /*out*/) {}
  // Job end.
  virtual void Shutdown(ppd_file_t* /*ppd*/) {}
};

// Runs one job as CUPS starts it; returns the exit status.
int RunFilter(int argc, char* argv[], Backend& backend);

// Whole-page path, step by step. DitherPage halftones the colour page into a 1-bit page in
// place; HalvePage reduces it 2:1; ApplyLabelOffsets moves its content by the LabelLeft and
// LabelTop options at `dpi` dots per inch, within the blank margins.
void DitherPage(PageImage& page, int iThreshold);
void HalvePage(PageImage& page);
void ApplyLabelOffsets(ppd_file_t* ppd, PageImage& page, int dpi);

// The whole-page path of the label and receipt back ends: dither, halve when `halve` is set,
// then apply the label offsets at `dpi`.
void WholePagePath(ppd_file_t* ppd, PageImage& page, int iThreshold, bool halve, int dpi);
