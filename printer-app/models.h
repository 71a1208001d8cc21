// The printer models of the printer application: one driver per model of the PPDs, with the
// capabilities PAPPL reports for it and the rule that turns a job's IPP attributes into the
// choice numbers the back ends read.
#pragma once

#include <pappl/pappl.h>

#include <map>
#include <memory>
#include <span>
#include <string>

#include "backend.h"

namespace tavro::app {

// The printer language of a model: which back end prints it.
enum class Family { kZpl, kCpcl, kEscPos, kTwoColour, kSecondSet };

// One printer model.
struct Model {
  const char* driver;       // PAPPL driver name
  const char* description;  // make and model
  const char* deviceId;     // IEEE 1284 device ID
  Family family;
};

// The seven models, in the order of the drivers list.
std::span<const Model> Models();
// The model of a driver name, or null.
const Model* FindModel(const char* driver);

// The driver list handed to papplMainloop (built from Models()).
std::span<pappl_pr_driver_t> DriverList();

// Fills a printer's capabilities and defaults for its model (the PAPPL driver callback).
bool DriverCallback(pappl_system_t* system, const char* driver_name, const char* device_uri,
                    const char* device_id, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* cbdata);

// The choice number of every option the model's back end reads, keyed by the option's
// keyword as the PPDs name it (Threshold, LabelLeft, Darkness, ...), for a job's options.
using Choices = std::map<std::string, int>;
Choices JobChoices(const Model& model, const pappl_pr_options_t& options);

// A new back end of the model's printer language.
std::unique_ptr<Backend> NewBackend(Family family);

// The UI texts of the printer application, English and Simplified Chinese.
extern const char kStringsEn[];
extern const char kStringsZhCn[];
// Adds the UI texts to the system: the web pages show them in the user's language, and the
// strings files are served at /en.strings, /zh_CN.strings and /zh.strings.
void AddStrings(pappl_system_t* system);

}  // namespace tavro::app
