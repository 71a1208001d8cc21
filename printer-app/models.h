// The printer models of the printer application: one driver per model of the PPDs, each a row of
// data (what PAPPL reports for it), and the rule that turns a job's IPP attributes into the
// settings its back end reads.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <memory>
#include <span>
#include <variant>

#include "backend.h"
#include "cpcl.h"
#include "escpos.h"
#include "poki.h"
#include "pokiz.h"
#include "zpl.h"

namespace tavro::app {

// The printer language of a model: which back end prints it, named after the back end's
// namespace (kPoki: the 24-pin red and black printer, language 24poki; kPokiz: the 24-pin
// printer of the second command set, language 24pokiz).
enum class Family { kZpl, kCpcl, kEscPos, kPoki, kPokiz };

// A keyword of an option and the choice number the back end reads for it.
struct Keyword {
  const char* keyword;
  int choice;
};

// A vendor option of a model: a keyword option (its choices and the default keyword), or, with
// no choices, an integer option (its range and default).
struct VendorOption {
  const char* name;
  std::span<const Keyword> choices;
  const char* defaultKeyword = nullptr;
  int low = 0;
  int high = 0;
  int defaultValue = 0;
};

// A consumable as printer-supply reports it: its kind, colour and description. The printers
// send no status back, so its level is unknown.
struct Supply {
  const char* type;
  const char* colorant;
  const char* description;
};

// A resolution in dots per inch, across and down.
struct Resolution {
  int x;
  int y;
};

// One printer model: everything PAPPL reports for it.
struct Model {
  const char* driver;       // PAPPL driver name
  const char* description;  // make and model
  const char* deviceId;     // IEEE 1284 device ID
  Family family;
  pappl_kind_t kind;
  int ppm;        // pages per minute
  int ppmColour;  // colour pages per minute, 0 without colour
  // Colour pages print their reds in red (red and black ribbon): colour modes auto, colour
  // (the default) and monochrome, and 8-bit colour rows besides grey ones.
  bool colour;
  // The resolutions in the order CUPS reads them for a driverless queue (SetResolutions), and
  // the index of the default.
  std::span<const Resolution> resolutions;
  int defaultResolution;
  // The media sizes; with a custom range, only those no wider than its widest size, then the
  // range (a label printer's head).
  std::span<const char* const> media;
  const char* customMin;
  const char* customMax;
  const char* defaultMedia;
  // The media types, with the choice a ZPL printer's InputSlot reads (the printing method).
  std::span<const Keyword> mediaTypes;
  const char* defaultMediaType;
  const char* source;  // the one media source
  pappl_media_tracking_t tracking;
  int darknessSteps;  // levels of print-darkness, 0 for none
  int speedMin;       // print-speed range in hundredths of millimetres per second, 0 for none
  int speedMax;
  std::span<const Supply> supplies;
  std::span<const VendorOption> vendorOptions;  // in the order the printer lists them
  std::span<const uint8_t> identifyCommand;     // the beeper command, empty for none
};

// The seven models, in the order of the drivers list.
std::span<const Model> Models();
// The model of a driver name, or null.
const Model* FindModel(const char* driver);

// The driver list handed to papplMainloop (built from Models()).
std::span<pappl_pr_driver_t> DriverList();

// Fills a printer's capabilities and defaults for its model (the PAPPL driver callback).
bool DriverCallback(pappl_system_t* system, const char* driverName, const char* deviceUri,
                    const char* deviceId, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* cbdata);

// A job's settings for its model's back end: the settings struct of the model's language.
using JobSettings = std::variant<zpl::ZplSettings, cpcl::CpclSettings, escpos::EscPosSettings,
                                 poki::PokiSettings, pokiz::PokizSettings>;
// The settings of a job's options on the model's printer.
JobSettings SettingsFor(const Model& model, const pappl_pr_options_t& options);

// A new back end of the settings' printer language, with those settings.
std::unique_ptr<Backend> NewBackend(const JobSettings& settings);

// The UI texts of the printer application, English and Simplified Chinese.
extern const char kStringsEn[];
extern const char kStringsZhCn[];
// Adds the UI texts to the system: the web pages show them in the user's language, and the
// strings files are served at /en.strings, /zh_CN.strings and /zh.strings.
void AddStrings(pappl_system_t* system);

}  // namespace tavro::app
