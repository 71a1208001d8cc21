// What the application's tests know of each model from outside the application: its PPD and
// filter program, the defaults its PPD gives, its print head, its printer language. One table
// for every test; a test checks that it names exactly the models of the application's drivers
// list, and the configuration stops when it leaves out a PPD or program of the languages table.
#pragma once

#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "stream_decode.h"

namespace tavro::app::testing {

// One model as the tests know it.
struct ModelFacts {
  const char* driver;                // the application's driver name
  const char* name;                  // a short name the tests give its printer and their cases
  const char* ppd;                   // its PPD file
  const char* program;               // its filter program, also the name of its back end
  tavro::decode::Language language;  // the decoder of its printer stream
  const char* defaultMedia;          // the default page size by its PWG name
  const char* ppdPageSize;           // the same size as the PPD's DefaultPageSize names it
  const char* driverlessPageSize;    // and as a driverless queue's PPD names it
  int defaultDpi;                    // the default resolution (the PPD's DefaultResolution)
  int highDpi;                       // the resolution print-quality high asks for
  // The head: its width in dots at its resolution (the carriage's width at 180 dpi for the
  // dot-matrix printers), and whether the widest custom page fills it exactly (the label
  // printers; the receipt rolls are 48 and 72 mm, a little less than the heads' 384 and 576
  // dots).
  int headDots;
  int headDpi;
  bool customFillsHead;
  bool printsRed;  // the red and black ribbon: colour pages print their reds in red
};

// Every model, in the order of the application's drivers list.
std::span<const ModelFacts> AllModelFacts();
// The facts of the driver's model; throws std::invalid_argument (which fails the test) for a
// driver the table does not name.
const ModelFacts& FactsOf(std::string_view driver);
// The default resolution as IPP and the PPDs write it ("203dpi").
std::string DefaultResolution(const ModelFacts& facts);

// Test parameters show the model by its driver name.
void PrintTo(const ModelFacts& facts, std::ostream* os);

}  // namespace tavro::app::testing
