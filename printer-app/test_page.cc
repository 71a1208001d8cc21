// The test page: drawn row by row from a few boxes and lines of a built-in 5 x 7 font, written
// as PWG raster, and printed through the driver's raster callbacks, so that it reaches the
// printer as the same bytes as any page of a job.
#include "test_page.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <vector>

#include "document_input.h"

namespace tavro::app {

namespace {

// A test page starts as a few settings (model, media, resolution, darkness), taken either from a
// printer inside the server or from the attributes it sends over IPP. TestPage turns them into a
// raster header and a layout of boxes and text lines in dots, then draws each row on demand, so no
// whole page is held in memory. WriteRaster puts the rows into a temporary file that is printed as
// a job. For the formats AddTestPageFilter registers, PrintRasterFile reads such a file back and
// drives the driver's callbacks from job start to job end.
constexpr char kPwgRaster[] = "image/pwg-raster";
// Layout makes this many boxes and RampLevel spreads the greys over them, both ends included, so
// 11 steps give 10 equal intervals from white to black.
constexpr int kRampSteps = 11;
// The font: 5 pixels across (bit 4 leftmost), 7 down; a cell is 6 across with its gap.
constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kCellWidth = 6;
constexpr int kLinePitch = 10;  // font pixels from line to line

// One byte per row, top row first. DrawRow tests the bits from 0x10 down to 0x01, so the upper
// three bits of a byte are never drawn.
struct Glyph {
  char c;
  uint8_t rows[kGlyphHeight];
};

// clang-format off
constexpr Glyph kFont[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'A', {0x0E, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'B', {0x1E, 0x11, 0x11, 0x1E, 0x11, 0x11, 0x1E}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'D', {0x1E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x1E}},
    {'E', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x1F}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'G', {0x0E, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0F}},
    {'H', {0x11, 0x11, 0x11, 0x1F, 0x11, 0x11, 0x11}},
    {'I', {0x0E, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0C}},
    {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1F}},
    {'M', {0x11, 0x1B, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},
    {'O', {0x0E, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'Q', {0x0E, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0D}},
    {'R', {0x1E, 0x11, 0x11, 0x1E, 0x14, 0x12, 0x11}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'T', {0x1F, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0A}},
    {'X', {0x11, 0x11, 0x0A, 0x04, 0x0A, 0x11, 0x11}},
    {'Y', {0x11, 0x11, 0x0A, 0x04, 0x04, 0x04, 0x04}},
    {'Z', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1F}},
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'/', {0x01, 0x02, 0x02, 0x04, 0x08, 0x08, 0x10}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0C, 0x04, 0x08}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'?', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
};
// clang-format on

// The glyph of a character the font has (capitals for small letters), '?' for any other.
const uint8_t* GlyphRows(char c) {
  // The cast to unsigned char is needed because toupper is undefined for negative values, which a
  // plain char can hold for bytes above 127.
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (const Glyph& g : kFont) {
    if (g.c == upper) return g.rows;
  }
  // The recursion ends after one step only because the font has a '?' entry; without it, this
  // would never return. Text is looked up byte by byte, so a character of several bytes shows as
  // several question marks.
  return GlyphRows('?');
}

// Tenths of a millimetre in dots.
int Dots(int tenthsMm, int dpi) {
  // An inch is 254 tenths of a millimetre. The division rounds down: 2 mm at 203 dpi is 20 * 203 /
  // 254 = 15 dots, not 16.
  return tenthsMm * dpi / 254;
}

// Hundredths of a millimetre as millimetres with one decimal.
std::string Millimetres(int hundredths) {
  char text[32];
  // The second decimal is cut off, not rounded: 10160 gives 101.6 and 5715 gives 57.1.
  std::snprintf(text, sizeof text, "%d.%d", hundredths / 100, hundredths % 100 / 10);
  return text;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Lays out the page's parts on a page of width x height dots.
TestPageLayout Layout(const TestPageSettings& settings, int width, int height, bool colour) {
  // All coordinates are in dots from the top left corner, and a box excludes its right and bottom
  // ends (x1, y1). The model must not be null here, which the TestPage constructor checks first.
  TestPageLayout l;
  l.width = width;
  l.height = height;
  const int marginX = Dots(30, settings.xdpi);
  const int marginY = Dots(30, settings.ydpi);

  // Text 2 mm high, its font pixels square on the paper, smaller where a line is too long.
  const int baseY = std::max(1, (Dots(20, settings.ydpi) + kGlyphHeight / 2) / kGlyphHeight);
  // The horizontal scale follows from the vertical one, rounded, so that a font pixel keeps its
  // shape when the two resolutions differ. At 203 x 203 dpi both are 2; at 360 x 180 dpi baseY is
  // 2 and baseX is (2 * 360 + 90) / 180 = 4.
  const int baseX = std::max(1, (baseY * settings.xdpi + settings.ydpi / 2) / settings.ydpi);
  // This can be negative on a very narrow page; the scale and the step width below are therefore
  // held at 1 and 0 or more.
  const int room = width - 2 * marginX;
  char resolution[48];
  if (settings.xdpi == settings.ydpi) {
    std::snprintf(resolution, sizeof resolution, "RESOLUTION %d DPI", settings.xdpi);
  } else {
    std::snprintf(resolution, sizeof resolution, "RESOLUTION %dX%d DPI", settings.xdpi,
                  settings.ydpi);
  }
  // A negative darkness means that the printer has no such setting, while 0 is a real value and is
  // printed as 0%.
  const std::string darkness = settings.darkness >= 0
                                   ? "DARKNESS " + std::to_string(settings.darkness) + "%"
                                   : std::string("NO DARKNESS SETTING");
  const std::string texts[] = {
      Upper(settings.model->description),
      resolution,
      darkness,
      "MEDIA " + Millimetres(settings.mediaWidth) + " X " + Millimetres(settings.mediaLength) +
          " MM",
      "PAGE " + std::to_string(width) + " X " + std::to_string(height) + " DOTS",
  };
  int y = marginY;
  for (const std::string& text : texts) {
    // Only the first line, the model's description, is red, and only on a colour page, so that the
    // second ink is tested too.
    TextLine line{text, marginX, y, baseX, baseY, colour && l.lines.empty()};
    const int cells = static_cast<int>(text.size());
    // The line shrinks to the largest whole scale that fits. With 30 characters, room for 300 dots
    // and a scale of 2, it needs 360 dots, so scaleX becomes 300 / 180 = 1 and scaleY follows. A
    // line too long even at scale 1 runs on and is clipped by DrawRow.
    if (cells > 0 && cells * kCellWidth * baseX > room) {
      line.scaleX = std::max(1, room / (cells * kCellWidth));
      line.scaleY =
          std::clamp((line.scaleX * settings.ydpi + settings.xdpi / 2) / settings.xdpi, 1, baseY);
    }
    l.lines.push_back(line);
    // The pitch uses the full scale even after a line has shrunk, so the lines stay evenly spaced
    // and the ramp's place does not depend on the length of the texts.
    y += kLinePitch * baseY;
  }

  // The centre cross: one dot wide through the centre of an odd number of dots, two of an even.
  const int cx0 = (width - 1) / 2, cx1 = width / 2 + 1;
  // With 812 dots the range is 405 to 407, end excluded, which makes dots 405 and 406; with 811 it
  // is 405 to 406, the single middle dot.
  const int cy0 = (height - 1) / 2, cy1 = height / 2 + 1;
  const int armX = Dots(50, settings.xdpi);
  const int armY = Dots(50, settings.ydpi);
  l.crossAcross = {std::max(0, cx0 - armX), cy0, std::min(width, cx1 + armX), cy1};
  l.crossDown = {cx0, std::max(0, cy0 - armY), cx1, std::min(height, cy1 + armY)};

  // The ramp below the text, 8 mm high unless it would reach the cross.
  const int rampTop = y - (kLinePitch - kGlyphHeight) * baseY + Dots(30, settings.ydpi);
  // The height is the smallest of 8 mm and the space left 2 mm above the cross, and never
  // negative. At 203 dpi the ramp starts at row 140; on a page 199 rows high the cross begins at
  // row 60, so nothing is left and the ramp is dropped.
  const int rampHeight = std::max(
      0, std::min(Dots(80, settings.ydpi), l.crossDown.y0 - Dots(20, settings.ydpi) - rampTop));
  const int stepWidth = std::max(0, room / kRampSteps);
  for (int i = 0; i < kRampSteps; ++i) {
    // The steps touch each other, and the dots left over by the division stay white at the right:
    // 766 dots of room give 11 steps of 69, which is 759.
    const int x0 = marginX + i * stepWidth;
    l.rampSteps.push_back({x0, rampTop, x0 + stepWidth, rampTop + rampHeight});
  }
  // Without a ramp there is no frame to set, and the empty step boxes match no row or dot in
  // DrawRow. The 3 dots of margin hold a line one dot wide and two white dots.
  if (rampHeight > 0 && stepWidth > 0) {
    l.rampFrame = {marginX - 3, rampTop - 3, marginX + kRampSteps * stepWidth + 3,
                   rampTop + rampHeight + 3};
  }
  return l;
}

// Ends the job for `reason`: the job's log and message say why.
void FailJob(pappl_job_t* job, const char* reason) {
  // The reason goes through "%s" so that a percent sign in it is not taken as a format. This
  // records the failure only; the caller still has to return false and release what it holds.
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason);
  papplJobSetMessage(job, "%s", reason);
}

// Prints a spooled PWG raster file through the driver's raster callbacks, as PAPPL prints a
// streamed one: the job start, each page's start, rows and end, and the job end.
bool PrintRasterFile(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
  pappl_pr_driver_data_t driver;
  papplPrinterGetDriverData(papplJobGetPrinter(job), &driver);
  const int fd = open(papplJobGetFilename(job), O_RDONLY);
  if (fd < 0) {
    FailJob(job, "Unable to read the job's document.");
    return false;
  }
  cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  // The first header is read before the job starts because the print options need its page count
  // and colour. That is also why the page loop tests for the next header at its end.
  if (!ras || !cupsRasterReadHeader2(ras, &header)) {
    if (ras) cupsRasterClose(ras);
    close(fd);
    FailJob(job, "The document's raster is damaged.");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }
  // Zero means that the writer did not state the number of pages, so the job's count is then left
  // alone. WriteRaster's pages carry a 1 here.
  const unsigned pages = header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount];
  if (pages > 0) papplJobSetImpressions(job, static_cast<int>(pages));
  pappl_pr_options_t* options = papplJobCreatePrintOptions(job, pages, header.cupsBitsPerPixel > 8);
  bool ok = driver.rstartjob_cb(job, options, device);
  if (ok) {
    unsigned page = 0;
    std::vector<uint8_t> row;
    do {
      // A cancelled job leaves the loop without being marked as failed here, and still reaches the
      // job end below.
      if (papplJobIsCanceled(job)) break;
      ++page;
      papplJobSetImpressionsCompleted(job, 1);
      // Each page's header is checked again, since pages can differ. The bytes per line must agree
      // with the width and depth, for example 812 dots of 24 bits make 2436 bytes, because the
      // callbacks get the row with no length of its own.
      if (header.cupsWidth == 0 || header.cupsHeight == 0 || header.cupsBitsPerColor != 8 ||
          header.cupsColorOrder != CUPS_ORDER_CHUNKED ||
          header.cupsBytesPerLine != (header.cupsWidth * header.cupsBitsPerPixel + 7) / 8) {
        FailJob(job, "The document's raster is damaged.");
        papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
        ok = false;
        break;
      }
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Page %u raster data is %ux%ux%u.", page,
                  header.cupsWidth, header.cupsHeight, header.cupsBitsPerPixel);
      // The callbacks see the page through the options, so the header must be in place before the
      // page start and renewed for each page.
      options->header = header;
      if (!driver.rstartpage_cb(job, options, device, page)) {
        ok = false;
        break;
      }
      row.resize(header.cupsBytesPerLine);
      for (unsigned y = 0; y < header.cupsHeight && !papplJobIsCanceled(job); ++y) {
        // A file that ends early stops the rows but not the page: the page end is still called, so
        // a page that was started is also ended.
        if (cupsRasterReadPixels(ras, row.data(), header.cupsBytesPerLine) == 0) break;
        driver.rwriteline_cb(job, options, device, y, row.data());
      }
      if (!driver.rendpage_cb(job, options, device, page)) {
        ok = false;
        break;
      }
    } while (cupsRasterReadHeader2(ras, &header));
    // The job end follows every job start: the bridge frees the job's state there.
    if (!driver.rendjob_cb(job, options, device)) ok = false;
  }
  // Closing the raster stream does not close the descriptor under it, so both calls are needed, in
  // this order.
  cupsRasterClose(ras);
  close(fd);
  papplJobDeletePrintOptions(options);
  return ok;
}

// The resource of a printer's name on its server, as PAPPL names it: every character that
// cannot stand in a path as '_', without doubled or trailing ones.
std::string PrinterResource(const std::string& name) {
  // "Front Desk #2" becomes /ipp/print/Front_Desk_2: the space turns into '_', and the '#' after
  // the next '_' is dropped. The result must equal the path the server uses, or the requests reach
  // no printer.
  std::string resource = "/ipp/print/";
  for (const char c : name) {
    // Bytes above 127 are kept as they are; the unsigned cast stops them from counting as control
    // characters. The NUL that strchr would also match is already caught by the first test.
    const bool bad = static_cast<unsigned char>(c) <= ' ' || std::strchr("\177/\\'\"?#", c);
    if (bad && !resource.empty() && resource.back() == '_') continue;
    resource += bad ? '_' : c;
  }
  if (resource.back() == '_') resource.pop_back();
  return resource;
}

// The printer attributes the test page is made from, asked of the printer at `resource`.
ipp_t* GetPrinterAttributes(http_t* http, const std::string& printerUri,
                            const std::string& resource) {
  static const char* const kWanted[] = {
      "media-col-default",           "media-default",
      "printer-darkness-configured", "printer-make-and-model",
      "printer-resolution-default",
  };
  ipp_t* request = ippNewRequest(IPP_OP_GET_PRINTER_ATTRIBUTES);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                static_cast<int>(std::size(kWanted)), nullptr, kWanted);
  // The request is freed by this call, while the answer belongs to the caller, who must delete it.
  // It can be null; cupsLastError then tells why.
  return cupsDoRequest(http, request, resource.c_str());
}

// The test page settings from a printer's attributes; the reason in `error` when there is none.
std::optional<TestPageSettings> SettingsFromAttributes(ipp_t* attrs, std::string& error) {
  TestPageSettings settings;
  const char* makeModel =
      ippGetString(ippFindAttribute(attrs, "printer-make-and-model", IPP_TAG_TEXT), 0, nullptr);
  // The printer is known here only by its make and model text, so this must match a model's
  // description exactly, whereas the server side looks the model up by driver name.
  for (const Model& m : Models()) {
    if (makeModel && std::strcmp(m.description, makeModel) == 0) settings.model = &m;
  }
  if (!settings.model) {
    error = std::string("the printer is not a model of this program (") +
            (makeModel ? makeModel : "no make and model") + ")";
    return std::nullopt;
  }
  // The size in media-col-default is preferred because it holds the actual dimensions. The lookups
  // accept a missing attribute and give null or 0, so each absent part just falls through to the
  // next source.
  if (ipp_t* col = ippGetCollection(
          ippFindAttribute(attrs, "media-col-default", IPP_TAG_BEGIN_COLLECTION), 0)) {
    if (ipp_t* size =
            ippGetCollection(ippFindAttribute(col, "media-size", IPP_TAG_BEGIN_COLLECTION), 0)) {
      settings.mediaWidth =
          ippGetInteger(ippFindAttribute(size, "x-dimension", IPP_TAG_INTEGER), 0);
      settings.mediaLength =
          ippGetInteger(ippFindAttribute(size, "y-dimension", IPP_TAG_INTEGER), 0);
    }
    if (const char* name =
            ippGetString(ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO), 0, nullptr)) {
      settings.mediaName = name;
    }
  }
  // Without usable dimensions, the default media's name is looked up instead, and name and both
  // sizes are then replaced together so that they belong to one media.
  if (settings.mediaWidth <= 0 || settings.mediaLength <= 0) {
    const char* name =
        ippGetString(ippFindAttribute(attrs, "media-default", IPP_TAG_ZERO), 0, nullptr);
    const pwg_media_t* pwg = name ? pwgMediaForPWG(name) : nullptr;
    if (!pwg) {
      error = "the printer has no default media";
      return std::nullopt;
    }
    settings.mediaName = pwg->pwg;
    settings.mediaWidth = pwg->width;
    settings.mediaLength = pwg->length;
  }
  ipp_res_t units = IPP_RES_PER_INCH;
  settings.xdpi =
      ippGetResolution(ippFindAttribute(attrs, "printer-resolution-default", IPP_TAG_RESOLUTION), 0,
                       &settings.ydpi, &units);
  // Dots per centimetre become dots per inch, rounded: 80 gives (80 * 254 + 50) / 100 = 203.
  if (units == IPP_RES_PER_CM) {
    settings.xdpi = (settings.xdpi * 254 + 50) / 100;
    settings.ydpi = (settings.ydpi * 254 + 50) / 100;
  }
  if (settings.xdpi <= 0 || settings.ydpi <= 0) {
    error = "the printer has no default resolution";
    return std::nullopt;
  }
  // When the attribute is absent, the field keeps its initial value.
  if (ipp_attribute_t* darkness =
          ippFindAttribute(attrs, "printer-darkness-configured", IPP_TAG_INTEGER)) {
    settings.darkness = ippGetInteger(darkness, 0);
  }
  return settings;
}

}  // namespace

// The gap after the last character is not part of the box: five characters at scale 2 are (5 * 6 -
// 1) * 2 = 58 dots wide. An empty text has no width.
DotBox TextLine::Box() const {
  const int cells = static_cast<int>(text.size());
  const int width = cells > 0 ? (cells * kCellWidth - (kCellWidth - kGlyphWidth)) * scaleX : 0;
  return {x, y, x + width, y + kGlyphHeight * scaleY};
}

int TextLine::CellWidth() const {
  return kCellWidth * scaleX;
}

// Step 0 is white (255) and the last step black (0), rounded between: of 11 steps, step 1 is 255 -
// 26 = 229 and step 5 is 255 - 128 = 127. Fewer than two steps give black and avoid a division by
// zero.
uint8_t RampLevel(int step, int steps) {
  if (steps < 2) return 0;
  return static_cast<uint8_t>(255 - (255 * step + (steps - 1) / 2) / (steps - 1));
}

// Each early return leaves the page without its valid mark, which callers test in place of an
// exception. The mark is set last, once header and layout both exist.
TestPage::TestPage(const TestPageSettings& settings) {
  if (!settings.model || settings.mediaWidth <= 0 || settings.mediaLength <= 0 ||
      settings.xdpi <= 0 || settings.ydpi <= 0) {
    return;
  }
  colour_ = settings.model->family == Family::kPoki;
  pwg_media_t media{};
  media.pwg = settings.mediaName.c_str();
  media.width = settings.mediaWidth;
  media.length = settings.mediaLength;
  if (!cupsRasterInitPWGHeader(&header_, &media, colour_ ? "srgb_8" : "sgray_8", settings.xdpi,
                               settings.ydpi, "one-sided", nullptr) ||
      header_.cupsWidth == 0 || header_.cupsHeight == 0) {
    return;
  }
  header_.cupsInteger[CUPS_RASTER_PWG_TotalPageCount] = 1;
  // The layout takes its size from the header, not from the media again, so that drawing and
  // raster agree to the dot.
  layout_ = Layout(settings, static_cast<int>(header_.cupsWidth),
                   static_cast<int>(header_.cupsHeight), colour_);
  valid_ = true;
}

// Later parts paint over earlier ones: ramp, its frame, cross, then text. The row is filled with
// white first, so a caller can reuse one buffer for every row.
void TestPage::DrawRow(int y, std::span<uint8_t> row) const {
  std::fill(row.begin(), row.end(), 0xFF);
  const int bpp = colour_ ? 3 : 1;
  // A row shorter than the page limits the drawing, so nothing is written past its end.
  const int width = std::min(layout_.width, static_cast<int>(row.size()) / bpp);
  const int last = layout_.height - 2;  // the frame's bottom row
  // Dots from x0 to x1 - 1, no further out than `edge` dots from the sides.
  const auto put = [&](int x0, int x1, int edge, uint8_t grey, bool red) {
    for (int x = std::max(edge, x0); x < std::min(width - edge, x1); ++x) {
      uint8_t* p = row.data() + static_cast<size_t>(x) * bpp;
      if (!colour_) {
        p[0] = grey;
      } else if (red) {
        p[0] = 255;
        p[1] = p[2] = 0;
      } else {
        p[0] = p[1] = p[2] = grey;
      }
    }
  };

  // The frame one dot in from each edge; everything else inside it, however small the page.
  if (y == 1 || y == last) {
    put(1, width - 1, 1, 0, false);
    return;
  }
  // The outermost rows, 0 and height - 1, stay white.
  if (y < 2 || y > last) return;
  put(1, 2, 1, 0, false);
  put(width - 2, width - 1, 1, 0, false);

  const auto inRows = [y](const DotBox& b) { return y >= b.y0 && y < b.y1; };
  const int steps = static_cast<int>(layout_.rampSteps.size());
  for (int i = 0; i < steps; ++i) {
    const DotBox& step = layout_.rampSteps[i];
    if (inRows(step)) put(step.x0, step.x1, 2, RampLevel(i, steps), false);
  }
  // The line around the ramp shows where its white step lies.
  const DotBox& f = layout_.rampFrame;
  if (f.y1 > f.y0 && (y == f.y0 || y == f.y1 - 1)) {
    put(f.x0, f.x1, 2, 0, false);
  } else if (inRows(f)) {
    put(f.x0, f.x0 + 1, 2, 0, false);
    put(f.x1 - 1, f.x1, 2, 0, false);
  }
  for (const DotBox& bar : {layout_.crossAcross, layout_.crossDown}) {
    if (inRows(bar)) put(bar.x0, bar.x1, 2, 0, false);
  }
  for (const TextLine& line : layout_.lines) {
    if (!inRows(line.Box())) continue;
    // The row test above keeps this between 0 and 6. At scale 2, rows 0 and 1 of the line show
    // font row 0, and row 13 shows font row 6.
    const int fontRow = (y - line.y) / line.scaleY;
    for (size_t i = 0; i < line.text.size(); ++i) {
      const uint8_t bits = GlyphRows(line.text[i])[fontRow];
      for (int b = 0; b < kGlyphWidth; ++b) {
        if (!(bits & (0x10 >> b))) continue;
        // At scale 2, pixel 2 of the fourth character (i = 3) starts (3 * 6 + 2) * 2 = 40 dots
        // right of the line's start and is 2 dots wide.
        const int x = line.x + (static_cast<int>(i) * kCellWidth + b) * line.scaleX;
        put(x, x + line.scaleX, 2, 0, line.red);
      }
    }
  }
}

// The descriptor stays open for the caller to close. On failure the file may hold part of a page,
// so callers delete it.
bool TestPage::WriteRaster(int fd) const {
  if (!valid_) return false;
  cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_WRITE_PWG);
  if (!ras) return false;
  // The writing call wants a header it may change, and this method is const, so it gets a copy.
  cups_page_header2_t header = header_;
  bool ok = cupsRasterWriteHeader2(ras, &header) != 0;
  std::vector<uint8_t> row(header_.cupsBytesPerLine);
  for (int y = 0; ok && y < static_cast<int>(header_.cupsHeight); ++y) {
    DrawRow(y, row);
    ok = cupsRasterWritePixels(ras, row.data(), header_.cupsBytesPerLine) ==
         header_.cupsBytesPerLine;
  }
  cupsRasterClose(ras);
  return ok;
}

// Takes the same values that SettingsFromAttributes gathers over IPP, here straight from the
// driver data; no value is returned when the driver name belongs to no known model.
std::optional<TestPageSettings> PrinterTestPageSettings(pappl_printer_t* printer) {
  TestPageSettings settings;
  settings.model = FindModel(papplPrinterGetDriverName(printer));
  if (!settings.model) return std::nullopt;
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  settings.mediaName = data.media_default.size_name;
  settings.mediaWidth = data.media_default.size_width;
  settings.mediaLength = data.media_default.size_length;
  settings.xdpi = data.x_default;
  settings.ydpi = data.y_default;
  if (data.darkness_supported > 0) settings.darkness = data.darkness_configured;
  return settings;
}

const char* TestPageCallback(pappl_printer_t* printer, char* buffer, size_t bufsize) {
  const std::optional<TestPageSettings> settings = PrinterTestPageSettings(printer);
  // Missing settings become empty ones, which have no model and so make an invalid page; one test
  // covers both failures. A valid page therefore also proves that settings holds a value when it
  // is read below.
  const TestPage page(settings.value_or(TestPageSettings{}));
  if (!page.Valid()) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR,
                    "Unable to make the test page: the printer has no model, media or resolution.");
    return nullptr;
  }
  // A file in PAPPL's temporary folder, which PAPPL removes when the job has ended.
  std::snprintf(buffer, bufsize, "%s/tavro-testpage-XXXXXX", papplGetTempDir());
  // The final Xs are replaced in the caller's buffer, so the buffer returned at the end names the
  // file just made.
  const int fd = mkstemp(buffer);
  if (fd < 0) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to create the test page file: %s",
                    std::strerror(errno));
    return nullptr;
  }
  const bool written = page.WriteRaster(fd);
  // The file is closed even when writing failed, and a failing close counts as a failed write,
  // since data may be lost there.
  if (close(fd) != 0 || !written) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_ERROR, "Unable to write the test page file \"%s\".",
                    buffer);
    unlink(buffer);
    return nullptr;
  }
  papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Test page of %u x %u dots at %d x %d dpi.",
                  page.header().cupsWidth, page.header().cupsHeight, settings->xdpi,
                  settings->ydpi);
  return buffer;
}

void AddTestPageFilter(pappl_system_t* system) {
  // The filter is added for the native formats of these two families; it needs no data of its own,
  // so null is passed.
  for (const Family family : {Family::kZpl, Family::kEscPos}) {
    papplSystemAddMIMEFilter(system, kPwgRaster, NativeFormat(family), PrintRasterFile, nullptr);
  }
}

// Runs as a client: it finds the server and printer, reads the printer's defaults, makes the page
// locally and sends it as a job. It returns 0 when the job was accepted and not stopped, otherwise
// 1 with a message on standard error.
int TestPageCommand(const char* baseName, int numOptions, cups_option_t* options, int numFiles,
                    char** /*files*/, void* /*data*/) {
  if (numFiles > 0) {
    std::fprintf(stderr, "%s: Sub-command 'testpage' does not accept files.\n", baseName);
    return 1;
  }
  const char* uri = cupsGetOption("printer-uri", numOptions, options);
  const char* name = cupsGetOption("printer-name", numOptions, options);

  // The server: the one at -u's address, or this user's own (else root's) on its domain socket.
  http_t* http = nullptr;
  std::string host = "localhost";
  int port = 0;
  std::string resource;
  if (uri) {
    char scheme[32], user[256], hostname[256], path[1024];
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, user, sizeof user,
                        hostname, sizeof hostname, &port, path, sizeof path) < HTTP_URI_STATUS_OK ||
        (std::strcmp(scheme, "ipp") && std::strcmp(scheme, "ipps"))) {
      std::fprintf(stderr, "%s: Bad printer URI \"%s\".\n", baseName, uri);
      return 1;
    }
    host = hostname;
    resource = path;
    // An ipps address insists on encryption from the start; an ipp one uses it only if the server
    // asks for it.
    const http_encryption_t encryption =
        std::strcmp(scheme, "ipps") == 0 ? HTTP_ENCRYPTION_ALWAYS : HTTP_ENCRYPTION_IF_REQUESTED;
    http = httpConnect2(hostname, port, nullptr, AF_UNSPEC, encryption, 1, 30000, nullptr);
  } else {
    for (const uid_t uid : {getuid(), uid_t{0}}) {
      const std::string socket = uid == 0 ? std::string("/run/") + baseName + ".sock"
                                          : std::string(papplGetTempDir()) + "/" + baseName +
                                                std::to_string(uid) + ".sock";
      http = httpConnect2(socket.c_str(), 0, nullptr, AF_UNSPEC, HTTP_ENCRYPTION_IF_REQUESTED, 1,
                          30000, nullptr);
      // Stops at the first server that answers. When root runs the command the first round is
      // already root's, so the same socket is not tried twice.
      if (http || uid == 0) break;
    }
  }
  if (!http) {
    std::fprintf(stderr, "%s: Unable to connect to the server: %s\n", baseName,
                 cupsLastErrorString());
    return 1;
  }

  // The printer: the URI's own, or the one named with -d on the server, or its default.
  std::string printerName;
  // An address that names a printer is used as it stands, and printerName then stays empty, which
  // decides the form of the output at the end.
  if (!uri || resource == "/ipp/system" || resource == "/") {
    if (name) {
      printerName = name;
    } else {
      ipp_t* request = ippNewRequest(IPP_OP_CUPS_GET_DEFAULT);
      ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
                   cupsUser());
      ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
      if (const char* dflt =
              ippGetString(ippFindAttribute(response, "printer-name", IPP_TAG_NAME), 0, nullptr)) {
        printerName = dflt;
      }
      ippDelete(response);
      if (printerName.empty()) {
        std::fprintf(stderr, "%s: No default printer available.\n", baseName);
        httpClose(http);
        return 1;
      }
    }
    resource = PrinterResource(printerName);
  }
  char printerUri[1024];
  httpAssembleURI(HTTP_URI_CODING_ALL, printerUri, sizeof printerUri, "ipp", nullptr, host.c_str(),
                  port, resource.c_str());

  // The page, made from the printer's defaults as the printer's own test page callback makes it.
  ipp_t* attrs = GetPrinterAttributes(http, printerUri, resource);
  // Statuses up to this one are successes, some with attributes ignored or in conflict, so only
  // higher ones are errors.
  if (cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    std::fprintf(stderr, "%s: Unable to get the printer's attributes: %s\n", baseName,
                 cupsLastErrorString());
    ippDelete(attrs);
    httpClose(http);
    return 1;
  }
  std::string error;
  const std::optional<TestPageSettings> settings = SettingsFromAttributes(attrs, error);
  ippDelete(attrs);
  const TestPage page(settings.value_or(TestPageSettings{}));
  if (!page.Valid()) {
    // The error text is empty when the settings were found but gave no page, hence the general
    // message.
    std::fprintf(stderr, "%s: Unable to make the test page: %s.\n", baseName,
                 error.empty() ? "the printer's media or resolution gives no page" : error.c_str());
    httpClose(http);
    return 1;
  }
  std::string file = (std::filesystem::temp_directory_path() / "tavro-testpage-XXXXXX").string();
  const int fd = mkstemp(file.data());
  // The test of fd comes first so that nothing is written to a descriptor that was never opened.
  bool written = fd >= 0 && page.WriteRaster(fd);
  if (fd >= 0 && close(fd) != 0) written = false;
  if (!written) {
    std::fprintf(stderr, "%s: Unable to write the test page to a temporary file.\n", baseName);
    if (fd >= 0) unlink(file.c_str());
    httpClose(http);
    return 1;
  }

  ipp_t* request = ippNewRequest(IPP_OP_PRINT_JOB);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, printerUri);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, "Test Page");
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr,
               kPwgRaster);
  ipp_t* response = cupsDoFileRequest(http, request, resource.c_str(), file.c_str());
  // The file has been sent by the time the request returns, so it is deleted here once for every
  // outcome below.
  unlink(file.c_str());
  ipp_attribute_t* jobId = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER);
  // The page is printed while it arrives: the answer tells how the job ended.
  const int state = ippGetInteger(ippFindAttribute(response, "job-state", IPP_TAG_ENUM), 0);
  int status = 0;
  // A missing job id or an error status is tested before the job's state, since an answer without
  // a job has no state to judge. A state that was not sent reads as 0 and counts as accepted.
  if (!jobId || cupsLastError() > IPP_STATUS_OK_CONFLICTING) {
    std::fprintf(stderr, "%s: Unable to print the test page: %s\n", baseName,
                 cupsLastErrorString());
    status = 1;
  } else if (state == IPP_JSTATE_ABORTED || state == IPP_JSTATE_CANCELED) {
    const char* message =
        ippGetString(ippFindAttribute(response, "job-state-message", IPP_TAG_TEXT), 0, nullptr);
    std::fprintf(stderr, "%s: The test page was not printed: %s\n", baseName,
                 message ? message : "the job was stopped");
    status = 1;
  } else if (printerName.empty()) {
    std::printf("%d\n", ippGetInteger(jobId, 0));
  } else {
    // With a known printer name the job is shown as name and number, such as Desk-12; with a
    // printer's own address only the number is printed.
    std::printf("%s-%d\n", printerName.c_str(), ippGetInteger(jobId, 0));
  }
  ippDelete(response);
  httpClose(http);
  return status;
}

}  // namespace tavro::app
