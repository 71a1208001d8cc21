// The program's mends of PAPPL's job threads (job_races.cc).
#pragma once

#include <pappl/pappl.h>

namespace tavro::app {

// True while a job of the printer is being printed.
bool IsPrinting(pappl_printer_t* printer);

}  // namespace tavro::app
