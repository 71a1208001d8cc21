// The seven drivers: what each model reports over IPP and how a job's attributes become the
// choice numbers its back end reads.
#include "models.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <vector>

#include "cpcl.h"
#include "document_input.h"
#include "escpos.h"
#include "poki.h"
#include "pokiz.h"
#include "printer_status.h"
#include "raster_adapter.h"
#include "test_page.h"
#include "zpl.h"

namespace tavro::app {

namespace {

// clang-format off
const Model kModels[] = {
    {"tavro_zpl_203", "Tavro ZPL Label 203dpi", "MFG:Tavro;MDL:ZPL Label 203dpi;CMD:ZPL;", Family::kZpl},
    {"tavro_zpl_300", "Tavro ZPL Label 300dpi", "MFG:Tavro;MDL:ZPL Label 300dpi;CMD:ZPL;", Family::kZpl},
    {"tavro_cpcl_203", "Tavro CPCL Label 203dpi", "MFG:Tavro;MDL:CPCL Label 203dpi;CMD:CPCL;", Family::kCpcl},
    {"tavro_escpos_58", "Tavro ESC/POS Receipt 58mm", "MFG:Tavro;MDL:ESC/POS Receipt 58mm;CMD:ESC/POS;", Family::kEscPos},
    {"tavro_escpos_80", "Tavro ESC/POS Receipt 80mm", "MFG:Tavro;MDL:ESC/POS Receipt 80mm;CMD:ESC/POS;", Family::kEscPos},
    {"tavro_24pin_red_black", "Tavro 24-Pin Red and Black", "MFG:Tavro;MDL:24-Pin Red and Black;CMD:ESC/P;", Family::kTwoColour},
    {"tavro_24pin_second_set", "Tavro 24-Pin Second Command Set", "MFG:Tavro;MDL:24-Pin Second Command Set;CMD:ESC%;", Family::kSecondSet},
};

// The media sizes by their PWG self-describing names, whose name part holds only lower-case
// letters, digits and hyphens (2-25 for 2.25).
//
// Label sizes: the common die-cut and continuous sizes of 2, 3 and 4 inch label printers, in
// inches and millimetres; a printer lists those no wider than its head (SetLabelMedia). No size
// lies within 0.5 mm of a standard size of other dimensions, which CUPS would name and render
// for a driverless queue at the standard size's dimensions (4 x 6.5 in as 102 x 165 mm), which
// the printer then does not take; 102 x 152 mm is offered there as 4 x 6 in.
const char* const kLabelSizes[] = {
    "oe_1x0-5-label_1x0.5in",      "oe_1-25x1-label_1.25x1in",       "oe_1-5x1-label_1.5x1in",
    "oe_2x0-5-label_2x0.5in",      "oe_2x0-75-label_2x0.75in",       "oe_2x1-label_2x1in",
    "oe_2x1-25-label_2x1.25in",    "oe_2x2-label_2x2in",             "oe_2x3-label_2x3in",
    "oe_2-25x0-5-label_2.25x0.5in", "oe_2-25x0-75-label_2.25x0.75in", "oe_2-25x1-25-label_2.25x1.25in",
    "oe_2-25x2-label_2.25x2in",    "oe_2-25x4-label_2.25x4in",       "oe_3x1-label_3x1in",
    "oe_3x2-label_3x2in",          "oe_3x3-label_3x3in",             "oe_3x5-label_3x5in",
    "oe_4x1-label_4x1in",          "oe_4x2-label_4x2in",             "oe_4x2-5-label_4x2.5in",
    "oe_4x3-label_4x3in",          "oe_4x4-label_4x4in",             "oe_4x5-label_4x5in",
    "na_index-4x6_4x6in",          "oe_4x8-label_4x8in",             "oe_4x13-label_4x13in",
    "om_25x25-label_25x25mm",      "om_40x25-label_40x25mm",         "om_40x30-label_40x30mm",
    "om_50x25-label_50x25mm",      "om_50x30-label_50x30mm",         "om_57x32-label_57x32mm",
    "om_60x40-label_60x40mm",      "om_70x50-label_70x50mm",         "om_80x50-label_80x50mm",
    "om_100x50-label_100x50mm",    "om_100x100-label_100x100mm",     "om_100x150-label_100x150mm",
    "om_102x152-label_102x152mm"};
// Receipt rolls: the page is as wide as the head prints (48 mm on 58 mm paper, 72 mm on 80 mm),
// in the lengths a receipt is cut at.
const char* const kReceipt58Media[] = {
    "om_58x50-receipt_48x50mm",   "om_58x80-receipt_48x80mm",   "om_58x100-receipt_48x100mm",
    "om_58x150-receipt_48x150mm", "om_58x200-receipt_48x200mm", "om_58x297-receipt_48x297mm",
    "om_58x500-receipt_48x500mm", "roll_min_25.4x12.7mm",       "roll_max_48x5080mm"};
const char* const kReceipt80Media[] = {
    "om_80x50-receipt_72x50mm",   "om_80x80-receipt_72x80mm",   "om_80x100-receipt_72x100mm",
    "om_80x150-receipt_72x150mm", "om_80x200-receipt_72x200mm", "om_80x297-receipt_72x297mm",
    "om_80x500-receipt_72x500mm", "roll_min_25.4x12.7mm",       "roll_max_72x5080mm"};
// Continuous forms and cut sheets of the dot-matrix printers, up to 9.5 in (241 mm) wide.
const char* const kFormMedia[] = {
    "oe_fanfold-9-5x11_9.5x11in", "oe_fanfold-9-5x12_9.5x12in", "oe_fanfold-9-5x5-5_9.5x5.5in",
    "om_fanfold-241x280_241x280mm", "om_fanfold-241x140_241x140mm", "om_fanfold-241x93_241x93mm",
    "iso_a4_210x297mm", "iso_a5_148x210mm", "iso_b5_176x250mm", "na_letter_8.5x11in",
    "na_fanfold-eur_8.5x12in", "na_legal_8.5x14in", "na_invoice_5.5x8.5in",
    "custom_min_2x2in", "custom_max_9.5x22in"};
// clang-format on

// The print head of a label printer: the dots across it at its own resolution, and the custom
// size range, whose widest page fills the head and no more: the width in hundredths of a
// millimetre is dots x 2540 / dpi rounded up, which CUPS and PAPPL turn back into exactly
// `dots` dots (and twice as many at twice the resolution). Custom labels run up to 40 in long.
struct LabelHead {
  const char* driver;
  int dots;
  int dpi;
  const char* customMin;
  const char* customMax;
};
const LabelHead kLabelHeads[] = {
    {"tavro_zpl_203", 832, 203, "custom_min_0.5x0.5in", "custom_max_104.11x1016mm"},
    {"tavro_zpl_300", 1248, 300, "custom_min_0.5x0.5in", "custom_max_105.67x1016mm"},
    {"tavro_cpcl_203", 832, 203, "custom_min_0.5x0.5in", "custom_max_104.11x1016mm"},
};

// Threshold choices by keyword (the dithering threshold, 128 the middle).
struct Keyword {
  const char* keyword;
  int choice;
};
const Keyword kThreshold[] = {{"much-lighter", 48}, {"lighter-3", 68}, {"lighter-2", 88},
                              {"lighter-1", 108},   {"normal", 128},   {"darker-1", 148},
                              {"darker-2", 168},    {"darker-3", 188}, {"much-darker", 208}};
const Keyword kMinRed[] = {{"any-reddish", 64},
                           {"reddish", 96},
                           {"clear-reds", 128},
                           {"bright-reds", 160},
                           {"brightest-reds", 192}};
const Keyword kCutter[] = {{"no-cut", 0}, {"cut-after-each-page", 1}};
const Keyword kCashDrawer[] = {{"keep-closed", 0}, {"open-before-printing", 1}};

// Media types of the ZPL printers: the printing method (InputSlot choice).
const Keyword kZplMediaTypes[] = {
    {"labels", 0}, {"labels-direct-thermal", 1}, {"labels-thermal-transfer", 2}};

// Label offsets: -30 to +30 mm in steps of 5 mm, choice index 24 for none.
constexpr int kOffsetLimitMm = 30;
constexpr int kOffsetStepMm = 5;
constexpr int kNoOffsetChoice = 24;

// Print speed of the ZPL printers, in hundredths of millimetres per second: 2 to 8 inches.
constexpr int kHundredthsMmPerInch = 2540;

// The beeper commands Identify-Printer sends: BEL in ESC/P, ESC B n t (two beeps of 100 ms) in
// ESC/POS, a utility session with BEEP (two eighths of a second) in CPCL.
const uint8_t kEscPBeep[] = {0x07};
const uint8_t kEscPosBeep[] = {0x1B, 0x42, 0x02, 0x02};
const uint8_t kCpclBeep[] = {'!',  ' ',  'U',  'T', 'I', 'L', 'I',  'T', 'I', 'E',
                             'S',  '\r', '\n', 'B', 'E', 'E', 'P',  ' ', '2', '\r',
                             '\n', 'P',  'R',  'I', 'N', 'T', '\r', '\n'};

// A consumable as printer-supply reports it: its kind, colour and description. The printers
// send no status back, so its level is unknown.
struct Supply {
  const char* type;
  const char* colorant;
  const char* description;
};
const Supply kLabelSupplies[] = {{"other", "no-color", "Labels"}};
const Supply kZplSupplies[] = {{"other", "no-color", "Labels"},
                               {"ribbonWax", "black", "Ribbon (thermal transfer)"}};
const Supply kReceiptSupplies[] = {{"other", "no-color", "Receipt paper"}};
const Supply kRibbonSupplies[] = {{"inkRibbon", "black", "Ribbon"}};
const Supply kRedBlackSupplies[] = {{"inkRibbon", "multi-color", "Ribbon (red and black)"}};

std::vector<pappl_pr_driver_t>& Drivers() {
  static std::vector<pappl_pr_driver_t> drivers = [] {
    std::vector<pappl_pr_driver_t> list;
    for (const Model& m : kModels) {
      list.push_back({m.driver, m.description, m.deviceId, nullptr});
    }
    return list;
  }();
  return drivers;
}

// The choice of a keyword, or `fallback` when the keyword is none of the table's.
template <size_t N>
int ChoiceOf(const Keyword (&table)[N], const char* keyword, int fallback) {
  if (keyword) {
    for (const Keyword& k : table) {
      if (std::strcmp(k.keyword, keyword) == 0) return k.choice;
    }
  }
  return fallback;
}

// Adds the -supported and -default values of a keyword vendor option.
template <size_t N>
void AddKeywordOption(ipp_t* attrs, pappl_pr_driver_data_t* data, const char* name,
                      const Keyword (&table)[N], const char* def) {
  std::vector<const char*> values;
  for (const Keyword& k : table) values.push_back(k.keyword);
  const std::string supported = std::string(name) + "-supported";
  const std::string dflt = std::string(name) + "-default";
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                static_cast<int>(values.size()), nullptr, values.data());
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, dflt.c_str(), nullptr, def);
  data->vendor[data->num_vendor++] = name;
}

// Adds the -supported range and -default value of an integer vendor option.
void AddRangeOption(ipp_t* attrs, pappl_pr_driver_data_t* data, const char* name, int low, int high,
                    int def) {
  const std::string supported = std::string(name) + "-supported";
  const std::string dflt = std::string(name) + "-default";
  ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), low, high);
  ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, dflt.c_str(), def);
  data->vendor[data->num_vendor++] = name;
}

// Sets the default size (also the ready media of the one source) from the media list. Every
// size has a top and bottom margin of 1/100 mm, which prints nothing (less than a dot at any
// resolution) but keeps the sizes bordered: CUPS names the sizes of a driverless queue whose
// four margins are all zero "<size>.Borderless" while its default page size keeps the plain
// name, so that the default is none of the queue's sizes and CUPS falls back to Letter.
void SetDefaultMedia(pappl_pr_driver_data_t* data, const char* def, const char* type) {
  pappl_media_col_t& col = data->media_default;
  std::snprintf(col.size_name, sizeof col.size_name, "%s", def);
  if (const pwg_media_t* pwg = pwgMediaForPWG(def)) {
    col.size_width = pwg->width;
    col.size_length = pwg->length;
  }
  col.bottom_margin = col.top_margin = data->bottom_top;
  col.left_margin = col.right_margin = data->left_right;
  std::snprintf(col.source, sizeof col.source, "%s", data->source[0]);
  std::snprintf(col.type, sizeof col.type, "%s", type);
  data->media_ready[0] = col;
}

// Sets the media list and the default size.
template <size_t N>
void SetMedia(pappl_pr_driver_data_t* data, const char* const (&media)[N], const char* def,
              const char* type) {
  static_assert(N <= PAPPL_MAX_MEDIA);
  data->num_media = static_cast<int>(N);
  for (size_t i = 0; i < N; ++i) data->media[i] = media[i];
  SetDefaultMedia(data, def, type);
}

// Sets the label sizes no wider than the printer's head, its custom size range and the default.
void SetLabelMedia(pappl_pr_driver_data_t* data, const LabelHead& head, const char* def) {
  const pwg_media_t* widest = pwgMediaForPWG(head.customMax);
  int n = 0;
  for (const char* name : kLabelSizes) {
    const pwg_media_t* size = pwgMediaForPWG(name);
    if (size && widest && size->width <= widest->width) data->media[n++] = name;
  }
  data->media[n++] = head.customMin;
  data->media[n++] = head.customMax;
  data->num_media = n;
  SetDefaultMedia(data, def, "labels");
}

// Sets the supported resolutions and the default. The order is the one CUPS reads for a
// driverless queue: its default resolution (print-quality normal) is the one before the last,
// its print-quality high the last. A job that names no resolution prints at the default
// unless it asks for print-quality high, which prints at the last (print_quality.cc).
void SetResolutions(pappl_pr_driver_data_t* data, std::initializer_list<std::pair<int, int>> list,
                    int defaultIndex) {
  int i = 0;
  for (const auto& [x, y] : list) {
    data->x_resolution[i] = x;
    data->y_resolution[i] = y;
    ++i;
  }
  data->num_resolution = i;
  data->x_default = data->x_resolution[defaultIndex];
  data->y_default = data->y_resolution[defaultIndex];
}

// The darkness level a job asks for, 0 to 100: the printer's configured darkness moved by the
// job's print-darkness.
int DarknessLevel(const pappl_pr_options_t& options) {
  return std::clamp(options.darkness_configured + options.print_darkness, 0, 100);
}

// A vendor option's value in the job (the printer's default when the job has none).
const char* Vendor(const pappl_pr_options_t& options, const char* name) {
  return cupsGetOption(name, options.num_vendor, options.vendor);
}

// A label offset option in millimetres as its choice index; 24 (no offset) when absent.
int OffsetChoice(const pappl_pr_options_t& options, const char* name) {
  const char* value = Vendor(options, name);
  if (!value) return kNoOffsetChoice;
  const int mm = std::clamp(std::atoi(value), -kOffsetLimitMm, kOffsetLimitMm);
  return kNoOffsetChoice + mm / kOffsetStepMm;
}

// Adds printer-supply and printer-supply-description for the supplies.
template <size_t N>
void AddSupplies(ipp_t* attrs, const Supply (&supplies)[N]) {
  ipp_attribute_t* supply = nullptr;
  std::vector<const char*> descriptions;
  for (size_t i = 0; i < N; ++i) {
    const std::string value =
        "index=" + std::to_string(i + 1) + ";class=supplyThatIsConsumed;type=" + supplies[i].type +
        ";unit=percent;maxcapacity=-2;level=-2;colorantname=" + supplies[i].colorant + ";";
    const int length = static_cast<int>(value.size());
    if (supply) {
      ippSetOctetString(attrs, &supply, ippGetCount(supply), value.data(), length);
    } else {
      supply = ippAddOctetString(attrs, IPP_TAG_PRINTER, "printer-supply", value.data(), length);
    }
    descriptions.push_back(supplies[i].description);
  }
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-supply-description",
                static_cast<int>(N), nullptr, descriptions.data());
}

// The attributes an IPP Everywhere printer reports that PAPPL leaves to the driver: no
// preferred-attributes, page overrides selected by document and pages (with no attribute to
// override), the one rendering intent (the printers print no colour profiles), and the back
// side of a PWG raster sheet (the printers print one side).
void AddEverywhereAttributes(ipp_t* attrs) {
  ippAddBoolean(attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
  const char* const overrides[] = {"document-number", "pages"};
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "overrides-supported",
                static_cast<int>(std::size(overrides)), nullptr, overrides);
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-default", nullptr,
               "auto");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "print-rendering-intent-supported", nullptr,
               "auto");
  ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr,
               "normal");
}

// The Identify-Printer callback: sends the model's beeper command to the device when it is
// free (a job that holds the device is identification enough).
void Identify(pappl_printer_t* printer, pappl_identify_actions_t /*actions*/,
              const char* /*message*/) {
  const Model* model = FindModel(papplPrinterGetDriverName(printer));
  std::span<const uint8_t> command;
  if (model) {
    switch (model->family) {
      case Family::kTwoColour:
      case Family::kSecondSet:
        command = kEscPBeep;
        break;
      case Family::kEscPos:
        command = kEscPosBeep;
        break;
      case Family::kCpcl:
        command = kCpclBeep;
        break;
      case Family::kZpl:
        break;
    }
  }
  if (command.empty()) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify: the printer has no beeper command.");
    return;
  }
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify: the device is busy.");
    return;
  }
  papplDeviceWrite(device, command.data(), command.size());
  papplDeviceFlush(device);
  papplPrinterCloseDevice(printer);
}

}  // namespace

std::span<const Model> Models() {
  return kModels;
}

const Model* FindModel(const char* driver) {
  for (const Model& m : kModels) {
    if (driver && std::strcmp(m.driver, driver) == 0) return &m;
  }
  return nullptr;
}

std::span<pappl_pr_driver_t> DriverList() {
  return Drivers();
}

bool DriverCallback(pappl_system_t* system, const char* driver_name, const char* /*device_uri*/,
                    const char* /*device_id*/, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* /*cbdata*/) {
  const Model* model = FindModel(driver_name);
  if (!model) {
    papplLog(nullptr, PAPPL_LOGLEVEL_ERROR, "Unknown driver \"%s\".", driver_name);
    return false;
  }
  SetRasterCallbacks(data);
  std::snprintf(data->make_and_model, sizeof data->make_and_model, "%s", model->description);
  SetDocumentCallbacks(data, model->family);
  data->orient_default = IPP_ORIENT_PORTRAIT;
  data->quality_default = IPP_QUALITY_NORMAL;
  // Pictures print whole, scaled to fit the page: PAPPL 1.3.1 crops a picture that fills a
  // borderless page ("auto") by reading outside its rows.
  data->scaling_default = PAPPL_SCALING_FIT;
  data->sides_supported = PAPPL_SIDES_ONE_SIDED;
  data->sides_default = PAPPL_SIDES_ONE_SIDED;
  data->duplex = PAPPL_DUPLEX_NONE;
  // Not borderless: see SetDefaultMedia.
  data->borderless = false;
  data->left_right = 0;
  data->bottom_top = 1;
  data->num_source = 1;
  data->input_face_up = true;
  data->output_face_up = true;
  // Pages come as 8-bit grey rows (8-bit colour rows on the red and black printer), which
  // the bridge turns into the colour rows the back ends read, as the filter frame does.
  data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
  data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_cb = Identify;
  data->testpage_cb = TestPageCallback;
  SetStatusCallback(system, *model, data);

  ipp_t* vendor = ippNew();
  *attrs = vendor;
  AddEverywhereAttributes(vendor);
  AddKeywordOption(vendor, data, "tavro-threshold", kThreshold, "normal");

  switch (model->family) {
    case Family::kZpl:
    case Family::kCpcl: {
      const bool zpl = model->family == Family::kZpl;
      data->kind = PAPPL_KIND_LABEL;
      data->ppm = zpl ? 4 : 2;
      data->source[0] = "main-roll";
      const LabelHead* head = &kLabelHeads[0];
      for (const LabelHead& h : kLabelHeads) {
        if (std::strcmp(h.driver, model->driver) == 0) head = &h;
      }
      // The head's own resolution first, the default; twice it for print-quality high.
      if (zpl) {
        SetResolutions(data, {{head->dpi, head->dpi}, {2 * head->dpi, 2 * head->dpi}}, 0);
      } else {
        SetResolutions(data, {{head->dpi, head->dpi}}, 0);
      }
      if (zpl) {
        data->num_type = static_cast<int>(std::size(kZplMediaTypes));
        for (int i = 0; i < data->num_type; ++i) data->type[i] = kZplMediaTypes[i].keyword;
        data->tracking_supported =
            PAPPL_MEDIA_TRACKING_CONTINUOUS | PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_MARK;
        data->darkness_supported = 31;  // ~SD 00 to 30
        data->speed_supported[0] = 2 * kHundredthsMmPerInch;
        data->speed_supported[1] = 8 * kHundredthsMmPerInch;
        SetLabelMedia(data, *head, "na_index-4x6_4x6in");
      } else {
        data->num_type = 1;
        data->type[0] = "labels";
        data->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS | PAPPL_MEDIA_TRACKING_GAP;
        data->darkness_supported = 13;  // TONE 0 to 200 in thirteen steps
        SetLabelMedia(data, *head, "oe_4x3-label_4x3in");
      }
      data->darkness_default = 0;
      data->darkness_configured = 50;
      if (zpl) {
        AddSupplies(vendor, kZplSupplies);
      } else {
        AddSupplies(vendor, kLabelSupplies);
      }
      AddRangeOption(vendor, data, "tavro-label-left", -kOffsetLimitMm, kOffsetLimitMm, 0);
      AddRangeOption(vendor, data, "tavro-label-top", -kOffsetLimitMm, kOffsetLimitMm, 0);
      if (zpl) AddKeywordOption(vendor, data, "tavro-cutter", kCutter, "no-cut");
      break;
    }
    case Family::kEscPos: {
      const bool wide = model->driver == std::string("tavro_escpos_80");
      data->kind = PAPPL_KIND_RECEIPT | PAPPL_KIND_ROLL;
      data->ppm = 10;
      data->source[0] = "main-roll";
      SetResolutions(data, {{203, 203}, {406, 406}}, 0);
      data->num_type = 1;
      data->type[0] = "continuous";
      data->tracking_supported = PAPPL_MEDIA_TRACKING_CONTINUOUS;
      if (wide) {
        SetMedia(data, kReceipt80Media, "om_80x200-receipt_72x200mm", "continuous");
      } else {
        SetMedia(data, kReceipt58Media, "om_58x200-receipt_48x200mm", "continuous");
      }
      AddRangeOption(vendor, data, "tavro-label-left", -kOffsetLimitMm, kOffsetLimitMm, 0);
      AddRangeOption(vendor, data, "tavro-label-top", -kOffsetLimitMm, kOffsetLimitMm, 0);
      AddKeywordOption(vendor, data, "tavro-cutter", kCutter, "cut-after-each-page");
      AddKeywordOption(vendor, data, "tavro-cash-drawer", kCashDrawer, "keep-closed");
      AddSupplies(vendor, kReceiptSupplies);
      break;
    }
    case Family::kTwoColour:
    case Family::kSecondSet: {
      data->kind = PAPPL_KIND_DOCUMENT;
      data->ppm = 1;
      data->source[0] = "tractor";
      // Rows are 1/180 inch apart except at 360 x 360 dpi, which prints at 180 x 180 dpi.
      SetResolutions(data, {{90, 180}, {360, 180}, {180, 180}, {360, 360}}, 2);
      // Continuous forms on the tractor, or cut sheets fed one at a time.
      data->num_type = 2;
      data->type[0] = "continuous";
      data->type[1] = "stationery";
      SetMedia(data, kFormMedia, "iso_a4_210x297mm", "continuous");
      if (model->family == Family::kTwoColour) {
        // Red and black ribbon: colour pages print their reds in red.
        data->color_supported =
            PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
        data->color_default = PAPPL_COLOR_MODE_COLOR;
        data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
        data->ppm_color = 1;
        AddKeywordOption(vendor, data, "tavro-min-red", kMinRed, "clear-reds");
        AddSupplies(vendor, kRedBlackSupplies);
      } else {
        AddSupplies(vendor, kRibbonSupplies);
      }
      break;
    }
  }
  return true;
}

Choices JobChoices(const Model& model, const pappl_pr_options_t& options) {
  Choices c;
  c["Threshold"] = ChoiceOf(kThreshold, Vendor(options, "tavro-threshold"), 128);
  const pappl_media_col_t& media = options.media;
  switch (model.family) {
    case Family::kZpl: {
      c["InputSlot"] = ChoiceOf(kZplMediaTypes, media.type, 0);
      int speed = 0;
      if (options.print_speed > 0) {
        const int ips = std::clamp(
            (options.print_speed + kHundredthsMmPerInch / 2) / kHundredthsMmPerInch, 2, 8);
        speed = ips - 1;
      }
      c["OutputMode"] = speed;
      c["Darkness"] = (DarknessLevel(options) * 30 + 50) / 100;
      int tracking = 0;
      if (media.tracking & PAPPL_MEDIA_TRACKING_CONTINUOUS) tracking = 1;
      if (media.tracking & PAPPL_MEDIA_TRACKING_MARK) tracking = 2;
      if (media.tracking & (PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_WEB)) tracking = 3;
      c["MediaType"] = tracking;
      c["AutoCut"] = ChoiceOf(kCutter, Vendor(options, "tavro-cutter"), 0);
      c["LabelLeft"] = OffsetChoice(options, "tavro-label-left");
      c["LabelTop"] = OffsetChoice(options, "tavro-label-top");
      break;
    }
    case Family::kCpcl: {
      int paper = 3;  // the printer's own setting
      if (media.tracking & PAPPL_MEDIA_TRACKING_CONTINUOUS) paper = 2;
      if (media.tracking & (PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_WEB)) paper = 1;
      c["MediaType"] = paper;
      c["Darkness"] = 1 + (DarknessLevel(options) * 12 + 50) / 100;
      c["LabelLeft"] = OffsetChoice(options, "tavro-label-left");
      c["LabelTop"] = OffsetChoice(options, "tavro-label-top");
      break;
    }
    case Family::kEscPos:
      c["AutoCut"] = ChoiceOf(kCutter, Vendor(options, "tavro-cutter"), 1);
      c["MoneyBox"] = ChoiceOf(kCashDrawer, Vendor(options, "tavro-cash-drawer"), 0);
      c["LabelLeft"] = OffsetChoice(options, "tavro-label-left");
      c["LabelTop"] = OffsetChoice(options, "tavro-label-top");
      break;
    case Family::kTwoColour:
    case Family::kSecondSet:
      // print-quality: high prints in one direction (sharper), draft in both (faster), normal
      // leaves the printer's setting.
      c["PrintQuality"] = options.print_quality == IPP_QUALITY_HIGH    ? 1
                          : options.print_quality == IPP_QUALITY_DRAFT ? 2
                                                                       : 0;
      if (model.family == Family::kTwoColour) {
        c["MinRed"] = ChoiceOf(kMinRed, Vendor(options, "tavro-min-red"), 128);
      }
      break;
  }
  return c;
}

std::unique_ptr<Backend> NewBackend(Family family) {
  switch (family) {
    case Family::kZpl:
      return std::make_unique<zpl::ZplBackend>();
    case Family::kCpcl:
      return std::make_unique<cpcl::CpclBackend>();
    case Family::kEscPos:
      return std::make_unique<escpos::EscPosBackend>();
    case Family::kTwoColour:
      return std::make_unique<poki::PokiBackend>();
    case Family::kSecondSet:
      return std::make_unique<pokiz::PokizBackend>();
  }
  return nullptr;
}

}  // namespace tavro::app
