// The program's papplPrinterCreate: every printer PAPPL creates comes through here (PAPPL calls
// its exported functions through the dynamic linker, so the program's definition is the one
// used); the library's own function does the work.
#include "printers.h"

#include <dlfcn.h>
#include <pappl/pappl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>

namespace tavro::app {

namespace {

std::atomic<bool> g_fileDevicesAllowed{false};
// Guards g_lastPrinterId and makes the choice of an id and the creation one step.
std::mutex g_printerIdMutex;
int g_lastPrinterId = 0;

using CreateFunction = pappl_printer_t* (*)(pappl_system_t*, int, const char*, const char*,
                                            const char*, const char*);

// PAPPL's own papplPrinterCreate.
CreateFunction LibraryCreate() {
  static const auto create =
      reinterpret_cast<CreateFunction>(dlsym(RTLD_NEXT, "papplPrinterCreate"));
  return create;
}

// Raises the int at `data` to the printer's id.
void HighestId(pappl_printer_t* printer, void* data) {
  int* highest = static_cast<int*>(data);
  *highest = std::max(*highest, papplPrinterGetID(printer));
}

}  // namespace

void SetFileDevicesAllowed(bool allowed) {
  g_fileDevicesAllowed = allowed;
}

int NextPrinterIdFloor() {
  const std::lock_guard<std::mutex> lock(g_printerIdMutex);
  return g_lastPrinterId + 1;
}

}  // namespace tavro::app

extern "C" pappl_printer_t* papplPrinterCreate(pappl_system_t* system, int printerId,
                                               const char* printerName, const char* driverName,
                                               const char* deviceId, const char* deviceUri) {
  using namespace tavro::app;
  const CreateFunction create = LibraryCreate();
  if (!create) {
    errno = ENOSYS;
    return nullptr;
  }
  // A file:// device writes wherever the server may write (its own state among others).
  if (!g_fileDevicesAllowed && deviceUri && strncasecmp(deviceUri, "file:", 5) == 0) {
    papplLog(system, PAPPL_LOGLEVEL_ERROR,
             "Refused printer \"%s\": file devices (%s) are only allowed with the server option "
             "file-devices=allow.",
             printerName ? printerName : "", deviceUri);
    errno = EPERM;
    return nullptr;
  }
  const std::lock_guard<std::mutex> lock(g_printerIdMutex);
  if (printerId <= 0) {
    int highest = 0;
    if (system) papplSystemIteratePrinters(system, HighestId, &highest);
    printerId = std::max({papplSystemGetNextPrinterID(system), highest + 1, g_lastPrinterId + 1});
  }
  pappl_printer_t* printer =
      create(system, printerId, printerName, driverName, deviceId, deviceUri);
  if (printer) g_lastPrinterId = std::max(g_lastPrinterId, printerId);
  return printer;
}
