// A private CUPS scheduler for a test: the packaging scripts lay out its folder tree over a
// staged install (cups-root.sh) and start it on 127.0.0.1 with a port of its own
// (cupsd-start.sh); it is stopped, its log kept and its tree removed with the object.
#pragma once

#include <string>

namespace tavro::testing {

// The copy of the driver a private CUPS tree finds as if it were installed: the DESTDIR of a
// staged `cmake --install` and the filters' and PPDs' install folders in it (no folder: none of
// the driver, CUPS's own filters only), and CUPS's own program and data folders (empty: as
// cups-config names them).
struct CupsStage {
  std::string dir;
  std::string filterDir;
  std::string ppdDir;
  std::string serverBin;
  std::string dataDir;
};

// Lays out a private CUPS folder tree at `root` (made afresh) over the stage; returns the
// exit status of the layout, its messages in `out`.
int LayOutCupsRoot(const CupsStage& stage, const std::string& root, std::string* out = nullptr);

// One private scheduler. Its tree lies in a fresh folder below the temporary folder that
// everyone may enter: the scheduler runs its filters and PPD helper as an unprivileged user,
// who may not enter a build tree in a private folder. It is also stopped when the test program
// ends without its clean-up.
class PrivateScheduler {
 public:
  explicit PrivateScheduler(const CupsStage& stage);
  ~PrivateScheduler();
  PrivateScheduler(const PrivateScheduler&) = delete;
  PrivateScheduler& operator=(const PrivateScheduler&) = delete;

  // True once the scheduler answers; else failure() says what went wrong.
  bool Started() const { return !server_.empty(); }
  const std::string& failure() const { return failure_; }
  // Its address, 127.0.0.1:PORT.
  const std::string& server() const { return server_; }
  std::string ErrorLog() const;
  // The text of the PPD the scheduler keeps for a queue (empty when it has none).
  std::string QueuePpd(const std::string& queue) const;
  // Keeps the scheduler's log in `dir`/cupsd-log when it stops.
  void KeepLogIn(const std::string& dir) { keepLogIn_ = dir; }
  // Runs a CUPS client command against the scheduler: "lpstat -o" runs as
  // "lpstat -h 127.0.0.1:PORT -o". Returns its exit status, its messages in `out`.
  int Client(const std::string& command, std::string* out = nullptr) const;

 private:
  std::string root_;
  std::string emptyStage_;  // the stage without the driver, when there is one
  std::string server_;
  std::string failure_;
  std::string keepLogIn_;
};

}  // namespace tavro::testing
