// The server's saved state: its printers, their settings and jobs.
//
// The state file is written whole or not at all: through a temporary file that is synced and
// renamed over it, the previous good file kept beside it. A state file that is cut short or
// damaged is set aside, and the previous good one is loaded in its place.
#pragma once

#include <pappl/pappl.h>

#include <string>

namespace tavro::app {

// What is wrong with the text of a state file, or "" when it is whole.
std::string StateFileProblem(const std::string& text);

// Loads the state file `path` into the system (before it runs). A damaged file is renamed to
// `path`.damaged and the previous good state (`path`.previous) is loaded instead, if there is
// one; both are said on standard error and in the log. False when the state was damaged.
bool LoadStateFile(pappl_system_t* system, const std::string& path);

// Saves the system's state into `path` through a synced temporary file; the file it replaces
// becomes `path`.previous. The saved next printer id is at least `nextPrinterId`. False (and a
// log line) on failure, with `path` untouched.
bool SaveStateFile(pappl_system_t* system, const std::string& path, int nextPrinterId);

// Starts the jobs a restored state left pending, once the server runs (a timer callback).
bool StartRestoredJobs(pappl_system_t* system, void* data);

}  // namespace tavro::app
