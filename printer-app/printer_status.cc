// The printer's own status (printer_status.h).
//
// PAPPL calls a printer's status callback when a client asks for the printer's attributes or
// shows its web page, at most every two seconds, and only while no job holds the device. The
// callback takes the device from PAPPL (papplPrinterOpenDevice, which refuses while a job has
// it, so a query never lands in a job's data), sends the query, reads the answer for at most a
// second and hands the device back. A printer that does not answer, a device that only writes
// and a printer that cannot be reached are no failure: no reason of the query's stays (what the
// printer said before is no longer known), the log has a debug line, and the printer is asked
// again after kSilentRetrySeconds, so that a silent printer does not hold every client for a
// second. A device that a job has taken is left alone. The second bounds the socket:// device
// of this application; over USB, PAPPL's own read waits up to 10 s for an answer that does not
// come, which the same retry time keeps rare.
//
// ZPL: ~HS, answered with three frames STX ... ETX CR LF of comma-separated fields. The first
// holds the paper out (field 2) and pause (3) flags, and, on the printers that send them, the
// corrupt memory (10), under temperature (11) and over temperature (12) flags; the second the
// head up (3), ribbon out (4) and thermal transfer (5) flags.
//
// ESC/POS: DLE EOT 1 to 4, each answered with one byte of the form 0xx1xx10 (bits 1 and 4 set,
// bits 0 and 7 clear): 1 the printer (bit 3 offline; bit 2 is the cash drawer, no printer
// state), 2 the cause of going offline (bit 2 cover open, bit 3 paper fed by the button, bit 5
// stopped at the paper end, bit 6 an error), 3 the error (bit 3 the cutter, bit 5 an error that
// does not clear by itself, bit 6 one that does), 4 the paper roll (bits 2-3 near its end, bits
// 5-6 at its end).
//
// The reasons: paper out and paper end media-empty, paper near end media-low, stopped at the
// paper end media-needed, head up and cover open cover-open (PAPPL 1.3.1 lists no reason after
// toner-low, so door-open would never show), ribbon out marker-supply-empty (a printer in
// direct thermal mode has no ribbon, and its ribbon flag is not taken), the printer's pause and
// offline offline (PAPPL's own "paused" is the queue's, which the printer does not stop), a
// cutter error media-jam, other errors other.
#include "printer_status.h"

#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "device_sink.h"

namespace tavro::app {

namespace {

// How long the printer has to answer a query, from the connection to the last byte.
constexpr std::chrono::milliseconds kAnswerLimit{1000};
// How long a printer that did not answer is left alone.
constexpr int kSilentRetrySeconds = 30;
// More bytes than any answer: a device that sends more is not answering the query.
constexpr size_t kMaxAnswerBytes = 1024;

const uint8_t kZplQuery[] = {'~', 'H', 'S'};
const uint8_t kEscPosQuery[] = {0x10, 0x04, 0x01, 0x10, 0x04, 0x02,
                                0x10, 0x04, 0x03, 0x10, 0x04, 0x04};

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;

// What the status query knows of a printer.
struct PrinterState {
  pappl_preason_t reasons = PAPPL_PREASON_NONE;  // the reasons the query set
  time_t silentUntil = 0;                        // not asked before this time
  bool asking = false;                           // a query is under way
};

std::mutex g_mutex;
std::map<int, PrinterState> g_states;  // by printer id, guarded by g_mutex

// A flag field: 0 or 1, nothing for anything else.
std::optional<bool> Flag(const std::string& field) {
  if (field == "0") return false;
  if (field == "1") return true;
  return std::nullopt;
}

std::optional<pappl_preason_t> ZplReasons(std::span<const uint8_t> answer) {
  std::vector<std::vector<std::string>> frames;
  size_t at = 0;
  while (frames.size() < 3) {
    while (at < answer.size() && answer[at] != kStx) ++at;
    size_t end = at + 1;
    while (end < answer.size() && answer[end] != kEtx) ++end;
    if (end >= answer.size()) return std::nullopt;
    std::vector<std::string> fields(1);
    for (size_t i = at + 1; i < end; ++i) {
      if (answer[i] == ',') {
        fields.emplace_back();
      } else {
        fields.back() += static_cast<char>(answer[i]);
      }
    }
    frames.push_back(std::move(fields));
    at = end + 1;
  }
  const std::vector<std::string>& first = frames[0];
  const std::vector<std::string>& second = frames[1];
  if (first.size() < 3 || second.size() < 4) return std::nullopt;
  // The flag at a field of the frame; a field past the frame's end is an optional flag that
  // the printer does not send.
  const auto flag = [](const std::vector<std::string>& frame, size_t index) {
    return index < frame.size() ? Flag(frame[index]) : std::optional<bool>(false);
  };
  const std::optional<bool> paperOut = flag(first, 1), paused = flag(first, 2),
                            headUp = flag(second, 2), ribbonOut = flag(second, 3);
  if (!paperOut || !paused || !headUp || !ribbonOut) return std::nullopt;
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
  if (*paperOut) reasons |= PAPPL_PREASON_MEDIA_EMPTY;
  if (*paused) reasons |= PAPPL_PREASON_OFFLINE;
  if (*headUp) reasons |= PAPPL_PREASON_COVER_OPEN;
  // The thermal transfer flag, where the printer sends it: 0 is direct thermal, no ribbon.
  const bool thermalTransfer = second.size() < 5 || second[4] != "0";
  if (*ribbonOut && thermalTransfer) reasons |= PAPPL_PREASON_MARKER_SUPPLY_EMPTY;
  for (const size_t i : {size_t{9}, size_t{10}, size_t{11}}) {
    const std::optional<bool> error = flag(first, i);
    if (!error) return std::nullopt;
    if (*error) reasons |= PAPPL_PREASON_OTHER;
  }
  return reasons;
}

std::optional<pappl_preason_t> EscPosReasons(std::span<const uint8_t> answer) {
  if (answer.size() < 4) return std::nullopt;
  for (size_t i = 0; i < 4; ++i) {
    if ((answer[i] & 0x93) != 0x12) return std::nullopt;
  }
  const uint8_t printer = answer[0], offline = answer[1], error = answer[2], paper = answer[3];
  pappl_preason_t reasons = PAPPL_PREASON_NONE;
  if (offline & 0x04) reasons |= PAPPL_PREASON_COVER_OPEN;
  if (offline & 0x20) reasons |= PAPPL_PREASON_MEDIA_NEEDED;
  if (paper & 0x60) {
    reasons |= PAPPL_PREASON_MEDIA_EMPTY;
  } else if (paper & 0x0C) {
    reasons |= PAPPL_PREASON_MEDIA_LOW;
  }
  if (error & 0x08) reasons |= PAPPL_PREASON_MEDIA_JAM;
  if ((error & 0x60) || ((offline & 0x40) && !(error & 0x08))) {
    reasons |= PAPPL_PREASON_OTHER;
  }
  // Offline with none of the causes above (the paper feed button, for one).
  const pappl_preason_t causes = PAPPL_PREASON_COVER_OPEN | PAPPL_PREASON_MEDIA_NEEDED |
                                 PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MEDIA_JAM |
                                 PAPPL_PREASON_OTHER;
  if ((printer & 0x08) && !(reasons & causes)) reasons |= PAPPL_PREASON_OFFLINE;
  return reasons;
}

// The reasons as keywords, for the log.
std::string Keywords(pappl_preason_t reasons) {
  static const std::pair<pappl_preason_t, const char*> kNames[] = {
      {PAPPL_PREASON_OTHER, "other"},
      {PAPPL_PREASON_COVER_OPEN, "cover-open"},
      {PAPPL_PREASON_MARKER_SUPPLY_EMPTY, "marker-supply-empty"},
      {PAPPL_PREASON_MEDIA_EMPTY, "media-empty"},
      {PAPPL_PREASON_MEDIA_JAM, "media-jam"},
      {PAPPL_PREASON_MEDIA_LOW, "media-low"},
      {PAPPL_PREASON_MEDIA_NEEDED, "media-needed"},
      {PAPPL_PREASON_OFFLINE, "offline"}};
  std::string text;
  for (const auto& [bit, name] : kNames) {
    if (reasons & bit) text += (text.empty() ? "" : ", ") + std::string(name);
  }
  return text;
}

// True for a device that reads back: the socket:// device of the application, and USB.
bool AnsweringDevice(const std::string& uri) {
  return uri.starts_with("socket://") || uri.starts_with("usb://");
}

// What a query came to.
struct Outcome {
  bool busy = false;                       // a job has the device: nothing was asked
  std::optional<pappl_preason_t> reasons;  // the answer's reasons, nothing without an answer
};

// Takes the device, sends the query and reads the answer.
Outcome Ask(pappl_printer_t* printer, Family family) {
  const StatusQueryScope scope(kAnswerLimit);
  pappl_device_t* device = papplPrinterOpenDevice(printer);
  if (!device) {
    // A job that has just started has the device (PAPPL calls the callback only while none
    // has, but one may start meanwhile); otherwise the device could not be opened.
    const bool busy = papplPrinterGetState(printer) == IPP_PSTATE_PROCESSING;
    papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "Status: %s",
                    busy ? "a job has the device." : "the device cannot be opened.");
    return {busy, std::nullopt};
  }
  const std::span<const uint8_t> query = StatusQuery(family);
  Outcome outcome;
  if (papplDeviceWrite(device, query.data(), query.size()) >= 0) {
    papplDeviceFlush(device);
    std::vector<uint8_t> answer;
    uint8_t buffer[256];
    while (!(outcome.reasons = StatusReasons(family, answer)) && answer.size() < kMaxAnswerBytes &&
           StatusQueryScope::RemainingMs() > 0) {
      const ssize_t count = papplDeviceRead(device, buffer, sizeof buffer);
      if (count <= 0) break;
      answer.insert(answer.end(), buffer, buffer + count);
    }
  }
  papplPrinterCloseDevice(printer);
  if (!outcome.reasons) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_DEBUG, "Status: the printer did not answer.");
  }
  return outcome;
}

bool UpdateStatus(pappl_printer_t* printer) {
  const Model* model = FindModel(papplPrinterGetDriverName(printer));
  const char* uri = papplPrinterGetDeviceURI(printer);
  if (!model || StatusQuery(model->family).empty() || !uri || !AnsweringDevice(uri)) return true;
  const int id = papplPrinterGetID(printer);
  const time_t now = time(nullptr);
  {
    // One query at a time: another client's request that comes meanwhile is answered with the
    // state as it is.
    const std::lock_guard lock(g_mutex);
    PrinterState& state = g_states[id];
    if (state.asking || now < state.silentUntil) return true;
    state.asking = true;
  }
  // A printer that does not answer, or cannot be reached, shows no reason of its own: what an
  // earlier answer said is no longer known. A busy device leaves everything as it was.
  const Outcome outcome = Ask(printer, model->family);
  const std::optional<pappl_preason_t>& answer = outcome.reasons;
  const pappl_preason_t reasons = answer.value_or(PAPPL_PREASON_NONE);
  pappl_preason_t before;
  {
    const std::lock_guard lock(g_mutex);
    PrinterState& state = g_states[id];
    state.asking = false;
    if (outcome.busy) return true;
    before = state.reasons;
    state.reasons = reasons;
    state.silentUntil = answer ? 0 : time(nullptr) + kSilentRetrySeconds;
  }
  if (reasons == before) return true;
  // Takes back only what an earlier answer set: a reason the stall watch set stays.
  papplPrinterSetReasons(printer, reasons, before & ~reasons);
  if (reasons != PAPPL_PREASON_NONE) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The printer reports: %s.",
                    Keywords(reasons).c_str());
  } else if (answer) {
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "The printer reports no problem.");
  }
  return true;
}

// The callback of a printer without a status channel.
bool NoStatus(pappl_printer_t* /*printer*/) {
  return true;
}

}  // namespace

std::span<const uint8_t> StatusQuery(Family family) {
  switch (family) {
    case Family::kZpl:
      return kZplQuery;
    case Family::kEscPos:
      return kEscPosQuery;
    case Family::kCpcl:
    case Family::kPoki:
    case Family::kPokiz:
      break;
  }
  return {};
}

std::optional<pappl_preason_t> StatusReasons(Family family, std::span<const uint8_t> answer) {
  switch (family) {
    case Family::kZpl:
      return ZplReasons(answer);
    case Family::kEscPos:
      return EscPosReasons(answer);
    case Family::kCpcl:
    case Family::kPoki:
    case Family::kPokiz:
      break;
  }
  return std::nullopt;
}

void SetStatusCallback(pappl_system_t* system, const Model& model, pappl_pr_driver_data_t* data) {
  if (StatusQuery(model.family).empty()) {
    // A callback all the same: PAPPL warns about a driver without one.
    data->status_cb = NoStatus;
    papplLog(system, PAPPL_LOGLEVEL_INFO,
             "%s: the printer sends no status back here; its state is not read.",
             model.description);
  } else {
    data->status_cb = UpdateStatus;
  }
}

}  // namespace tavro::app
