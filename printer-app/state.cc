// The server's saved state: written whole through a synced temporary file, checked before it is
// loaded, the previous good file kept.
#include "state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace tavro::app {

namespace {

// The directives PAPPL writes outside a printer's <Printer ...> ... </Printer> block.
const std::set<std::string> kSystemDirectives = {"DNSSDName",         "Location",
                                                 "Geolocation",       "GeoLocation",
                                                 "Organization",      "OrganizationalUnit",
                                                 "Contact",           "AdminGroup",
                                                 "DefaultPrintGroup", "Password",
                                                 "DefaultPrinterID",  "MaxImageSize",
                                                 "NextPrinterID",     "UUID"};

// The whole content of a file; false when it cannot be read.
bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  *text = buffer.str();
  return !in.bad();
}

// Writes the text into `path` (created for the owner only) and syncs it to the disk.
bool WriteSynced(const std::string& path, const std::string& text) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      close(fd);
      return false;
    }
    done += static_cast<size_t>(n);
  }
  const bool synced = fchmod(fd, 0600) == 0 && fsync(fd) == 0;
  return close(fd) == 0 && synced;
}

// Syncs the folder that holds `path`, so that a rename in it is on the disk.
void SyncFolder(const std::string& path) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Raises the "NextPrinterID" line of the state text to at least `floor` (the ids of printers
// added while the server ran are counted by the application, not by PAPPL).
void RaiseNextPrinterId(std::string* text, int floor) {
  const std::string key = "NextPrinterID ";
  size_t at = text->rfind("\n" + key);
  at = at == std::string::npos ? (text->starts_with(key) ? 0 : std::string::npos) : at + 1;
  if (at == std::string::npos) return;
  const size_t value = at + key.size();
  const size_t end = text->find('\n', value);
  if (end == std::string::npos) return;
  if (std::atoi(text->substr(value, end - value).c_str()) >= floor) return;
  text->replace(value, end - value, std::to_string(floor));
}

// Says a problem with the state on standard error and in the log.
void Report(pappl_system_t* system, const std::string& message) {
  std::fprintf(stderr, "tavro-printer-app: %s\n", message.c_str());
  papplLog(system, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
}

}  // namespace

std::string StateFileProblem(const std::string& text) {
  if (text.empty()) return "it is empty";
  if (text.find('\0') != std::string::npos) return "it holds NUL bytes";
  if (text.back() != '\n') return "its last line is cut short";
  bool inPrinter = false, uuid = false, nextId = false;
  int lineNumber = 0;
  std::string printer;
  for (size_t start = 0; start < text.size();) {
    const size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber);
    const std::string word = line.substr(0, line.find(' '));
    if (word.empty()) return where + " is empty";
    if (word == "<Printer") {
      if (inPrinter) return "the printer \"" + printer + "\" has no end before " + where;
      if (line.back() != '>') return where + " is cut short";
      cups_option_t* options = nullptr;
      const std::string value = line.substr(word.size() + 1, line.size() - word.size() - 2);
      const int count = cupsParseOptions(value.c_str(), 0, &options);
      const char* id = cupsGetOption("id", count, options);
      const char* name = cupsGetOption("name", count, options);
      const bool whole =
          count == 5 && id && std::atoi(id) > 0 && name && cupsGetOption("did", count, options) &&
          cupsGetOption("uri", count, options) && cupsGetOption("driver", count, options);
      printer = name ? name : "";
      cupsFreeOptions(count, options);
      if (!whole) return "the printer on " + where + " is incomplete";
      inPrinter = true;
    } else if (word == "</Printer>") {
      if (!inPrinter) return where + " ends a printer that was not begun";
      inPrinter = false;
    } else if (inPrinter) {
      if (word == "Job" && line.find("id=") == std::string::npos) {
        return "the job on " + where + " has no id";
      }
    } else if (!kSystemDirectives.contains(word)) {
      return where + " is not a setting of the server (\"" + word.substr(0, 40) + "\")";
    } else {
      uuid = uuid || word == "UUID";
      nextId = nextId || word == "NextPrinterID";
    }
  }
  if (inPrinter) return "the printer \"" + printer + "\" has no end (the file is cut short)";
  if (!uuid || !nextId) return "it lacks the server's identity (UUID, NextPrinterID)";
  return "";
}

bool LoadStateFile(pappl_system_t* system, const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0 && errno == ENOENT) return true;  // a first start
  std::string text;
  if (!ReadFile(path, &text)) {
    Report(system, "Unable to read the state file " + path + ": " + std::strerror(errno) + ".");
    return false;
  }
  const std::string problem = StateFileProblem(text);
  if (problem.empty()) {
    papplSystemLoadState(system, path.c_str());
    return true;
  }
  // The damaged file is kept for a look; the saves that follow cannot overwrite it.
  const std::string damaged = path + ".damaged";
  const bool kept = std::rename(path.c_str(), damaged.c_str()) == 0;
  const std::string previous = path + ".previous";
  std::string previousText;
  const bool good = ReadFile(previous, &previousText) && StateFileProblem(previousText).empty();
  Report(system, "The state file " + path + " is damaged (" + problem + ")" +
                     (kept ? "; it is kept as " + damaged : "") + "; " +
                     (good ? "the previous state is loaded from " + previous + "."
                           : "there is no previous state: the server starts with no printers."));
  if (good) papplSystemLoadState(system, previous.c_str());
  return false;
}

bool SaveStateFile(pappl_system_t* system, const std::string& path, int nextPrinterId) {
  const std::string temporary = path + ".new";
  // Made for the owner only before PAPPL writes into it (the state holds the password hash).
  if (const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      fd >= 0) {
    fchmod(fd, 0600);
    close(fd);
  }
  std::string text;
  if (!papplSystemSaveState(system, temporary.c_str()) || !ReadFile(temporary, &text)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to write the state file %s: %s",
             temporary.c_str(), std::strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  RaiseNextPrinterId(&text, nextPrinterId);
  if (const std::string problem = StateFileProblem(text); !problem.empty()) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Not saving the state: the new state file %s (%s).",
             problem.c_str(), temporary.c_str());
    unlink(temporary.c_str());
    return false;
  }
  if (!WriteSynced(temporary, text)) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to write the state file %s: %s",
             temporary.c_str(), std::strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  // The file being replaced stays as the previous good state (a second name, not a copy).
  const std::string previous = path + ".previous";
  const std::string previousNew = previous + ".new";
  unlink(previousNew.c_str());
  if (link(path.c_str(), previousNew.c_str()) == 0) {
    std::rename(previousNew.c_str(), previous.c_str());
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR, "Unable to replace the state file %s: %s", path.c_str(),
             std::strerror(errno));
    unlink(temporary.c_str());
    return false;
  }
  SyncFolder(path);
  return true;
}

namespace {

// Starts the pending jobs of an idle printer.
void StartPendingJobs(pappl_printer_t* printer, void* data) {
  if (papplPrinterGetNumberOfActiveJobs(printer) == 0 ||
      papplPrinterGetState(printer) != IPP_PSTATE_IDLE) {
    return;
  }
  papplLog(static_cast<pappl_system_t*>(data), PAPPL_LOGLEVEL_INFO,
           "Starting the %d jobs of printer \"%s\" restored from the saved state.",
           papplPrinterGetNumberOfActiveJobs(printer), papplPrinterGetName(printer));
  // Resuming an idle printer is how PAPPL's public interface looks for jobs to start.
  papplPrinterResume(printer);
}

}  // namespace

bool StartRestoredJobs(pappl_system_t* system, void* /*data*/) {
  papplSystemIteratePrinters(system, StartPendingJobs, system);
  return false;
}

}  // namespace tavro::app
