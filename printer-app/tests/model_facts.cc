// The models as the tests know them.
#include "model_facts.h"

#include <stdexcept>

namespace tavro::app::testing {

namespace {

using tavro::decode::Language;

// clang-format off
const ModelFacts kModelFacts[] = {
    // driver                   name         ppd                  program
    //   language            defaultMedia                  ppdPageSize driverlessPageSize
    //   dpi  high head dots/dpi fills  red
    {"tavro_zpl_203",          "zpl203",    "tavrozpl203.ppd",   "Rastertotavrozpl",
     Language::kZpl,     "na_index-4x6_4x6in",         "w288h432", "4x6",
     203, 406, 832, 203, true,  false},
    {"tavro_zpl_300",          "zpl300",    "tavrozpl300.ppd",   "Rastertotavrozpl",
     Language::kZpl,     "na_index-4x6_4x6in",         "w288h432", "4x6",
     300, 600, 1248, 300, true, false},
    {"tavro_cpcl_203",         "cpcl203",   "tavrocpcl203.ppd",  "Rastertotavrocpcl",
     Language::kCpcl,    "oe_4x3-label_4x3in",         "w288h216", "4x3",
     203, 203, 832, 203, true,  false},
    {"tavro_escpos_58",        "escpos58",  "tavroescpos58.ppd", "Rastertotavroescpos",
     Language::kEscPos,  "om_58x200-receipt_48x200mm", "w136h567", "48x200mm",
     203, 406, 384, 203, false, false},
    {"tavro_escpos_80",        "escpos80",  "tavroescpos80.ppd", "Rastertotavroescpos",
     Language::kEscPos,  "om_80x200-receipt_72x200mm", "w204h567", "72x200mm",
     203, 406, 576, 203, false, false},
    {"tavro_24pin_red_black",  "redblack",  "tavro24poki.ppd",   "Rastertotavro24poki",
     Language::k24Poki,  "iso_a4_210x297mm",           "A4",       "A4",
     180, 360, 1710, 180, false, true},
    {"tavro_24pin_second_set", "secondset", "tavro24pokiz.ppd",  "Rastertotavro24pokiz",
     Language::k24Pokiz, "iso_a4_210x297mm",           "A4",       "A4",
     180, 360, 1710, 180, false, false},
};
// clang-format on

}  // namespace

// The span takes its length from the array, so a new row reaches every caller without a count to
// keep in step. It points into static storage, so the span and references to its rows stay valid
// for the whole run.
std::span<const ModelFacts> AllModelFacts() {
  return kModelFacts;
}

// Goes through the table row by row and returns a reference to the row itself, not a copy. The
// comparison is by content and exact: "tavro_zpl_203" matches, while the short name "zpl203" or an
// empty string ends in the throw.
const ModelFacts& FactsOf(std::string_view driver) {
  for (const ModelFacts& facts : kModelFacts) {
    if (driver == facts.driver) return facts;
  }
  // The driver is copied into a std::string because a string_view cannot be joined to a literal
  // with +.
  throw std::invalid_argument("the tests' model facts name no driver " + std::string(driver));
}

std::string DefaultResolution(const ModelFacts& facts) {
  // One number stands for both directions, so 203 gives "203dpi".
  return std::to_string(facts.defaultDpi) + "dpi";
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ModelFacts; otherwise a parameter would be shown as raw bytes.
void PrintTo(const ModelFacts& facts, std::ostream* os) {
  *os << facts.driver;
}

}  // namespace tavro::app::testing
