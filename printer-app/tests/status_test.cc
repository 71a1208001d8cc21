// The printers' own status over socket:// devices: small printers on 127.0.0.1 answer the ZPL
// and ESC/POS status queries with a scripted state (or never answer), and the state shows in
// printer-state-reasons over IPP and on the printer's web page.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "app_testing.h"
#include "printer_status.h"
#include "stream_decode.h"

namespace tavro::app::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// What a simulated printer reports.
struct PrinterState {
  // ZPL
  bool paperOut = false;
  bool paused = false;
  bool headOpen = false;
  bool ribbonOut = false;
  // ESC/POS
  bool coverOpen = false;
  bool paperEnd = false;
  bool paperNearEnd = false;
};

// ZPL answer frames: each field list between STX and ETX, then CR LF.
std::string Frames(std::initializer_list<std::string> frames) {
  std::string answer;
  for (const std::string& f : frames) answer += "\x02" + f + "\x03\r\n";
  return answer;
}

// The ~HS answer of a ZPL printer in thermal transfer mode (`transfer` false: direct thermal).
std::string ZplAnswer(const PrinterState& s, bool transfer = true) {
  const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  return Frames({"030," + flag(s.paperOut) + "," + flag(s.paused) + ",1218,000,0,0,0,000,0,0,0",
                 "001,0," + flag(s.headOpen) + "," + flag(s.ribbonOut) + "," + flag(transfer) +
                     ",2,6,0,00000000,1,000",
                 "1234,0"});
}

// The answer of an ESC/POS printer to DLE EOT n. A printer goes offline with its cover open or
// at the paper end, and its near-end sensor sees the end of the paper as well.
uint8_t EscPosAnswer(const PrinterState& s, int n) {
  uint8_t b = 0x12;
  const bool offline = s.coverOpen || s.paperEnd;
  if (n == 1 && offline) b |= 0x08;
  if (n == 2 && s.coverOpen) b |= 0x04;
  if (n == 2 && s.paperEnd) b |= 0x20;
  if (n == 4 && (s.paperNearEnd || s.paperEnd)) b |= 0x0C;
  if (n == 4 && s.paperEnd) b |= 0x60;
  return b;
}

// A printer on 127.0.0.1 that answers ~HS and DLE EOT n with its state, or never answers. It
// takes one connection at a time, keeps each connection's bytes, and stops by itself after two
// minutes.
class StatusPrinter {
 public:
  explicit StatusPrinter(bool answers) : answers_(answers), listener_(ListenOnLoopback(0, &port_)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~StatusPrinter() {
    done_ = true;
    thread_.join();
    close(listener_);
  }

  std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  void Set(const PrinterState& state) {
    const std::lock_guard lock(mutex_);
    state_ = state;
  }
  // The bytes of every connection so far, the open one last.
  std::vector<std::string> Connections() const {
    const std::lock_guard lock(mutex_);
    return connections_;
  }
  int ClosedConnections() const { return closed_; }
  // True once a connection has sent `query`.
  bool Asked(const std::string& query) const {
    const std::lock_guard lock(mutex_);
    return std::any_of(connections_.begin(), connections_.end(),
                       [&](const std::string& c) { return c.find(query) != std::string::npos; });
  }

 private:
  void Run() {
    const auto end = std::chrono::steady_clock::now() + seconds(120);
    int conn = -1;
    size_t scanned = 0;
    char buffer[4096];
    while (!done_ && std::chrono::steady_clock::now() < end) {
      if (conn < 0) {
        pollfd pfd = {listener_, POLLIN, 0};
        if (poll(&pfd, 1, 50) == 1 && (conn = accept(listener_, nullptr, nullptr)) >= 0) {
          const std::lock_guard lock(mutex_);
          connections_.emplace_back();
          scanned = 0;
        }
        continue;
      }
      pollfd pfd = {conn, POLLIN, 0};
      if (poll(&pfd, 1, 50) != 1) continue;
      const ssize_t n = read(conn, buffer, sizeof buffer);
      if (n <= 0) {
        close(conn);
        conn = -1;
        ++closed_;
        continue;
      }
      std::string reply;
      {
        const std::lock_guard lock(mutex_);
        std::string& c = connections_.back();
        c.append(buffer, static_cast<size_t>(n));
        for (; scanned + 3 <= c.size(); ++scanned) {
          if (c.compare(scanned, 3, "~HS") == 0) {
            reply += ZplAnswer(state_);
          } else if (c[scanned] == 0x10 && c[scanned + 1] == 0x04 && c[scanned + 2] >= 1 &&
                     c[scanned + 2] <= 4) {
            reply += static_cast<char>(EscPosAnswer(state_, c[scanned + 2]));
          }
        }
      }
      if (answers_ && !reply.empty()) {
        (void)!write(conn, reply.data(), reply.size());
      }
    }
    if (conn >= 0) close(conn);
  }

  const bool answers_;
  int port_ = 0;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<int> closed_{0};
  mutable std::mutex mutex_;
  PrinterState state_;
  std::vector<std::string> connections_;
};

const std::string kZplQuery = "~HS";
const std::string kEscPosQuery = "\x10\x04\x01\x10\x04\x02\x10\x04\x03\x10\x04\x04";

class StatusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<AppServer>(WORK_DIR "/status-" + CurrentTestName());
    ASSERT_TRUE(server_->Started()) << ReadText(server_->dir() + "/stderr");
  }
  void TearDown() override {
    if (server_ && !HasFailure()) Shell("rm -rf " + Q(server_->dir()));
  }

  // Asks for the printer's state until its reasons are exactly `reasons` (in PAPPL's order,
  // "none" for none); true when they came to be.
  bool ReasonsBecome(const std::string& printer, const std::string& reasons) const {
    const std::string line = "printer-state-reasons (" +
                             std::string(reasons.find(',') == std::string::npos ? "" : "1setOf ") +
                             "keyword) = " + reasons + "\n";
    return PollUntil(seconds(20), milliseconds(500), [&] {
      return server_->PrinterStatus(printer).find(line) != std::string::npos;
    });
  }

  std::unique_ptr<AppServer> server_;
};

// Each scripted state of a ZPL and an ESC/POS printer shows as its reasons, and the reasons go
// when the printer is fine again. A paper-out label printer shows on the web pages.
TEST_F(StatusTest, ReasonsFollowThePrinter) {
  StatusPrinter zpl(true), escpos(true);
  ASSERT_TRUE(server_->AddPrinter("zpl", "tavro_zpl_300", zpl.Uri()));
  ASSERT_TRUE(server_->AddPrinter("pos", "tavro_escpos_58", escpos.Uri()));
  struct Case {
    const char* name;
    PrinterState state;
    std::string printer;
    std::string reasons;
  };
  const Case cases[] = {
      {"paper out", {.paperOut = true}, "zpl", "media-empty"},
      {"head open", {.headOpen = true}, "zpl", "cover-open"},
      {"ribbon out", {.ribbonOut = true}, "zpl", "marker-supply-empty"},
      {"paused", {.paused = true}, "zpl", "offline"},
      {"paper out, head open",
       {.paperOut = true, .headOpen = true},
       "zpl",
       "cover-open,media-empty"},
      {"cover open", {.coverOpen = true}, "pos", "cover-open"},
      {"paper end", {.paperEnd = true}, "pos", "media-empty,media-needed"},
      {"paper near end", {.paperNearEnd = true}, "pos", "media-low"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (c.printer == "zpl" ? zpl : escpos).Set(c.state);
    EXPECT_TRUE(ReasonsBecome(c.printer, c.reasons)) << server_->PrinterStatus(c.printer);
    EXPECT_NE(server_->PrinterStatus(c.printer).find("printer-state (enum) = idle"),
              std::string::npos);
    if (std::string(c.name) == "paper out") {
      // The printer's page and the server's home page, which lists every printer (and asks
      // for their status while it holds the list).
      for (const std::string path : {"/zpl/", "/"}) {
        std::string page;
        ASSERT_EQ(Shell("curl -sf --max-time 30 " +
                            Q("http://127.0.0.1:" + std::to_string(server_->port()) + path),
                        &page, false),
                  0)
            << path;
        EXPECT_NE(page.find("Out of paper."), std::string::npos) << path << page;
      }
    }
    (c.printer == "zpl" ? zpl : escpos).Set({});
    EXPECT_TRUE(ReasonsBecome(c.printer, "none")) << server_->PrinterStatus(c.printer);
  }
  EXPECT_TRUE(zpl.Asked(kZplQuery));
  EXPECT_TRUE(escpos.Asked(kEscPosQuery));
  const std::string log = server_->Log();
  EXPECT_NE(log.find("The printer reports: media-empty."), std::string::npos) << log;
  EXPECT_NE(log.find("The printer reports no problem."), std::string::npos) << log;
}

// A printer that never answers, or cannot be reached, leaves the printer idle with no reason
// and no error, and its jobs print: every connection holds either the status query alone or a
// whole job.
TEST_F(StatusTest, SilentPrinterStaysIdle) {
  StatusPrinter zpl(false), escpos(false);
  ASSERT_TRUE(server_->AddPrinter("zpl", "tavro_zpl_203", zpl.Uri()));
  ASSERT_TRUE(server_->AddPrinter("pos", "tavro_escpos_80", escpos.Uri()));
  for (const auto& [printer, sim, query] :
       {std::tuple{"zpl", &zpl, kZplQuery}, std::tuple{"pos", &escpos, kEscPosQuery}}) {
    SCOPED_TRACE(printer);
    // Copies of the bindings: clang before version 16 cannot capture structured bindings.
    ASSERT_TRUE(PollUntil(seconds(20), milliseconds(500),
                          [&, printer = printer, sim = sim, query = query] {
                            server_->PrinterStatus(printer);
                            return sim->Asked(query);
                          }))
        << server_->Log();
    const std::string status = server_->PrinterStatus(printer);
    EXPECT_NE(status.find("printer-state (enum) = idle"), std::string::npos) << status;
    EXPECT_NE(status.find("printer-state-reasons (keyword) = none"), std::string::npos) << status;
  }
  // A printer that cannot be reached (nothing listens on its port) likewise: the failed
  // connection is in the log at debug level.
  ASSERT_TRUE(server_->AddPrinter("away", "tavro_zpl_203",
                                  "socket://127.0.0.1:" + std::to_string(FreePort())));
  EXPECT_TRUE(PollUntil(seconds(20), milliseconds(500), [&] {
    server_->PrinterStatus("away");
    return server_->Log().find("[Device] Unable to connect to the printer") != std::string::npos;
  })) << server_->Log();
  const std::string away = server_->PrinterStatus("away");
  EXPECT_NE(away.find("printer-state (enum) = idle"), std::string::npos) << away;
  EXPECT_NE(away.find("printer-state-reasons (keyword) = none"), std::string::npos) << away;

  const std::string doc = server_->dir() + "/label.pwg";
  WriteBytes(doc, RasterStream({BoxPage("oe_2x1-label_2x1in")}, true));
  const std::string out =
      server_->PrintFile("zpl", "label", doc, "ATTR keyword media oe_2x1-label_2x1in");
  EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
  ASSERT_TRUE(PollUntil(seconds(10), milliseconds(50), [&] {
    return zpl.ClosedConnections() == static_cast<int>(zpl.Connections().size());
  }));
  int jobs = 0;
  for (const std::string& c : zpl.Connections()) {
    if (c == kZplQuery) continue;
    ++jobs;
    EXPECT_EQ(c.find(kZplQuery), std::string::npos);
    const Bytes bytes(c.begin(), c.end());
    EXPECT_EQ(decode::DecodePrinterStream(decode::Language::kZpl, bytes).size(), 1u);
  }
  EXPECT_EQ(jobs, 1);

  // No error but the one of a machine without a DNS-SD daemon.
  const std::string log = server_->Log();
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("E [")) {
      EXPECT_NE(line.find("DNS-SD"), std::string::npos) << line;
    }
  }
  EXPECT_NE(log.find("Status: the printer did not answer."), std::string::npos) << log;
}

// The dot-matrix and CPCL printers have no status channel: no query reaches them, the log says
// so once per printer at info level, and PAPPL's warning about a driver without status is gone.
TEST_F(StatusTest, NoStatusChannel) {
  StatusPrinter cpcl(true), dotMatrix(true);
  ASSERT_TRUE(server_->AddPrinter("cpcl", "tavro_cpcl_203", cpcl.Uri()));
  ASSERT_TRUE(server_->AddPrinter("forms", "tavro_24pin_second_set", dotMatrix.Uri()));
  // PAPPL would ask at most every two seconds: three rounds over five seconds.
  for (int round = 0; round < 3; ++round) {
    if (round) std::this_thread::sleep_for(milliseconds(2500));
    for (const char* printer : {"cpcl", "forms"}) {
      EXPECT_NE(server_->PrinterStatus(printer).find("printer-state-reasons (keyword) = none"),
                std::string::npos);
    }
  }
  EXPECT_TRUE(cpcl.Connections().empty());
  EXPECT_TRUE(dotMatrix.Connections().empty());
  const std::string log = server_->Log();
  for (const std::string model : {"Tavro CPCL Label 203dpi", "Tavro 24-Pin Second Command Set"}) {
    const std::string line =
        "] " + model + ": the printer sends no status back here; its state is not read.";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.compare(log.rfind('\n', at) + 1, 3, "I ["), 0) << log.substr(at);
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
  }
  EXPECT_EQ(log.find("Driver does not support status updates."), std::string::npos) << log;
}

// Answers that are incomplete, garbled or not answers at all give no state; whole answers give
// theirs. A direct thermal printer reports its missing ribbon, which is no fault.
TEST(StatusAnswerTest, Parsing) {
  using tavro::app::Family;
  const auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  const std::string fine = ZplAnswer({});
  struct Case {
    const char* name;
    Family family;
    std::string answer;
    std::optional<pappl_preason_t> reasons;
  };
  const Case cases[] = {
      {"zpl fine", Family::kZpl, fine, PAPPL_PREASON_NONE},
      {"zpl two frames so far", Family::kZpl, fine.substr(0, fine.rfind('\x02')), std::nullopt},
      {"zpl without the last ETX", Family::kZpl, fine.substr(0, fine.rfind('\x03')), std::nullopt},
      {"zpl garbled flag", Family::kZpl, Frames({"030,x,0", "001,0,0,0", "1234,0"}), std::nullopt},
      {"zpl short frames", Family::kZpl, Frames({"030", "001", "1"}), std::nullopt},
      {"zpl old printer, short frames", Family::kZpl, Frames({"030,1,0", "001,0,0,1", "1234,0"}),
       PAPPL_PREASON_MEDIA_EMPTY | PAPPL_PREASON_MARKER_SUPPLY_EMPTY},
      {"zpl direct thermal, no ribbon", Family::kZpl, ZplAnswer({.ribbonOut = true}, false),
       PAPPL_PREASON_NONE},
      {"zpl over temperature", Family::kZpl,
       Frames({"030,0,0,1218,000,0,0,0,000,0,0,1", "001,0,0,0,1", "1,0"}), PAPPL_PREASON_OTHER},
      {"zpl noise", Family::kZpl, "~HS\r\n", std::nullopt},
      {"escpos fine", Family::kEscPos, "\x12\x12\x12\x12", PAPPL_PREASON_NONE},
      {"escpos three bytes so far", Family::kEscPos, "\x12\x12\x12", std::nullopt},
      {"escpos not a status byte", Family::kEscPos, "\x12\x12\x13\x12", std::nullopt},
      {"escpos offline by the feed button", Family::kEscPos, "\x1a\x1a\x12\x12",
       PAPPL_PREASON_OFFLINE},
      {"escpos cutter error", Family::kEscPos, "\x1a\x52\x1a\x12", PAPPL_PREASON_MEDIA_JAM},
      {"escpos error that clears by itself", Family::kEscPos, "\x1a\x52\x52\x12",
       PAPPL_PREASON_OTHER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatusReasons(c.family, bytes(c.answer)), c.reasons) << c.name;
  }
  EXPECT_TRUE(StatusQuery(Family::kCpcl).empty());
  EXPECT_EQ(StatusReasons(Family::kCpcl, bytes("\x12\x12\x12\x12")), std::nullopt);
}

}  // namespace
}  // namespace tavro::app::testing
