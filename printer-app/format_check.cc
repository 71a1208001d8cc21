// The document format of a print request, checked when the request arrives. PAPPL 1.3.1 looks
// for document-format-supported among the printer's own attributes, where it never is (it is
// among the driver's), so every format is taken and a document the printer cannot print only
// fails once the job runs. The check below runs where PAPPL authorizes a printer or job
// request (its internal _papplPrinterIsAuthorized, which the library calls through the
// dynamic linker, so the program's definition replaces it): after PAPPL's own authorization,
// a Print-Job, Validate-Job or Send-Document whose document-format the printer does not list
// is refused with client-error-document-format-not-supported, and its document is skipped.
//
// A PWG or Apple raster is printed while it arrives, so PAPPL refuses one that arrives while
// the printer prints another job as server-error-busy; but it does so after making the job, in
// a path that takes the system's lock while it holds the printer's, the other way round from a
// save of the server's state, and the two can wait for each other for ever. Such a raster is
// refused here instead, before any job is made, with the same status.
//
// With a login service set, PAPPL 1.3.1 asks every client that is not on the domain socket to
// log in for any printer or job request, printing included, so CUPS's driverless queues could
// not print to the service. Anyone may print, as with CUPS: submitting a job, adding the
// documents of one's own job and looking at jobs need no login unless the printer has a print
// group; pausing a printer and cancelling, holding or releasing jobs still ask for it.
//
// Last, the job's values of the printer's own options are checked (option_hooks.cc).
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdio>
#include <cstring>

#include "job_races.h"
#include "option_hooks.h"

namespace {

using Authorize = bool (*)(pappl_client_t*);

// PAPPL's own authorization.
Authorize Original() {
  static const Authorize original =
      reinterpret_cast<Authorize>(dlsym(RTLD_NEXT, "_papplPrinterIsAuthorized"));
  return original;
}

// True when the request is one anyone may make without logging in.
bool OpenToEveryone(pappl_client_t* client) {
  pappl_printer_t* printer = papplClientGetPrinter(client);
  pappl_job_t* job = papplClientGetJob(client);
  if (!printer && job) printer = papplJobGetPrinter(job);
  char group[256] = "";
  if (!printer || (papplPrinterGetPrintGroup(printer, group, sizeof group) && group[0])) {
    return false;
  }
  switch (papplClientGetOperation(client)) {
    case IPP_OP_PRINT_JOB:
    case IPP_OP_VALIDATE_JOB:
    case IPP_OP_CREATE_JOB:
    case IPP_OP_GET_JOBS:
    case IPP_OP_GET_JOB_ATTRIBUTES:
      return true;
    case IPP_OP_SEND_DOCUMENT:
    case IPP_OP_CLOSE_JOB: {
      // The job's own submitter, by the name it submitted the job with.
      const char* user = ippGetString(
          ippFindAttribute(papplClientGetRequest(client), "requesting-user-name", IPP_TAG_NAME), 0,
          nullptr);
      const char* owner = job ? papplJobGetUsername(job) : nullptr;
      return user && owner && std::strcmp(user, owner) == 0;
    }
    default:
      return false;
  }
}

// True when the request's document format is one the printer prints (no format named: the
// printer's default, application/octet-stream, which every driver prints).
bool FormatSupported(pappl_client_t* client) {
  const ipp_op_t op = papplClientGetOperation(client);
  if (op != IPP_OP_PRINT_JOB && op != IPP_OP_VALIDATE_JOB && op != IPP_OP_SEND_DOCUMENT) {
    return true;
  }
  ipp_attribute_t* format =
      ippFindAttribute(papplClientGetRequest(client), "document-format", IPP_TAG_ZERO);
  // A malformed document-format is PAPPL's to refuse, with the attribute named.
  if (!format || ippGetValueTag(format) != IPP_TAG_MIMETYPE || ippGetCount(format) != 1) {
    return true;
  }
  pappl_printer_t* printer = papplClientGetPrinter(client);
  if (!printer && papplClientGetJob(client))
    printer = papplJobGetPrinter(papplClientGetJob(client));
  if (!printer) return true;
  ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
  const bool supported =
      ippContainsString(ippFindAttribute(attrs, "document-format-supported", IPP_TAG_MIMETYPE),
                        ippGetString(format, 0, nullptr));
  ippDelete(attrs);
  return supported;
}

// True for a Print-Job or Send-Document of a PWG or Apple raster while the printer prints a job.
bool RasterWhileBusy(pappl_client_t* client) {
  const ipp_op_t op = papplClientGetOperation(client);
  if (op != IPP_OP_PRINT_JOB && op != IPP_OP_SEND_DOCUMENT) return false;
  ipp_attribute_t* format =
      ippFindAttribute(papplClientGetRequest(client), "document-format", IPP_TAG_MIMETYPE);
  const char* name = ippGetString(format, 0, nullptr);
  if (!name || (std::strcmp(name, "image/pwg-raster") && std::strcmp(name, "image/urf"))) {
    return false;
  }
  pappl_printer_t* printer = papplClientGetPrinter(client);
  return printer && tavro::app::IsPrinting(printer);
}

}  // namespace

extern "C" bool _papplPrinterIsAuthorized(pappl_client_t* client) {
  const Authorize original = Original();
  if (!original) {
    // Not the PAPPL this program was built for: nothing is authorized.
    std::fputs("tavro-printer-app: PAPPL's printer authorization not found.\n", stderr);
    papplClientRespond(client, HTTP_STATUS_SERVER_ERROR, nullptr, nullptr, 0, 0);
    return false;
  }
  if (!OpenToEveryone(client) && !original(client)) return false;
  if (RasterWhileBusy(client)) {
    papplClientRespondIPP(client, IPP_STATUS_ERROR_BUSY, "Currently printing another job.");
    return false;
  }
  if (FormatSupported(client)) return tavro::app::JobOptionsAccepted(client);
  ipp_attribute_t* format =
      ippFindAttribute(papplClientGetRequest(client), "document-format", IPP_TAG_MIMETYPE);
  ipp_t* response = papplClientRespondIPP(client, IPP_STATUS_ERROR_DOCUMENT_FORMAT_NOT_SUPPORTED,
                                          "Documents of type %s cannot be printed.",
                                          ippGetString(format, 0, nullptr));
  ipp_attribute_t* copy = ippCopyAttribute(response, format, 0);
  ippSetGroupTag(response, &copy, IPP_TAG_UNSUPPORTED_GROUP);
  return false;
}
