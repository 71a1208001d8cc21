// The seven drivers as data rows: what each model reports over IPP, filled into PAPPL's driver
// data from its row, and how a job's attributes become the settings its back end reads.
#include "models.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "document_input.h"
#include "printer_status.h"
#include "raster_adapter.h"
#include "test_page.h"

namespace tavro::app {

namespace {

// clang-format off
// The media sizes by their PWG self-describing names, whose name part holds only lower-case
// letters, digits and hyphens (2-25 for 2.25).
//
// Label sizes: the common die-cut and continuous sizes of 2, 3 and 4 inch label printers, in
// inches and millimetres; a printer lists those no wider than its head (SetMedia). No size
// lies within 0.5 mm of a standard size of other dimensions, which CUPS would name and render
// for a driverless queue at the standard size's dimensions (4 x 6.5 in as 102 x 165 mm), which
// the printer then does not take; 102 x 152 mm is offered there as 4 x 6 in.
constexpr const char* kLabelSizes[] = {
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
constexpr const char* kReceipt58Media[] = {
    "om_58x50-receipt_48x50mm",   "om_58x80-receipt_48x80mm",   "om_58x100-receipt_48x100mm",
    "om_58x150-receipt_48x150mm", "om_58x200-receipt_48x200mm", "om_58x297-receipt_48x297mm",
    "om_58x500-receipt_48x500mm", "roll_min_25.4x12.7mm",       "roll_max_48x5080mm"};
constexpr const char* kReceipt80Media[] = {
    "om_80x50-receipt_72x50mm",   "om_80x80-receipt_72x80mm",   "om_80x100-receipt_72x100mm",
    "om_80x150-receipt_72x150mm", "om_80x200-receipt_72x200mm", "om_80x297-receipt_72x297mm",
    "om_80x500-receipt_72x500mm", "roll_min_25.4x12.7mm",       "roll_max_72x5080mm"};
// Continuous forms and cut sheets of the dot-matrix printers, up to 9.5 in (241 mm) wide.
constexpr const char* kFormMedia[] = {
    "oe_fanfold-9-5x11_9.5x11in", "oe_fanfold-9-5x12_9.5x12in", "oe_fanfold-9-5x5-5_9.5x5.5in",
    "om_fanfold-241x280_241x280mm", "om_fanfold-241x140_241x140mm", "om_fanfold-241x93_241x93mm",
    "iso_a4_210x297mm", "iso_a5_148x210mm", "iso_b5_176x250mm", "na_letter_8.5x11in",
    "na_fanfold-eur_8.5x12in", "na_legal_8.5x14in", "na_invoice_5.5x8.5in",
    "custom_min_2x2in", "custom_max_9.5x22in"};
// clang-format on

// The print heads of the label printers: the custom size range, whose widest page fills the
// head and no more: the width in hundredths of a millimetre is dots x 2540 / dpi rounded up,
// which CUPS and PAPPL turn back into exactly the head's dots (832 at 203 dpi, 1248 at 300 dpi,
// and twice as many at twice the resolution). Custom labels run up to 40 in long.
constexpr const char* kLabelCustomMin = "custom_min_0.5x0.5in";
constexpr const char* kHead203CustomMax = "custom_max_104.11x1016mm";
constexpr const char* kHead300CustomMax = "custom_max_105.67x1016mm";

// Threshold choices by keyword (the dithering threshold, 128 the middle).
constexpr Keyword kThreshold[] = {{"much-lighter", 48}, {"lighter-3", 68}, {"lighter-2", 88},
                                  {"lighter-1", 108},   {"normal", 128},   {"darker-1", 148},
                                  {"darker-2", 168},    {"darker-3", 188}, {"much-darker", 208}};
constexpr Keyword kMinRed[] = {{"any-reddish", 64},
                               {"reddish", 96},
                               {"clear-reds", 128},
                               {"bright-reds", 160},
                               {"brightest-reds", 192}};
constexpr Keyword kCutter[] = {{"no-cut", 0}, {"cut-after-each-page", 1}};
constexpr Keyword kCashDrawer[] = {{"keep-closed", 0}, {"open-before-printing", 1}};

// Media types. On the ZPL printers the printing method, their choice the InputSlot choice.
constexpr Keyword kZplMediaTypes[] = {
    {"labels", 0}, {"labels-direct-thermal", 1}, {"labels-thermal-transfer", 2}};
constexpr Keyword kLabelMediaTypes[] = {{"labels", 0}};
constexpr Keyword kReceiptMediaTypes[] = {{"continuous", 0}};
// Continuous forms on the tractor, or cut sheets fed one at a time.
constexpr Keyword kFormMediaTypes[] = {{"continuous", 0}, {"stationery", 1}};

// Label offsets: -30 to +30 mm in steps of 5 mm, choice index 24 for none.
constexpr int kOffsetLimitMm = 30;
constexpr int kOffsetStepMm = 5;
constexpr int kNoOffsetChoice = 24;

// The vendor options by name.
constexpr const char* kThresholdOption = "tavro-threshold";
constexpr const char* kLabelLeftOption = "tavro-label-left";
constexpr const char* kLabelTopOption = "tavro-label-top";
constexpr const char* kCutterOption = "tavro-cutter";
constexpr const char* kCashDrawerOption = "tavro-cash-drawer";
constexpr const char* kMinRedOption = "tavro-min-red";

constexpr VendorOption kThresholdVendor{kThresholdOption, kThreshold, "normal"};
constexpr VendorOption kLabelLeftVendor{.name = kLabelLeftOption,
                                        .choices = {},
                                        .defaultKeyword = nullptr,
                                        .low = -kOffsetLimitMm,
                                        .high = kOffsetLimitMm,
                                        .defaultValue = 0};
constexpr VendorOption kLabelTopVendor{.name = kLabelTopOption,
                                       .choices = {},
                                       .defaultKeyword = nullptr,
                                       .low = -kOffsetLimitMm,
                                       .high = kOffsetLimitMm,
                                       .defaultValue = 0};
constexpr VendorOption kZplOptions[] = {
    kThresholdVendor, kLabelLeftVendor, kLabelTopVendor, {kCutterOption, kCutter, "no-cut"}};
constexpr VendorOption kCpclOptions[] = {kThresholdVendor, kLabelLeftVendor, kLabelTopVendor};
constexpr VendorOption kReceiptOptions[] = {kThresholdVendor,
                                            kLabelLeftVendor,
                                            kLabelTopVendor,
                                            {kCutterOption, kCutter, "cut-after-each-page"},
                                            {kCashDrawerOption, kCashDrawer, "keep-closed"}};
constexpr VendorOption kPokiOptions[] = {kThresholdVendor, {kMinRedOption, kMinRed, "clear-reds"}};
constexpr VendorOption kPokizOptions[] = {kThresholdVendor};

// Resolutions. The head's own resolution first, the default; twice it for print-quality high
// (the CPCL printer prints at its own only).
constexpr Resolution k203Resolutions[] = {{203, 203}, {406, 406}};
constexpr Resolution k300Resolutions[] = {{300, 300}, {600, 600}};
constexpr Resolution k203OnlyResolutions[] = {{203, 203}};
// Rows are 1/180 inch apart except at 360 x 360 dpi, which prints at 180 x 180 dpi.
constexpr Resolution kPinResolutions[] = {{90, 180}, {360, 180}, {180, 180}, {360, 360}};

// Print speed of the ZPL printers, in hundredths of millimetres per second: 2 to 8 inches.
constexpr int kHundredthsMmPerInch = 2540;

// The beeper commands Identify-Printer sends: BEL in ESC/P, ESC B n t (two beeps of 100 ms) in
// ESC/POS, a utility session with BEEP (two eighths of a second) in CPCL.
constexpr uint8_t kEscPBeep[] = {0x07};
constexpr uint8_t kEscPosBeep[] = {0x1B, 0x42, 0x02, 0x02};
constexpr uint8_t kCpclBeep[] = {'!',  ' ',  'U',  'T', 'I', 'L', 'I',  'T', 'I', 'E',
                                 'S',  '\r', '\n', 'B', 'E', 'E', 'P',  ' ', '2', '\r',
                                 '\n', 'P',  'R',  'I', 'N', 'T', '\r', '\n'};

constexpr Supply kLabelSupplies[] = {{"other", "no-color", "Labels"}};
constexpr Supply kZplSupplies[] = {{"other", "no-color", "Labels"},
                                   {"ribbonWax", "black", "Ribbon (thermal transfer)"}};
constexpr Supply kReceiptSupplies[] = {{"other", "no-color", "Receipt paper"}};
constexpr Supply kRibbonSupplies[] = {{"inkRibbon", "black", "Ribbon"}};
constexpr Supply kRedBlackSupplies[] = {{"inkRibbon", "multi-color", "Ribbon (red and black)"}};

constexpr pappl_media_tracking_t kZplTracking =
    PAPPL_MEDIA_TRACKING_CONTINUOUS | PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_MARK;
constexpr pappl_media_tracking_t kCpclTracking =
    PAPPL_MEDIA_TRACKING_CONTINUOUS | PAPPL_MEDIA_TRACKING_GAP;

// The ZPL printers: ~SD 00 to 30 (31 darkness levels), print rates 2 to 8 in/s.
constexpr Model ZplLabel(const char* driver, const char* description, const char* deviceId,
                         std::span<const Resolution> resolutions, const char* customMax) {
  return {.driver = driver,
          .description = description,
          .deviceId = deviceId,
          .family = Family::kZpl,
          .kind = PAPPL_KIND_LABEL,
          .ppm = 4,
          .ppmColour = 0,
          .colour = false,
          .resolutions = resolutions,
          .defaultResolution = 0,
          .media = kLabelSizes,
          .customMin = kLabelCustomMin,
          .customMax = customMax,
          .defaultMedia = "na_index-4x6_4x6in",
          .mediaTypes = kZplMediaTypes,
          .defaultMediaType = "labels",
          .source = "main-roll",
          .tracking = kZplTracking,
          .darknessSteps = 31,
          .speedMin = 2 * kHundredthsMmPerInch,
          .speedMax = 8 * kHundredthsMmPerInch,
          .supplies = kZplSupplies,
          .vendorOptions = kZplOptions,
          .identifyCommand = {}};
}

// The receipt printers: a roll as wide as the head prints, cut after each page by default.
constexpr Model Receipt(const char* driver, const char* description, const char* deviceId,
                        std::span<const char* const> media, const char* defaultMedia) {
  return {.driver = driver,
          .description = description,
          .deviceId = deviceId,
          .family = Family::kEscPos,
          .kind = PAPPL_KIND_RECEIPT | PAPPL_KIND_ROLL,
          .ppm = 10,
          .ppmColour = 0,
          .colour = false,
          .resolutions = k203Resolutions,
          .defaultResolution = 0,
          .media = media,
          .customMin = nullptr,
          .customMax = nullptr,
          .defaultMedia = defaultMedia,
          .mediaTypes = kReceiptMediaTypes,
          .defaultMediaType = "continuous",
          .source = "main-roll",
          .tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS,
          .darknessSteps = 0,
          .speedMin = 0,
          .speedMax = 0,
          .supplies = kReceiptSupplies,
          .vendorOptions = kReceiptOptions,
          .identifyCommand = kEscPosBeep};
}

// The 24-pin printers: forms on the tractor, A4 by default, at 180 x 180 dpi.
constexpr Model Pin(const char* driver, const char* description, const char* deviceId,
                    Family family, bool colour, std::span<const Supply> supplies,
                    std::span<const VendorOption> vendorOptions) {
  return {.driver = driver,
          .description = description,
          .deviceId = deviceId,
          .family = family,
          .kind = PAPPL_KIND_DOCUMENT,
          .ppm = 1,
          .ppmColour = colour ? 1 : 0,
          .colour = colour,
          .resolutions = kPinResolutions,
          .defaultResolution = 2,
          .media = kFormMedia,
          .customMin = nullptr,
          .customMax = nullptr,
          .defaultMedia = "iso_a4_210x297mm",
          .mediaTypes = kFormMediaTypes,
          .defaultMediaType = "continuous",
          .source = "tractor",
          .tracking = 0,
          .darknessSteps = 0,
          .speedMin = 0,
          .speedMax = 0,
          .supplies = supplies,
          .vendorOptions = vendorOptions,
          .identifyCommand = kEscPBeep};
}

constexpr Model kModels[] = {
    ZplLabel("tavro_zpl_203", "Tavro ZPL Label 203dpi", "MFG:Tavro;MDL:ZPL Label 203dpi;CMD:ZPL;",
             k203Resolutions, kHead203CustomMax),
    ZplLabel("tavro_zpl_300", "Tavro ZPL Label 300dpi", "MFG:Tavro;MDL:ZPL Label 300dpi;CMD:ZPL;",
             k300Resolutions, kHead300CustomMax),
    // The CPCL printer: TONE 0 to 200 in thirteen darkness levels, the printer's own speed.
    {.driver = "tavro_cpcl_203",
     .description = "Tavro CPCL Label 203dpi",
     .deviceId = "MFG:Tavro;MDL:CPCL Label 203dpi;CMD:CPCL;",
     .family = Family::kCpcl,
     .kind = PAPPL_KIND_LABEL,
     .ppm = 2,
     .ppmColour = 0,
     .colour = false,
     .resolutions = k203OnlyResolutions,
     .defaultResolution = 0,
     .media = kLabelSizes,
     .customMin = kLabelCustomMin,
     .customMax = kHead203CustomMax,
     .defaultMedia = "oe_4x3-label_4x3in",
     .mediaTypes = kLabelMediaTypes,
     .defaultMediaType = "labels",
     .source = "main-roll",
     .tracking = kCpclTracking,
     .darknessSteps = 13,
     .speedMin = 0,
     .speedMax = 0,
     .supplies = kLabelSupplies,
     .vendorOptions = kCpclOptions,
     .identifyCommand = kCpclBeep},
    Receipt("tavro_escpos_58", "Tavro ESC/POS Receipt 58mm",
            "MFG:Tavro;MDL:ESC/POS Receipt 58mm;CMD:ESC/POS;", kReceipt58Media,
            "om_58x200-receipt_48x200mm"),
    Receipt("tavro_escpos_80", "Tavro ESC/POS Receipt 80mm",
            "MFG:Tavro;MDL:ESC/POS Receipt 80mm;CMD:ESC/POS;", kReceipt80Media,
            "om_80x200-receipt_72x200mm"),
    Pin("tavro_24pin_red_black", "Tavro 24-Pin Red and Black",
        "MFG:Tavro;MDL:24-Pin Red and Black;CMD:ESC/P;", Family::kPoki, true, kRedBlackSupplies,
        kPokiOptions),
    Pin("tavro_24pin_second_set", "Tavro 24-Pin Second Command Set",
        "MFG:Tavro;MDL:24-Pin Second Command Set;CMD:ESC%;", Family::kPokiz, false, kRibbonSupplies,
        kPokizOptions),
};

// Whether a list holds a name.
constexpr bool Contains(std::span<const char* const> list, std::string_view name) {
  return std::ranges::any_of(list, [&](const char* item) { return name == item; });
}
constexpr bool Contains(std::span<const Keyword> list, std::string_view keyword) {
  return std::ranges::any_of(list, [&](const Keyword& k) { return keyword == k.keyword; });
}
// A row fits PAPPL's driver data, and its defaults are among its own lists: checked for every
// row when the program is compiled.
constexpr bool Fits(const Model& m) {
  const bool custom = m.customMin && m.customMax;
  const bool optionsFit = std::ranges::all_of(m.vendorOptions, [](const VendorOption& o) {
    return o.choices.empty() ? o.low <= o.defaultValue && o.defaultValue <= o.high
                             : o.defaultKeyword && Contains(o.choices, o.defaultKeyword);
  });
  return !m.resolutions.empty() && m.resolutions.size() <= PAPPL_MAX_RESOLUTION &&
         m.defaultResolution >= 0 &&
         static_cast<size_t>(m.defaultResolution) < m.resolutions.size() &&
         m.media.size() + (custom ? 2 : 0) <= PAPPL_MAX_MEDIA &&
         Contains(m.media, m.defaultMedia) && !m.mediaTypes.empty() &&
         m.mediaTypes.size() <= PAPPL_MAX_TYPE && Contains(m.mediaTypes, m.defaultMediaType) &&
         m.vendorOptions.size() <= PAPPL_MAX_VENDOR && optionsFit && m.darknessSteps >= 0 &&
         m.darknessSteps <= 100 && m.speedMin <= m.speedMax;
}
static_assert(std::ranges::all_of(kModels, Fits));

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
int ChoiceOf(std::span<const Keyword> table, const char* keyword, int fallback) {
  if (keyword) {
    for (const Keyword& k : table) {
      if (std::strcmp(k.keyword, keyword) == 0) return k.choice;
    }
  }
  return fallback;
}

// Adds the -supported and -default values of a vendor option.
void AddVendorOption(ipp_t* attrs, pappl_pr_driver_data_t* data, const VendorOption& option) {
  const std::string supported = std::string(option.name) + "-supported";
  const std::string dflt = std::string(option.name) + "-default";
  if (option.choices.empty()) {
    ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), option.low, option.high);
    ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, dflt.c_str(), option.defaultValue);
  } else {
    std::vector<const char*> values;
    for (const Keyword& k : option.choices) values.push_back(k.keyword);
    ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                  static_cast<int>(values.size()), nullptr, values.data());
    ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, dflt.c_str(), nullptr,
                 option.defaultKeyword);
  }
  data->vendor[data->num_vendor++] = option.name;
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

// Sets the media list and the default size. With a custom range (a label printer's head), the
// sizes no wider than its widest, then the range.
void SetMedia(pappl_pr_driver_data_t* data, const Model& model) {
  const pwg_media_t* widest = model.customMax ? pwgMediaForPWG(model.customMax) : nullptr;
  int n = 0;
  for (const char* name : model.media) {
    if (model.customMax) {
      const pwg_media_t* size = pwgMediaForPWG(name);
      if (!size || !widest || size->width > widest->width) continue;
    }
    data->media[n++] = name;
  }
  if (model.customMin && model.customMax) {
    data->media[n++] = model.customMin;
    data->media[n++] = model.customMax;
  }
  data->num_media = n;
  SetDefaultMedia(data, model.defaultMedia, model.defaultMediaType);
}

// Sets the supported resolutions and the default. The order is the one CUPS reads for a
// driverless queue: its default resolution (print-quality normal) is the one before the last,
// its print-quality high the last. A job that names no resolution prints at the default
// unless it asks for print-quality high, which prints at the last (print_quality.cc).
void SetResolutions(pappl_pr_driver_data_t* data, const Model& model) {
  int i = 0;
  for (const Resolution& r : model.resolutions) {
    data->x_resolution[i] = r.x;
    data->y_resolution[i] = r.y;
    ++i;
  }
  data->num_resolution = i;
  data->x_default = data->x_resolution[model.defaultResolution];
  data->y_default = data->y_resolution[model.defaultResolution];
}

// Adds printer-supply and printer-supply-description for the supplies.
void AddSupplies(ipp_t* attrs, std::span<const Supply> supplies) {
  ipp_attribute_t* supply = nullptr;
  std::vector<const char*> descriptions;
  for (size_t i = 0; i < supplies.size(); ++i) {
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
  if (descriptions.empty()) return;
  ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-supply-description",
                static_cast<int>(descriptions.size()), nullptr, descriptions.data());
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
  const std::span<const uint8_t> command =
      model ? model->identifyCommand : std::span<const uint8_t>();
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

// The darkness level a job asks for, 0 to 100: the printer's configured darkness moved by the
// job's print-darkness.
int DarknessLevel(const pappl_pr_options_t& options) {
  return std::clamp(options.darkness_configured + options.print_darkness, 0, 100);
}

// A vendor option's value in the job (the printer's default when the job has none).
const char* Vendor(const pappl_pr_options_t& options, const char* name) {
  return cupsGetOption(name, options.num_vendor, options.vendor);
}

// The choice of a keyword vendor option in the job: the choice of its keyword, or of the
// option's default when the keyword is none of the option's; -1 when the model has no such
// option.
int VendorChoice(const Model& model, const pappl_pr_options_t& options, const char* name) {
  for (const VendorOption& option : model.vendorOptions) {
    if (std::strcmp(option.name, name) != 0) continue;
    return ChoiceOf(option.choices, Vendor(options, name),
                    ChoiceOf(option.choices, option.defaultKeyword, -1));
  }
  return -1;
}

// The threshold offset of the halftoning for the job's tavro-threshold, as ThresholdOffset
// (backend.h) reads it from a Threshold choice.
int ThresholdOffsetOf(const Model& model, const pappl_pr_options_t& options) {
  const int choice = VendorChoice(model, options, kThresholdOption);
  return std::clamp(choice == -1 ? 128 : choice, -kThresholdChoiceLimit, kThresholdChoiceLimit) -
         127;
}

// A label offset option in millimetres as its choice index; 24 (no offset) when absent.
int OffsetChoice(const pappl_pr_options_t& options, const char* name) {
  const char* value = Vendor(options, name);
  if (!value) return kNoOffsetChoice;
  const int mm = std::clamp(std::atoi(value), -kOffsetLimitMm, kOffsetLimitMm);
  return kNoOffsetChoice + mm / kOffsetStepMm;
}

// The threshold and label offsets of a label or receipt printer.
LabelSettings LabelSettingsFor(const Model& model, const pappl_pr_options_t& options) {
  LabelSettings label;
  label.iThreshold = ThresholdOffsetOf(model, options);
  label.labelLeft = OffsetChoice(options, kLabelLeftOption);
  label.labelTop = OffsetChoice(options, kLabelTopOption);
  return label;
}

// The darkness level as one of the model's darkness steps, 0 for the lightest.
int DarknessStep(const Model& model, const pappl_pr_options_t& options) {
  return (DarknessLevel(options) * (model.darknessSteps - 1) + 50) / 100;
}

zpl::ZplSettings ZplSettingsFor(const Model& model, const pappl_pr_options_t& options) {
  const pappl_media_col_t& media = options.media;
  zpl::ZplSettings s;
  s.label = LabelSettingsFor(model, options);
  s.inputSlot = ChoiceOf(model.mediaTypes, media.type, 0);
  // Print rates 2 to 8 in/s are choices 1 to 7; no print-speed leaves the printer's rate (0).
  s.outputMode = 0;
  if (options.print_speed > 0) {
    const int ips =
        std::clamp((options.print_speed + kHundredthsMmPerInch / 2) / kHundredthsMmPerInch,
                   model.speedMin / kHundredthsMmPerInch, model.speedMax / kHundredthsMmPerInch);
    s.outputMode = ips - 1;
  }
  s.darkness = DarknessStep(model, options);
  // ^MN: 1 continuous, 2 mark, 3 gap (and web); 0 leaves the printer's setting.
  s.mediaType = 0;
  if (media.tracking & PAPPL_MEDIA_TRACKING_CONTINUOUS) s.mediaType = 1;
  if (media.tracking & PAPPL_MEDIA_TRACKING_MARK) s.mediaType = 2;
  if (media.tracking & (PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_WEB)) s.mediaType = 3;
  s.autoCut = VendorChoice(model, options, kCutterOption) == 1;
  return s;
}

cpcl::CpclSettings CpclSettingsFor(const Model& model, const pappl_pr_options_t& options) {
  const pappl_media_col_t& media = options.media;
  cpcl::CpclSettings s;
  s.label = LabelSettingsFor(model, options);
  // The media command: 2 continuous, 1 gap (and web); 3 leaves the printer's own setting.
  s.mediaType = 3;
  if (media.tracking & PAPPL_MEDIA_TRACKING_CONTINUOUS) s.mediaType = 2;
  if (media.tracking & (PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_WEB)) s.mediaType = 1;
  s.darkness = 1 + DarknessStep(model, options);
  return s;
}

escpos::EscPosSettings EscPosSettingsFor(const Model& model, const pappl_pr_options_t& options) {
  escpos::EscPosSettings s;
  s.label = LabelSettingsFor(model, options);
  s.moneyBox = VendorChoice(model, options, kCashDrawerOption) == 1;
  s.autoCut = VendorChoice(model, options, kCutterOption) == 1;
  return s;
}

// print-quality: high prints in one direction (sharper), draft in both (faster), normal leaves
// the printer's setting.
int PrintQualityChoice(const pappl_pr_options_t& options) {
  return options.print_quality == IPP_QUALITY_HIGH    ? 1
         : options.print_quality == IPP_QUALITY_DRAFT ? 2
                                                      : 0;
}

// A new back end holding the settings of its language.
struct BackendFor {
  std::unique_ptr<Backend> operator()(const zpl::ZplSettings& s) const {
    return std::make_unique<zpl::ZplBackend>(s);
  }
  std::unique_ptr<Backend> operator()(const cpcl::CpclSettings& s) const {
    return std::make_unique<cpcl::CpclBackend>(s);
  }
  std::unique_ptr<Backend> operator()(const escpos::EscPosSettings& s) const {
    return std::make_unique<escpos::EscPosBackend>(s);
  }
  std::unique_ptr<Backend> operator()(const poki::PokiSettings& s) const {
    return std::make_unique<poki::PokiBackend>(s);
  }
  std::unique_ptr<Backend> operator()(const pokiz::PokizSettings& s) const {
    return std::make_unique<pokiz::PokizBackend>(s);
  }
};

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

bool DriverCallback(pappl_system_t* system, const char* driverName, const char* /*deviceUri*/,
                    const char* /*deviceId*/, pappl_pr_driver_data_t* data, ipp_t** attrs,
                    void* /*cbdata*/) {
  const Model* model = FindModel(driverName);
  if (!model) {
    papplLog(nullptr, PAPPL_LOGLEVEL_ERROR, "Unknown driver \"%s\".", driverName);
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
  data->source[0] = model->source;
  data->input_face_up = true;
  data->output_face_up = true;
  data->kind = model->kind;
  data->ppm = model->ppm;
  if (model->colour) {
    // Pages come as 8-bit colour rows (or grey ones), which the bridge turns into the colour
    // rows the back ends read, as the filter frame does.
    data->color_supported =
        PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_COLOR;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->ppm_color = model->ppmColour;
  } else {
    // Pages come as 8-bit grey rows, turned into colour rows the same way.
    data->color_supported = PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_MONOCHROME;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SGRAY_8;
  }
  data->identify_supported = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_default = PAPPL_IDENTIFY_ACTIONS_SOUND;
  data->identify_cb = Identify;
  data->testpage_cb = TestPageCallback;
  SetStatusCallback(system, *model, data);

  SetResolutions(data, *model);
  data->num_type = static_cast<int>(model->mediaTypes.size());
  for (int i = 0; i < data->num_type; ++i) data->type[i] = model->mediaTypes[i].keyword;
  data->tracking_supported = model->tracking;
  if (model->darknessSteps > 0) {
    data->darkness_supported = model->darknessSteps;
    data->darkness_default = 0;
    data->darkness_configured = 50;
  }
  if (model->speedMax > 0) {
    data->speed_supported[0] = model->speedMin;
    data->speed_supported[1] = model->speedMax;
  }
  SetMedia(data, *model);

  ipp_t* vendor = ippNew();
  *attrs = vendor;
  AddEverywhereAttributes(vendor);
  for (const VendorOption& option : model->vendorOptions) AddVendorOption(vendor, data, option);
  AddSupplies(vendor, model->supplies);
  return true;
}

JobSettings SettingsFor(const Model& model, const pappl_pr_options_t& options) {
  switch (model.family) {
    case Family::kZpl:
      return ZplSettingsFor(model, options);
    case Family::kCpcl:
      return CpclSettingsFor(model, options);
    case Family::kEscPos:
      return EscPosSettingsFor(model, options);
    case Family::kPoki: {
      poki::PokiSettings s;
      s.printQuality = PrintQualityChoice(options);
      s.minRed = VendorChoice(model, options, kMinRedOption);
      s.iThreshold = ThresholdOffsetOf(model, options);
      return s;
    }
    case Family::kPokiz: {
      pokiz::PokizSettings s;
      s.printQuality = PrintQualityChoice(options);
      s.iThreshold = ThresholdOffsetOf(model, options);
      return s;
    }
  }
  return JobSettings();
}

std::unique_ptr<Backend> NewBackend(const JobSettings& settings) {
  return std::visit(BackendFor{}, settings);
}

}  // namespace tavro::app
