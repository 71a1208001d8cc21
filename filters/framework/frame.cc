// The filter frame: job start, page loop and job end, shared by every filter program.
#include "frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <stdexcept>

// The CUPS library's localised message writers; the texts passed are the catalogue keys. The
// library ends every message with a newline of its own, so the keys carry none.
extern "C" int _cupsLangPrintf(FILE* fp, const char* message, ...);
extern "C" int _cupsLangPuts(FILE* fp, const char* message);

volatile sig_atomic_t Canceled = 0;
unsigned char* Planes[6] = {};

namespace {

// The largest page image (and raster row) the frame agrees to hold. A header asking for more
// is outside input that cannot be printed: it ends the job as a failed allocation does.
constexpr unsigned long long kMaxPageBytes = 1ULL << 30;

// How the frame turns one raster row into RGB pixels.
enum class RowLayout { kRgb, kWhite8, kBlack8, kWhite1, kBlack1, kUnsupported };

// The row layout of a page, from its colour space and bit depths.
RowLayout LayoutOf(const cups_page_header2_t& h) {
  if (ColorOrderOf(h) != CUPS_ORDER_CHUNKED) return RowLayout::kUnsupported;
  switch (ColorSpaceOf(h)) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      if (h.cupsBitsPerColor == 8 && h.cupsBitsPerPixel == 24) return RowLayout::kRgb;
      break;
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
      if (h.cupsBitsPerColor == 8 && h.cupsBitsPerPixel == 8) return RowLayout::kWhite8;
      if (h.cupsBitsPerColor == 1 && h.cupsBitsPerPixel == 1) return RowLayout::kWhite1;
      break;
    case CUPS_CSPACE_K:
      if (h.cupsBitsPerColor == 8 && h.cupsBitsPerPixel == 8) return RowLayout::kBlack8;
      if (h.cupsBitsPerColor == 1 && h.cupsBitsPerPixel == 1) return RowLayout::kBlack1;
      break;
    default:
      break;
  }
  return RowLayout::kUnsupported;
}

// Pixels taken from each raster row: every third byte for RGB, else the page width as far as
// the row holds it.
unsigned long long PixelsPerRow(const cups_page_header2_t& h, RowLayout layout) {
  if (layout == RowLayout::kRgb) return h.cupsBytesPerLine / 3;
  const unsigned long long held = 8ULL * h.cupsBytesPerLine / h.cupsBitsPerPixel;
  return std::min<unsigned long long>(h.cupsWidth, held);
}

// Copies one raster row into the RGB page row, never past the stride.
void CopyRow(RowLayout layout, const uint8_t* row, size_t rowBytes, uint8_t* dst, size_t stride,
             size_t pixels) {
  switch (layout) {
    case RowLayout::kRgb:
      std::memcpy(dst, row, std::min(rowBytes, stride));
      return;
    case RowLayout::kWhite8:
    case RowLayout::kBlack8:
      for (size_t x = 0; x < pixels; ++x) {
        const uint8_t v =
            layout == RowLayout::kWhite8 ? row[x] : static_cast<uint8_t>(255 - row[x]);
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
      }
      return;
    case RowLayout::kWhite1:
    case RowLayout::kBlack1:
      for (size_t x = 0; x < pixels; ++x) {
        const bool set = (row[x / 8] >> (7 - x % 8)) & 1;
        const bool white = layout == RowLayout::kWhite1 ? set : !set;
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = white ? 255 : 0;
      }
      return;
    case RowLayout::kUnsupported:
      return;
  }
}

// Threshold choices are read within this distance of the grey scale: far beyond any choice
// that means something, and near enough that the threshold arithmetic cannot overflow.
constexpr int kThresholdChoiceLimit = 1 << 20;

// The threshold offset of the dithering; a missing Threshold option counts as the middle choice.
int ReadThreshold(ppd_file_t* ppd) {
  int index = GetOptionChoiceIndex("Threshold", ppd);
  if (index == -1) index = 128;
  return std::clamp(index, -kThresholdChoiceLimit, kThresholdChoiceLimit) - 127;
}

// Ends the job on a write that failed for a reason other than a signal.
[[noreturn]] void WriteFailed() {
  std::fprintf(stderr, "ERROR: Unable to write print data - %s\n", std::strerror(errno));
  std::exit(1);
}

// Sends the job-level bytes still buffered, then the page's bytes in one piece. A write that a
// signal interrupts is taken up again where it stopped, so a page that has begun always goes
// out whole; the buffered bytes are safe from it through the handler's SA_RESTART.
void WritePage(const ByteBuffer& bytes) {
  if (std::fflush(stdout) != 0) WriteFailed();
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) WriteFailed();
    done += static_cast<size_t>(n);
  }
}

// SIGTERM: finish the page in progress, then end the job.
void CancelJob(int) {
  Canceled = 1;
}

// Installs CancelJob for SIGTERM. SA_RESTART lets a read or write that the signal interrupts
// go on, so the page in progress is read and written whole.
void InstallCancelHandler() {
  Canceled = 0;
  struct sigaction action = {};
  sigemptyset(&action.sa_mask);
  action.sa_handler = CancelJob;
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
}

// Reads `choice` the way atoi does, clamped to the int range.
int ChoiceNumber(const char* choice) {
  errno = 0;
  const long value = std::strtol(choice, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// Writes the job-start DEBUG line of one option.
void LogOption(const char* keyword, ppd_file_t* ppd, int numOptions, cups_option_t* options) {
  std::fputs(OptionDebugLine(keyword, ppd, numOptions, options).c_str(), stderr);
}

// The name of a raster colour space in the DEBUG lines.
std::string ColorSpaceName(unsigned space) {
  static constexpr const char* kNames[] = {"W",     "RGB",  "RGBA",    "K",      "CMY",    "YMC",
                                           "CMYK",  "YMCK", "KCMY",    "KCMYcm", "GMCK",   "GMCS",
                                           "WHITE", "GOLD", "SILVER",  "CIEXYZ", "CIELab", "RGBW",
                                           "SW",    "SRGB", "ADOBERGB"};
  if (space < std::size(kNames)) return kNames[space];
  return "colour space " + std::to_string(space);
}

// One job, from the raster and PPD opened to the final message.
int RunJob(int argc, char* argv[], Backend& backend) {
  int fd = 0;
  if (argc == 7) {
    fd = open(argv[6], O_RDONLY);
    if (fd == -1) {
      _cupsLangPrintf(stderr, "ERROR: Unable to open raster file - %s", std::strerror(errno));
      sleep(1);
      return 1;
    }
  }
  cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);

  const char* ppdPath = std::getenv("PPD");
  ppd_file_t* ppd = ppdPath ? ppdOpenFile(ppdPath) : nullptr;
  ppdMarkDefaults(ppd);
  cups_option_t* options = nullptr;
  const int numOptions = cupsParseOptions(argv[5], 0, &options);
  if (numOptions > 0) cupsMarkOptions(ppd, numOptions, options);
  LogOption("Threshold", ppd, numOptions, options);
  for (const char* keyword : backend.OptionsRead()) LogOption(keyword, ppd, numOptions, options);
  if (numOptions > 0) cupsFreeOptions(numOptions, options);

  backend.BeforeSetup(stdout);
  backend.Setup(ppd, stdout);
  backend.AfterSetup(ppd, stdout);
  int iThreshold = ReadThreshold(ppd);

  int page = 0;
  const char* layoutError = nullptr;
  char layoutText[160];
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(ras, &header)) {
    if (Canceled) break;
    std::fputs(PageDebugLine(page + 1, header, backend.HalvesPage(header)).c_str(), stderr);
    const RowLayout layout = LayoutOf(header);
    if (layout == RowLayout::kUnsupported) {
      std::snprintf(layoutText, sizeof layoutText,
                    "ERROR: Unsupported raster: color space %u, %u bits per color, %u bits per "
                    "pixel, color order %u; expected 8-bit RGB or 1/8-bit gray\n",
                    ColorSpaceOf(header), header.cupsBitsPerColor, header.cupsBitsPerPixel,
                    ColorOrderOf(header));
      layoutError = layoutText;
      break;
    }
    const unsigned long long pixels = PixelsPerRow(header, layout);
    if (pixels == 0) {
      // Nothing can be printed from it, however many rows it claims.
      std::snprintf(
          layoutText, sizeof layoutText,
          "ERROR: Page has no pixels in its rows (width %u, %u bytes per line, %u rows)\n",
          header.cupsWidth, header.cupsBytesPerLine, header.cupsHeight);
      layoutError = layoutText;
      break;
    }
    ++page;
    std::fprintf(stderr, "PAGE: %d %d\n", page, header.NumCopies);

    backend.StartPage(ppd, header, stdout);

    const unsigned long long width = (pixels + 7) / 8 * 8;
    const unsigned long long stride = width * 3;
    const unsigned long long height = header.cupsHeight;
    if (header.cupsBytesPerLine > kMaxPageBytes || stride > INT_MAX || height > INT_MAX ||
        (height != 0 && stride > kMaxPageBytes / height)) {
      OutOfMemory();
    }
    ByteBuffer rowBuffer(header.cupsBytesPerLine);
    Planes[0] = rowBuffer.data();
    if (backend.ReadsThresholdPerPage()) iThreshold = ReadThreshold(ppd);

    PageImage image;
    image.width = static_cast<int>(width);
    image.bytesPerLine = static_cast<int>(stride);
    image.height = static_cast<int>(height);
    image.data.assign(stride * height, 0xFF);
    for (unsigned long long y = 0; y < height; ++y) {
      if (backend.ChecksCancelPerRow() && Canceled) break;
      if (cupsRasterReadPixels(ras, Planes[0], header.cupsBytesPerLine) == 0) break;
      CopyRow(layout, Planes[0], header.cupsBytesPerLine, image.data.data() + y * stride, stride,
              pixels);
    }

    ByteBuffer output;
    backend.PageStep(ppd, header, image, iThreshold, output);
    WritePage(output);
    output = ByteBuffer();
    image.data = ByteBuffer();

    backend.EndPage(ppd, header);
    Planes[0] = nullptr;
    rowBuffer = ByteBuffer();
    if (Canceled) break;
  }

  backend.JobTrailer(ppd, stdout);
  backend.Shutdown(ppd);
  ppdClose(ppd);
  cupsRasterClose(ras);
  if (fd != 0) close(fd);
  WritePage({});

  if (layoutError) {
    std::fputs(layoutError, stderr);
    return 1;
  }
  if (page == 0) {
    _cupsLangPuts(stderr, "ERROR: No pages found!");
    return 1;
  }
  _cupsLangPuts(stderr, "INFO: Ready to print.");
  return 0;
}

}  // namespace

void OutOfMemory() {
  std::fputs("ERROR: Unable to allocate memory!\n", stderr);
  std::exit(1);
}

void PageTooWide(long long dots, long long maxDots) {
  std::fprintf(stderr, "ERROR: Page is too wide for the printer: %lld dots, at most %lld\n", dots,
               maxDots);
  std::exit(1);
}

unsigned ColorSpaceOf(const cups_page_header2_t& header) {
  unsigned value;
  static_assert(sizeof value == sizeof header.cupsColorSpace);
  std::memcpy(&value, &header.cupsColorSpace, sizeof value);
  return value;
}

unsigned ColorOrderOf(const cups_page_header2_t& header) {
  unsigned value;
  static_assert(sizeof value == sizeof header.cupsColorOrder);
  std::memcpy(&value, &header.cupsColorOrder, sizeof value);
  return value;
}

int GetOptionChoiceIndex(const char* choiceName, ppd_file_t* ppd) {
  if (!ppd) return -1;
  ppd_choice_t* choice = ppdFindMarkedChoice(ppd, choiceName);
  if (!choice) {
    ppd_option_t* option = ppdFindOption(ppd, choiceName);
    if (!option) return -1;
    choice = ppdFindChoice(option, option->defchoice);
    if (!choice) return -1;
  }
  return ChoiceNumber(choice->choice);
}

std::string OptionDebugLine(const char* keyword, ppd_file_t* ppd, int numOptions,
                            cups_option_t* options) {
  std::string line = std::string("DEBUG: Option ") + keyword + " = ";
  std::string notes;
  const auto note = [&notes](const std::string& text) {
    notes += (notes.empty() ? "" : "; ") + text;
  };
  ppd_option_t* option = ppd ? ppdFindOption(ppd, keyword) : nullptr;
  if (!ppd) {
    line += "missing";
    note("no PPD");
  } else if (!option) {
    line += "missing";
    note("not in the PPD");
  } else {
    line += std::to_string(GetOptionChoiceIndex(keyword, ppd));
  }
  // A job value that CUPS ignored: the option is missing or has no such choice. The value is
  // outside input: control characters are shown as '?' so that it stays on its line.
  const char* value = cupsGetOption(keyword, numOptions, options);
  if (value && (!option || !ppdFindChoice(option, value))) {
    std::string quoted = "job value \"";
    for (const char* c = value; *c; ++c) {
      quoted += static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F ? '?' : *c;
    }
    note(quoted + (option ? "\" is not a choice; ignored" : "\" ignored"));
  }
  if (!notes.empty()) line += " (" + notes + ")";
  return line + "\n";
}

std::string PageDebugLine(int page, const cups_page_header2_t& h, bool halved) {
  static constexpr const char* kOrders[] = {"chunked", "banded", "planar"};
  const std::string order = h.cupsColorOrder < std::size(kOrders)
                                ? kOrders[h.cupsColorOrder]
                                : "colour order " + std::to_string(h.cupsColorOrder);
  char line[320];
  std::snprintf(line, sizeof line,
                "DEBUG: Page %d: %u x %u pixels (%u x %u points) at %u x %u dpi; %s, %u bits per "
                "colour, %u bits per pixel, %s, %u bytes per line; %s\n",
                page, h.cupsWidth, h.cupsHeight, h.PageSize[0], h.PageSize[1], h.HWResolution[0],
                h.HWResolution[1], ColorSpaceName(h.cupsColorSpace).c_str(), h.cupsBitsPerColor,
                h.cupsBitsPerPixel, order.c_str(), h.cupsBytesPerLine,
                halved ? "halved" : "not halved");
  return line;
}

int RunFilter(int argc, char* argv[], Backend& backend) {
  // First of all: a SIGTERM from here on cancels the job instead of killing the program.
  InstallCancelHandler();
  setvbuf(stderr, nullptr, _IONBF, 0);
  if (argc != 6 && argc != 7) {
    _cupsLangPrintf(stderr, "Usage: %s job-id user title copies options [file]", backend.Name());
    return 1;
  }
  try {
    return RunJob(argc, argv, backend);
  } catch (const std::bad_alloc&) {
    OutOfMemory();
  } catch (const std::length_error&) {
    OutOfMemory();
  }
}
