// Drives a back end in-process the way the filter frame does, from raster pages and without
// the raster reader or a PPD: for the tests that show a caller of the row interface gets the
// filters' bytes.
#pragma once

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "filter_testing.h"
#include "raster_rows.h"
#include "toolkit_testing.h"

namespace tavro::testing {

// The bytes a back end writes for a job of these pages, each row converted as the frame
// converts it, the rows a page lacks handed in white. `flushes` counts the sink's flushes.
inline Bytes DriveBackend(Backend& backend, const std::vector<RasterPage>& pages,
                          int* flushes = nullptr) {
  BufferSink out;
  backend.StartJob(out);
  for (const RasterPage& page : pages) {
    RasterRows rows(page.header);
    backend.StartPage(rows.format(), out);
    const size_t rowBytes = page.header.cupsBytesPerLine;
    int y = 0;
    for (; y < rows.format().height && (y + 1) * rowBytes <= page.rows.size(); ++y) {
      backend.WriteRow(rows.Convert(page.rows.data() + y * rowBytes));
    }
    for (; y < rows.format().height; ++y) backend.WriteRow(rows.White());
    backend.EndPage(out);
    out.Flush();
  }
  backend.EndJob(out);
  if (flushes) *flushes = out.flushes();
  return out.bytes();
}

// Runs the back end's StartPage for `page` in a child process whose private memory may grow
// by at most `bytes` (RLIMIT_DATA), so that a page start that sizes buffers for the whole page
// fails there instead of taking the memory. Returns how it ended: "started", "job failed",
// "out of memory", or how the child ended otherwise.
inline std::string StartPageWithin(Backend& backend, const PageFormat& page, size_t bytes) {
  // The child's exit statuses: none that a sanitizer's report exits with (1).
  enum { kStarted = 20, kJobFailed, kOutOfMemory, kNoLimit };
  const pid_t pid = fork();
  if (pid == 0) {
    // The private memory in use now, from "VmData:  1234 kB".
    std::ifstream status("/proc/self/status");
    unsigned long long kb = 0;
    for (std::string key; status >> key;) {
      if (key == "VmData:" && status >> kb) break;
    }
    const rlimit limit = {kb * 1024 + bytes, kb * 1024 + bytes};
    if (kb == 0 || setrlimit(RLIMIT_DATA, &limit) != 0) _exit(kNoLimit);
    int code = kStarted;
    try {
      BufferSink out;
      backend.StartPage(page, out);
    } catch (const JobFailed&) {
      code = kJobFailed;
    } catch (const std::bad_alloc&) {
      code = kOutOfMemory;
    }
    _exit(code);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return "not run";
  if (!WIFEXITED(status)) return "killed by signal " + std::to_string(WTERMSIG(status));
  switch (WEXITSTATUS(status)) {
    case kStarted:
      return "started";
    case kJobFailed:
      return "job failed";
    case kOutOfMemory:
      return "out of memory";
    case kNoLimit:
      return "no memory limit";
    default:
      return "exit status " + std::to_string(WEXITSTATUS(status));
  }
}

}  // namespace tavro::testing
