// The printer application test harness.
#include "app_testing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "filter_testing.h"

namespace tavro::app::testing {

namespace {

// The command line that starts the application: its path, after the emulator in a cross build.
std::vector<std::string> AppCommand() {
  // In a cross build the list holds more than one word, so callers append their arguments at the
  // end and never assume that the program is the first word.
  return tavro::testing::ProgramCommand(APP_PATH);
}

}  // namespace

std::string AppCommandLine() {
  std::string line;
  // Each word is quoted on its own, so a path with spaces stays one shell word; the separating
  // blank is left out before the first word.
  for (const std::string& word : AppCommand()) line += (line.empty() ? "" : " ") + Q(word);
  return line;
}

// The constructor does not throw when the server fails to come up: it leaves started_ false, and
// the test has to check Started(). The port is chosen anew for each server, so with keepFolder a
// second server on the same folder has the old state but normally other URIs.
AppServer::AppServer(const std::string& dir, const ServerSetup& setup) : dir_(dir), setup_(setup) {
  if (!setup_.keepFolder) Shell("rm -rf " + Q(dir_));
  Shell("mkdir -p " + Q(dir_ + "/out"));
  // The port must be known before the arguments are built, as it goes into server-port here and
  // into SystemUri() and PrinterUri() later.
  port_ = FreePort();
  std::vector<std::string> args = AppCommand();
  args.insert(args.end(),
              {"server", "-o", "server-port=" + std::to_string(port_), "-o",
               "state-directory=" + dir_ + "/state", "-o", "spool-directory=" + dir_ + "/spool",
               "-o", "log-file=" + dir_ + "/log", "-o", "log-level=debug"});
  for (const std::string& option : setup_.options) args.insert(args.end(), {"-o", option});
  const int null = open("/dev/null", O_RDWR);
  // O_TRUNC applies to a kept folder too, so the file holds the output of the latest server only.
  // The destructor quotes it when the server ends badly.
  const int err = open((dir_ + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The server's local socket lies in a folder of this test (for a user other than root).
  std::vector<tavro::testing::EnvSetting> environment = {{"XDG_RUNTIME_DIR", dir_}};
  for (const auto& [name, value] : setup_.environment) environment.push_back({name, value});
  pid_ = tavro::testing::StartProgram(args, null, err, err, environment);
  close(null);
  close(err);
  started_ = PollUntil(std::chrono::seconds(60), std::chrono::milliseconds(50),
                       [this] {
                         // A server that dies during start-up is reaped here, which ends the
                         // polling at once instead of after 60 seconds. Returning true only stops
                         // the poll: pid_ is then -1, so the check of pid_ > 0 below makes
                         // started_ false.
                         if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                           pid_ = -1;
                           return true;
                         }
                         // Until the server is ready the status sub-command fails and the poll
                         // goes on. Command() needs dir_, setup_ and port_, which are all set by
                         // now.
                         return Command("status") == 0;
                       }) &&
             pid_ > 0;
}

namespace {

// How a child process ended, in words.
std::string EndedHow(bool ended, int status) {
  // The status is meaningful only after waitpid has delivered it, so this test comes first. An
  // exit with code 3 gives "status 3", a death by SIGKILL "signal 9".
  if (!ended) return "still running";
  if (WIFEXITED(status)) return "status " + std::to_string(WEXITSTATUS(status));
  return "signal " + std::to_string(WTERMSIG(status));
}

}  // namespace

// Unlike Stop(), running out of time leaves the server alive and pid_ set, so the test can still
// call Stop() or leave that to the destructor. With no process to wait for, it returns false and
// does not touch `how`.
bool AppServer::Ended(std::chrono::seconds limit, std::string* how) {
  if (pid_ <= 0) return false;
  int status = 0;
  const bool ended = PollUntil(limit, std::chrono::milliseconds(50),
                               [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (how) *how = EndedHow(ended, status);
  if (!ended) return false;
  // The process is reaped, and its number may be given to another one; clearing pid_ keeps Kill(),
  // Stop() and the destructor from signalling it.
  pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool AppServer::Stop(std::chrono::seconds limit, std::string* how) {
  if (pid_ <= 0) return false;
  kill(pid_, SIGTERM);
  int status = 0;
  const bool ended = PollUntil(limit, std::chrono::milliseconds(50),
                               [&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
  if (!ended) {
    // SIGKILL cannot be caught, so the blocking wait returns. Its status is dropped on purpose:
    // `ended` stays false, `how` says "still running" (at the limit), and the result is false even
    // though the process is now gone.
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  if (how) *how = EndedHow(ended, status);
  return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

AppServer::~AppServer() {
  // After Kill(), Stop() or an Ended() that saw the exit, pid_ is -1 and nothing is reported here:
  // a test that ends the server itself must check the result itself.
  if (pid_ <= 0) return;
  // The server ends with status 0 when told to stop; anything else (a sanitizer's report at
  // exit among others) fails the test that ran it.
  std::string how;
  if (!Stop(std::chrono::seconds(30), &how)) {
    ADD_FAILURE() << "the server did not end cleanly (" << how << "); its standard error:\n"
                  << ReadText(dir_ + "/stderr");
  }
}

void AppServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  // Waiting makes sure the process is gone before Kill() returns, so a test can then start another
  // server on the same folder.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string AppServer::SystemUri() const {
  return "ipp://localhost:" + std::to_string(port_) + "/ipp/system";
}

std::string AppServer::PrinterUri(const std::string& printer) const {
  return "ipp://localhost:" + std::to_string(port_) + "/ipp/print/" + printer;
}

std::string AppServer::OutputDir(const std::string& printer) const {
  return dir_ + "/out/" + printer;
}

int AppServer::Command(const std::string& args, std::string* out) const {
  // The sub-command is cut off at the first space so that -u and the system URI can go right after
  // it. "add -d zpl" becomes "add" and " -d zpl", whose leading blank separates it from the URI;
  // "status" has no space and leaves the rest empty. The rest reaches the shell as it is, so
  // callers quote their own values.
  const size_t space = args.find(' ');
  const std::string sub = args.substr(0, space);
  const std::string rest = space == std::string::npos ? "" : args.substr(space);
  // The client gets the same runtime folder and variables as the server. Only the values are
  // quoted, since the shell does not take a quoted name as an assignment.
  std::string command = "XDG_RUNTIME_DIR=" + Q(dir_);
  for (const auto& [name, value] : setup_.environment) command += " " + name + "=" + Q(value);
  return Shell(command + " " + AppCommandLine() + " " + sub + " -u " + Q(SystemUri()) + rest, out);
}

bool AppServer::AddPrinter(const std::string& printer, const std::string& driver,
                           const std::string& deviceUri) const {
  Shell("mkdir -p " + Q(OutputDir(printer)));
  std::string out;
  // With ext=bin the device's files end in .bin: job "a4" on printer "zpl" is read back from
  // out/zpl/a4.bin.
  const std::string uri =
      deviceUri.empty() ? "file://" + OutputDir(printer) + "?ext=bin" : deviceUri;
  // The URI is quoted because its "?" is a wildcard to the shell; printer and driver must be plain
  // words.
  const int status = Command("add -d " + printer + " -m " + driver + " -v " + Q(uri), &out);
  if (status != 0) std::fprintf(stderr, "add %s: %s\n", printer.c_str(), out.c_str());
  return status == 0;
}

std::string AppServer::PrintFile(const std::string& printer, const std::string& jobName,
                                 const std::string& file, const std::string& jobAttributes,
                                 int* status, const std::string& format,
                                 const std::string& operationAttributes) const {
  const std::string test = dir_ + "/" + jobName + ".test";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // ipptool reads it. The second test repeats until job-state is above 6, which means canceled
  // (7), aborted (8) or completed (9); callers must look in the output for which one it was.
  std::ofstream(test) << "{\n  NAME \"Print\"\n  OPERATION Print-Job\n"
                         "  GROUP operation-attributes-tag\n"
                         "  ATTR charset attributes-charset utf-8\n"
                         "  ATTR naturalLanguage attributes-natural-language en\n"
                         "  ATTR uri printer-uri $uri\n"
                         "  ATTR name requesting-user-name tester\n"
                         "  ATTR name job-name \""
                      << jobName
                      << "\"\n"
                         "  ATTR mimeMediaType document-format "
                      << format << "\n"
                      << operationAttributes << "\n  GROUP job-attributes-tag\n"
                      << jobAttributes << "\n  FILE " << Q(file).substr(0) << "\n"
                      << "  STATUS successful-ok\n"
                         "  STATUS successful-ok-ignored-or-substituted-attributes\n"
                         "  EXPECT job-id OF-TYPE integer\n}\n"
                         "{\n  NAME \"Wait\"\n  OPERATION Get-Job-Attributes\n"
                         "  GROUP operation-attributes-tag\n"
                         "  ATTR charset attributes-charset utf-8\n"
                         "  ATTR naturalLanguage attributes-natural-language en\n"
                         "  ATTR uri printer-uri $uri\n  ATTR integer job-id $job-id\n"
                         "  STATUS successful-ok\n"
                         "  EXPECT job-state WITH-VALUE >6 "
                         "REPEAT-NO-MATCH REPEAT-LIMIT 600\n"
                         "  DISPLAY job-state\n  DISPLAY job-state-reasons\n"
                         "  DISPLAY job-state-message\n}\n";
  std::string out;
  const int s = Shell("ipptool -t " + Q(PrinterUri(printer)) + " " + Q(test), &out);
  if (status) *status = s;
  return out;
}

std::string AppServer::IppTest(const std::string& printer, const std::string& test,
                               int* status) const {
  // The counter is shared by all servers of the process, so repeated calls, as in a poll, each
  // leave their own test file behind.
  static int count = 0;
  const std::string path = dir_ + "/ipp-" + std::to_string(++count) + ".test";
  std::ofstream(path) << test;
  std::string out;
  const int s = Shell("ipptool -t " + Q(PrinterUri(printer)) + " " + Q(path), &out);
  if (status) *status = s;
  return out;
}

namespace {

// IPP wants the charset first and the language second. Callers add further operation attributes
// straight after this text, without a new GROUP line.
constexpr char kOperationHead[] =
    "  GROUP operation-attributes-tag\n"
    "  ATTR charset attributes-charset utf-8\n"
    "  ATTR naturalLanguage attributes-natural-language en\n"
    "  ATTR uri printer-uri $uri\n";

}  // namespace

int AppServer::SubmitFile(const std::string& printer, const std::string& jobName,
                          const std::string& file) const {
  // A raster job is printed while it arrives: the request is answered when the job has
  // ended. The request goes on in the background (for two minutes at most), and the job's id
  // comes from the printer's list of jobs.
  const std::string test = dir_ + "/submit-" + jobName + ".test";
  std::ofstream(test) << "{\n  OPERATION Print-Job\n"
                      << kOperationHead
                      << "  ATTR name requesting-user-name tester\n"
                         "  ATTR name job-name \""
                      << jobName
                      << "\"\n"
                         "  ATTR mimeMediaType document-format image/pwg-raster\n"
                         "  FILE "
                      << file << "\n  STATUS successful-ok\n}\n";
  // The new job is the one with the highest id (the printer numbers its jobs in order).
  const auto lastJobId = [&] {
    // Asking for all jobs matters: a short job may have ended before the first poll and would be
    // missing from a list of active ones.
    const std::string out =
        IppTest(printer, std::string("{\n  OPERATION Get-Jobs\n") + kOperationHead +
                             "  ATTR keyword which-jobs all\n"
                             "  ATTR keyword requested-attributes job-id\n"
                             "  STATUS successful-ok\n  DISPLAY job-id\n}\n");
    int last = 0;
    constexpr char kKey[] = "job-id (integer) = ";
    for (size_t at = 0; (at = out.find(kKey, at)) != std::string::npos; ++at) {
      // The array's size counts the closing NUL, hence the -1; atoi stops at the end of the
      // number. With no job listed the result stays 0.
      last = std::max(last, std::atoi(out.c_str() + at + sizeof kKey - 1));
    }
    return last;
  };
  // This must be read before the request goes out, or the new job could already be counted. If the
  // highest id was 3, the first higher one, say 4, is taken as the new job, so nothing else may
  // submit to this printer meanwhile.
  const int before = lastJobId();
  Shell("timeout 120 ipptool -t " + Q(PrinterUri(printer)) + " " + Q(test) + " >" +
        Q(test + ".out") + " 2>&1 &");
  int id = 0;
  PollUntil(std::chrono::seconds(30), std::chrono::milliseconds(100), [&] {
    const int last = lastJobId();
    if (last > before) id = last;
    return id > 0;
  });
  // Still 0 when no new job showed up within 30 seconds.
  return id;
}

bool AppServer::CancelJob(const std::string& printer, int jobId) const {
  int status = -1;
  IppTest(printer,
          std::string("{\n  OPERATION Cancel-Job\n") + kOperationHead + "  ATTR integer job-id " +
              std::to_string(jobId) +
              "\n  ATTR name requesting-user-name tester\n  STATUS successful-ok\n}\n",
          &status);
  // The exit status is 0 only if the answer matched successful-ok. Acceptance does not mean the
  // job has ended; JobStatus() tells that.
  return status == 0;
}

std::string AppServer::JobStatus(const std::string& printer, int jobId) const {
  // This is a single look without waiting, so a test that needs a final state has to poll it.
  return IppTest(printer, std::string("{\n  OPERATION Get-Job-Attributes\n") + kOperationHead +
                              "  ATTR integer job-id " + std::to_string(jobId) +
                              "\n  STATUS successful-ok\n  DISPLAY job-state\n"
                              "  DISPLAY job-state-reasons\n  DISPLAY job-state-message\n}\n");
}

std::string AppServer::PrinterStatus(const std::string& printer) const {
  return IppTest(printer, std::string("{\n  OPERATION Get-Printer-Attributes\n") + kOperationHead +
                              "  ATTR keyword requested-attributes "
                              "printer-state,printer-state-reasons\n"
                              "  STATUS successful-ok\n  DISPLAY printer-state\n"
                              "  DISPLAY printer-state-reasons\n}\n");
}

Page BoxPage(const std::string& media) {
  Page page{PwgHeader(media, 203, 203, false), {}};
  const int w = static_cast<int>(page.header.cupsWidth);
  const int h = static_cast<int>(page.header.cupsHeight);
  page.rows.assign(static_cast<size_t>(w) * h, 0xFF);
  // In grey, 0xFF is white and 0 black, one byte per dot, so row y starts at y * w. On a page of
  // 406 x 203 dots the box covers columns 101 to 303 and rows 50 to 151.
  for (int y = h / 4; y < h * 3 / 4; ++y) {
    for (int x = w / 4; x < w * 3 / 4; ++x) page.rows[static_cast<size_t>(y) * w + x] = 0;
  }
  return page;
}

cups_page_header2_t PwgHeader(const std::string& media, int xdpi, int ydpi, bool colour) {
  cups_page_header2_t h;
  if (!cupsRasterInitPWGHeader(&h, pwgMediaForPWG(media.c_str()), colour ? "srgb_8" : "sgray_8",
                               xdpi, ydpi, "one-sided", nullptr)) {
    // Throwing stops the test at the bad name or resolution instead of letting it go on with a
    // header that was not filled in.
    throw std::runtime_error("no PWG header for " + media);
  }
  return h;
}

Bytes RasterStream(const std::vector<Page>& pages, bool pwg) {
  std::string path = (std::filesystem::temp_directory_path() / "tavro-raster-XXXXXX").string();
  // mkstemp replaces the X's inside `path` itself, so the same string later names the real file
  // for reading and unlinking.
  const int fd = mkstemp(path.data());
  cups_raster_t* ras = cupsRasterOpen(fd, pwg ? CUPS_RASTER_WRITE_PWG : CUPS_RASTER_WRITE);
  for (const Page& page : pages) {
    cups_page_header2_t h = page.header;
    cupsRasterWriteHeader2(ras, &h);
    // A page without rows writes its header alone, which lets a test append bytes of its own as
    // the page data. Otherwise the rows should hold cupsBytesPerLine times cupsHeight bytes to
    // make a whole page.
    if (!page.rows.empty()) {
      cupsRasterWritePixels(ras, const_cast<uint8_t*>(page.rows.data()),
                            static_cast<unsigned>(page.rows.size()));
    }
  }
  // The raster stream is closed before its descriptor, which cupsRasterClose leaves open, and both
  // before the file is read back.
  cupsRasterClose(ras);
  close(fd);
  Bytes bytes = ReadBytes(path);
  unlink(path.c_str());
  return bytes;
}

}  // namespace tavro::app::testing
