// Option values checked where PAPPL 1.3.1 takes them unchecked. The definitions below replace
// PAPPL internal functions that the library calls through the dynamic linker (so the program's
// definition is the one called):
//
// - _papplPrinterSetAttributes (Set-Printer-Attributes and Create-Printer) stores any value of
//   a printer's own options, print-quality-default, orientation-requested-default,
//   print-darkness-default, print-speed-default and printer-darkness-configured, takes an
//   unknown media name as no change, and dereferences a null size for an unknown
//   media-size-name in media-col-default. The replacement refuses such a request with
//   client-error-attributes-or-values-not-supported, the attribute in the unsupported group
//   and the valid values in the message, before anything is stored (a printer Create-Printer
//   made for the request is deleted again); then it calls PAPPL's own, and stores
//   printer-location, printer-organization and printer-organizational-unit, which PAPPL's own
//   takes but never stores.
// - _papplMainloopModifyPrinter (the `modify` sub-command) drops out-of-range values and
//   unknown options silently, sends -u's printer-uri among the printer attributes and media
//   among the job attributes (both refused by the server), and names a default the server
//   does not know (print-content-optimize-mode-default). The replacement checks every -o option
//   against the printer's attributes and sends the settings as the server takes them; nothing
//   is sent when one option is refused.
// - _papplMainloopShowOptions (the `options` sub-command) lists neither the printer's own
//   options nor print-scaling; the replacement lists every option with its values.
// - _papplMainloopSubmitJob (the `submit` sub-command) drops out-of-range values silently and
//   sends the others for the server to ignore; the replacement checks the job options against
//   the printer's attributes first, prints nothing when one is refused, and calls PAPPL's own.
// - _papplMainloopShowPrinters and _papplMainloopShutdownServer (`printers` and `shutdown`)
//   always talk to the user's local server, even when -u names another: they would list or
//   stop a server other than the one named. With -u the replacements talk to the server of the
//   URI; without it they call PAPPL's own.
//
// A job's values of the printer's own options are checked by JobOptionsAccepted, which the
// printer authorization (format_check.cc) calls.
#include "option_hooks.h"

#include <dlfcn.h>
#include <pappl/pappl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "option_check.h"

// PAPPL's main loop helpers (exported by the library, declared in its private header).
extern "C" {
http_t* _papplMainloopConnect(const char* baseName, bool autoStart);
http_t* _papplMainloopConnectURI(const char* baseName, const char* printerUri, char* resource,
                                 size_t rsize);
char* _papplMainloopGetDefaultPrinter(http_t* http, char* buffer, size_t bufsize);
void _papplMainloopAddPrinterURI(ipp_t* request, const char* printerName, char* resource,
                                 size_t rsize);
}

namespace {

using tavro::app::ValidValues;
using tavro::app::ValueSupported;

// print-content-optimize and print-scaling values PAPPL knows.
const char* const kContentOptimize[] = {"auto", "graphic", "photo", "text", "text-and-graphic"};
const char* const kScaling[] = {"auto", "auto-fit", "fill", "fit", "none"};

bool IsOneOf(const char* value, const auto& list) {
  for (const char* entry : list) {
    if (value && !std::strcmp(entry, value)) return true;
  }
  return false;
}

// The vendor option `name` of the printer's driver names, or null.
const char* VendorOption(const pappl_pr_driver_data_t& data, const std::string& name) {
  for (int i = 0; i < data.num_vendor; ++i) {
    if (data.vendor[i] && name == data.vendor[i]) return data.vendor[i];
  }
  return nullptr;
}

// The value syntax a vendor option's values have: keyword, or integer for a range or numbers.
ipp_tag_t VendorSyntax(ipp_t* driverAttrs, const char* option) {
  ipp_attribute_t* supported =
      ippFindAttribute(driverAttrs, (std::string(option) + "-supported").c_str(), IPP_TAG_ZERO);
  const ipp_tag_t tag = ippGetValueTag(supported);
  return tag == IPP_TAG_RANGE ? IPP_TAG_INTEGER : tag;
}

// True when the attribute holds one value of the vendor option's syntax that the option lists.
bool VendorValueSupported(ipp_t* driverAttrs, const char* option, ipp_attribute_t* attr) {
  if (ippGetCount(attr) != 1 || ippGetValueTag(attr) != VendorSyntax(driverAttrs, option)) {
    return false;
  }
  char value[256];
  ippAttributeString(attr, value, sizeof value);
  return ValueSupported(driverAttrs, option, value);
}

// The status-message of an attribute's unsupported value: `head` ("Unsupported", "Ignoring
// unsupported"), the attribute and its value, and the valid values. A status-message holds at
// most 255 octets: a longer list is cut after a value and ends with "...".
std::string ValueMessage(const char* head, ipp_attribute_t* attr, const std::string& valid) {
  constexpr size_t kLimit = 255;
  char value[64];
  ippAttributeString(attr, value, sizeof value);
  const std::string start =
      std::string(head) + " " + ippGetName(attr) + " value \"" + value + "\"; the values are: ";
  std::string list = valid;
  if (start.size() + list.size() + 1 > kLimit) {
    const size_t room = kLimit > start.size() + 4 ? kLimit - start.size() - 4 : 0;
    const size_t comma = list.rfind(", ", room);
    list = (comma == std::string::npos ? std::string() : list.substr(0, comma + 2)) + "...";
    return (start + list).substr(0, kLimit);
  }
  return start + list + ".";
}

// Answers the request with `status` (client-error-attributes-or-values-not-supported, or
// successful-ok-ignored-or-substituted-attributes), the attribute in the unsupported group.
void RespondUnsupported(pappl_client_t* client, ipp_status_t status, ipp_attribute_t* attr,
                        const std::string& valid) {
  const std::string message = ValueMessage(
      status == IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES ? "Unsupported" : "Ignoring unsupported",
      attr, valid);
  ipp_t* response = papplClientRespondIPP(client, status, "%s", message.c_str());
  ipp_attribute_t* copy = ippCopyAttribute(response, attr, 0);
  ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
}

// Checks a media-col value: its size names a size the printer takes, its type and source are
// among the driver's.
bool MediaColSupported(ipp_t* driverAttrs, const pappl_pr_driver_data_t& data, ipp_t* col) {
  if (ipp_attribute_t* name = ippFindAttribute(col, "media-size-name", IPP_TAG_ZERO)) {
    if (ippGetCount(name) != 1 ||
        !tavro::app::MediaSupported(driverAttrs, ippGetString(name, 0, nullptr))) {
      return false;
    }
  } else if (ippFindAttribute(col, "media-size", IPP_TAG_ZERO)) {
    ipp_attribute_t* x = ippFindAttribute(col, "media-size/x-dimension", IPP_TAG_INTEGER);
    ipp_attribute_t* y = ippFindAttribute(col, "media-size/y-dimension", IPP_TAG_INTEGER);
    if (!x || !y || !pwgMediaForSize(ippGetInteger(x, 0), ippGetInteger(y, 0))) return false;
  }
  const auto listed = [&](const char* member, const char* const* list, int count) {
    ipp_attribute_t* attr = ippFindAttribute(col, member, IPP_TAG_ZERO);
    if (!attr) return true;
    const char* value = ippGetString(attr, 0, nullptr);
    for (int i = 0; value && i < count; ++i) {
      if (list[i] && !std::strcmp(list[i], value)) return true;
    }
    return false;
  };
  return listed("media-type", data.type, data.num_type) &&
         listed("media-source", data.source, data.num_source);
}

// The valid values of a checked printer attribute, in words; empty for one left to PAPPL.
// `ok` receives whether the attribute's value is among them.
std::string CheckSetting(ipp_attribute_t* attr, ipp_t* driverAttrs,
                         const pappl_pr_driver_data_t& data, bool* ok) {
  const std::string name = ippGetName(attr);
  const int count = ippGetCount(attr);
  const int number = ippGetInteger(attr, 0);
  const char* keyword = ippGetString(attr, 0, nullptr);
  *ok = true;
  if (name.size() > 8 && name.compare(name.size() - 8, 8, "-default") == 0) {
    if (const char* option = VendorOption(data, name.substr(0, name.size() - 8))) {
      *ok = VendorValueSupported(driverAttrs, option, attr);
      return ValidValues(driverAttrs, option);
    }
  }
  if (name == "print-quality-default") {
    *ok = count == 1 && number >= IPP_QUALITY_DRAFT && number <= IPP_QUALITY_HIGH;
    return "draft, normal, high";
  }
  if (name == "orientation-requested-default") {
    *ok = count == 1 && number >= IPP_ORIENT_PORTRAIT && number <= IPP_ORIENT_NONE;
    return "portrait, landscape, reverse-landscape, reverse-portrait, none";
  }
  if (name == "print-darkness-default") {
    *ok = count == 1 && number >= -100 && number <= 100;
    return "-100 to 100";
  }
  if (name == "printer-darkness-configured") {
    *ok = count == 1 && number >= 0 && number <= 100;
    return "0 to 100";
  }
  if (name == "print-speed-default") {
    *ok = count == 1 &&
          (number == 0 || (number >= data.speed_supported[0] && number <= data.speed_supported[1]));
    return "0 (the printer's own) or " + std::to_string(data.speed_supported[0]) + " to " +
           std::to_string(data.speed_supported[1]) + " (hundredths of mm per second)";
  }
  if (name == "print-content-optimize-default") {
    *ok = count == 1 && IsOneOf(keyword, kContentOptimize);
    return "auto, graphic, photo, text, text-and-graphic";
  }
  if (name == "print-scaling-default") {
    *ok = count == 1 && IsOneOf(keyword, kScaling);
    return "auto, auto-fit, fill, fit, none";
  }
  if (name == "media-default" || name == "media-ready") {
    for (int i = 0; i < count; ++i) {
      *ok = *ok && tavro::app::MediaSupported(driverAttrs, ippGetString(attr, i, nullptr));
    }
    return ValidValues(driverAttrs, "media");
  }
  if (name == "media-col-default" || name == "media-col-ready") {
    for (int i = 0; i < count; ++i) {
      *ok = *ok && MediaColSupported(driverAttrs, data, ippGetCollection(attr, i));
    }
    return "media-size-name: " + ValidValues(driverAttrs, "media");
  }
  return {};
}

using SetAttributes = bool (*)(pappl_client_t*, pappl_printer_t*);

SetAttributes OriginalSetAttributes() {
  static const SetAttributes original =
      reinterpret_cast<SetAttributes>(dlsym(RTLD_NEXT, "_papplPrinterSetAttributes"));
  return original;
}

// Connects to the server of the -u or -d option (the default printer when neither), as PAPPL's
// sub-commands do; `printer` receives the printer's name (empty with -u), `resource` the
// request's path. Null after a message on failure.
http_t* ConnectToPrinter(const char* baseName, int numOptions, cups_option_t* options,
                         std::string* printer, std::string* resource) {
  char path[1024] = "";
  if (const char* uri = cupsGetOption("printer-uri", numOptions, options)) {
    http_t* http = _papplMainloopConnectURI(baseName, uri, path, sizeof path);
    *resource = path;
    return http;
  }
  http_t* http = _papplMainloopConnect(baseName, true);
  if (!http) return nullptr;
  if (const char* name = cupsGetOption("printer-name", numOptions, options)) {
    *printer = name;
  } else {
    char nameBuffer[256];
    if (!_papplMainloopGetDefaultPrinter(http, nameBuffer, sizeof nameBuffer)) {
      std::fprintf(stderr, "%s: No default printer available.\n", baseName);
      httpClose(http);
      return nullptr;
    }
    *printer = nameBuffer;
  }
  return http;
}

// A request to the printer: printer-uri and requesting-user-name; `resource` becomes the path.
ipp_t* PrinterRequest(ipp_op_t op, int numOptions, cups_option_t* options,
                      const std::string& printer, std::string* resource) {
  ipp_t* request = ippNewRequest(op);
  if (printer.empty()) {
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr,
                 cupsGetOption("printer-uri", numOptions, options));
  } else {
    char path[1024];
    _papplMainloopAddPrinterURI(request, printer.c_str(), path, sizeof path);
    *resource = path;
  }
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  return request;
}

// The start the `modify`, `submit` and `options` sub-commands share: a connection to the printer
// of the -u or -d option and the printer's attributes, both released with the session.
struct PrinterSession {
  PrinterSession() = default;
  ~PrinterSession() {
    ippDelete(attrs);
    Close();
  }
  PrinterSession(const PrinterSession&) = delete;
  PrinterSession& operator=(const PrinterSession&) = delete;

  // Connects and gets the printer's attributes; false after a message.
  bool Open(const char* baseName, int numOptions, cups_option_t* options) {
    http = ConnectToPrinter(baseName, numOptions, options, &printer, &resource);
    if (!http) return false;
    ipp_t* request =
        PrinterRequest(IPP_OP_GET_PRINTER_ATTRIBUTES, numOptions, options, printer, &resource);
    attrs = cupsDoRequest(http, request, resource.c_str());
    if (cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) return true;
    std::fprintf(stderr, "%s: Unable to get the printer's options: %s\n", baseName,
                 cupsLastErrorString());
    return false;
  }
  // Ends the connection; the attributes stay.
  void Close() {
    if (http) httpClose(http);
    http = nullptr;
  }

  http_t* http = nullptr;
  ipp_t* attrs = nullptr;
  std::string printer;   // the printer's name, empty with -u
  std::string resource;  // the requests' path
};

}  // namespace

namespace tavro::app {

bool JobOptionsAccepted(pappl_client_t* client) {
  const ipp_op_t op = papplClientGetOperation(client);
  if (op != IPP_OP_PRINT_JOB && op != IPP_OP_VALIDATE_JOB && op != IPP_OP_CREATE_JOB) return true;
  pappl_printer_t* printer = papplClientGetPrinter(client);
  if (!printer) return true;
  ipp_t* request = papplClientGetRequest(client);
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  ipp_t* driverAttrs = papplPrinterGetDriverAttributes(printer);
  // With ipp-attribute-fidelity, and for Validate-Job, an unsupported value refuses the job;
  // otherwise the job goes on without it, the value reported as ignored.
  const bool fidelity =
      op == IPP_OP_VALIDATE_JOB ||
      ippGetBoolean(ippFindAttribute(request, "ipp-attribute-fidelity", IPP_TAG_BOOLEAN), 0);
  bool accepted = true;
  std::vector<ipp_attribute_t*> ignored;
  for (ipp_attribute_t* attr = ippFirstAttribute(request); attr && accepted;
       attr = ippNextAttribute(request)) {
    const char* name = ippGetName(attr);
    if (!name || ippGetGroupTag(attr) != IPP_TAG_JOB) continue;
    const char* option = VendorOption(data, name);
    if (!option || VendorValueSupported(driverAttrs, option, attr)) continue;
    const bool wellFormed =
        ippGetCount(attr) == 1 && ippGetValueTag(attr) == VendorSyntax(driverAttrs, option);
    if (fidelity || !wellFormed) {
      RespondUnsupported(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, attr,
                         ValidValues(driverAttrs, option));
      accepted = false;
    } else {
      ignored.push_back(attr);
    }
  }
  if (accepted) {
    for (ipp_attribute_t* attr : ignored) {
      RespondUnsupported(client, IPP_STATUS_OK_IGNORED_OR_SUBSTITUTED, attr,
                         ValidValues(driverAttrs, ippGetName(attr)));
      ippDeleteAttribute(request, attr);
    }
  }
  ippDelete(driverAttrs);
  return accepted;
}

}  // namespace tavro::app

extern "C" bool _papplPrinterSetAttributes(pappl_client_t* client, pappl_printer_t* printer) {
  const SetAttributes original = OriginalSetAttributes();
  if (!original) {
    // Not the PAPPL this program was built for: nothing is changed.
    std::fputs("tavro-printer-app: PAPPL's printer attribute setting not found.\n", stderr);
    papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "Unable to set printer attributes.");
    return false;
  }
  ipp_t* request = papplClientGetRequest(client);
  pappl_pr_driver_data_t data;
  papplPrinterGetDriverData(printer, &data);
  ipp_t* driverAttrs = papplPrinterGetDriverAttributes(printer);
  bool accepted = true;
  for (ipp_attribute_t* attr = ippFirstAttribute(request); attr && accepted;
       attr = ippNextAttribute(request)) {
    if (!ippGetName(attr) || ippGetGroupTag(attr) != IPP_TAG_PRINTER) continue;
    bool ok = true;
    const std::string valid = CheckSetting(attr, driverAttrs, data, &ok);
    if (!ok) {
      RespondUnsupported(client, IPP_STATUS_ERROR_ATTRIBUTES_OR_VALUES, attr, valid);
      accepted = false;
    }
  }
  ippDelete(driverAttrs);
  if (!accepted || !original(client, printer)) {
    // A printer that Create-Printer made for the request goes with the refused request.
    if (papplClientGetOperation(client) == IPP_OP_CREATE_PRINTER) papplPrinterDelete(printer);
    return false;
  }

  // The text settings PAPPL 1.3.1 takes without storing them.
  if (ipp_attribute_t* a = ippFindAttribute(request, "printer-location", IPP_TAG_TEXT)) {
    papplPrinterSetLocation(printer, ippGetString(a, 0, nullptr));
  }
  if (ipp_attribute_t* a = ippFindAttribute(request, "printer-organization", IPP_TAG_TEXT)) {
    papplPrinterSetOrganization(printer, ippGetString(a, 0, nullptr));
  }
  if (ipp_attribute_t* a = ippFindAttribute(request, "printer-organizational-unit", IPP_TAG_TEXT)) {
    papplPrinterSetOrganizationalUnit(printer, ippGetString(a, 0, nullptr));
  }
  return true;
}

extern "C" int _papplMainloopModifyPrinter(const char* baseName, int numOptions,
                                           cups_option_t* options) {
  PrinterSession session;
  if (!session.Open(baseName, numOptions, options)) return 1;
  ipp_t* request = PrinterRequest(IPP_OP_SET_PRINTER_ATTRIBUTES, numOptions, options,
                                  session.printer, &session.resource);
  const std::string message =
      tavro::app::AddPrinterSettings(session.attrs, numOptions, options, request);
  if (!message.empty()) {
    std::fprintf(stderr, "%s: %s\n", baseName, message.c_str());
    ippDelete(request);
    return 1;
  }
  ippDelete(cupsDoRequest(session.http, request, session.resource.c_str()));
  session.Close();
  if (cupsLastError() != IPP_STATUS_OK) {
    std::fprintf(stderr, "%s: Unable to modify printer: %s\n", baseName, cupsLastErrorString());
    return 1;
  }
  return 0;
}

extern "C" int _papplMainloopSubmitJob(const char* baseName, int numOptions, cups_option_t* options,
                                       int numFiles, char** files) {
  using SubmitJob = int (*)(const char*, int, cups_option_t*, int, char**);
  static const SubmitJob original =
      reinterpret_cast<SubmitJob>(dlsym(RTLD_NEXT, "_papplMainloopSubmitJob"));
  if (!original) {
    std::fprintf(stderr, "%s: PAPPL's job submission not found.\n", baseName);
    return 1;
  }
  // Without a file to print (and a terminal as standard input) PAPPL's own says so.
  if (numFiles == 0 && isatty(0)) return original(baseName, numOptions, options, 0, files);
  PrinterSession session;
  if (!session.Open(baseName, numOptions, options)) return 1;
  session.Close();
  const std::string message = tavro::app::CheckJobOptions(session.attrs, numOptions, options);
  if (!message.empty()) {
    std::fprintf(stderr, "%s: %s\n", baseName, message.c_str());
    return 1;
  }
  return original(baseName, numOptions, options, numFiles, files);
}

namespace {

// Connects to the server of a -u URI (a printer's or the system's); `systemUri` receives the
// server's system URI. Null after a message.
http_t* ConnectToSystem(const char* baseName, const char* uri, std::string* systemUri) {
  char resource[1024];
  http_t* http = _papplMainloopConnectURI(baseName, uri, resource, sizeof resource);
  if (!http) return nullptr;
  char scheme[32], userpass[256], host[256];
  int port = 0;
  httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass, host,
                  sizeof host, &port, resource, sizeof resource);
  char system[1024];
  httpAssembleURI(HTTP_URI_CODING_ALL, system, sizeof system, scheme, nullptr, host, port,
                  "/ipp/system");
  *systemUri = system;
  return http;
}

// Runs PAPPL's own sub-command `name`.
int PapplOwn(const char* name, const char* baseName, int numOptions, cups_option_t* options) {
  using SubCommand = int (*)(const char*, int, cups_option_t*);
  const auto original = reinterpret_cast<SubCommand>(dlsym(RTLD_NEXT, name));
  if (!original) {
    std::fprintf(stderr, "%s: PAPPL's %s not found.\n", baseName, name);
    return 1;
  }
  return original(baseName, numOptions, options);
}

// Sends the system request `op` to the server of the -u URI and returns its answer; null after
// a message ("Unable to `what`: ...") when there is no connection or the request fails.
ipp_t* AskSystem(const char* baseName, const char* uri, ipp_op_t op, const char* what) {
  std::string systemUri;
  http_t* http = ConnectToSystem(baseName, uri, &systemUri);
  if (!http) return nullptr;
  ipp_t* request = ippNewRequest(op);
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "system-uri", nullptr, systemUri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr,
               cupsUser());
  ipp_t* response = cupsDoRequest(http, request, "/ipp/system");
  httpClose(http);
  if (response && cupsLastError() <= IPP_STATUS_OK_EVENTS_COMPLETE) return response;
  std::fprintf(stderr, "%s: Unable to %s: %s\n", baseName, what,
               response ? cupsLastErrorString() : "the server did not answer");
  ippDelete(response);
  return nullptr;
}

}  // namespace

extern "C" int _papplMainloopShowPrinters(const char* baseName, int numOptions,
                                          cups_option_t* options) {
  const char* uri = cupsGetOption("printer-uri", numOptions, options);
  if (!uri) return PapplOwn("_papplMainloopShowPrinters", baseName, numOptions, options);
  ipp_t* response = AskSystem(baseName, uri, IPP_OP_GET_PRINTERS, "list the printers");
  if (!response) return 1;
  for (ipp_attribute_t* a = ippFindAttribute(response, "printer-name", IPP_TAG_NAME); a;
       a = ippFindNextAttribute(response, "printer-name", IPP_TAG_NAME)) {
    std::puts(ippGetString(a, 0, nullptr));
  }
  ippDelete(response);
  return 0;
}

extern "C" int _papplMainloopShutdownServer(const char* baseName, int numOptions,
                                            cups_option_t* options) {
  const char* uri = cupsGetOption("printer-uri", numOptions, options);
  if (!uri) return PapplOwn("_papplMainloopShutdownServer", baseName, numOptions, options);
  ipp_t* response = AskSystem(baseName, uri, IPP_OP_SHUTDOWN_ALL_PRINTERS, "shut down the server");
  if (!response) return 1;
  ippDelete(response);
  return 0;
}

extern "C" int _papplMainloopShowOptions(const char* baseName, int numOptions,
                                         cups_option_t* options) {
  PrinterSession session;
  if (!session.Open(baseName, numOptions, options)) return 1;
  session.Close();
  tavro::app::PrintOptions(session.attrs, stdout);
  return 0;
}
