// Network printers that stall, and a server stopped in the middle of a job: a loopback
// listener plays the printer (it takes the connection, then reads nothing, or reads slowly),
// and the server's stall time is short.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app_testing.h"
#include "stream_decode.h"

namespace tavro::app::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// A printer on 127.0.0.1: it accepts connections one after the other and keeps what it reads
// for the jobs.
// It reads nothing while paused, at most `bytesPerSecond` when that is set, and stops by
// itself after two minutes. It listens on the port given, or on a free one.
class LoopbackPrinter {
 public:
  // A small receive buffer: a printer that reads nothing fills up soon.
  explicit LoopbackPrinter(int port = 0) : listener_(ListenOnLoopback(port, &port_, 4096)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackPrinter() {
    done_ = true;
    thread_.join();
    close(listener_);
  }

  std::string Uri() const { return "socket://127.0.0.1:" + std::to_string(port_); }
  void SetPaused(bool paused) { paused_ = paused; }
  void SetRate(int bytesPerSecond) { rate_ = bytesPerSecond; }
  size_t Received() const {
    const std::lock_guard lock(mutex_);
    return bytes_.size();
  }
  Bytes bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
  }
  int ClosedConnections() const { return closed_; }

 private:
  void Run() {
    const auto end = std::chrono::steady_clock::now() + seconds(120);
    int conn = -1;
    size_t start = 0;  // where the connection's bytes begin
    uint8_t buffer[1024];
    while (!done_ && std::chrono::steady_clock::now() < end) {
      if (conn < 0) {
        pollfd pfd = {listener_, POLLIN, 0};
        if (poll(&pfd, 1, 50) == 1) conn = accept(listener_, nullptr, nullptr);
        const std::lock_guard lock(mutex_);
        start = bytes_.size();
        continue;
      }
      if (paused_) {
        std::this_thread::sleep_for(milliseconds(20));
        continue;
      }
      pollfd pfd = {conn, POLLIN, 0};
      if (poll(&pfd, 1, 50) != 1) continue;
      const int rate = rate_;
      const ssize_t n = read(conn, buffer, rate ? std::min<int>(sizeof buffer, rate / 50) : 1024);
      if (n <= 0) {
        close(conn);
        conn = -1;
        // A connection that held the status query alone, which the server sends between jobs
        // (this printer answers none), is not kept.
        const std::lock_guard lock(mutex_);
        if (bytes_.size() - start == 3 && std::equal(bytes_.begin() + start, bytes_.end(), "~HS")) {
          bytes_.resize(start);
        } else {
          ++closed_;
        }
        continue;
      }
      {
        const std::lock_guard lock(mutex_);
        bytes_.insert(bytes_.end(), buffer, buffer + n);
      }
      if (rate) std::this_thread::sleep_for(milliseconds(1000 * n / rate));
    }
    if (conn >= 0) close(conn);
  }

  int port_ = 0;
  int listener_ = -1;
  std::thread thread_;
  std::atomic<bool> done_{false};
  std::atomic<bool> paused_{false};
  std::atomic<int> rate_{0};
  std::atomic<int> closed_{0};
  mutable std::mutex mutex_;
  Bytes bytes_;
};

// Label pages of grey noise: their graphics do not compress, so that each page is some
// hundred kilobytes of printer data.
Bytes NoisePages(int count) {
  std::vector<Page> pages;
  std::mt19937 random(7);
  for (int i = 0; i < count; ++i) {
    Page page{PwgHeader("na_index-4x6_4x6in", 203, 203, false), {}};
    page.rows.resize(static_cast<size_t>(page.header.cupsBytesPerLine) * page.header.cupsHeight);
    for (uint8_t& b : page.rows) b = (random() & 1) ? 0xFF : 0x00;
    pages.push_back(std::move(page));
  }
  return RasterStream(pages, true);
}

class DeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ServerSetup setup;
    setup.options.push_back("stall-timeout=2");
    server_ = std::make_unique<AppServer>(WORK_DIR "/device-" + CurrentTestName(), setup);
    ASSERT_TRUE(server_->Started()) << ReadText(server_->dir() + "/stderr");
    ASSERT_NE(printer_.Uri(), "socket://127.0.0.1:0");
    ASSERT_TRUE(server_->AddPrinter("zpl", "tavro_zpl_203", printer_.Uri()));
  }
  void TearDown() override {
    if (server_ && !HasFailure()) Shell("rm -rf " + Q(server_->dir()));
  }

  std::string WritePages(int count) const {
    const std::string path = server_->dir() + "/noise.pwg";
    WriteBytes(path, NoisePages(count));
    return path;
  }
  bool PrinterShows(const std::string& text) const {
    return server_->PrinterStatus("zpl").find(text) != std::string::npos;
  }
  bool JobShows(int id, const std::string& text) const {
    return server_->JobStatus("zpl", id).find(text) != std::string::npos;
  }

  LoopbackPrinter printer_;
  std::unique_ptr<AppServer> server_;
};

// A printer that takes the connection and reads nothing: after the stall time the printer
// shows "offline" and the job says why; when the printer reads again, the job completes, the
// reason goes, and the printer got every page whole.
TEST_F(DeviceTest, StalledPrinterIsReportedAndRecovers) {
  printer_.SetPaused(true);
  const int id = server_->SubmitFile("zpl", "stalled", WritePages(2));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(PollUntil(seconds(30), milliseconds(200), [&] { return PrinterShows("offline"); }))
      << server_->PrinterStatus("zpl") << server_->Log();
  EXPECT_TRUE(JobShows(id, "The printer has not accepted data for 2 s."))
      << server_->JobStatus("zpl", id);
  EXPECT_TRUE(JobShows(id, "job-state (enum) = processing"));
  EXPECT_NE(server_->Log().find("The printer has not accepted data for 2 s."), std::string::npos);

  printer_.SetPaused(false);
  ASSERT_TRUE(PollUntil(seconds(60), milliseconds(200), [&] {
    return JobShows(id, "job-state (enum) = completed");
  })) << server_->JobStatus("zpl", id);
  EXPECT_TRUE(PollUntil(seconds(10), milliseconds(200), [&] { return !PrinterShows("offline"); }))
      << server_->PrinterStatus("zpl");
  ASSERT_TRUE(
      PollUntil(seconds(10), milliseconds(50), [&] { return printer_.ClosedConnections() > 0; }));
  const Bytes printed = printer_.bytes();
  const auto pages = decode::DecodePrinterStream(decode::Language::kZpl, printed);
  EXPECT_EQ(pages.size(), 2u);
}

// A job cancelled while its printer reads nothing ends cancelled; the printer's stall report
// goes with it, and the next job prints once the printer reads again.
TEST_F(DeviceTest, CancelWhileStalled) {
  printer_.SetPaused(true);
  const std::string file = WritePages(2);
  const int id = server_->SubmitFile("zpl", "cancelled", file);
  ASSERT_GT(id, 0);
  ASSERT_TRUE(PollUntil(seconds(30), milliseconds(200), [&] { return PrinterShows("offline"); }))
      << server_->PrinterStatus("zpl");
  ASSERT_TRUE(server_->CancelJob("zpl", id));
  ASSERT_TRUE(PollUntil(seconds(15), milliseconds(200),
                        [&] { return JobShows(id, "job-state (enum) = canceled"); }))
      << server_->JobStatus("zpl", id) << server_->Log();
  EXPECT_TRUE(PollUntil(seconds(10), milliseconds(200), [&] { return !PrinterShows("offline"); }))
      << server_->PrinterStatus("zpl");

  printer_.SetPaused(false);
  const int next = server_->SubmitFile("zpl", "next", file);
  ASSERT_GT(next, 0);
  EXPECT_TRUE(PollUntil(seconds(60), milliseconds(200), [&] {
    return JobShows(next, "job-state (enum) = completed");
  })) << server_->JobStatus("zpl", next);
}

// A printer that cannot be reached (nothing listens on its port) is reported after the stall
// time; a job can be cancelled while the server retries, and the next job prints when the
// printer comes up, with the report gone.
TEST_F(DeviceTest, UnreachablePrinterIsReportedAndRecovers) {
  const int port = FreePort();
  ASSERT_TRUE(
      server_->AddPrinter("away", "tavro_zpl_203", "socket://127.0.0.1:" + std::to_string(port)));
  const auto awayShows = [&](const std::string& text) {
    return server_->PrinterStatus("away").find(text) != std::string::npos;
  };
  const std::string file = WritePages(1);
  const int first = server_->SubmitFile("away", "unreachable", file);
  ASSERT_GT(first, 0);
  ASSERT_TRUE(PollUntil(seconds(30), milliseconds(200), [&] { return awayShows("offline"); }))
      << server_->PrinterStatus("away") << server_->Log();
  EXPECT_NE(server_->JobStatus("away", first).find("The printer has not accepted data for 2 s."),
            std::string::npos)
      << server_->JobStatus("away", first);
  ASSERT_TRUE(server_->CancelJob("away", first));
  EXPECT_TRUE(PollUntil(seconds(15), milliseconds(200), [&] {
    return server_->JobStatus("away", first).find("job-state (enum) = canceled") !=
           std::string::npos;
  })) << server_->JobStatus("away", first);

  const int second = server_->SubmitFile("away", "comes-back", file);
  ASSERT_GT(second, 0);
  ASSERT_TRUE(PollUntil(seconds(30), milliseconds(200), [&] { return awayShows("offline"); }))
      << server_->PrinterStatus("away");
  LoopbackPrinter back(port);
  ASSERT_NE(back.Uri(), "socket://127.0.0.1:0");
  EXPECT_TRUE(PollUntil(seconds(30), milliseconds(200), [&] {
    return server_->JobStatus("away", second).find("job-state (enum) = completed") !=
           std::string::npos;
  })) << server_->JobStatus("away", second);
  EXPECT_TRUE(PollUntil(seconds(10), milliseconds(200), [&] { return !awayShows("offline"); }))
      << server_->PrinterStatus("away");
  ASSERT_TRUE(PollUntil(seconds(10), milliseconds(50), [&] { return back.ClosedConnections(); }));
  EXPECT_EQ(decode::DecodePrinterStream(decode::Language::kZpl, back.bytes()).size(), 1u);
}

// SIGTERM while a job goes slowly to the printer (50 KB/s): the page in progress is finished,
// the job ends there and its log says so, the server ends by itself, and what the printer got
// reads back as whole labels.
TEST_F(DeviceTest, StopEndsOnAPageBoundary) {
  printer_.SetRate(50 * 1024);
  const int id = server_->SubmitFile("zpl", "slow", WritePages(4));
  ASSERT_GT(id, 0);
  ASSERT_TRUE(PollUntil(seconds(60), milliseconds(20), [&] { return printer_.Received() > 60000; }))
      << server_->JobStatus("zpl", id);
  std::string how;
  EXPECT_TRUE(server_->Stop(seconds(80), &how)) << how << ReadText(server_->dir() + "/stderr");
  ASSERT_TRUE(
      PollUntil(seconds(30), milliseconds(50), [&] { return printer_.ClosedConnections() > 0; }));
  const Bytes printed = printer_.bytes();
  std::vector<decode::PrintedPage> pages;
  ASSERT_NO_THROW(pages = decode::DecodePrinterStream(decode::Language::kZpl, printed))
      << printed.size() << " bytes";
  EXPECT_GE(pages.size(), 1u);
  EXPECT_LT(pages.size(), 4u);
  EXPECT_NE(server_->Log().find("The server stopped: the job ended after " +
                                std::to_string(pages.size()) + " page(s)"),
            std::string::npos)
      << server_->Log();
}

}  // namespace
}  // namespace tavro::app::testing
