// Bad input to the printer application: the client gets an IPP error, or the job ends aborted
// or cancelled with a reason; the device gets only whole commands; the next job prints.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_testing.h"
#include "stream_decode.h"

namespace tavro::app::testing {
namespace {

using tavro::decode::DecodeError;
using tavro::decode::DecodePrinterStream;
using tavro::decode::Language;

constexpr char kLabel[] = "oe_2x1-label_2x1in";
constexpr char kReceipt[] = "om_80x100-receipt_72x100mm";

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<AppServer>(WORK_DIR "/" + CurrentTestName());
    ASSERT_TRUE(server_->Started()) << ReadText(server_->dir() + "/stderr");
    ASSERT_TRUE(server_->AddPrinter("zpl", "tavro_zpl_203"));
  }
  void TearDown() override {
    const std::string dir = server_->dir();
    server_.reset();
    if (!HasFailure()) Shell("rm -rf " + Q(dir));
  }

  // Writes a PWG raster file into the server's folder.
  std::string Document(const std::string& name, const Bytes& bytes) {
    const std::string path = server_->dir() + "/" + name;
    WriteBytes(path, bytes);
    return path;
  }

  // The job's device file decodes as whole commands of the printer's language; returns its
  // pages.
  size_t WholePages(const std::string& printer, Language language, const std::string& job) {
    const Bytes stream = ReadBytes(server_->OutputDir(printer) + "/" + job + ".bin");
    try {
      return DecodePrinterStream(language, stream).size();
    } catch (const DecodeError& e) {
      ADD_FAILURE() << job << ": not whole commands at byte " << e.offset << ": " << e.reason;
      return 0;
    }
  }
  size_t WholeLabels(const std::string& job) { return WholePages("zpl", Language::kZpl, job); }

  // A good page still prints on the printer after the bad input.
  void ExpectNextJobPrints(const std::string& printer = "zpl", Language language = Language::kZpl,
                           const std::string& media = kLabel) {
    const std::string doc = Document("good.pwg", RasterStream({BoxPage(media)}, true));
    const std::string out = server_->PrintFile(printer, "good", doc, "ATTR keyword media " + media);
    EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
    EXPECT_EQ(WholePages(printer, language, "good"), 1u);
  }

  std::unique_ptr<AppServer> server_;
};

// A media size the printer does not have: PAPPL takes the job with the printer's default media
// instead (status successful-ok-ignored-or-substituted-attributes, even when fidelity is asked
// for), and the A4 page
// that does not fit the label ends the job aborted with a reason before any label prints.
TEST_F(BadInputTest, UnknownMediaSizeIsRefused) {
  const std::string doc = Document("a4.pwg", RasterStream({BoxPage("iso_a4_210x297mm")}, true));
  int status = -1;
  const std::string out =
      server_->PrintFile("zpl", "a4", doc, "ATTR keyword media iso_a4_210x297mm", &status,
                         "image/pwg-raster", "ATTR boolean ipp-attribute-fidelity true");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("job-state (enum) = aborted"), std::string::npos) << out;
  EXPECT_NE(out.find("job-state-reasons (keyword) = document-format-error"), std::string::npos)
      << out;
  EXPECT_EQ(WholeLabels("a4"), 0u);
  ExpectNextJobPrints();
}

// A page larger than the job's media (an A4 page sent for a 2 x 1 in label): the job ends
// aborted with a reason, and only whole commands (the job's settings) reach the printer.
TEST_F(BadInputTest, PageLargerThanTheLabelIsAborted) {
  const std::string doc = Document("big.pwg", RasterStream({BoxPage("iso_a4_210x297mm")}, true));
  const std::string out =
      server_->PrintFile("zpl", "big", doc, "ATTR keyword media " + std::string(kLabel));
  EXPECT_NE(out.find("job-state (enum) = aborted"), std::string::npos) << out;
  EXPECT_NE(out.find("job-state-reasons (keyword) = document-format-error"), std::string::npos)
      << out;
  EXPECT_NE(out.find("larger than the media"), std::string::npos) << out;
  EXPECT_EQ(WholeLabels("big"), 0u);
  ExpectNextJobPrints();
}

// A page that passes the application's checks but that the back end refuses: 70,000 dots
// across fit the 72 mm roll at the resolution the raster claims (100,000 dpi; the media is
// measured in the raster's own dots), but an ESC/POS band carries at most 65,528. The job ends
// aborted with the back end's own reason as its message and in the job's log at error level;
// the device has the job's whole commands (the drawer pulse) and no page; the next job prints.
TEST_F(BadInputTest, PageTooWideForThePrinterEndsWithTheBackEndsMessage) {
  ASSERT_TRUE(server_->AddPrinter("receipt", "tavro_escpos_80"));
  Page page{PwgHeader(kReceipt, 203, 203, false), {}};
  page.header.HWResolution[0] = page.header.HWResolution[1] = 100000;
  page.header.cupsWidth = page.header.cupsBytesPerLine = 70000;
  page.header.cupsHeight = 8;
  page.rows.assign(70000 * 8, 0);
  const std::string doc = Document("wide.pwg", RasterStream({page}, true));
  const std::string out =
      server_->PrintFile("receipt", "wide", doc,
                         "ATTR keyword media " + std::string(kReceipt) +
                             "\nATTR keyword tavro-cash-drawer open-before-printing");
  const std::string reason = "Page is too wide for the printer: 70000 dots, at most 65528";
  EXPECT_NE(out.find("job-state (enum) = aborted"), std::string::npos) << out;
  EXPECT_NE(out.find("job-state-message (textWithoutLanguage) = " + reason + "\n"),
            std::string::npos)
      << out;
  const std::string log = server_->Log();
  const size_t at = log.find("] " + reason + "\n");
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.compare(log.rfind('\n', at) + 1, 3, "E ["), 0) << log.substr(log.rfind('\n', at));
  EXPECT_FALSE(ReadBytes(server_->OutputDir("receipt") + "/wide.bin").empty());
  EXPECT_EQ(WholePages("receipt", Language::kEscPos, "wide"), 0u);
  ExpectNextJobPrints("receipt", Language::kEscPos, kReceipt);
}

// Rasters that PAPPL or the application refuse at a page's header: each job ends aborted with
// its reason as its job-state-message (not only PAPPL's "Job aborted."), and the next job
// prints.
TEST_F(BadInputTest, AbortedJobsSayWhy) {
  struct Case {
    const char* name;
    Page page;
    const char* message;
  };
  Page banded = BoxPage(kLabel);
  banded.header.cupsColorOrder = CUPS_ORDER_BANDED;
  Page colour{PwgHeader(kLabel, 203, 203, true), {}};
  colour.rows.assign(static_cast<size_t>(colour.header.cupsBytesPerLine) * colour.header.cupsHeight,
                     0x80);
  Page huge = BoxPage(kLabel);
  huge.header.cupsHeight = 2000000000;
  const Case cases[] = {
      {"banded", banded, "The document's raster is damaged or of a kind the printer cannot take."},
      {"colour", colour, "The document's raster is damaged or of a kind the printer cannot take."},
      {"huge", huge, "The page is too large."},
  };
  for (const Case& c : cases) {
    const std::string doc = Document(std::string(c.name) + ".pwg", RasterStream({c.page}, true));
    const std::string out =
        server_->PrintFile("zpl", c.name, doc, "ATTR keyword media " + std::string(kLabel));
    EXPECT_NE(out.find("job-state (enum) = aborted"), std::string::npos) << c.name << out;
    EXPECT_NE(
        out.find(std::string("job-state-message (textWithoutLanguage) = ") + c.message + "\n"),
        std::string::npos)
        << c.name << out;
  }
  ExpectNextJobPrints();
}

// A raster whose second page header is garbage: the first page prints as a whole label and
// the job ends there, as PAPPL reads the document; the next job prints.
TEST_F(BadInputTest, DamagedRasterPrintsWholeLabels) {
  Bytes garbage = RasterStream({BoxPage(kLabel)}, true);
  garbage.insert(garbage.end(), 1796, 0xA5);
  garbage.insert(garbage.end(), 4000, 0x00);
  const std::string doc = Document("garbage.pwg", garbage);
  const std::string out =
      server_->PrintFile("zpl", "garbage", doc, "ATTR keyword media " + std::string(kLabel));
  EXPECT_NE(out.find("job-state (enum) = "), std::string::npos) << out;
  EXPECT_EQ(WholeLabels("garbage"), 1u);
  ExpectNextJobPrints();
}

// A job cancelled while it prints: the job ends cancelled before its last label, the printer
// gets only whole commands (the label being printed is finished or left out, never cut), and
// the next job prints.
TEST_F(BadInputTest, JobCancelledWhilePrintingEndsCancelled) {
  constexpr size_t kPages = 20000;
  const std::string doc =
      Document("long.pwg", RasterStream(std::vector<Page>(kPages, BoxPage(kLabel)), true));
  // Runs one IPP operation on the job's printer; returns ipptool's output.
  const auto ipp = [&](const std::string& name, const std::string& body) {
    const std::string test = server_->dir() + "/" + name + ".test";
    std::ofstream(test) << "{\n  NAME \"" << name << "\"\n" << body << "\n}\n";
    std::string out;
    Shell("ipptool -t " + Q(server_->PrinterUri("zpl")) + " " + Q(test), &out);
    return out;
  };
  const std::string request =
      "  GROUP operation-attributes-tag\n"
      "  ATTR charset attributes-charset utf-8\n"
      "  ATTR naturalLanguage attributes-natural-language en\n"
      "  ATTR uri printer-uri $uri\n"
      "  ATTR name requesting-user-name tester\n";
  // The printer application answers the Print-Job request once the job has printed, so the
  // request runs on its own thread while the job is cancelled.
  std::string printed;
  std::thread print([&] {
    printed = ipp("print", "  OPERATION Print-Job\n" + request +
                               "  ATTR name job-name long\n"
                               "  ATTR mimeMediaType document-format image/pwg-raster\n"
                               "  GROUP job-attributes-tag\n  ATTR keyword media " +
                               kLabel + "\n  FILE " + Q(doc) + "\n  DISPLAY job-id");
  });
  // Cancel the printer's current job once the first labels have reached the device.
  const std::string device = server_->OutputDir("zpl") + "/long.bin";
  const bool started = PollUntil(std::chrono::seconds(60), std::chrono::milliseconds(20),
                                 [&] { return !ReadBytes(device).empty(); });
  const std::string cancelled =
      ipp("cancel", "  OPERATION Cancel-Current-Job\n" + request + "  STATUS successful-ok");
  print.join();
  ASSERT_TRUE(started) << "the job did not start printing\n" << printed;
  EXPECT_NE(cancelled.find("[PASS]"), std::string::npos) << cancelled;
  const size_t at = printed.find("job-id (integer) = ");
  ASSERT_NE(at, std::string::npos) << printed;
  const std::string job = request + "  ATTR integer job-id " +
                          std::to_string(std::stoi(printed.substr(at + 19))) + "\n";

  // Wait until the job has ended.
  std::string state;
  PollUntil(std::chrono::seconds(60), std::chrono::milliseconds(50), [&] {
    state = ipp("state", "  OPERATION Get-Job-Attributes\n" + job +
                             "  STATUS successful-ok\n  DISPLAY job-state");
    return state.find("job-state (enum) = processing") == std::string::npos &&
           state.find("job-state (enum) = pending") == std::string::npos;
  });
  EXPECT_NE(state.find("job-state (enum) = canceled"), std::string::npos) << state;

  // The next job needs the device, so the cancelled job's device file is closed after it.
  ExpectNextJobPrints();
  const size_t labels = WholeLabels("long");
  EXPECT_LT(labels, kPages);
}

}  // namespace
}  // namespace tavro::app::testing
