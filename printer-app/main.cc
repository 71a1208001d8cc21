// tavro-printer-app: the Tavro printers as IPP Everywhere printers. PAPPL's standard main loop
// gives the sub-commands (add, cancel, default, delete, devices, drivers, jobs, modify, options,
// pause, printers, resume, server, shutdown, status, submit; option_hooks.cc replaces modify
// and options) and the program adds one (testpage); the system callback below sets where the
// server keeps its state and spool and where it listens.
#include <grp.h>
#include <pappl/pappl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device_sink.h"
#include "document_input.h"
#include "models.h"
#include "printers.h"
#include "state.h"
#include "test_page.h"

namespace {

using tavro::app::DriverCallback;
using tavro::app::DriverList;

constexpr char kName[] = "tavro-printer-app";
// The version the build sets once for the whole project.
constexpr char kVersion[] = TAVRO_VERSION;
// The port the server listens on unless server-port says otherwise.
constexpr int kDefaultPort = 8631;

// The state folder and spool folder of the server: the system's folders for root, the user's
// own otherwise.
struct Folders {
  std::string state;
  std::string spool;
};

Folders DefaultFolders() {
  if (getuid() == 0) {
    return {std::string("/var/lib/") + kName, std::string("/var/spool/") + kName};
  }
  std::string base;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg == '/') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.local/state";
  } else {
    base = std::filesystem::temp_directory_path().string();
  }
  const std::string state = base + "/" + kName;
  return {state, state + "/spool"};
}

// Makes a folder and its parents, for the user only when `priv`.
bool MakeFolders(const std::string& path, bool priv) {
  for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
    const std::string part = path.substr(0, slash);
    if (mkdir(part.c_str(), priv && slash == std::string::npos ? 0700 : 0755) != 0 &&
        errno != EEXIST) {
      std::fprintf(stderr, "%s: Unable to create folder \"%s\": %s\n", kName, part.c_str(),
                   std::strerror(errno));
      return false;
    }
    if (slash == std::string::npos) return true;
  }
}

// The state file's path lives as long as the server.
std::string& StateFile() {
  static std::string path;
  return path;
}

bool SaveState(pappl_system_t* system, void* /*data*/) {
  return tavro::app::SaveStateFile(system, StateFile(), tavro::app::NextPrinterIdFloor());
}

// The PAM service that authenticates administrators (creating, changing and deleting printers,
// the settings and log pages) over the network, or null for none ("none"). Clients on the local
// domain socket, which only the server's user and root can reach, need none.
const char* AuthService(int numOptions, cups_option_t* options) {
  const char* service = cupsGetOption("auth-service", numOptions, options);
  if (!service) return kName;
  return std::strcmp(service, "none") ? service : nullptr;
}

// The group whose members may administer the server: admin-group, else lpadmin (root if there
// is none) for a server run by root, none for a user's own server (PAM verifies only its own
// user's password there). An unknown group is an error: PAPPL would then admit every user.
bool SetAdminGroup(pappl_system_t* system, int numOptions, cups_option_t* options) {
  const char* group = cupsGetOption("admin-group", numOptions, options);
  if (!group && getuid() != 0) return true;
  if (!group) group = getgrnam("lpadmin") ? "lpadmin" : "root";
  if (std::strcmp(group, "none") == 0) return true;
  if (!getgrnam(group)) {
    std::fprintf(stderr, "%s: Unknown admin-group \"%s\".\n", kName, group);
    return false;
  }
  papplSystemSetAdminGroup(system, group);
  return true;
}

// Once the server runs: its domain socket (where PAPPL's main loop puts it) for its own user
// only. Clients on the socket are administrators without a login, and libcups makes it
// writable by everyone; root still reaches it.
bool RestrictDomainSocket(pappl_system_t* /*system*/, void* /*data*/) {
  const std::string path = getuid() == 0 ? std::string("/run/") + kName + ".sock"
                                         : std::string(papplGetTempDir()) + "/" + kName +
                                               std::to_string(getuid()) + ".sock";
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && info.st_uid == getuid()) {
    chmod(path.c_str(), 0600);
  }
  return false;
}

// A log level by name; info when unknown.
pappl_loglevel_t LogLevel(const char* name) {
  if (!name) return PAPPL_LOGLEVEL_INFO;
  if (!std::strcmp(name, "debug")) return PAPPL_LOGLEVEL_DEBUG;
  if (!std::strcmp(name, "warn")) return PAPPL_LOGLEVEL_WARN;
  if (!std::strcmp(name, "error")) return PAPPL_LOGLEVEL_ERROR;
  if (!std::strcmp(name, "fatal")) return PAPPL_LOGLEVEL_FATAL;
  return PAPPL_LOGLEVEL_INFO;
}

// Creates the server's system object from the -o options of the command line.
pappl_system_t* MakeSystem(int numOptions, cups_option_t* options, void* data) {
  Folders folders = DefaultFolders();
  if (const char* v = cupsGetOption("state-directory", numOptions, options)) folders.state = v;
  if (const char* v = cupsGetOption("spool-directory", numOptions, options)) folders.spool = v;
  const bool priv = getuid() != 0;
  if (!MakeFolders(folders.state, priv) || !MakeFolders(folders.spool, priv)) return nullptr;
  StateFile() = folders.state + "/" + kName + ".state";

  int port = kDefaultPort;
  if (const char* v = cupsGetOption("server-port", numOptions, options)) {
    char* end = nullptr;
    const long value = std::strtol(v, &end, 10);
    if (*v == '\0' || *end != '\0' || value < 1 || value > 65535) {
      std::fprintf(stderr, "%s: Bad server-port \"%s\".\n", kName, v);
      return nullptr;
    }
    port = static_cast<int>(value);
  }
  int stallSeconds = tavro::app::kDefaultStallSeconds;
  if (const char* v = cupsGetOption("stall-timeout", numOptions, options)) {
    char* end = nullptr;
    const long value = std::strtol(v, &end, 10);
    if (*v == '\0' || *end != '\0' || value < 1 || value > 3600) {
      std::fprintf(stderr, "%s: Bad stall-timeout \"%s\" (1 to 3600 seconds).\n", kName, v);
      return nullptr;
    }
    stallSeconds = static_cast<int>(value);
  }
  const char* hostname = cupsGetOption("server-hostname", numOptions, options);
  if (!hostname) hostname = "localhost";
  const char* logfile = cupsGetOption("log-file", numOptions, options);
  if (!logfile) logfile = "-";
  const char* fileDevices = cupsGetOption("file-devices", numOptions, options);
  if (fileDevices && std::strcmp(fileDevices, "allow") && std::strcmp(fileDevices, "deny")) {
    std::fprintf(stderr, "%s: Bad file-devices \"%s\" (allow or deny).\n", kName, fileDevices);
    return nullptr;
  }
  tavro::app::SetFileDevicesAllowed(fileDevices && !std::strcmp(fileDevices, "allow"));

  // A server on the loopback interface offers no TLS (PAPPL gives loopback clients no ipps
  // URI), so that uri-security-supported says so and has one value per printer-uri-supported.
  const bool loopback = !std::strcmp(hostname, "localhost") || !std::strncmp(hostname, "127.", 4) ||
                        !std::strcmp(hostname, "::1");
  pappl_soptions_t soptions = PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE |
                              PAPPL_SOPTIONS_WEB_LOG | PAPPL_SOPTIONS_WEB_SECURITY;
  if (loopback) soptions |= PAPPL_SOPTIONS_NO_TLS;
  pappl_system_t* system =
      papplSystemCreate(soptions, kName, port, "_print,_universal", folders.spool.c_str(), logfile,
                        LogLevel(cupsGetOption("log-level", numOptions, options)),
                        AuthService(numOptions, options), false);
  if (!system) return nullptr;
  if (!SetAdminGroup(system, numOptions, options)) {
    papplSystemDelete(system);
    return nullptr;
  }
  // Before any printer is loaded: the devices the printers will use.
  tavro::app::WatchDevices(system, stallSeconds);
  // Listening on the loopback interface only, unless told otherwise.
  if (!papplSystemAddListeners(system, hostname)) {
    std::fprintf(stderr, "%s: Unable to listen on %s:%d.\n", kName, hostname, port);
    papplSystemDelete(system);
    return nullptr;
  }
  papplSystemSetHostName(system, hostname);
  const auto drivers = DriverList();
  papplSystemSetPrinterDrivers(system, static_cast<int>(drivers.size()), drivers.data(), nullptr,
                               nullptr, DriverCallback, data);
  tavro::app::AddDocumentFilters(system);
  tavro::app::AddTestPageFilter(system);
  tavro::app::AddStrings(system);
  papplSystemSetFooterHTML(system, "Tavro printer application");
  tavro::app::LoadStateFile(system, StateFile());
  papplSystemSetSaveCallback(system, SaveState, nullptr);
  // Jobs restored from the state start once the server runs, not only when a new one arrives.
  papplSystemAddTimerCallback(system, time(nullptr), 0, tavro::app::StartRestoredJobs, nullptr);
  papplSystemAddTimerCallback(system, time(nullptr), 0, RestrictDomainSocket, nullptr);
  return system;
}

// The usage text of the program: every sub-command and option PAPPL's main loop runs.
void Usage(void* /*data*/) {
  std::printf(
      "Usage: %s SUB-COMMAND [OPTIONS] [FILENAME]\n"
      "       %s [OPTIONS] [FILENAME]\n"
      "       %s [OPTIONS] -\n"
      "\n"
      "Sub-commands:\n"
      "  add PRINTER      Add a printer (-d PRINTER -m DRIVER -v DEVICE-URI).\n"
      "  cancel           Cancel a job (-j JOB-ID) or all jobs (-a) of a printer.\n"
      "  default          Show the default printer, or set it (-d PRINTER).\n"
      "  delete           Delete a printer (-d PRINTER).\n"
      "  devices          List the printers that are connected (-o verbose: with their IDs).\n"
      "  drivers          List the drivers, one per printer model (-o device-id=ID: its model's).\n"
      "  jobs             List a printer's jobs.\n"
      "  modify           Change a printer's settings and defaults (-o NAME=VALUE).\n"
      "  options          List a printer's options with their values.\n"
      "  pause            Stop a printer from printing (jobs wait).\n"
      "  printers         List the printers.\n"
      "  resume           Let a paused printer print again.\n"
      "  server           Run the server in the foreground.\n"
      "  shutdown         Stop a running server.\n"
      "  status           Show the state of the server, or of a printer (-d PRINTER).\n"
      "  submit           Print files, or standard input (the default sub-command).\n"
      "  testpage         Print a printer's test page (-d PRINTER).\n"
      "\n"
      "Options:\n"
      "  -a               All jobs (cancel).\n"
      "  -d PRINTER       Printer to use (the default printer when not given).\n"
      "  -h HOST          Address the server listens on (server; as server-hostname).\n"
      "  -j JOB-ID        Job to cancel (cancel).\n"
      "  -m DRIVER        Driver of the printer (add; see `%s drivers`).\n"
      "  -n COPIES        Number of copies (submit; as -o copies=COPIES).\n"
      "  -o NAME=VALUE    Job option (submit), setting (modify, see `%s options`) or\n"
      "                   server option (server, below); several in one argument with spaces.\n"
      "  -t TITLE         Job name (submit).\n"
      "  -u URI           Printer to talk to, ipp://HOST:PORT/ipp/print/PRINTER, in place of\n"
      "                   -d; for add the server, ipp://HOST:PORT/ipp/system (default: this\n"
      "                   user's own server; printers and shutdown always talk to it).\n"
      "  -v DEVICE-URI    Device (add): socket://HOST[:PORT], usb://..., or file:///FOLDER.\n"
      "  --               The next argument is a file name.\n"
      "  --help           Show this text.\n"
      "  --version        Show the program's version.\n"
      "\n"
      "Server options (server -o NAME=VALUE):\n"
      "  server-port=%d          TCP port to listen on.\n"
      "  server-hostname=localhost   Address to listen on (localhost: this machine only).\n"
      "  state-directory=DIR       Folder of the saved printers and settings.\n"
      "  spool-directory=DIR       Folder of the jobs' files.\n"
      "  log-file=FILE             Log file, - for standard error.\n"
      "  log-level=LEVEL           debug, info, warn, error or fatal.\n"
      "  stall-timeout=SECONDS     Report a printer that takes no data this long (30).\n"
      "  auth-service=SERVICE      PAM service of administrators, none for no login\n"
      "                            (default %s).\n"
      "  admin-group=GROUP         Group of administrators (default lpadmin when run by root).\n"
      "  file-devices=allow        Allow file:// devices (for tests; default deny).\n",
      kName, kName, kName, kName, kName, kDefaultPort, kName);
}

// The value of a key (MFG, MDL, ...) of an IEEE 1284 device ID, also under its long name.
std::string DeviceIdValue(const std::string& id, const char* key, const char* longKey) {
  for (size_t start = 0; start < id.size();) {
    size_t end = id.find(';', start);
    if (end == std::string::npos) end = id.size();
    const std::string pair = id.substr(start, end - start);
    const size_t colon = pair.find(':');
    if (colon != std::string::npos) {
      const std::string name = pair.substr(0, colon);
      if (!strcasecmp(name.c_str(), key) || !strcasecmp(name.c_str(), longKey)) {
        return pair.substr(colon + 1);
      }
    }
    start = end + 1;
  }
  return {};
}

// `drivers -o device-id=ID`: the driver of the model with the ID's maker and model, in the
// form of the driver list. PAPPL's own looks the driver up through an auto-add callback,
// which this program has none of.
int ShowDriverForDeviceId(const char* id) {
  const std::string mfg = DeviceIdValue(id, "MFG", "MANUFACTURER");
  const std::string mdl = DeviceIdValue(id, "MDL", "MODEL");
  for (const tavro::app::Model& model : tavro::app::Models()) {
    if (!mfg.empty() && !mdl.empty() &&
        !strcasecmp(mfg.c_str(), DeviceIdValue(model.deviceId, "MFG", "").c_str()) &&
        !strcasecmp(mdl.c_str(), DeviceIdValue(model.deviceId, "MDL", "").c_str())) {
      std::printf("%s \"%s\" \"%s\"\n", model.driver, model.description, model.deviceId);
      return 0;
    }
  }
  std::fprintf(stderr, "%s: No driver for the device ID \"%s\".\n", kName, id);
  return 1;
}

}  // namespace

int main(int argc, char* argv[]) {
  // The arguments as PAPPL's main loop reads them, but for -n COPIES, which PAPPL 1.3.1 takes
  // and drops: it becomes -o copies=COPIES. The options that take a value are passed over
  // with it, and everything after -- is a file name.
  std::vector<std::string> args(argv, argv + argc);
  bool drivers = false;
  std::string deviceId;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") break;
    if (arg == "-n" && i + 1 < args.size()) {
      args[i] = "-o";
      args[i + 1] = "copies=" + args[i + 1];
    }
    if (arg == "-o" && i + 1 < args.size()) {
      cups_option_t* options = nullptr;
      const int count = cupsParseOptions(args[i + 1].c_str(), 0, &options);
      if (const char* id = cupsGetOption("device-id", count, options)) deviceId = id;
      cupsFreeOptions(count, options);
    }
    if (arg.size() == 2 && arg[0] == '-' && std::strchr("dhjmnotuv", arg[1])) {
      ++i;
    } else if (arg == "drivers") {
      drivers = true;
    }
  }
  if (drivers && !deviceId.empty()) return ShowDriverForDeviceId(deviceId.c_str());

  std::vector<char*> pointers;
  for (std::string& arg : args) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  const auto driverList = DriverList();
  return papplMainloop(argc, pointers.data(), kVersion, nullptr,
                       static_cast<int>(driverList.size()), driverList.data(), nullptr,
                       DriverCallback, "testpage", tavro::app::TestPageCommand, MakeSystem, Usage,
                       nullptr);
}
