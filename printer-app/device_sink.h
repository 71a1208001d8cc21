// The printer device as the back ends see it, and the server's watch over its network printers.
// A socket:// printer that stops taking data, or cannot be reached, for the server's stall
// time is reported (printer-state-reasons "offline", the job's message, the log) and printing
// goes on when it takes data again; a job can be cancelled while its printer is stalled. When
// the server is told to stop, jobs end at the end of the page they are sending, so that the
// printer gets whole commands.
#pragma once

#include <pappl/pappl.h>

#include <chrono>
#include <cstdint>
#include <span>

#include "backend.h"

namespace tavro::app {

// The stall time unless the server's stall-timeout option says otherwise, in seconds.
inline constexpr int kDefaultStallSeconds = 30;

// Sets up the server's device handling: the socket:// device of this application (it must run
// before any device is listed or opened, which MakeSystem guarantees), and the timer that
// reports stalled printers and notices that the server is stopping.
void WatchDevices(pappl_system_t* system, int stallSeconds);

// True once the server has been told to stop (SIGTERM, SIGINT or Shutdown-System): jobs take
// no new page.
bool ServerStopping();

// The printer whose job last wrote through `device` (a DeviceSink of that job), or null; and
// the same forgotten when the device is closed.
pappl_printer_t* PrinterOfDevice(pappl_device_t* device);
void ForgetDevice(pappl_device_t* device);

// A status query made on this thread, while the object lives: the socket device opened and used
// on this thread waits for the printer at most until the deadline (to connect, to take data and
// to answer), a printer that cannot be reached is not taken for a stalled one, and the devices'
// errors are logged at debug level, since a printer that does not answer is no failure.
class StatusQueryScope {
 public:
  explicit StatusQueryScope(std::chrono::milliseconds limit);
  ~StatusQueryScope();
  StatusQueryScope(const StatusQueryScope&) = delete;
  StatusQueryScope& operator=(const StatusQueryScope&) = delete;

  // True while this thread makes a status query.
  static bool Active();
  // The milliseconds left to the deadline of this thread's status query, at least 0.
  static int RemainingMs();
};

// The printer device as the back ends' output. The first failed write ends the job with the
// device's reason as the job's message; the back end goes on to the end of its hook, and its
// later writes are dropped.
class DeviceSink final : public ByteSink {
 public:
  DeviceSink(pappl_job_t* job, pappl_device_t* device);
  ~DeviceSink() override;
  DeviceSink(const DeviceSink&) = delete;
  DeviceSink& operator=(const DeviceSink&) = delete;

  void Write(std::span<const uint8_t> bytes) override;
  void Flush() override;
  bool failed() const { return failed_; }

 private:
  void Fail();

  pappl_job_t* job_;
  pappl_device_t* device_;
  bool failed_ = false;
};

}  // namespace tavro::app
