// The printer device and the watch over network printers (device_sink.h).
//
// PAPPL's own socket:// device writes with a blocking write(): a printer that accepts the
// connection and stops reading holds the job's thread for ever, where neither a cancel nor a
// stop reaches it. The socket device here writes in slices: it waits for the printer to take
// data a quarter of a second at a time, and between the waits it sees a cancelled job, a
// server that is stopping, and how long the printer has taken nothing. A timer of the server
// turns that into the printer's state: after the stall time the printer shows the reason
// "offline" and the job's message says that the printer takes no data; both go when data
// flows again. A printer that cannot be reached at all (PAPPL retries the connection every 5
// seconds while the job waits) is reported the same way.
//
// A status query (StatusQueryScope, on the thread that makes it) waits for the printer no
// longer than its deadline, and a printer it cannot reach is not counted as unreachable: the
// stall watch is about jobs.
//
// PAPPL keeps the first device added under a scheme name, and adds its own schemes only when
// none is there yet: so this socket:// device is added first, and PAPPL's other schemes
// (file, usb, dnssd, snmp) after it with PAPPL's own functions for that.
#include "device_sink.h"

#include <cups/cups.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// PAPPL's functions that add its built-in device schemes (exported by libpappl, not declared
// in its public headers).
extern "C" {
void _papplDeviceAddFileScheme(void);
void _papplDeviceAddNetworkSchemes(void);
void _papplDeviceAddUSBScheme(void);
}

namespace tavro::app {

namespace {

// How long one wait for the printer lasts before the job's state is looked at again.
constexpr int kWaitSliceMs = 250;
// How long a job may go on sending its page once the server is told to stop. PAPPL ends the
// server 60 seconds after the signal whatever its jobs do; a page that cannot be finished
// before this is cut short, and the job's message says so.
constexpr int kStopGraceSeconds = 40;
// How long a job whose device was handed back (the job has ended) may wait for the printer
// to take the last buffered bytes: PAPPL holds the printer's lock while it closes the device.
constexpr int kClosingWaitSeconds = 2;
// A connection that failed this long ago without a new try is no longer waited for (PAPPL
// retries every 5 seconds while a job waits for its printer).
constexpr int kRetryWindowSeconds = 15;
// The send buffer of a printer's connection (the kernel doubles it).
constexpr int kSendBufferBytes = 64 * 1024;
// The TCP port of socket:// devices that name none.
constexpr int kDefaultSocketPort = 9100;

pappl_system_t* g_system = nullptr;
int g_stallSeconds = kDefaultStallSeconds;
std::atomic<time_t> g_stopAt{0};
std::atomic<void (*)(int)> g_papplTerm{nullptr};
std::atomic<void (*)(int)> g_papplInt{nullptr};

// One open socket device.
struct Link {
  int fd = -1;
  int printerId = 0;
  // Guarded by g_mutex.
  pappl_job_t* job = nullptr;  // the job writing through the device, while it does
  bool detached = false;       // the job has handed the device back
  time_t waitingSince = 0;     // when the printer last stopped taking data, 0 while it takes it
  bool reported = false;       // the stall is on the printer's state
  bool failed = false;         // a write failed: the device takes nothing more
  std::string error;           // why
};

// A printer that cannot be reached: the connection's first and latest failure.
struct Unreachable {
  int printerId = 0;
  time_t first = 0;
  time_t last = 0;
  std::string error;
  bool reported = false;
};

std::mutex g_mutex;
std::map<pappl_device_t*, std::unique_ptr<Link>> g_links;
std::map<std::string, Unreachable> g_unreachable;  // by device URI
// Printers whose stall report is to go: the printer id, and whether its job prints on (the
// connection came back) rather than ended.
std::vector<std::pair<int, bool>> g_cleared;

// The deadline of this thread's status query, while it makes one.
thread_local bool t_statusQuery = false;
thread_local std::chrono::steady_clock::time_point t_statusDeadline;

Link* LinkOf(pappl_device_t* device) {
  const auto it = g_links.find(device);
  return it == g_links.end() ? nullptr : it->second.get();
}

void OnStopSignal(int sig) {
  time_t none = 0;
  g_stopAt.compare_exchange_strong(none, time(nullptr));
  void (*pappl)(int) = sig == SIGINT ? g_papplInt.load() : g_papplTerm.load();
  if (pappl && pappl != SIG_DFL && pappl != SIG_IGN) pappl(sig);
}

// PAPPL catches SIGTERM and SIGINT when its server starts running; the handler here sees the
// signal first and passes it on.
void WrapStopSignal(int sig, std::atomic<void (*)(int)>& pappl) {
  struct sigaction old = {};
  if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == OnStopSignal) return;
  pappl = old.sa_handler;
  struct sigaction sa = {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

void Fail(pappl_device_t* device, Link& link, const std::string& reason) {
  {
    const std::lock_guard lock(g_mutex);
    link.failed = true;
    link.error = reason;
  }
  papplDeviceError(device, "%s", reason.c_str());
}

// The printer a device URI belongs to, 0 when none.
int PrinterIdOf(const char* uri) {
  pappl_printer_t* printer = g_system ? papplSystemFindPrinter(g_system, nullptr, 0, uri) : nullptr;
  return printer ? papplPrinterGetID(printer) : 0;
}

void NoteUnreachable(const char* uri, const std::string& error) {
  const time_t now = time(nullptr);
  const std::lock_guard lock(g_mutex);
  Unreachable& u = g_unreachable[uri];
  if (u.first == 0 || now - u.last > kRetryWindowSeconds) {
    u.first = now;
    u.printerId = PrinterIdOf(uri);
  }
  u.last = now;
  u.error = error;
}

bool SocketOpen(pappl_device_t* device, const char* uri, const char* /*name*/) {
  char scheme[32], userpass[256], host[256], resource[256];
  int port = 0;
  if (httpSeparateURI(HTTP_URI_CODING_ALL, uri, scheme, sizeof scheme, userpass, sizeof userpass,
                      host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
      !host[0]) {
    papplDeviceError(device, "Bad device URI \"%s\".", uri);
    return false;
  }
  if (port <= 0) port = kDefaultSocketPort;
  char service[16];
  std::snprintf(service, sizeof service, "%d", port);
  http_addrlist_t* list = httpAddrGetList(host, AF_UNSPEC, service);
  if (!list) {
    const std::string error = std::string("Unable to find the printer \"") + host + "\".";
    if (!StatusQueryScope::Active()) NoteUnreachable(uri, error);
    papplDeviceError(device, "%s", error.c_str());
    return false;
  }
  int fd = -1;
  int cancel = 0;
  const int connectMs = StatusQueryScope::Active() ? std::max(StatusQueryScope::RemainingMs(), 1)
                                                   : 1000 * std::min(g_stallSeconds, 10);
  const bool connected = httpAddrConnect2(list, &fd, connectMs, &cancel) != nullptr;
  httpAddrFreeList(list);
  if (!connected || fd < 0) {
    char error[512];
    std::snprintf(error, sizeof error, "Unable to connect to the printer at %s:%d: %s.", host, port,
                  errno ? std::strerror(errno) : "no answer");
    if (!StatusQueryScope::Active()) NoteUnreachable(uri, error);
    papplDeviceError(device, "%s", error);
    return false;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // A bounded send buffer: the kernel's own grows to megabytes, which would hide a printer
  // that takes nothing for as long as the buffer takes, and leave that much queued behind a
  // cancel.
  const int sendBuffer = kSendBufferBytes;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

  auto link = std::make_unique<Link>();
  link->fd = fd;
  link->printerId = PrinterIdOf(uri);
  papplDeviceSetData(device, link.get());
  const std::lock_guard lock(g_mutex);
  if (const auto it = g_unreachable.find(uri); it != g_unreachable.end()) {
    if (it->second.reported) g_cleared.emplace_back(it->second.printerId, true);
    g_unreachable.erase(it);
  }
  g_links[device] = std::move(link);
  return true;
}

void SocketClose(pappl_device_t* device) {
  std::unique_ptr<Link> link;
  {
    const std::lock_guard lock(g_mutex);
    const auto it = g_links.find(device);
    if (it == g_links.end()) return;
    link = std::move(it->second);
    g_links.erase(it);
    if (link->reported) g_cleared.emplace_back(link->printerId, false);
  }
  close(link->fd);
  papplDeviceSetData(device, nullptr);
}

ssize_t SocketRead(pappl_device_t* device, void* buffer, size_t bytes) {
  const auto* link = static_cast<const Link*>(papplDeviceGetData(device));
  if (!link) return -1;
  pollfd pfd = {link->fd, POLLIN, 0};
  const bool status = StatusQueryScope::Active();
  int ready;
  while ((ready = poll(&pfd, 1, status ? StatusQueryScope::RemainingMs() : 10000)) < 0 &&
         errno == EINTR) {
  }
  if (ready < 1 || !(pfd.revents & POLLIN)) return -1;
  ssize_t count;
  while ((count = read(link->fd, buffer, bytes)) < 0 && errno == EINTR) {
  }
  return count;
}

// Sends all of the bytes unless the job is cancelled while the printer takes nothing, the
// server stops and its grace time runs out, or the connection fails.
ssize_t SocketWrite(pappl_device_t* device, const void* buffer, size_t bytes) {
  auto* link = static_cast<Link*>(papplDeviceGetData(device));
  if (!link) return -1;
  const auto* data = static_cast<const uint8_t*>(buffer);
  size_t sent = 0;
  time_t waitStart = 0;
  while (sent < bytes) {
    pappl_job_t* job;
    bool detached;
    {
      const std::lock_guard lock(g_mutex);
      if (link->failed) return -1;
      job = link->job;
      detached = link->detached;
    }
    const time_t now = time(nullptr);
    if (const time_t stopAt = g_stopAt.load(); stopAt && now - stopAt >= kStopGraceSeconds) {
      Fail(device, *link,
           "The server stopped before the printer took the whole page: the page was cut short.");
      return -1;
    }
    pollfd pfd = {link->fd, POLLOUT, 0};
    const int ready = poll(&pfd, 1, kWaitSliceMs);
    if (ready < 0 && errno != EINTR) {
      Fail(device, *link,
           std::string("Unable to send data to the printer: ") + std::strerror(errno) + ".");
      return -1;
    }
    if (ready > 0) {
      const ssize_t n = send(link->fd, data + sent, bytes - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) {
        sent += static_cast<size_t>(n);
        if (waitStart) {
          waitStart = 0;
          const std::lock_guard lock(g_mutex);
          link->waitingSince = 0;
        }
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        Fail(device, *link,
             std::string("Unable to send data to the printer: ") + std::strerror(errno) + ".");
        return -1;
      }
    }
    // The printer takes nothing now.
    if (!waitStart) {
      waitStart = now;
      const std::lock_guard lock(g_mutex);
      link->waitingSince = now;
    }
    if (g_stopAt.load() && now - waitStart >= g_stallSeconds) {
      Fail(device, *link,
           "The server stopped while the printer took no data: the page was cut short.");
      return -1;
    }
    if (job && papplJobIsCanceled(job)) {
      Fail(device, *link, "The job was cancelled while the printer took no data.");
      return -1;
    }
    if (StatusQueryScope::Active() && StatusQueryScope::RemainingMs() == 0) {
      Fail(device, *link, "The printer took no status query.");
      return -1;
    }
    if (detached && now - waitStart >= kClosingWaitSeconds) {
      Fail(device, *link, "The printer took no data at the end of the job.");
      return -1;
    }
  }
  return static_cast<ssize_t>(sent);
}

// The job the printer is printing, if any.
pappl_job_t* ProcessingJob(pappl_printer_t* printer) {
  pappl_job_t* found = nullptr;
  papplPrinterIterateActiveJobs(
      printer,
      [](pappl_job_t* job, void* data) {
        auto** out = static_cast<pappl_job_t**>(data);
        if (!*out && papplJobGetState(job) == IPP_JSTATE_PROCESSING) *out = job;
      },
      &found, 1, 0);
  return found;
}

// A change of a printer's stall report, made outside the watch's lock.
struct Report {
  int printerId;
  bool stalled;     // true: report the stall; false: take the report back
  bool jobGoesOn;   // on taking it back: the job prints on
  std::string why;  // on a stall: what failed, for the log
};

void Apply(const Report& r) {
  pappl_printer_t* printer = papplSystemFindPrinter(g_system, nullptr, r.printerId, nullptr);
  if (!printer) return;
  pappl_job_t* job = ProcessingJob(printer);
  if (r.stalled) {
    char message[128];
    std::snprintf(message, sizeof message, "The printer has not accepted data for %d s.",
                  g_stallSeconds);
    papplPrinterSetReasons(printer, PAPPL_PREASON_OFFLINE, PAPPL_PREASON_NONE);
    papplLogPrinter(printer, PAPPL_LOGLEVEL_WARN, "%s%s%s", message, r.why.empty() ? "" : " ",
                    r.why.c_str());
    if (job) papplJobSetMessage(job, "%s", message);
  } else {
    papplPrinterSetReasons(printer, PAPPL_PREASON_NONE, PAPPL_PREASON_OFFLINE);
    if (r.jobGoesOn) {
      papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The printer accepts data again.");
      if (job) papplJobSetMessage(job, "The printer accepts data again.");
    }
  }
}

// Once a second: the stall reports, and the start of a stop.
bool Tick(pappl_system_t* system, void* /*data*/) {
  WrapStopSignal(SIGTERM, g_papplTerm);
  WrapStopSignal(SIGINT, g_papplInt);
  const time_t now = time(nullptr);
  if (papplSystemIsShutdown(system)) {
    time_t none = 0;
    g_stopAt.compare_exchange_strong(none, now);
  }
  static bool stopSeen = false;
  if (g_stopAt.load() && !stopSeen) {
    // Jobs end after the page they are sending; the jobs that wait stay queued for the next
    // start of the server.
    stopSeen = true;
    papplLog(system, PAPPL_LOGLEVEL_INFO,
             "Stopping: jobs end after the page in progress, waiting jobs stay queued.");
    papplSystemIteratePrinters(
        system, [](pappl_printer_t* printer, void*) { papplPrinterPause(printer); }, nullptr);
  }

  std::vector<Report> reports;
  {
    const std::lock_guard lock(g_mutex);
    for (auto& [device, link] : g_links) {
      const bool stalled = link->waitingSince && now - link->waitingSince >= g_stallSeconds;
      if (stalled && !link->reported) {
        link->reported = true;
        reports.push_back({link->printerId, true, false, {}});
      } else if (!link->waitingSince && link->reported) {
        link->reported = false;
        reports.push_back({link->printerId, false, true, {}});
      }
    }
    for (auto it = g_unreachable.begin(); it != g_unreachable.end();) {
      Unreachable& u = it->second;
      if (now - u.last > kRetryWindowSeconds) {
        if (u.reported) reports.push_back({u.printerId, false, false, {}});
        it = g_unreachable.erase(it);
        continue;
      }
      if (!u.reported && now - u.first >= g_stallSeconds) {
        u.reported = true;
        reports.push_back({u.printerId, true, false, u.error});
      }
      ++it;
    }
    for (const auto& [id, goesOn] : g_cleared) reports.push_back({id, false, goesOn, {}});
    g_cleared.clear();
  }
  for (const Report& r : reports) {
    if (r.printerId > 0) Apply(r);
  }
  return true;
}

}  // namespace

void WatchDevices(pappl_system_t* system, int stallSeconds) {
  g_system = system;
  g_stallSeconds = stallSeconds;
  papplDeviceAddScheme("socket", PAPPL_DEVTYPE_SOCKET, nullptr, SocketOpen, SocketClose, SocketRead,
                       SocketWrite, nullptr, nullptr);
  _papplDeviceAddFileScheme();
  _papplDeviceAddNetworkSchemes();
  _papplDeviceAddUSBScheme();
  papplSystemAddTimerCallback(system, time(nullptr), 1, Tick, nullptr);
}

StatusQueryScope::StatusQueryScope(std::chrono::milliseconds limit) {
  t_statusQuery = true;
  t_statusDeadline = std::chrono::steady_clock::now() + limit;
}

StatusQueryScope::~StatusQueryScope() {
  t_statusQuery = false;
}

bool StatusQueryScope::Active() {
  return t_statusQuery;
}

int StatusQueryScope::RemainingMs() {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      t_statusDeadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
}

bool ServerStopping() {
  return g_stopAt.load() != 0 || (g_system && papplSystemIsShutdown(g_system));
}

namespace {

std::mutex g_printersMutex;
// Guarded by g_printersMutex: the printer each open device last printed a job for.
std::map<pappl_device_t*, pappl_printer_t*> g_devicePrinters;

}  // namespace

pappl_printer_t* PrinterOfDevice(pappl_device_t* device) {
  const std::lock_guard lock(g_printersMutex);
  const auto it = g_devicePrinters.find(device);
  return it == g_devicePrinters.end() ? nullptr : it->second;
}

void ForgetDevice(pappl_device_t* device) {
  const std::lock_guard lock(g_printersMutex);
  g_devicePrinters.erase(device);
}

DeviceSink::DeviceSink(pappl_job_t* job, pappl_device_t* device) : job_(job), device_(device) {
  {
    const std::lock_guard lock(g_printersMutex);
    g_devicePrinters[device_] = papplJobGetPrinter(job_);
  }
  const std::lock_guard lock(g_mutex);
  if (Link* link = LinkOf(device_)) {
    link->job = job_;
    link->detached = false;
  }
}

DeviceSink::~DeviceSink() {
  const std::lock_guard lock(g_mutex);
  if (Link* link = LinkOf(device_)) {
    link->job = nullptr;
    link->detached = true;
  }
}

void DeviceSink::Write(std::span<const uint8_t> bytes) {
  if (failed_ || bytes.empty()) return;
  if (papplDeviceWrite(device_, bytes.data(), bytes.size()) < 0) Fail();
}

void DeviceSink::Flush() {
  if (failed_) return;
  papplDeviceFlush(device_);
  // PAPPL's flush says nothing of a failure; the socket device remembers it.
  bool linkFailed;
  {
    const std::lock_guard lock(g_mutex);
    const Link* link = LinkOf(device_);
    linkFailed = link && link->failed;
  }
  if (linkFailed) Fail();
}

void DeviceSink::Fail() {
  failed_ = true;
  std::string reason = "Unable to send data to the printer.";
  {
    const std::lock_guard lock(g_mutex);
    if (const Link* link = LinkOf(device_); link && !link->error.empty()) reason = link->error;
  }
  papplLogJob(job_, papplJobIsCanceled(job_) ? PAPPL_LOGLEVEL_INFO : PAPPL_LOGLEVEL_ERROR, "%s",
              reason.c_str());
  papplJobSetMessage(job_, "%s", reason.c_str());
}

}  // namespace tavro::app
