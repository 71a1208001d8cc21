// The options of a printer as the command line and the server check them: a value is taken only
// when the printer lists it in its NAME-supported attribute (a keyword among the choices, a
// number within the range), so that no invalid default is stored and no job prints with a
// value the printer ignores.
#pragma once

#include <pappl/pappl.h>

#include <cstdio>
#include <string>

namespace tavro::app {

// The values an option takes, in words ("a, b or c", "-30 to 30"), from its NAME-supported
// attribute among `attrs`; empty when the printer has no such attribute.
std::string ValidValues(ipp_t* attrs, const char* name);

// True when `value` (an option's value as text) is one of the values of the option's
// NAME-supported attribute among `attrs`: a keyword among the keywords, a whole number within
// the range or among the numbers.
bool ValueSupported(ipp_t* attrs, const char* name, const char* value);

// True when the printer takes the media size: one of its media-supported sizes, or a PWG size
// within its custom range (custom_min_/custom_max_ or roll_min_/roll_max_, not sizes
// themselves).
bool MediaSupported(ipp_t* attrs, const char* value);

// True when `name` is an option of the printer's own (a vendor option): listed among its
// job-creation-attributes-supported but none of IPP's.
bool IsVendorOption(ipp_t* printer, const char* name);

// Adds to a Set-Printer-Attributes request the printer settings that the `modify` sub-command's
// -o options give, each checked against the printer's attributes (its Get-Printer-Attributes
// response). Returns the message of the first option refused, naming the valid values; empty
// when every option was taken. The options that name the printer or the server (-d, -u) are
// not settings and are passed over.
std::string AddPrinterSettings(ipp_t* printer, int numOptions, cups_option_t* options,
                               ipp_t* request);

// Checks the job options among a `submit` sub-command's -o options (copies, the IPP job
// options `modify` sets defaults of, and the printer's own) against the printer's attributes.
// Returns the message of the first value refused, naming the valid values; empty when all are
// taken. Other options are left to the server.
std::string CheckJobOptions(ipp_t* printer, int numOptions, cups_option_t* options);

// Writes the options of the printer (its Get-Printer-Attributes response) with their values and
// defaults: the job options of `submit`, the printer's own options, and the settings only
// `modify` changes.
void PrintOptions(ipp_t* printer, std::FILE* out);

}  // namespace tavro::app
