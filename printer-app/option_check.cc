// The options of a printer checked against its NAME-supported attributes, the settings of the
// `modify` sub-command built from them, and the list the `options` sub-command writes.
#include "option_check.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace tavro::app {

namespace {

// The job options IPP defines that a printer lists among its job-creation-attributes-supported;
// every other name there is an option of the printer's own.
const char* const kIppJobOptions[] = {"copies",
                                      "document-format",
                                      "document-name",
                                      "ipp-attribute-fidelity",
                                      "job-hold-until",
                                      "job-hold-until-time",
                                      "job-name",
                                      "job-priority",
                                      "media",
                                      "media-col",
                                      "multiple-document-handling",
                                      "orientation-requested",
                                      "output-bin",
                                      "page-ranges",
                                      "print-color-mode",
                                      "print-content-optimize",
                                      "print-darkness",
                                      "print-quality",
                                      "print-scaling",
                                      "print-speed",
                                      "printer-resolution",
                                      "sides"};

// The job options whose default `modify` sets, in the order `options` lists them.
const char* const kDefaultOptions[] = {"media",
                                       "media-source",
                                       "media-tracking",
                                       "media-type",
                                       "orientation-requested",
                                       "print-color-mode",
                                       "print-content-optimize",
                                       "print-darkness",
                                       "print-quality",
                                       "print-scaling",
                                       "print-speed",
                                       "printer-resolution"};

// The members of media-col-default that `modify` sets.
const char* const kMediaColMembers[] = {"media-source", "media-tracking", "media-type"};

// The text settings of a printer.
const char* const kTextSettings[] = {"printer-location", "printer-organization",
                                     "printer-organizational-unit"};

// The range of print-darkness (a job's change to the printer's darkness) and of
// printer-darkness-configured (the printer's darkness), in percent.
constexpr int kPrintDarknessLimit = 100;
constexpr int kPrinterDarknessMax = 100;

// Hundredths of millimetres per inch, for lengths and speeds.
constexpr int kHundredthsMmPerInch = 2540;

bool IsOneOf(const char* name, const auto& list) {
  for (const char* entry : list) {
    if (!std::strcmp(entry, name)) return true;
  }
  return false;
}

// A whole number with nothing after it, or false.
bool ParseInteger(const char* text, int* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(text, &end, 10);
  if (errno == ERANGE || *end != '\0' || n < INT_MIN || n > INT_MAX) return false;
  *value = static_cast<int>(n);
  return true;
}

// A length or speed in hundredths of millimetres: a number, or a number in in, cm or mm.
bool ParseLength(const char* text, int* value) {
  if (!text || !*text) return false;
  char* end = nullptr;
  errno = 0;
  const double n = std::strtod(text, &end);
  if (errno == ERANGE || end == text || !std::isfinite(n)) return false;
  double scale = 0;
  if (!*end) scale = 1;
  if (!std::strcmp(end, "in")) scale = kHundredthsMmPerInch;
  if (!std::strcmp(end, "cm")) scale = 1000;
  if (!std::strcmp(end, "mm")) scale = 100;
  const double hundredths = std::round(n * scale);
  if (scale == 0 || hundredths < INT_MIN || hundredths > INT_MAX) return false;
  *value = static_cast<int>(hundredths);
  return true;
}

// A resolution "NNNdpi" or "XXXxYYYdpi".
bool ParseResolution(const char* text, int* x, int* y) {
  char units[8] = "";
  char extra = 0;
  if (std::sscanf(text, "%dx%d%7[a-z]%c", x, y, units, &extra) == 3 ||
      (std::sscanf(text, "%d%7[a-z]%c", x, units, &extra) == 2 && (*y = *x, true))) {
    return !std::strcmp(units, "dpi");
  }
  return false;
}

// A length in hundredths of millimetres as inches (when a multiple of 1/4 inch) or millimetres.
std::string LengthText(int hundredths) {
  char text[32];
  if (hundredths % (kHundredthsMmPerInch / 4) == 0) {
    std::snprintf(text, sizeof text, "%gin",
                  hundredths / static_cast<double>(kHundredthsMmPerInch));
  } else {
    std::snprintf(text, sizeof text, "%gmm", hundredths / 100.0);
  }
  return text;
}

// One value of an attribute as the command line writes it.
std::string ValueText(ipp_attribute_t* attr, const char* name, int i) {
  const bool length = !std::strcmp(name, "print-speed");
  char text[256] = "";
  switch (ippGetValueTag(attr)) {
    case IPP_TAG_ENUM:
      return ippEnumString(name, ippGetInteger(attr, i));
    case IPP_TAG_INTEGER:
      if (length) return LengthText(ippGetInteger(attr, i));
      return std::to_string(ippGetInteger(attr, i));
    case IPP_TAG_RANGE: {
      int upper = 0;
      const int lower = ippGetRange(attr, i, &upper);
      if (length) return LengthText(lower) + " to " + LengthText(upper);
      return std::to_string(lower) + " to " + std::to_string(upper);
    }
    case IPP_TAG_RESOLUTION: {
      ipp_res_t units;
      int y = 0;
      const int x = ippGetResolution(attr, i, &y, &units);
      const char* unit = units == IPP_RES_PER_INCH ? "dpi" : "dpcm";
      if (x == y) return std::to_string(x) + unit;
      return std::to_string(x) + "x" + std::to_string(y) + unit;
    }
    case IPP_TAG_BOOLEAN:
      return ippGetBoolean(attr, i) ? "true" : "false";
    default:
      if (const char* s = ippGetString(attr, i, nullptr)) return s;
      ippAttributeString(attr, text, sizeof text);
      return text;
  }
}

// True for the bounds of a custom size range among media-supported, which are no sizes.
bool IsRangeBound(const char* media) {
  return media &&
         (!std::strncmp(media, "custom_min_", 11) || !std::strncmp(media, "custom_max_", 11) ||
          !std::strncmp(media, "roll_min_", 9) || !std::strncmp(media, "roll_max_", 9));
}

// The custom sizes a media list takes, in words ("a custom size from 0.5x0.5in to 4.25x40in,
// as custom_NAME_WIDTHxLENGTHin"), or empty.
std::string CustomRangeText(ipp_attribute_t* media) {
  std::string low;
  std::string high;
  std::string unit = "in";
  for (int i = 0; i < ippGetCount(media); ++i) {
    const std::string entry = ippGetString(media, i, nullptr);
    if (!IsRangeBound(entry.c_str())) continue;
    const size_t size = entry.rfind('_');
    std::string dimensions = entry.substr(size + 1);
    unit = dimensions.substr(dimensions.size() - 2);
    (entry.find("_min_") != std::string::npos ? low : high) = dimensions;
  }
  if (low.empty() || high.empty()) return {};
  return "a custom size from " + low + " to " + high + ", as custom_NAME_WIDTHxLENGTH" + unit;
}

// The option's NAME-supported attribute among `attrs`, or null.
ipp_attribute_t* FindSupported(ipp_t* attrs, const char* name) {
  return ippFindAttribute(attrs, (std::string(name) + "-supported").c_str(), IPP_TAG_ZERO);
}

// The custom size range of the media list (custom_min_... and custom_max_..., or roll_min_...
// and roll_max_...): true when the size fits it. pwgMediaForPWG answers a custom name in a
// buffer of its own, so each size is copied before the next lookup.
bool FitsCustomRange(ipp_attribute_t* media, int width, int length) {
  bool low = false;
  bool high = false;
  for (int i = 0; i < ippGetCount(media); ++i) {
    const char* entry = ippGetString(media, i, nullptr);
    if (!IsRangeBound(entry)) continue;
    const pwg_media_t* bound = pwgMediaForPWG(entry);
    if (!bound) return false;
    if (std::strstr(entry, "_min_")) {
      low = width >= bound->width && length >= bound->length;
    } else {
      high = width <= bound->width && length <= bound->length;
    }
  }
  return low && high;
}

// An option's value as its NAME-supported attribute's syntax reads it.
struct SupportedValue {
  ipp_tag_t syntax = IPP_TAG_ZERO;  // the value tag of the NAME-supported attribute
  int number = 0;                   // an enum, an integer, a boolean (1 true), a resolution's x
  int y = 0;                        // a resolution's y
};

// Reads `value` (an option's value as text) in the syntax of the option's NAME-supported
// attribute among `attrs`; true when the attribute lists it: a keyword among the keywords, a
// whole number within the range or among the numbers, a resolution in dots per inch among the
// resolutions.
bool ReadSupportedValue(ipp_t* attrs, const char* name, const char* value, SupportedValue* read) {
  ipp_attribute_t* supported = FindSupported(attrs, name);
  if (!supported || !value) return false;
  read->syntax = ippGetValueTag(supported);
  switch (read->syntax) {
    case IPP_TAG_ENUM:
      read->number = ippEnumValue(name, value);
      if (!read->number && !ParseInteger(value, &read->number)) return false;
      return ippContainsInteger(supported, read->number);
    case IPP_TAG_INTEGER:
    case IPP_TAG_RANGE:
      return ParseInteger(value, &read->number) && ippContainsInteger(supported, read->number);
    case IPP_TAG_RESOLUTION:
      if (!ParseResolution(value, &read->number, &read->y)) return false;
      for (int i = 0; i < ippGetCount(supported); ++i) {
        ipp_res_t units;
        int sy = 0;
        const int sx = ippGetResolution(supported, i, &sy, &units);
        if (units == IPP_RES_PER_INCH && sx == read->number && sy == read->y) return true;
      }
      return false;
    case IPP_TAG_BOOLEAN:
      read->number = !std::strcmp(value, "true");
      return read->number || !std::strcmp(value, "false");
    default:
      return ippContainsString(supported, value);
  }
}

}  // namespace

bool MediaSupported(ipp_t* attrs, const char* value) {
  ipp_attribute_t* media = ippFindAttribute(attrs, "media-supported", IPP_TAG_ZERO);
  if (!media || !value) return false;
  if (IsRangeBound(value)) return false;
  if (ippContainsString(media, value)) return true;
  const pwg_media_t* size = pwgMediaForPWG(value);
  return size && FitsCustomRange(media, size->width, size->length);
}

namespace {

// The message of a refused value.
std::string Refused(ipp_t* attrs, const char* name, const char* value) {
  std::string message = std::string(name) + "=" + value + " is not supported";
  const std::string valid = ValidValues(attrs, name);
  if (!valid.empty()) message += "; the values are: " + valid;
  return message + ".";
}

// The options' values that `modify` turns into the request's printer attributes.
class SettingsBuilder {
 public:
  SettingsBuilder(ipp_t* printer, ipp_t* request) : printer_(printer), request_(request) {}
  ~SettingsBuilder() { ippDelete(mediaCol_); }
  SettingsBuilder(const SettingsBuilder&) = delete;
  SettingsBuilder& operator=(const SettingsBuilder&) = delete;

  // Adds one option; the message when it is refused.
  std::string Add(const char* name, const char* value);
  // Adds the media-col-default the media options made.
  void Finish() {
    if (mediaCol_) ippAddCollection(request_, IPP_TAG_PRINTER, "media-col-default", mediaCol_);
  }

 private:
  std::string AddDefault(const char* name, const char* value);
  bool Has(const char* name) const { return FindSupported(printer_, name) != nullptr; }

  ipp_t* printer_;
  ipp_t* request_;
  ipp_t* mediaCol_ = nullptr;
};

std::string SettingsBuilder::Add(const char* name, const char* value) {
  if (IsOneOf(name, kTextSettings)) {
    ippAddString(request_, IPP_TAG_PRINTER, IPP_TAG_TEXT, name, nullptr, value);
    return {};
  }
  if (!std::strcmp(name, "printer-geo-location")) {
    float lat = 0;
    float lon = 0;
    char extra = 0;
    if (std::sscanf(value, "geo:%f,%f%c", &lat, &lon, &extra) != 2 || lat < -90 || lat > 90 ||
        lon < -180 || lon > 180) {
      return std::string(name) + "=" + value +
             " is not supported; the value is geo:LATITUDE,LONGITUDE (degrees).";
    }
    ippAddString(request_, IPP_TAG_PRINTER, IPP_TAG_URI, name, nullptr, value);
    return {};
  }
  if (!std::strcmp(name, "printer-darkness-configured") || !std::strcmp(name, "printer-darkness")) {
    int level = 0;
    if (!Has("printer-darkness")) return std::string(name) + " is not an option of this printer.";
    if (!ParseInteger(value, &level) || level < 0 || level > kPrinterDarknessMax) {
      return std::string(name) + "=" + value + " is not supported; the values are: 0 to " +
             std::to_string(kPrinterDarknessMax) + ".";
    }
    ippAddInteger(request_, IPP_TAG_PRINTER, IPP_TAG_INTEGER, "printer-darkness-configured", level);
    return {};
  }
  if (!std::strcmp(name, "media-ready")) {
    std::vector<std::string> sizes;
    std::string list = value;
    for (size_t start = 0;;) {
      const size_t comma = list.find(',', start);
      sizes.push_back(list.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    std::vector<const char*> values;
    for (const std::string& size : sizes) {
      if (!MediaSupported(printer_, size.c_str())) return Refused(printer_, "media", size.c_str());
      values.push_back(size.c_str());
    }
    ippAddStrings(request_, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-ready",
                  static_cast<int>(values.size()), nullptr, values.data());
    return {};
  }
  if (IsOneOf(name, kDefaultOptions) || IsVendorOption(printer_, name)) {
    return AddDefault(name, value);
  }
  if (!std::strcmp(name, "copies")) {
    return "copies is an option of each job (submit -o copies=N); the printer keeps no default.";
  }
  // Appended piece by piece: GCC 12 at -O3 warns of a false overlap in "..." + std::string.
  std::string message = "\"";
  message += name;
  message += "\" is not an option of this printer (the options sub-command lists them).";
  return message;
}

std::string SettingsBuilder::AddDefault(const char* name, const char* value) {
  const std::string dflt = std::string(name) + "-default";
  if (!Has(name)) return std::string(name) + " is not an option of this printer.";

  if (!std::strcmp(name, "media")) {
    if (!MediaSupported(printer_, value)) return Refused(printer_, name, value);
    ippAddString(request_, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, dflt.c_str(), nullptr, value);
    return {};
  }
  if (IsOneOf(name, kMediaColMembers)) {
    if (!ValueSupported(printer_, name, value)) return Refused(printer_, name, value);
    if (!mediaCol_) mediaCol_ = ippNew();
    ippAddString(mediaCol_, IPP_TAG_ZERO, IPP_TAG_KEYWORD, name, nullptr, value);
    return {};
  }
  if (!std::strcmp(name, "print-darkness")) {
    int change = 0;
    if (!ParseInteger(value, &change) || change < -kPrintDarknessLimit ||
        change > kPrintDarknessLimit) {
      return std::string(name) + "=" + value +
             " is not supported; the values are: " + std::to_string(-kPrintDarknessLimit) + " to " +
             std::to_string(kPrintDarknessLimit) + ".";
    }
    ippAddInteger(request_, IPP_TAG_PRINTER, IPP_TAG_INTEGER, dflt.c_str(), change);
    return {};
  }
  if (!std::strcmp(name, "print-speed")) {
    int speed = 0;
    ipp_attribute_t* range = FindSupported(printer_, name);
    if (!ParseLength(value, &speed) || !ippContainsInteger(range, speed)) {
      return Refused(printer_, name, value);
    }
    ippAddInteger(request_, IPP_TAG_PRINTER, IPP_TAG_INTEGER, dflt.c_str(), speed);
    return {};
  }
  SupportedValue read;
  if (!ReadSupportedValue(printer_, name, value, &read)) return Refused(printer_, name, value);
  switch (read.syntax) {
    case IPP_TAG_ENUM:
      ippAddInteger(request_, IPP_TAG_PRINTER, IPP_TAG_ENUM, dflt.c_str(), read.number);
      break;
    case IPP_TAG_INTEGER:
    case IPP_TAG_RANGE:
      ippAddInteger(request_, IPP_TAG_PRINTER, IPP_TAG_INTEGER, dflt.c_str(), read.number);
      break;
    case IPP_TAG_RESOLUTION:
      ippAddResolution(request_, IPP_TAG_PRINTER, dflt.c_str(), IPP_RES_PER_INCH, read.number,
                       read.y);
      break;
    case IPP_TAG_BOOLEAN:
      ippAddBoolean(request_, IPP_TAG_PRINTER, dflt.c_str(), read.number != 0);
      break;
    default:
      ippAddString(request_, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, dflt.c_str(), nullptr, value);
      break;
  }
  return {};
}

// The default of an option (NAME-default, a member of media-col-default, or NAME-configured)
// as text, or empty.
std::string DefaultText(ipp_t* printer, const char* name) {
  ipp_attribute_t* attr = nullptr;
  if (IsOneOf(name, kMediaColMembers)) {
    attr =
        ippFindAttribute(printer, ("media-col-default/" + std::string(name)).c_str(), IPP_TAG_ZERO);
  }
  if (!attr)
    attr = ippFindAttribute(printer, (std::string(name) + "-default").c_str(), IPP_TAG_ZERO);
  if (!attr) {
    attr = ippFindAttribute(printer, (std::string(name) + "-configured").c_str(), IPP_TAG_ZERO);
  }
  if (!attr || ippGetCount(attr) < 1) return {};
  return ValueText(attr, name, 0);
}

// Writes an option: its default first, then every other value.
void PrintOption(ipp_t* printer, const char* name, std::FILE* out) {
  ipp_attribute_t* supported = FindSupported(printer, name);
  if (!supported) return;
  const std::string dflt = DefaultText(printer, name);
  if (!dflt.empty()) std::fprintf(out, "  -o %s=%s (default)\n", name, dflt.c_str());
  if (!std::strcmp(name, "print-darkness")) {
    std::fprintf(out, "  -o %s=%d to %d\n", name, -kPrintDarknessLimit, kPrintDarknessLimit);
    return;
  }
  const bool media = !std::strcmp(name, "media");
  for (int i = 0; i < ippGetCount(supported); ++i) {
    if (media && IsRangeBound(ippGetString(supported, i, nullptr))) continue;
    const std::string value = ValueText(supported, name, i);
    if (value != dflt) std::fprintf(out, "  -o %s=%s\n", name, value.c_str());
  }
  if (const std::string custom = media ? CustomRangeText(supported) : ""; !custom.empty()) {
    std::fprintf(out, "  -o media=SIZE (%s)\n", custom.c_str());
  }
}

}  // namespace

std::string ValidValues(ipp_t* attrs, const char* name) {
  ipp_attribute_t* supported = FindSupported(attrs, name);
  if (!supported) return {};
  const bool media = !std::strcmp(name, "media");
  std::string list;
  for (int i = 0; i < ippGetCount(supported); ++i) {
    if (media && IsRangeBound(ippGetString(supported, i, nullptr))) continue;
    if (!list.empty()) list += ", ";
    list += ValueText(supported, name, i);
  }
  if (const std::string custom = media ? CustomRangeText(supported) : ""; !custom.empty()) {
    list += ", or " + custom;
  }
  return list;
}

bool ValueSupported(ipp_t* attrs, const char* name, const char* value) {
  SupportedValue read;
  return ReadSupportedValue(attrs, name, value, &read);
}

bool IsVendorOption(ipp_t* printer, const char* name) {
  ipp_attribute_t* options =
      ippFindAttribute(printer, "job-creation-attributes-supported", IPP_TAG_KEYWORD);
  return name && ippContainsString(options, name) && !IsOneOf(name, kIppJobOptions);
}

std::string AddPrinterSettings(ipp_t* printer, int numOptions, cups_option_t* options,
                               ipp_t* request) {
  SettingsBuilder builder(printer, request);
  for (int i = 0; i < numOptions; ++i) {
    std::string name = options[i].name;
    // The options that name the printer or server, given with -d and -u.
    if (name == "printer-name" || name == "printer-uri") continue;
    if (name == "smi55357-driver" || name == "smi55357-device-uri") {
      return "The driver and device of a printer do not change (-m, -v): delete the printer and "
             "add it again.";
    }
    // NAME-default sets the default of NAME, as NAME does.
    constexpr char kDefault[] = "-default";
    const size_t suffix = sizeof kDefault - 1;
    if (name.size() > suffix && name.compare(name.size() - suffix, suffix, kDefault) == 0) {
      name.resize(name.size() - suffix);
    }
    std::string message = builder.Add(name.c_str(), options[i].value);
    if (!message.empty()) return message;
  }
  builder.Finish();
  return {};
}

std::string CheckJobOptions(ipp_t* printer, int numOptions, cups_option_t* options) {
  // The values are checked as `modify` checks the defaults, into a request that is not sent.
  ipp_t* scratch = ippNew();
  SettingsBuilder builder(printer, scratch);
  std::string message;
  for (int i = 0; i < numOptions && message.empty(); ++i) {
    const char* name = options[i].name;
    if (!std::strcmp(name, "copies")) {
      if (!ValueSupported(printer, name, options[i].value)) {
        message = Refused(printer, name, options[i].value);
      }
    } else if (IsOneOf(name, kDefaultOptions) || IsVendorOption(printer, name)) {
      message = builder.Add(name, options[i].value);
    }
  }
  ippDelete(scratch);
  return message;
}

void PrintOptions(ipp_t* printer, std::FILE* out) {
  std::fputs("Job options (submit -o NAME=VALUE; modify -o NAME=VALUE sets the default):\n", out);
  if (ipp_attribute_t* copies = ippFindAttribute(printer, "copies-supported", IPP_TAG_ZERO)) {
    std::fprintf(out, "  -o copies=%s (submit only)\n", ValueText(copies, "copies", 0).c_str());
  }
  for (const char* name : kDefaultOptions) PrintOption(printer, name, out);

  ipp_attribute_t* jobOptions =
      ippFindAttribute(printer, "job-creation-attributes-supported", IPP_TAG_KEYWORD);
  bool heading = false;
  for (int i = 0; i < ippGetCount(jobOptions); ++i) {
    const char* name = ippGetString(jobOptions, i, nullptr);
    if (!IsVendorOption(printer, name)) continue;
    if (!heading) {
      std::fputs(
          "\nPrinter's own job options (submit -o NAME=VALUE; modify -o NAME=VALUE sets "
          "the default):\n",
          out);
      heading = true;
    }
    PrintOption(printer, name, out);
  }

  std::fputs("\nPrinter settings (modify -o NAME=VALUE):\n", out);
  if (ippFindAttribute(printer, "printer-darkness-supported", IPP_TAG_ZERO)) {
    const std::string level = DefaultText(printer, "printer-darkness");
    if (!level.empty())
      std::fprintf(out, "  -o printer-darkness-configured=%s (now)\n", level.c_str());
    std::fprintf(out, "  -o printer-darkness-configured=0 to %d\n", kPrinterDarknessMax);
  }
  std::fputs(
      "  -o media-ready=SIZE[,SIZE] (a size of media above)\n"
      "  -o printer-geo-location='geo:LATITUDE,LONGITUDE'\n"
      "  -o printer-location='LOCATION'\n"
      "  -o printer-organization='ORGANIZATION'\n"
      "  -o printer-organizational-unit='UNIT/SECTION'\n",
      out);
}

}  // namespace tavro::app
