// The test page: a page each model prints to show what it is set to and how it prints. It
// names the model, its resolution, its darkness and its page in dots, shows a grey ramp from
// white to black (the dithering) and marks the page's edges (a frame one dot in from each edge)
// and centre (a cross). The page is a raster made at the printer's default media and
// resolution, printed through the raster callbacks as any PWG raster job: the web page's "Print
// Test Page" spools it as a PWG raster file, and the `testpage` sub-command sends it with
// Print-Job.
#pragma once

#include <cups/cups.h>
#include <cups/raster.h>
#include <pappl/pappl.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "models.h"

namespace tavro::app {

// What the test page is made for: the model, its default media and resolution, its darkness.
struct TestPageSettings {
  const Model* model = nullptr;
  std::string mediaName;  // PWG media size name
  int mediaWidth = 0;     // hundredths of a millimetre
  int mediaLength = 0;
  int xdpi = 0;
  int ydpi = 0;
  int darkness = -1;  // printer-darkness-configured, 0 to 100; -1 for a model without one
};

// A rectangle of dots: columns x0 to x1 - 1, rows y0 to y1 - 1.
struct DotBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// One line of text.
struct TextLine {
  std::string text;  // as printed: capitals, digits and a few signs
  int x = 0, y = 0;  // top left corner of the first character
  int scaleX = 1;    // dots per font pixel across and down
  int scaleY = 1;
  bool red = false;  // printed in red (the title on a red and black printer)

  // The dots the line covers: its characters' cells.
  DotBox Box() const;
  // The width of one character cell (the font's pixels and the gap after them).
  int CellWidth() const;
};

// Where the page's parts lie.
struct TestPageLayout {
  int width = 0;  // the page in dots
  int height = 0;
  std::vector<TextLine> lines;    // the title (the model's name) first
  std::vector<DotBox> rampSteps;  // white first, black last
  DotBox rampFrame;               // a line around the ramp, two dots off it
  DotBox crossAcross;             // the centre cross's bar across
  DotBox crossDown;               // and its bar down
};

// The grey level of ramp step `step` of `steps`: 255 (white) for the first, 0 for the last.
uint8_t RampLevel(int step, int steps);

// The test page: its PWG raster header and its rows, drawn one at a time.
class TestPage {
 public:
  explicit TestPage(const TestPageSettings& settings);

  // False when the settings give no page (no model, no media size, no resolution).
  bool Valid() const { return valid_; }
  const cups_page_header2_t& header() const { return header_; }
  const TestPageLayout& layout() const { return layout_; }
  // Row `y` as 8-bit pixels: grey, or RGB on a colour page (header().cupsBytesPerLine bytes).
  void DrawRow(int y, std::span<uint8_t> row) const;
  // Writes the page as a PWG raster stream; false when a write failed.
  bool WriteRaster(int fd) const;

 private:
  bool valid_ = false;
  bool colour_ = false;
  cups_page_header2_t header_{};
  TestPageLayout layout_;
};

// The test page settings of a printer from its driver data: its defaults as they are now.
std::optional<TestPageSettings> PrinterTestPageSettings(pappl_printer_t* printer);

// The driver's test page callback: writes the printer's test page as a PWG raster file into
// the spool and returns its name (in `buffer`), or null when it cannot.
const char* TestPageCallback(pappl_printer_t* printer, char* buffer, size_t bufsize);

// Adds the filter that prints a spooled PWG raster file (the test page) through the driver's
// raster callbacks; PAPPL prints only PWG raster that a client streams.
void AddTestPageFilter(pappl_system_t* system);

// The `testpage` sub-command: makes the test page of the printer named with -d (or of the
// default printer, or of the printer URI given with -u) from the printer's attributes and
// sends it to the printer with Print-Job.
int TestPageCommand(const char* baseName, int numOptions, cups_option_t* options, int numFiles,
                    char** files, void* data);

}  // namespace tavro::app
