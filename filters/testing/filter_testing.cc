// Shared test helpers: raster and PPD writers, filter runner.
#include "filter_testing.h"

#include "process_testing.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;

// Starts the program with stdin from `inFd` and stdout/stderr to files (stdout to `outFd`
// instead when it is given); returns its pid.
pid_t Spawn(const std::string& program, const FilterRun& run, int inFd, const std::string& outPath,
            const std::string& errPath, int outFd = -1) {
  // The program, behind an emulator if one is configured, comes first and the run's arguments
  // follow it.
  std::vector<std::string> command = ProgramCommand(FilterPath(program));
  command.insert(command.end(), run.args.begin(), run.args.end());
  std::vector<EnvSetting> env = {{"PPD", run.ppd}};
  env.insert(env.end(), run.env.begin(), run.env.end());
  env.insert(env.end(), {{"LANG", "C"}, {"LC_ALL", std::nullopt}, {"LC_MESSAGES", std::nullopt}});
  const int out = outFd >= 0 ? outFd : open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = StartProgram(command, inFd, out, err, env);
  // Only a descriptor opened here is closed; an outFd passed in stays open for its owner.
  if (out != outFd) close(out);
  close(err);
  return pid;
}

// Exit codes run from 0 to 255, so -1 marks a program that a signal ended.
int ExitStatus(int wstatus) {
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
}

}  // namespace

// Fields not set here stay zero. PageSize is in points, rounded down: 812 pixels at 203 dpi give
// 288. Bytes per line round up to whole bytes: 301 one-bit pixels take 38. Both dpi and
// bitsPerColor are divisors and must not be zero.
cups_page_header2_t LayoutHeader(int width, int height, int dpi, cups_cspace_t space,
                                 int bitsPerColor, int bitsPerPixel) {
  cups_page_header2_t h;
  std::memset(&h, 0, sizeof h);
  h.HWResolution[0] = h.HWResolution[1] = static_cast<unsigned>(dpi);
  h.PageSize[0] = static_cast<unsigned>(width * 72 / dpi);
  h.PageSize[1] = static_cast<unsigned>(height * 72 / dpi);
  h.NumCopies = 1;
  h.cupsWidth = static_cast<unsigned>(width);
  h.cupsHeight = static_cast<unsigned>(height);
  h.cupsBitsPerColor = static_cast<unsigned>(bitsPerColor);
  h.cupsBitsPerPixel = static_cast<unsigned>(bitsPerPixel);
  h.cupsBytesPerLine = static_cast<unsigned>((width * bitsPerPixel + 7) / 8);
  h.cupsColorOrder = CUPS_ORDER_CHUNKED;
  h.cupsColorSpace = space;
  h.cupsNumColors = bitsPerPixel / bitsPerColor;
  std::strcpy(h.MediaClass, "PwgRaster");
  return h;
}

cups_page_header2_t RgbHeader(int width, int height, int dpi) {
  return LayoutHeader(width, height, dpi, CUPS_CSPACE_RGB, 8, 24);
}

// The rows are sized from the header once; a test that raises cupsHeight afterwards gets a raster
// with fewer rows than its header announces.
RasterPage WhiteRgbPage(int width, int height, int dpi) {
  RasterPage page{RgbHeader(width, height, dpi), {}};
  page.rows.assign(static_cast<size_t>(page.header.cupsBytesPerLine) * height, 0xFF);
  return page;
}

// Needs a page of 3-byte chunked pixels, and x and y inside it, as nothing is checked. On a
// 64-pixel-wide page, x 2 and y 1 start at byte 192 + 6 = 198.
void SetRgb(RasterPage& page, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
  uint8_t* p = page.rows.data() + static_cast<size_t>(y) * page.header.cupsBytesPerLine + 3 * x;
  p[0] = r;
  p[1] = g;
  p[2] = b;
}

// The right and bottom edges are exclusive: 8, 10, 24, 14 blackens 16 columns in 4 rows.
void FillBlack(RasterPage& page, int x0, int y0, int x1, int y1) {
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) SetRgb(page, x, y, 0, 0, 0);
  }
}

// The CUPS raster writer needs a file descriptor, so the pages go through a temporary file that is
// read back after the stream is closed.
Bytes RasterBytes(const std::vector<RasterPage>& pages, cups_mode_t mode) {
  const std::string dir = MakeTempDir();
  const std::string path = dir + "/page.ras";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  cups_raster_t* ras = cupsRasterOpen(fd, mode);
  for (const auto& page : pages) {
    cups_page_header2_t header = page.header;
    if (!cupsRasterWriteHeader2(ras, &header)) throw std::runtime_error("raster header rejected");
    // A page without rows becomes a header alone, and rows that fall short of the header's height
    // are written as they are, which lets tests build rasters that end early.
    if (!page.rows.empty() && cupsRasterWritePixels(ras, const_cast<uint8_t*>(page.rows.data()),
                                                    static_cast<unsigned>(page.rows.size())) == 0) {
      throw std::runtime_error("raster pixels rejected");
    }
  }
  cupsRasterClose(ras);
  close(fd);
  Bytes bytes = ReadBytes(path);
  fs::remove_all(dir);
  return bytes;
}

// Choices run from 0 to last inclusive, so last 48 makes 49 choices. The default is not checked
// against them.
PpdOption NumberedOption(const std::string& keyword, int last, int def) {
  PpdOption option{keyword, {}, std::to_string(def)};
  for (int i = 0; i <= last; ++i) option.choices.push_back(std::to_string(i));
  return option;
}

// Each option becomes an OpenUI group after a fixed head with one 4 x 6 inch page size. Keywords
// and choices double as their display texts, and nothing is escaped, so they must be plain PPD
// words.
std::string PpdText(const std::vector<PpdOption>& options) {
  std::ostringstream ppd;
  ppd << "*PPD-Adobe: \"4.3\"\n"
         "*FormatVersion: \"4.3\"\n"
         "*FileVersion: \"1.0\"\n"
         "*LanguageVersion: English\n"
         "*LanguageEncoding: ISOLatin1\n"
         "*PCFileName: \"TEST.PPD\"\n"
         "*Manufacturer: \"Tavro\"\n"
         "*Product: \"(Test)\"\n"
         "*ModelName: \"Tavro Test\"\n"
         "*ShortNickName: \"Tavro Test\"\n"
         "*NickName: \"Tavro Test\"\n"
         "*PSVersion: \"(3010.000) 0\"\n"
         "*ColorDevice: True\n"
         "*DefaultColorSpace: RGB\n"
         "*OpenUI *PageSize/Media Size: PickOne\n"
         "*DefaultPageSize: w288h432\n"
         "*PageSize w288h432/4x6: \"<</PageSize[288 432]>>setpagedevice\"\n"
         "*CloseUI: *PageSize\n";
  for (const auto& o : options) {
    ppd << "*OpenUI *" << o.keyword << "/" << o.keyword << ": PickOne\n";
    ppd << "*Default" << o.keyword << ": " << o.defaultChoice << "\n";
    for (const auto& c : o.choices) {
      ppd << "*" << o.keyword << " " << c << "/" << c << ": \"\"\n";
    }
    ppd << "*CloseUI: *" << o.keyword << "\n";
  }
  return ppd.str();
}

TempFile::TempFile(const std::string& name, const std::string& content)
    : TempFile(name, Bytes(content.begin(), content.end())) {}

// The stream closes when the constructor returns, so the content is in the file before a program
// is given its path.
TempFile::TempFile(const std::string& name, const Bytes& content) : dir_(MakeTempDir()) {
  path_ = dir_ + "/" + name;
  std::ofstream out(path_, std::ios::binary);
  out.write(reinterpret_cast<const char*>(content.data()),
            static_cast<std::streamsize>(content.size()));
}

// The error_code form of remove_all reports a failed removal without throwing, which a destructor
// must not do.
TempFile::~TempFile() {
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// The emulator setting is split at white space with no regard to quotes, so three words and the
// path make four entries. The path stays last because the caller appends the program's arguments
// after it.
std::vector<std::string> ProgramCommand(const std::string& path) {
  std::vector<std::string> command;
#ifdef TAVRO_EMULATOR
  std::istringstream words(TAVRO_EMULATOR);
  for (std::string word; words >> word;) command.push_back(word);
#endif
  command.push_back(path);
  return command;
}

std::string FilterPath(const std::string& program) {
  if (!program.empty() && program[0] == '/') return program;
  return std::string(TAVRO_BIN_DIR) + "/" + program;
}

namespace {

// Splits standard error into the frame's option and page DEBUG lines and everything else.
void SplitErr(const Bytes& err, FilterResult& result) {
  // Each line keeps its newline, and a last line without one still counts. Other DEBUG lines stay
  // in result.err; order is kept within each text but not between the two.
  const std::string text(err.begin(), err.end());
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    const bool frameDebug = line.starts_with("DEBUG: Option ") || line.starts_with("DEBUG: Page ");
    (frameDebug ? result.debug : result.err) += line;
    start = end;
  }
}

}  // namespace

// Takes everything before the first page line; with no page line, find gives npos and substr
// returns the whole text.
std::string OptionLines(const FilterResult& result) {
  return result.debug.substr(0, result.debug.find("DEBUG: Page "));
}

std::vector<bool> PagesHalved(const FilterResult& result) {
  std::vector<bool> halved;
  std::istringstream lines(result.debug);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("DEBUG: Page ")) halved.push_back(line.ends_with("; halved"));
  }
  return halved;
}

// Input and output are files, not pipes, so a filter with much output cannot stall on a full pipe
// while this waits. The outputs are read only after waitpid, when they are complete. There is no
// deadline.
FilterResult RunFilterProgram(const std::string& program, const FilterRun& run) {
  TempFile input("input.ras", run.input);
  const std::string dir = MakeTempDir();
  const std::string outPath = dir + "/out", errPath = dir + "/err";
  const int inFd = open(input.path().c_str(), O_RDONLY);
  const pid_t pid = Spawn(program, run, inFd, outPath, errPath);
  close(inFd);
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  FilterResult result;
  result.out = ReadBytes(outPath);
  SplitErr(ReadBytes(errPath), result);
  result.status = ExitStatus(wstatus);
  fs::remove_all(dir);
  return result;
}

RunningFilter::RunningFilter(const std::string& program, const FilterRun& run, int outFd)
    : dir_(MakeTempDir()) {
  outPath_ = dir_ + "/out";
  errPath_ = dir_ + "/err";
  int fds[2];
  // The write end is closed in the filter, so that closing it here ends the filter's input.
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = Spawn(program, run, fds[0], outPath_, errPath_, outFd);
  // With this copy of the read end closed, a write after the filter has ended fails instead of
  // filling a pipe nobody reads.
  close(fds[0]);
  in_ = fds[1];
  // Holds for the whole test process: writing to an ended filter then returns an error, which
  // Write turns into an exception, rather than killing the tests.
  signal(SIGPIPE, SIG_IGN);
}

// A filter still running is killed and then reaped so that no zombie remains. After Wait or Ended
// has reaped it, pid_ is -1 and must not reach kill, which would take it as every process it may
// signal.
RunningFilter::~RunningFilter() {
  CloseInput();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// A pipe may take only part of the bytes, hence the loop. It blocks while the pipe is full and the
// filter is not reading.
void RunningFilter::Write(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = write(in_, bytes.data() + done, bytes.size() - done);
    if (n <= 0) throw std::runtime_error("write to filter failed");
    done += static_cast<size_t>(n);
  }
}

void RunningFilter::Signal(int sig) {
  kill(pid_, sig);
}

// Setting in_ to -1 makes a second call harmless; otherwise it could close an unrelated descriptor
// that got the same number.
void RunningFilter::CloseInput() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

// The filter reacts in milliseconds on an idle machine; a busy one may keep it waiting for a
// long time, so the tests wait for what they look for up to this deadline.
constexpr auto kReactionLimit = std::chrono::seconds(60);

// WNOHANG makes this return at once. A process can be reaped only once, so the status is kept for
// a later Wait.
bool RunningFilter::Ended() {
  int wstatus = 0;
  if (pid_ > 0 && waitpid(pid_, &wstatus, WNOHANG) == pid_) {
    pid_ = -1;
    status_ = ExitStatus(wstatus);
  }
  return pid_ <= 0;
}

// The whole error file is searched at each poll, so text written before the call counts too. The
// wait also stops when the filter ends, as nothing more would come.
bool RunningFilter::WaitForErr(const std::string& text) {
  bool found = false;
  PollUntil(kReactionLimit, std::chrono::milliseconds(10), [&] {
    found = ReadText(errPath_).find(text) != std::string::npos;
    return found || Ended();
  });
  return found;
}

// An empty pipe shows that the filter has read all its input, not that it has finished working on
// it. Once the input is closed the result is false.
bool RunningFilter::WaitInputTaken() {
  bool taken = false;
  PollUntil(kReactionLimit, std::chrono::milliseconds(10), [&] {
    int unread = 0;  // bytes still in the pipe
    taken = in_ >= 0 && ioctl(in_, FIONREAD, &unread) == 0 && unread == 0;
    return taken || Ended();
  });
  return taken;
}

// The input must be closed first: a filter reading to the end of its input would otherwise never
// finish, and waitpid would block. If Ended has already reaped the process, its stored status is
// used.
FilterResult RunningFilter::Wait() {
  CloseInput();
  if (pid_ > 0) {
    int wstatus = 0;
    waitpid(pid_, &wstatus, 0);
    pid_ = -1;
    status_ = ExitStatus(wstatus);
  }
  FilterResult result;
  result.status = status_;
  result.out = ReadBytes(outPath_);
  SplitErr(ReadBytes(errPath_), result);
  return result;
}

// Four characters hold the longest piece: a space, two digits and the terminator. Bytes 1B 4A give
// "1B 4A", with no space at either end.
std::string Hex(const Bytes& bytes) {
  std::string text;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02X" : "%02X", bytes[i]);
    text += buf;
  }
  return text;
}

// Reads back what Hex writes. Words are separated by white space; one above FF keeps only its low
// byte, and one that does not start as a hex number makes stoul throw.
Bytes FromHex(const std::string& hex) {
  Bytes bytes;
  std::istringstream in(hex);
  std::string word;
  while (in >> word) bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
  return bytes;
}

}  // namespace tavro::testing
