// Test helpers shared by every filter's tests: a CUPS raster writer (through libcupsimage's own
// writer), a PPD writer, and a runner that starts a filter program the way CUPS does.
#pragma once

#include <cups/raster.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavro::testing {

using Bytes = std::vector<uint8_t>;

// Header of an 8-bit RGB page of `width` x `height` pixels at `dpi` (both directions).
cups_page_header2_t RgbHeader(int width, int height, int dpi = 203);
// Header of a page in another layout (colour space, bits per colour and per pixel).
cups_page_header2_t LayoutHeader(int width, int height, int dpi, cups_cspace_t space,
                                 int bitsPerColor, int bitsPerPixel);

// One raster page: its header and header.cupsBytesPerLine * header.cupsHeight row bytes
// (fewer bytes make a raster that ends in the middle of the page).
struct RasterPage {
  cups_page_header2_t header;
  Bytes rows;
};

// A white RGB page of the given size.
RasterPage WhiteRgbPage(int width, int height, int dpi = 203);
// Sets pixel (x, y) of an RGB page.
void SetRgb(RasterPage& page, int x, int y, uint8_t r, uint8_t g, uint8_t b);
// Paints a black rectangle on an RGB page.
void FillBlack(RasterPage& page, int x0, int y0, int x1, int y1);

// A complete raster stream holding the pages, as written by libcupsimage: uncompressed, or
// with `mode` CUPS_RASTER_WRITE_COMPRESSED run-length compressed.
Bytes RasterBytes(const std::vector<RasterPage>& pages, cups_mode_t mode = CUPS_RASTER_WRITE);

// One PPD option: its keyword, its choices (named by number, as the filters expect) and the
// default choice.
struct PpdOption {
  std::string keyword;
  std::vector<std::string> choices;
  std::string defaultChoice;
};
// The text of a small PPD file offering the options.
std::string PpdText(const std::vector<PpdOption>& options);
// An option whose choices are "0" .. "last", default `def`.
PpdOption NumberedOption(const std::string& keyword, int last, int def);

// A file in a fresh temporary folder that is removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& name, const std::string& content);
  TempFile(const std::string& name, const Bytes& content);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

// How to start a filter: the command-line arguments after the program name (CUPS passes
// job-id user title copies options [file]), the PPD path for the environment (unset when
// absent), further environment variables, and the bytes on standard input.
struct FilterRun {
  std::vector<std::string> args = {"1", "user", "title", "1", ""};
  std::optional<std::string> ppd;
  std::vector<std::pair<std::string, std::string>> env;
  Bytes input;
};

struct FilterResult {
  Bytes out;          // standard output
  std::string err;    // standard error without the frame's option and page DEBUG lines
  std::string debug;  // those lines ("DEBUG: Option ...", "DEBUG: Page ..."), in order
  int status = -1;    // exit status, or -1 when the program did not exit normally
};

// The "DEBUG: Option" lines of a run, before its first "DEBUG: Page" line.
std::string OptionLines(const FilterResult& result);
// Whether each "DEBUG: Page" line of a run says the page is halved, in page order.
std::vector<bool> PagesHalved(const FilterResult& result);

// Absolute path of a filter program of the build (an absolute path is kept as it is).
std::string FilterPath(const std::string& program);

// The command that runs a program of the build: its path, after the emulator (and its
// arguments) that runs the target's programs when the build is a cross build.
std::vector<std::string> ProgramCommand(const std::string& path);

// Runs a filter to completion.
FilterResult RunFilterProgram(const std::string& program, const FilterRun& run);

// A filter started with its standard input on a pipe, for tests that send signals while it
// reads. Write(), then Signal() and/or CloseInput(), then Wait(). Its standard output goes to
// a file that Wait() reads, or to `outFd` when one is given (Wait() then reports none).
class RunningFilter {
 public:
  RunningFilter(const std::string& program, const FilterRun& run, int outFd = -1);
  ~RunningFilter();
  RunningFilter(const RunningFilter&) = delete;
  RunningFilter& operator=(const RunningFilter&) = delete;
  void Write(const Bytes& bytes);
  void Signal(int sig);
  void CloseInput();
  // Waits until standard error contains `text` (or the program ends); true when it does.
  bool WaitForErr(const std::string& text);
  // Waits until the program has read everything written to it so far (or ends); true when it
  // has read it all.
  bool WaitInputTaken();
  FilterResult Wait();

 private:
  // Reaps the program when it has ended; true once it has.
  bool Ended();

  pid_t pid_ = -1;
  int status_ = -1;  // exit status once reaped
  int in_ = -1;
  std::string outPath_, errPath_, dir_;
};

// Hex text of bytes ("1D 50 00 CB"), for readable expectations.
std::string Hex(const Bytes& bytes);
// Bytes from hex text.
Bytes FromHex(const std::string& hex);

}  // namespace tavro::testing
