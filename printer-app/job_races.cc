// Two races of PAPPL 1.3.1 between a job that ends and the next one that starts on the same
// printer:
//
// - A job that ends lets go of the printer first and closes the printer's device after (always
//   for a file:// device, for others when no job waits). A job started in between has already
//   taken that device, and writes into it after it is closed and freed.
// - A printer that looks for a pending job starts a thread for it, and the job is marked as
//   printing only once that thread runs: a second look in between (another job arriving or
//   ending) starts a second thread on the same job. Likewise a PWG or Apple raster that a
//   client sends, which is printed while it arrives, in the client's thread: it is pending
//   before that thread starts printing it.
//
// The definitions below replace PAPPL's internal _papplJobProcess and _papplJobProcessRaster,
// the two ways a job is printed, and its papplDeviceClose (the library calls them through the
// dynamic linker, so the program's definitions are the ones called), each calling the
// library's own: a job is printed by one thread only (the first; a pending job without a file
// is left to the thread that receives it), and a device is not closed while another job of its
// printer is being printed: the close waits until the printer's last job has ended.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "device_sink.h"
#include "job_races.h"

namespace {

template <typename Function>
Function Original(const char* name) {
  Function original = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
  if (!original) {
    // Not the PAPPL this program was built for.
    std::fprintf(stderr, "tavro-printer-app: PAPPL's %s not found.\n", name);
  }
  return original;
}

using ProcessJob = void* (*)(pappl_job_t*);
using ProcessRaster = void (*)(pappl_job_t*, pappl_client_t*);
using CloseDevice = void (*)(pappl_device_t*);

CloseDevice OriginalClose() {
  static const CloseDevice original = Original<CloseDevice>("papplDeviceClose");
  return original;
}

std::mutex g_mutex;
// Guarded by g_mutex: the jobs being printed on each printer, and the devices whose close
// waits for them.
std::map<pappl_printer_t*, int> g_printing;
std::map<pappl_printer_t*, std::vector<pappl_device_t*>> g_closeLater;
// Guarded by g_mutex: the jobs a thread prints.
std::set<pappl_job_t*> g_jobs;
// The printer of the job this thread prints, if it prints one.
thread_local pappl_printer_t* t_printer = nullptr;

// Prints `job` with `print`, counted among its printer's jobs, unless another thread prints
// it or has printed it (`pending` says whether it is still to be printed); when it was the
// printer's last, closes the devices that waited for it.
template <typename Pending, typename Print>
void Printing(pappl_job_t* job, Pending pending, Print print) {
  pappl_printer_t* printer = papplJobGetPrinter(job);
  {
    const std::lock_guard lock(g_mutex);
    if (!g_jobs.insert(job).second) return;
  }
  // Asked once the job is this thread's: a thread that printed it has ended it.
  if (!pending()) {
    const std::lock_guard lock(g_mutex);
    g_jobs.erase(job);
    return;
  }
  {
    const std::lock_guard lock(g_mutex);
    ++g_printing[printer];
  }
  t_printer = printer;
  print();
  t_printer = nullptr;
  std::vector<pappl_device_t*> closing;
  {
    const std::lock_guard lock(g_mutex);
    g_jobs.erase(job);
    if (--g_printing[printer] == 0) {
      g_printing.erase(printer);
      const auto later = g_closeLater.find(printer);
      if (later != g_closeLater.end()) {
        closing = std::move(later->second);
        g_closeLater.erase(later);
      }
    }
  }
  const CloseDevice close = OriginalClose();
  for (pappl_device_t* device : closing) {
    tavro::app::ForgetDevice(device);
    if (close) close(device);
  }
}

}  // namespace

bool tavro::app::IsPrinting(pappl_printer_t* printer) {
  const std::lock_guard lock(g_mutex);
  return g_printing.count(printer) != 0;
}

extern "C" void* _papplJobProcess(pappl_job_t* job) {
  static const ProcessJob original = Original<ProcessJob>("_papplJobProcess");
  // A pending job without a file is a raster that its client's thread prints as it arrives; a
  // job no longer pending has been printed by the thread started first.
  if (!original || !papplJobGetFilename(job)) return nullptr;
  Printing(
      job, [&] { return papplJobGetState(job) == IPP_JSTATE_PENDING; }, [&] { original(job); });
  return nullptr;
}

extern "C" void _papplJobProcessRaster(pappl_job_t* job, pappl_client_t* client) {
  static const ProcessRaster original = Original<ProcessRaster>("_papplJobProcessRaster");
  if (!original) return;
  Printing(
      job, [] { return true; }, [&] { original(job, client); });
}

extern "C" void papplDeviceClose(pappl_device_t* device) {
  const CloseDevice close = OriginalClose();
  if (device) {
    // The printer: the one of the job this thread prints (a job that ends closes its device),
    // else the one whose job last wrote through the device.
    pappl_printer_t* printer = t_printer ? t_printer : tavro::app::PrinterOfDevice(device);
    const std::lock_guard lock(g_mutex);
    const auto printing = g_printing.find(printer);
    const int others =
        printing == g_printing.end() ? 0 : printing->second - (t_printer == printer ? 1 : 0);
    if (printer && others > 0) {
      std::vector<pappl_device_t*>& later = g_closeLater[printer];
      if (std::find(later.begin(), later.end(), device) == later.end()) later.push_back(device);
      return;
    }
  }
  if (device) tavro::app::ForgetDevice(device);
  if (close) close(device);
}
