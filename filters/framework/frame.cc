// The filter frame: job start, page loop and job end, shared by every filter program.
#include "frame.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>

// The CUPS library's localised message writers; the texts passed are the catalogue keys. The
// library ends every message with a newline of its own, so the keys carry none.
extern "C" int _cupsLangPrintf(FILE* fp, const char* message, ...);
extern "C" int _cupsLangPuts(FILE* fp, const char* message);

namespace {

// Set to 1 by the SIGTERM handler; the page loop tests it.
volatile sig_atomic_t Canceled = 0;

// The failure of a job that runs out of memory. Every failure ends the job the same way:
// RunFilter writes it as the ERROR line and returns status 1, and the bytes already handed to
// standard output are delivered when the program exits.
constexpr char kOutOfMemory[] = "Unable to allocate memory!";

// The ERROR line of a job that failed.
void WriteFailure(const char* reason) {
  std::fprintf(stderr, "ERROR: %s\n", reason);
}

// The raster file read through a buffer. Uncompressed rasters are read by the CUPS library a
// row at a time, one read() each; served from a buffer of kRasterReadBytes they take one read()
// for many rows. A request at least as large as the buffer, with the buffer empty, is read
// straight into the caller's memory. Like the library's own reader, a read interrupted by a
// signal is repeated, and a read returns what the file has at hand, so that a raster that
// arrives through a pipe is taken as it comes.
class RasterInput {
 public:
  explicit RasterInput(int fd) : fd_(fd) {}
  // The read callback of cupsRasterOpenIO; `context` is the RasterInput.
  static ssize_t Read(void* context, unsigned char* buffer, size_t bytes) {
    return static_cast<RasterInput*>(context)->Take(buffer, bytes);
  }

 private:
  static constexpr size_t kRasterReadBytes = 64 * 1024;

  ssize_t Take(unsigned char* buffer, size_t bytes) {
    if (held_ == taken_) {
      if (bytes >= kRasterReadBytes) return ReadFile(buffer, bytes);
      if (buffer_.empty()) buffer_.resize(kRasterReadBytes);
      const ssize_t count = ReadFile(buffer_.data(), buffer_.size());
      if (count <= 0) return count;
      held_ = static_cast<size_t>(count);
      taken_ = 0;
    }
    const size_t count = std::min(bytes, held_ - taken_);
    std::memcpy(buffer, buffer_.data() + taken_, count);
    taken_ += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t ReadFile(unsigned char* buffer, size_t bytes) const {
    ssize_t count;
    while ((count = read(fd_, buffer, bytes)) < 0) {
      if (errno != EINTR && errno != EAGAIN) return -1;
    }
    return count;
  }

  int fd_;
  ByteBuffer buffer_;
  size_t held_ = 0;   // bytes in the buffer
  size_t taken_ = 0;  // of them, handed out
};

// The raster, its file and the PPD of a job, closed when the job ends whichever way.
struct JobFiles {
  int fd = 0;
  std::unique_ptr<RasterInput> input;
  cups_raster_t* ras = nullptr;
  ppd_file_t* ppd = nullptr;

  JobFiles() = default;
  JobFiles(const JobFiles&) = delete;
  JobFiles& operator=(const JobFiles&) = delete;
  ~JobFiles() { Close(); }
  // Closes the PPD, the raster stream and the raster file.
  void Close() {
    ppdClose(ppd);
    ppd = nullptr;
    if (ras) cupsRasterClose(ras);
    ras = nullptr;
    if (fd != 0) close(fd);
    fd = 0;
  }
};

// Standard output as the printer stream. A write that fails ends the job.
class StdoutSink final : public ByteSink {
 public:
  void Write(std::span<const uint8_t> bytes) override {
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size()) {
      Fail();
    }
  }
  void Flush() override {
    if (std::fflush(stdout) != 0) Fail();
  }

 private:
  [[noreturn]] static void Fail() {
    const int error = errno;
    throw JobFailed(std::string("Unable to write print data - ") + std::strerror(error));
  }
};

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
std::string ColourSpaceName(unsigned space) {
  static constexpr const char* kNames[] = {"W",     "RGB",  "RGBA",    "K",      "CMY",    "YMC",
                                           "CMYK",  "YMCK", "KCMY",    "KCMYcm", "GMCK",   "GMCS",
                                           "WHITE", "GOLD", "SILVER",  "CIEXYZ", "CIELab", "RGBW",
                                           "SW",    "SRGB", "ADOBERGB"};
  if (space < std::size(kNames)) return kNames[space];
  return "colour space " + std::to_string(space);
}

// Hands one page to the back end: its rows as they are read, white rows for those that are
// not (a raster that ends, a cancelled job on a back end that stops at once), then the
// page's bytes in one write and a flush.
void RunPage(cups_raster_t* ras, const cups_page_header2_t& header, RasterRows& rows,
             Backend& backend, ByteSink& out) {
  const PageFormat& format = rows.format();
  ByteBuffer Planes(header.cupsBytesPerLine);  // the raster row buffer
  int y = 0;
  for (; y < format.height; ++y) {
    if (backend.StopsPageOnCancel() && Canceled) break;
    if (cupsRasterReadPixels(ras, Planes.data(), header.cupsBytesPerLine) == 0) break;
    backend.WriteRow(rows.Convert(Planes.data()));
  }
  for (; y < format.height; ++y) backend.WriteRow(rows.White());
  backend.EndPage(out);
  out.Flush();
}

// One job, from the raster and PPD opened to the final message.
int RunJob(int argc, char* argv[], Backend& backend) {
  JobFiles files;
  if (argc == 7) {
    const int fd = open(argv[6], O_RDONLY);
    if (fd == -1) {
      _cupsLangPrintf(stderr, "ERROR: Unable to open raster file - %s", std::strerror(errno));
      sleep(1);
      return 1;
    }
    files.fd = fd;
  }
  files.input = std::make_unique<RasterInput>(files.fd);
  files.ras = cupsRasterOpenIO(RasterInput::Read, files.input.get(), CUPS_RASTER_READ);
  cups_raster_t* ras = files.ras;

  const char* ppdPath = std::getenv("PPD");
  files.ppd = ppdPath ? ppdOpenFile(ppdPath) : nullptr;
  ppd_file_t* ppd = files.ppd;
  ppdMarkDefaults(ppd);
  cups_option_t* options = nullptr;
  const int numOptions = cupsParseOptions(argv[5], 0, &options);
  if (numOptions > 0) cupsMarkOptions(ppd, numOptions, options);
  MarkNumberedChoices(ppd, numOptions, options);
  LogOption("Threshold", ppd, numOptions, options);
  for (const char* keyword : backend.OptionsRead()) LogOption(keyword, ppd, numOptions, options);
  if (numOptions > 0) cupsFreeOptions(numOptions, options);

  // The PPD's marks do not change during the job: the back end reads them once.
  StdoutSink out;
  backend.ReadSettings(PpdOptions(ppd));
  backend.StartJob(out);

  int page = 0;
  std::string layoutError;
  cups_page_header2_t header;
  while (cupsRasterReadHeader2(ras, &header)) {
    if (Canceled) break;
    RasterRows rows(header);
    PageFormat resolution;
    resolution.hwResolution[0] = header.HWResolution[0];
    resolution.hwResolution[1] = header.HWResolution[1];
    std::fputs(PageDebugLine(page + 1, header, backend.HalvesPage(resolution)).c_str(), stderr);
    if (!rows.Supported()) {
      layoutError = rows.UnsupportedMessage();
      break;
    }
    if (!rows.HasPixels()) {
      layoutError = rows.NoPixelsMessage();
      break;
    }
    ++page;
    std::fprintf(stderr, "PAGE: %d %d\n", page, header.NumCopies);

    backend.StartPage(rows.format(), out);
    if (!rows.Fits()) OutOfMemory();
    RunPage(ras, header, rows, backend, out);
    if (Canceled) break;
  }

  backend.EndJob(out);
  files.Close();
  out.Flush();

  if (!layoutError.empty()) {
    std::fputs(layoutError.c_str(), stderr);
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
  throw JobFailed(kOutOfMemory);
}

void PageTooWide(long long dots, long long maxDots) {
  throw JobFailed("Page is too wide for the printer: " + std::to_string(dots) + " dots, at most " +
                  std::to_string(maxDots));
}

void PageTooLong(long long length, long long maxLength, const char* unit) {
  throw JobFailed("Page is too long for the printer: " + std::to_string(length) + " " + unit +
                  ", at most " + std::to_string(maxLength));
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

ppd_choice_t* NumberedChoice(ppd_option_t* option, const char* value) {
  if (!option || !value) return nullptr;
  const char* digits = value + (*value == '-' ? 1 : 0);
  const size_t length = std::strlen(value);
  const size_t digitCount = std::strspn(digits, "0123456789");
  if (digitCount == 0 || digits[digitCount] != '\0') return nullptr;
  ppd_choice_t* found = nullptr;
  for (int i = 0; i < option->num_choices; ++i) {
    ppd_choice_t* choice = &option->choices[i];
    if (std::strncmp(choice->choice, value, length) != 0) continue;
    if (choice->choice[length] >= '0' && choice->choice[length] <= '9') continue;
    if (found) return nullptr;
    found = choice;
  }
  return found;
}

void MarkNumberedChoices(ppd_file_t* ppd, int numOptions, cups_option_t* options) {
  if (!ppd) return;
  for (int i = 0; i < numOptions; ++i) {
    ppd_option_t* option = ppdFindOption(ppd, options[i].name);
    if (!option || ppdFindChoice(option, options[i].value)) continue;
    if (ppd_choice_t* choice = NumberedChoice(option, options[i].value)) {
      ppdMarkOption(ppd, option->keyword, choice->choice);
    }
  }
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
  // A job value that names a choice by its number alone, and one that CUPS ignored: the
  // option is missing or has no such choice. The value is outside input: control characters
  // are shown as '?' so that it stays on its line.
  const char* value = cupsGetOption(keyword, numOptions, options);
  const bool notAChoice = value && (!option || !ppdFindChoice(option, value));
  const ppd_choice_t* numbered = notAChoice ? NumberedChoice(option, value) : nullptr;
  if (numbered) {
    note(std::string("job value \"") + value + "\" taken as \"" + numbered->choice + "\"");
  } else if (notAChoice) {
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
  const unsigned colorOrder = ColourOrderOf(h);
  const std::string order = colorOrder < std::size(kOrders)
                                ? kOrders[colorOrder]
                                : "colour order " + std::to_string(colorOrder);
  char line[320];
  std::snprintf(line, sizeof line,
                "DEBUG: Page %d: %u x %u pixels (%u x %u points) at %u x %u dpi; %s, %u bits per "
                "colour, %u bits per pixel, %s, %u bytes per line; %s\n",
                page, h.cupsWidth, h.cupsHeight, h.PageSize[0], h.PageSize[1], h.HWResolution[0],
                h.HWResolution[1], ColourSpaceName(ColourSpaceOf(h)).c_str(), h.cupsBitsPerColor,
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
    WriteFailure(kOutOfMemory);
  } catch (const std::length_error&) {
    WriteFailure(kOutOfMemory);
  } catch (const JobFailed& failed) {
    WriteFailure(failed.what());
  }
  return 1;
}
