// A private CUPS scheduler for a test.
#include "scheduler_testing.h"

#include <sys/stat.h>
#include <unistd.h>

#include "process_testing.h"

namespace tavro::testing {
namespace {

// A script of the packaging scripts folder, for the shell.
std::string Script(const std::string& name) {
  // Started through bash, so the script needs no execute permission.
  return "bash " + Q(std::string(TAVRO_PACKAGING_SCRIPTS) + "/" + name);
}

}  // namespace

// The settings precede the command as shell assignments, so they reach this script alone; an empty
// field adds none.
int LayOutCupsRoot(const CupsStage& stage, const std::string& root, std::string* out) {
  std::string env;
  if (!stage.serverBin.empty()) env += "TAVRO_CUPS_SERVERBIN=" + Q(stage.serverBin) + " ";
  if (!stage.dataDir.empty()) env += "TAVRO_CUPS_DATADIR=" + Q(stage.dataDir) + " ";
  return Shell(env + Script("cups-root.sh") + " " + Q(stage.dir) + " " + Q(stage.filterDir) + " " +
                   Q(stage.ppdDir) + " " + Q(root),
               out);
}

// A failed step stores its message in failure_ and returns early, leaving server_ empty; the
// destructor still cleans up.
PrivateScheduler::PrivateScheduler(const CupsStage& stage) : root_(MakeTempDir("tavro-cupsd")) {
  CupsStage layout = stage;
  if (layout.dir.empty()) {
    // A stage with empty filter and PPD folders: CUPS's own filters only.
    emptyStage_ = root_ + "-stage";
    // This folder lies beside root_, not in it, so the destructor removes it separately.
    Shell("mkdir -p " + Q(emptyStage_ + "/f") + " " + Q(emptyStage_ + "/p"));
    layout.dir = emptyStage_;
    layout.filterDir = "/f";
    layout.ppdDir = "/p";
  }
  std::string out;
  if (LayOutCupsRoot(layout, root_, &out) != 0) {
    failure_ = "cannot lay out the CUPS tree: " + out;
    return;
  }
  // mkdtemp creates the folder with mode 0700, which would shut out processes running as another
  // user.
  if (chmod(root_.c_str(), 0755) != 0) {
    failure_ = "cannot open the CUPS tree to everyone";
    return;
  }
  // Standard error is left out of `out`, because its first line becomes the server address.
  if (Shell(Script("cupsd-start.sh") + " " + Q(root_) + " " + std::to_string(getpid()), &out,
            false) != 0) {
    failure_ = "the scheduler did not start: " + out + ErrorLog();
    return;
  }
  server_ = out.substr(0, out.find('\n'));
}

// The order matters: the scheduler stops first so that the copied log is complete, and the tree
// goes last because the log lies in it.
PrivateScheduler::~PrivateScheduler() {
  Shell(Script("cupsd-stop.sh") + " " + Q(root_));
  if (!keepLogIn_.empty()) Shell("cp -r " + Q(root_ + "/log") + " " + Q(keepLogIn_ + "/cupsd-log"));
  Shell("rm -rf " + Q(root_) + (emptyStage_.empty() ? "" : " " + Q(emptyStage_)));
}

std::string PrivateScheduler::ErrorLog() const {
  return ReadText(root_ + "/log/error_log");
}

std::string PrivateScheduler::QueuePpd(const std::string& queue) const {
  return ReadText(root_ + "/etc/ppd/" + queue + ".ppd");
}

// Puts the server option right after the program name: lpstat -p becomes lpstat -h, the server,
// then -p. A command without a space is taken whole, as substr accepts npos.
int PrivateScheduler::Client(const std::string& command, std::string* out) const {
  const size_t space = command.find(' ');
  const std::string rest = space == std::string::npos ? "" : command.substr(space);
  return Shell(command.substr(0, space) + " -h " + server_ + rest, out);
}

}  // namespace tavro::testing
