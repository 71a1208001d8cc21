// A printer application server started for a test: its own port on the loopback interface, its
// own state, spool and output folders, one printer per model writing into files.
#pragma once

#include <cups/raster.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "process_testing.h"

namespace tavro::app::testing {

using tavro::testing::Bytes;
using tavro::testing::CurrentTestName;
using tavro::testing::FreePort;
using tavro::testing::ListenOnLoopback;
using tavro::testing::PollUntil;
using tavro::testing::Q;
using tavro::testing::ReadBytes;
using tavro::testing::ReadText;
using tavro::testing::Shell;
using tavro::testing::WriteBytes;

// How a test's server is started.
struct ServerSetup {
  // Keep what an earlier server left in the folder (its state, spool and output) instead of
  // making it afresh.
  bool keepFolder = false;
  // The server options the tests' servers have unless a test says otherwise: no login for
  // administration, and file:// devices (the tests' printers write into files).
  std::vector<std::string> options = {"auth-service=none", "file-devices=allow"};
  // Environment variables of the server and of Command().
  std::vector<std::pair<std::string, std::string>> environment;
};

// One running server.
class AppServer {
 public:
  // Starts the server with its folders under `dir`.
  explicit AppServer(const std::string& dir, const ServerSetup& setup = {});
  ~AppServer();
  AppServer(const AppServer&) = delete;
  AppServer& operator=(const AppServer&) = delete;

  // True once the server answers.
  bool Started() const { return started_; }
  int port() const { return port_; }
  const std::string& dir() const { return dir_; }
  std::string SystemUri() const;
  std::string PrinterUri(const std::string& printer) const;
  // The folder a printer's device writes its jobs into, one file per job named after the job.
  std::string OutputDir(const std::string& printer) const;
  std::string Log() const { return ReadText(dir_ + "/log"); }

  // Ends the server at once (SIGKILL), as a crash or a power cut would.
  void Kill();

  // Runs the program's sub-command against this server; returns its exit status.
  int Command(const std::string& args, std::string* out = nullptr) const;
  // Adds a printer for the driver whose device writes into OutputDir(printer), or into the
  // device URI given.
  bool AddPrinter(const std::string& printer, const std::string& driver,
                  const std::string& deviceUri = "") const;

  // Runs ipptool's test (the text of a test file, with $uri the printer's URI) against the
  // printer; returns its output, `status` receives ipptool's exit status.
  std::string IppTest(const std::string& printer, const std::string& test,
                      int* status = nullptr) const;
  // Submits a PWG raster file and returns at once: the job's id, 0 when refused.
  int SubmitFile(const std::string& printer, const std::string& jobName,
                 const std::string& file) const;
  // Cancels the job with Cancel-Job; true when the printer accepted the request.
  bool CancelJob(const std::string& printer, int jobId) const;
  // The job's job-state, job-state-reasons and job-state-message, as ipptool shows them.
  std::string JobStatus(const std::string& printer, int jobId) const;
  // The printer's printer-state and printer-state-reasons, as ipptool shows them.
  std::string PrinterStatus(const std::string& printer) const;

  // Waits up to `limit` for the server to end by itself (no signal). True when it ended with
  // status 0; `how` receives how it ended, or that it still runs.
  bool Ended(std::chrono::seconds limit, std::string* how = nullptr);
  // Sends SIGTERM and waits up to `limit` for the server to end. True when it ended with
  // status 0; `how` receives how it ended.
  bool Stop(std::chrono::seconds limit, std::string* how = nullptr);

  // Prints a file with ipptool: the job-attributes lines (ipptool ATTR syntax), the document
  // format; waits until the job has ended. Returns the ipptool output, which DISPLAYs
  // job-state and job-state-reasons; `status` receives ipptool's exit status.
  std::string PrintFile(const std::string& printer, const std::string& jobName,
                        const std::string& file, const std::string& jobAttributes,
                        int* status = nullptr, const std::string& format = "image/pwg-raster",
                        const std::string& operationAttributes = "") const;

 private:
  std::string dir_;
  ServerSetup setup_;
  int port_ = 0;
  int pid_ = -1;
  bool started_ = false;
};

// The command line (quoted for the shell) that runs the application.
std::string AppCommandLine();

// One page of 8-bit pixels: grey (1 byte per pixel) or colour (3 bytes per pixel).
struct Page {
  cups_page_header2_t header;
  Bytes rows;
};
// A grey page of the named PWG media size at 203 dpi with a black box in its middle half.
Page BoxPage(const std::string& media);
// The PWG raster header of a page of the named PWG media size at the resolution, in sgray_8
// or srgb_8, as the printer application computes it.
cups_page_header2_t PwgHeader(const std::string& media, int xdpi, int ydpi, bool colour);
// A raster stream of the pages: CUPS raster (as CUPS hands it to a filter) or PWG raster (as
// an IPP client sends it).
Bytes RasterStream(const std::vector<Page>& pages, bool pwg);

}  // namespace tavro::app::testing
