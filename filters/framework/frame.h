// The frame every filter program is built on: command line, raster, PPD options, page loop,
// CUPS message lines and exit status. The back end (backend.h) plugs in through its hooks.
#pragma once

#include <cups/ppd.h>
#include <cups/raster.h>

#include <string>

#include "backend.h"
#include "raster_rows.h"
#include "toolkit.h"

// The number at the start of the name of the option's marked (else default) choice, or -1
// when the PPD (or the option) is absent.
int GetOptionChoiceIndex(const char* choiceName, ppd_file_t* ppd);

// The choice of `option` that a job value naming it by its number alone stands for: the one
// choice whose name is that number followed by a non-digit ("2" for "2ThermalTransfer", as the
// PPDs named their choices before the names carried words). Null when `value` is not a plain
// decimal number, or when not exactly one choice starts with it.
ppd_choice_t* NumberedChoice(ppd_option_t* option, const char* value);

// Marks, for every job option that is not one of its PPD option's choices, the choice its
// number stands for (NumberedChoice); CUPS itself marks only choices named in full.
void MarkNumberedChoices(ppd_file_t* ppd, int numOptions, cups_option_t* options);

// The DEBUG line the frame writes at job start for one option: its choice number, or why it
// has none, and a job value that was not taken.
std::string OptionDebugLine(const char* keyword, ppd_file_t* ppd, int numOptions,
                            cups_option_t* options);
// The DEBUG line the frame writes for each page: size, resolution, colour layout, halving.
std::string PageDebugLine(int page, const cups_page_header2_t& header, bool halved);

// The job's options as the queue's PPD holds them, with the job's own options marked.
class PpdOptions final : public OptionSource {
 public:
  explicit PpdOptions(ppd_file_t* ppd) : ppd_(ppd) {}
  int ChoiceIndex(const char* keyword) const override {
    return GetOptionChoiceIndex(keyword, ppd_);
  }

 private:
  ppd_file_t* ppd_;
};

// Ends the job with a JobFailed "Unable to allocate memory!": RunFilter writes it as its ERROR
// line and returns status 1.
[[noreturn]] void OutOfMemory();

// Runs one job as CUPS starts it; returns the exit status.
int RunFilter(int argc, char* argv[], Backend& backend);
