// The interface between a page source and a printer-language back end.
//
// A back end turns pages of 8-bit RGB rows into one printer's bytes. It is driven in this
// order, whatever feeds it (the CUPS filter frame, or a printer application):
//
//   ReadSettings (or the settings struct filled by the caller)   once per job
//   StartJob                                                      once per job
//   for each page:
//     StartPage                                                   the page's format
//     WriteRow x height                                           every row, top to bottom
//     EndPage                                                     the page's bytes, one Write
//   EndJob                                                        once per job
//
// Every row of the page is handed in, exactly `height` of them; rows the source could not
// deliver (a short raster, a cancelled job) are handed in as white rows. A row is `width`
// pixels of three bytes each (red, green, blue; 255, 255, 255 is white), `width` a multiple
// of 8: a source whose rows are narrower pads them with white pixels. RasterRows
// (raster_rows.h) turns a CUPS page header and its raster rows into the PageFormat and the
// colour rows exactly as the filters do, so that a caller that has them gets the filters' bytes
// (DriveBackend in filters/testing/backend_driver.h shows the whole sequence).
//
// Nothing here depends on the CUPS raster reader or on a PPD file: options reach a back end
// as a typed settings struct, which ReadSettings fills from an OptionSource (the PPD is one
// such source) and which a caller may also fill itself. Bytes leave through a ByteSink that
// the caller provides.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>

#include "bytes.h"

// Where a back end's bytes go. Writes are buffered by the sink; Flush hands everything
// written so far to the printer. A sink that cannot write ends the job its own way (the
// filter frame: "ERROR: Unable to write print data - reason" and status 1).
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void Write(std::span<const uint8_t> bytes) = 0;
  virtual void Flush() = 0;
};

// The job's options by choice index: the number at the start of the chosen choice's name,
// or -1 when the option is not offered. The PPD of a CUPS queue is one such source.
class OptionSource {
 public:
  virtual ~OptionSource() = default;
  virtual int ChoiceIndex(const char* keyword) const = 0;
};

// Threshold choices are read within this distance of the grey scale: far beyond any choice
// that means something, and near enough that the threshold arithmetic cannot overflow.
inline constexpr int kThresholdChoiceLimit = 1 << 20;

// The threshold offset of the halftoning from the Threshold option: index - 127, a missing
// option counting as index 128.
inline int ThresholdOffset(const OptionSource& options) {
  const int index = options.ChoiceIndex("Threshold");
  return std::clamp(index == -1 ? 128 : index, -kThresholdChoiceLimit, kThresholdChoiceLimit) - 127;
}

// What a back end needs to know of a page before its rows arrive.
struct PageFormat {
  int width = 0;                  // pixels per row handed in, a multiple of 8
  int height = 0;                 // rows handed in
  unsigned hwResolution[2] = {};  // dots per inch across and down (HWResolution)
  unsigned pageSize[2] = {};      // page size in points (PageSize)
};

// One row of colour pixels: `width` pixels, three bytes each (red, green, blue).
struct ColourRow {
  const uint8_t* rgb = nullptr;
  int width = 0;
  size_t bytes() const { return static_cast<size_t>(width) * 3; }
};

// A job that cannot go on, thrown from a hook: what() is the reason, one line without the
// filters' "ERROR: " and without a newline. Whoever drives the back end reports it: the filter
// frame as its ERROR line with status 1, a printer application as the job's message.
class JobFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Ends the job with a JobFailed saying that a page of `dots` dots across is too wide for the
// printer, which takes at most `maxDots` ("Page is too wide for the printer: 70000 dots, at
// most 65528"). A back end calls it from StartPage, before any of the page's bytes.
[[noreturn]] void PageTooWide(long long dots, long long maxDots);

// Ends the job with a JobFailed saying that a page of `length` is too long for the printer,
// whose commands carry at most `maxLength`, both in `unit` ("Page is too long for the
// printer: 32001 rows, at most 32000"). A back end calls it from StartPage, before any of the
// page's bytes.
[[noreturn]] void PageTooLong(long long length, long long maxLength, const char* unit = "rows");

// A printer language. One object serves one job at a time.
class Backend {
 public:
  virtual ~Backend() = default;
  // The program's name, as the filter's usage line shows it.
  virtual const char* Name() const = 0;
  // Reads the back end's options into its settings struct; once per job, before StartJob.
  virtual void ReadSettings(const OptionSource& options) = 0;
  // The options ReadSettings reads besides Threshold, for the job-start DEBUG lines.
  virtual std::span<const char* const> OptionsRead() const { return {}; }
  // True when the back end halves a page of this resolution 2:1 (only hwResolution is set);
  // asked before StartPage, for the page's DEBUG line.
  virtual bool HalvesPage(const PageFormat& /*page*/) const { return false; }
  // True when a cancelled job stops handing in the page in progress at once (its remaining
  // rows handed in white); otherwise the page in progress is read to its end.
  virtual bool StopsPageOnCancel() const { return false; }
  // Job start: the job's first bytes.
  virtual void StartJob(ByteSink& /*out*/) {}
  // Page start: the page's format, and the bytes that precede its image. No rows have been
  // handed in yet, and the caller has not yet checked that the page can be held: a back end
  // sizes its page buffers when the first row arrives.
  virtual void StartPage(const PageFormat& page, ByteSink& out) = 0;
  // One row of the page, top to bottom. The row is only borrowed for the call.
  virtual void WriteRow(ColourRow row) = 0;
  // Page end, after the page's last row: the page's bytes in one Write. The caller flushes.
  virtual void EndPage(ByteSink& out) = 0;
  // Job end: the job's last bytes.
  virtual void EndJob(ByteSink& /*out*/) {}
};
