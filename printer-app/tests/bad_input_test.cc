// Bad input to the printer application: the client gets an IPP error, or the job ends aborted
// or cancelled with a reason; the device gets only whole commands; the next job prints.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_testing.h"
#include "image_files.h"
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
                           const std::string& media = kLabel, const std::string& job = "good") {
    const std::string doc = Document(job + ".pwg", RasterStream({BoxPage(media)}, true));
    const std::string out = server_->PrintFile(printer, job, doc, "ATTR keyword media " + media);
    EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
    EXPECT_EQ(WholePages(printer, language, job), 1u);
  }

  // True when the printer has no job pending, held or processing.
  bool NoActiveJobs(const std::string& printer) {
    const std::string test = server_->dir() + "/active-jobs.test";
    std::ofstream(test) << "{\n  NAME \"Active jobs\"\n  OPERATION Get-Jobs\n"
                           "  GROUP operation-attributes-tag\n"
                           "  ATTR charset attributes-charset utf-8\n"
                           "  ATTR naturalLanguage attributes-natural-language en\n"
                           "  ATTR uri printer-uri $uri\n"
                           "  ATTR keyword which-jobs not-completed\n"
                           "  STATUS successful-ok\n  EXPECT !job-id\n}\n";
    return Shell("ipptool -t " + Q(server_->PrinterUri(printer)) + " " + Q(test)) == 0;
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

namespace tavro::app::testing {
namespace {

// What becomes of a hostile request.
enum class Outcome {
  kRefused,    // client-error-document-format-not-supported, no job
  kAborted,    // the job ends aborted with the reason and message
  kCompleted,  // the job prints
};

struct HostileRequest {
  const char* name;
  const char* printer;  // "zpl" or "receipt"
  std::string format;
  Bytes document;
  std::string jobAttributes;  // ipptool ATTR lines
  Outcome outcome;
  const char* reason = "";   // a job-state-reasons keyword of the aborted job
  const char* message = "";  // the start of the aborted job's job-state-message
  bool unchanged = false;    // the device gets the document's bytes unchanged
};

Bytes Text(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

// A grey photo-like image of 2 x 1 inches at 203 pixels per inch.
Bytes PhotoPixels() {
  Bytes pixels(406 * 203);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<uint8_t>((i % 406) * 255 / 405);
  return pixels;
}

Bytes Cut(Bytes bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// A raster stream whose first page header claims `width` x `height` pixels and
// `bytesPerLine`, followed by a few rows.
Bytes ClaimingRaster(unsigned width, unsigned height, unsigned bytesPerLine) {
  Page page = BoxPage(kLabel);
  page.header.cupsWidth = width;
  page.header.cupsHeight = height;
  page.header.cupsBytesPerLine = bytesPerLine;
  page.rows.clear();
  Bytes stream = RasterStream({page}, true);
  stream.insert(stream.end(), 4096, 0x00);
  return stream;
}

// Every hostile request, then a job that must print on the same printer. Raw documents pass to
// the printer as they are; formats the printer does not print are refused when they arrive;
// damaged documents end their job aborted with the reason; the server stays up and idle.
TEST_F(BadInputTest, HostileRequestsEndWithAReasonAndTheNextJobPrints) {
  ASSERT_TRUE(server_->AddPrinter("receipt", "tavro_escpos_80"));
  const std::string label = "ATTR keyword media " + std::string(kLabel);
  const std::string zpl = "^XA^FO20,20^A0N,30,30^FDHello^FS^XZ\r\n";
  Bytes garbage(4096);
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37 + 11);
  PngSpec photo;
  photo.width = 406;
  photo.height = 203;
  photo.rows = PhotoPixels();
  const Bytes png = EncodePng(photo);
  const Bytes jpeg = EncodeJpeg(406, 203, 1, PhotoPixels(), 0, 90);
  Bytes damagedJpeg = jpeg;
  for (size_t i = jpeg.size() / 2; i < jpeg.size() / 2 + 64; ++i) damagedJpeg[i] = 0xFF;
  Bytes damagedUrf = Text("UNIRAST");
  damagedUrf.push_back(0);
  damagedUrf.insert(damagedUrf.end(), {0, 0, 0, 1});
  damagedUrf.insert(damagedUrf.end(), 32, 0xEE);  // a page header of nonsense
  Bytes damagedPwg = Text("RaS2");
  damagedPwg.insert(damagedPwg.end(), 1796, 0xA5);

  const std::vector<HostileRequest> requests = {
      {"garbage as application/octet-stream", "receipt", "application/octet-stream", garbage, "",
       Outcome::kCompleted, "", "", true},
      {"garbage as application/octet-stream to a ZPL printer", "zpl", "application/octet-stream",
       garbage, "", Outcome::kCompleted, "", "", true},
      {"ZPL", "zpl", "application/vnd.zebra-zpl", Text(zpl), "", Outcome::kCompleted, "", "", true},
      {"ZPL as application/octet-stream", "zpl", "application/octet-stream", Text(zpl), "",
       Outcome::kCompleted, "", "", true},
      {"ZPL to a receipt printer", "receipt", "application/vnd.zebra-zpl", Text(zpl), "",
       Outcome::kRefused},
      {"PDF", "zpl", "application/pdf", Text("%PDF-1.4\n%%EOF\n"), "", Outcome::kRefused},
      {"plain text", "receipt", "text/plain", Text("Hello\n"), "", Outcome::kRefused},
      {"truncated PNG", "zpl", "image/png", Cut(png, png.size() / 2), label, Outcome::kAborted,
       "document-format-error", "The PNG image is damaged or incomplete"},
      {"PNG claiming 30000 x 30000 pixels", "zpl", "image/png", ShortPng(30000, 30000), label,
       Outcome::kAborted, "document-unprintable-error", "The image is too large to print"},
      {"PNG claiming 4000 x 4000 pixels", "zpl", "image/png", ShortPng(4000, 4000), label,
       Outcome::kAborted, "document-format-error", "The PNG image is damaged or incomplete"},
      {"truncated JPEG", "zpl", "image/jpeg", Cut(jpeg, jpeg.size() / 2), label, Outcome::kAborted,
       "document-format-error", "The JPEG image is damaged or incomplete"},
      {"JPEG with damaged data", "receipt", "image/jpeg", damagedJpeg,
       "ATTR keyword media " + std::string(kReceipt), Outcome::kAborted, "document-format-error",
       "The JPEG image is damaged or incomplete"},
      {"PNG sent as image/jpeg", "zpl", "image/jpeg", png, label, Outcome::kAborted,
       "document-format-error", "The JPEG image is damaged or incomplete"},
      {"PWG raster with a damaged page header", "zpl", "image/pwg-raster", damagedPwg, label,
       Outcome::kAborted},
      {"Apple raster with a damaged page header", "zpl", "image/urf", damagedUrf, label,
       Outcome::kAborted},
      // PAPPL reads either raster by its own first bytes.
      {"PWG raster sent as image/urf", "zpl", "image/urf", RasterStream({BoxPage(kLabel)}, true),
       label, Outcome::kCompleted},
      {"page of 100000 x 100000 pixels", "zpl", "image/pwg-raster",
       ClaimingRaster(100000, 100000, 100000), label, Outcome::kAborted},
      {"page whose rows are shorter than its width", "zpl", "image/pwg-raster",
       ClaimingRaster(400, 200, 10), label, Outcome::kAborted},
      {"unknown attributes", "zpl", "image/pwg-raster", RasterStream({BoxPage(kLabel)}, true),
       label + "\nATTR keyword tavro-no-such-option nothing\nATTR integer no-such-count 7\n"
               "ATTR keyword media-source no-such-tray",
       Outcome::kCompleted},
  };

  for (size_t i = 0; i < requests.size(); ++i) {
    const HostileRequest& r = requests[i];
    SCOPED_TRACE(r.name);
    const std::string job = "hostile" + std::to_string(i);
    const std::string doc = Document(job + ".doc", r.document);
    int status = -1;
    const std::string out =
        server_->PrintFile(r.printer, job, doc, r.jobAttributes, &status, r.format);
    const std::string device = server_->OutputDir(r.printer) + "/" + job + ".bin";
    switch (r.outcome) {
      case Outcome::kRefused:
        EXPECT_NE(out.find("got client-error-document-format-not-supported"), std::string::npos)
            << out;
        EXPECT_TRUE(ReadBytes(device).empty());
        break;
      case Outcome::kAborted:
        EXPECT_NE(out.find("job-state (enum) = aborted"), std::string::npos) << out;
        EXPECT_NE(out.find("job-state-reasons"), std::string::npos) << out;
        if (*r.reason) {
          const size_t at = out.rfind("job-state-reasons");
          EXPECT_NE(out.substr(at, out.find('\n', at) - at).find(r.reason), std::string::npos)
              << out;
        }
        if (*r.message) {
          EXPECT_NE(out.find("job-state-message (textWithoutLanguage) = " + std::string(r.message)),
                    std::string::npos)
              << out;
        }
        break;
      case Outcome::kCompleted:
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
        if (r.unchanged) {
          EXPECT_EQ(ReadBytes(device), r.document);
        }
        break;
    }
    const bool receipt = std::string(r.printer) == "receipt";
    ExpectNextJobPrints(r.printer, receipt ? Language::kEscPos : Language::kZpl,
                        receipt ? kReceipt : kLabel, "after" + std::to_string(i));
  }
  // The server still answers, and no job is left pending or processing.
  EXPECT_EQ(server_->Command("status"), 0);
  EXPECT_TRUE(NoActiveJobs("zpl"));
  EXPECT_TRUE(NoActiveJobs("receipt"));
}

}  // namespace
}  // namespace tavro::app::testing

namespace tavro::app::testing {
namespace {

// One IPP attribute of a request written byte by byte.
struct RawAttribute {
  uint8_t tag;
  std::string name;
  std::string value;
};

void PutShort(Bytes& out, size_t value) {
  out.push_back(static_cast<uint8_t>(value >> 8));
  out.push_back(static_cast<uint8_t>(value));
}

// A Print-Job request with the operation attributes, and the document after them. The values
// are written with the length they have (up to 65535 bytes), whether IPP allows it or not.
Bytes PrintJobRequest(const std::vector<RawAttribute>& attributes, const std::string& document) {
  Bytes out = {2, 0, 0, 2, 0, 0, 0, 1, 0x01};
  for (const RawAttribute& a : attributes) {
    out.push_back(a.tag);
    PutShort(out, a.name.size());
    out.insert(out.end(), a.name.begin(), a.name.end());
    PutShort(out, a.value.size());
    out.insert(out.end(), a.value.begin(), a.value.end());
  }
  out.push_back(0x03);
  out.insert(out.end(), document.begin(), document.end());
  return out;
}

// Job names of 32,767 bytes (the longest an IPP value can be) and of 65,535 bytes (a length IPP
// readers refuse): the request is answered (the job prints, or the request is refused whole),
// and the next job prints. The printer writes into one file (a device folder would name the
// job's file after the job).
TEST_F(BadInputTest, VeryLongJobNamesAreAnswered) {
  const std::string device = server_->dir() + "/named.bin";
  WriteBytes(device, {});
  std::string added;
  ASSERT_EQ(server_->Command("add -d named -m tavro_zpl_203 -v " + Q("file://" + device), &added),
            0)
      << added;
  const std::string zpl = "^XA^FO20,20^A0N,30,30^FDHello^FS^XZ\r\n";
  for (const size_t length : {size_t{32767}, size_t{65535}}) {
    SCOPED_TRACE(length);
    const Bytes request = PrintJobRequest({{0x47, "attributes-charset", "utf-8"},
                                           {0x48, "attributes-natural-language", "en"},
                                           {0x45, "printer-uri", server_->PrinterUri("named")},
                                           {0x42, "requesting-user-name", "tester"},
                                           {0x42, "job-name", std::string(length, 'n')},
                                           {0x49, "document-format", "application/vnd.zebra-zpl"}},
                                          zpl);
    const std::string file = server_->dir() + "/long-name-" + std::to_string(length);
    WriteBytes(file + ".ipp", request);
    std::string http;
    Shell("curl -s -o " + Q(file + ".response") + " -w '%{http_code}' -H " +
              Q("Content-Type: application/ipp") + " --data-binary @" + Q(file + ".ipp") + " " +
              Q("http://localhost:" + std::to_string(server_->port()) + "/ipp/print/named"),
          &http);
    const Bytes response = ReadBytes(file + ".response");
    if (length == 32767) {
      // Taken: IPP status successful-ok (or with attributes ignored), and the job prints.
      ASSERT_EQ(http, "200");
      ASSERT_GE(response.size(), 4u);
      EXPECT_LE(response[2] << 8 | response[3], 0x0001);
    } else {
      // Not IPP: the HTTP request is refused.
      EXPECT_EQ(http, "400");
    }
    EXPECT_EQ(server_->Command("status"), 0);
  }
  // The job with the long name has printed, and the next job prints.
  EXPECT_TRUE(PollUntil(std::chrono::seconds(60), std::chrono::milliseconds(50),
                        [&] { return NoActiveJobs("named"); }));
  EXPECT_EQ(ReadBytes(device), Bytes(zpl.begin(), zpl.end()));
  ExpectNextJobPrints();
}

}  // namespace
}  // namespace tavro::app::testing

namespace tavro::app::testing {
namespace {

// Images print as PAPPL places them: a 2 x 1 inch image at the printer's 203 pixels per inch
// fills the 2 x 1 inch label dot for dot. Its left half is black, its right half white (in the
// RGBA image: transparent black, which is white on paper).
TEST_F(BadInputTest, PngAndJpegImagesPrint) {
  constexpr int kWidth = 406;
  constexpr int kHeight = 203;
  PngSpec grey;
  grey.width = kWidth;
  grey.height = kHeight;
  grey.ppi = 203;
  PngSpec rgba = grey;
  rgba.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
  Bytes jpegPixels(kWidth * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool dark = x < kWidth / 2;
      grey.rows.push_back(dark ? 0 : 255);
      rgba.rows.insert(rgba.rows.end(), {0, 0, 0, static_cast<uint8_t>(dark ? 255 : 0)});
      jpegPixels[y * kWidth + x] = dark ? 0 : 255;
    }
  }
  const struct {
    const char* name;
    const char* format;
    Bytes bytes;
  } images[] = {
      {"grey PNG", "image/png", EncodePng(grey)},
      {"RGBA PNG", "image/png", EncodePng(rgba)},
      {"JPEG", "image/jpeg", EncodeJpeg(kWidth, kHeight, 1, jpegPixels, 203)},
  };
  for (const auto& image : images) {
    SCOPED_TRACE(image.name);
    const std::string job = std::string("image-") + (image.name[0] == 'J' ? "jpeg" : "png") +
                            std::to_string(image.bytes.size());
    const std::string out =
        server_->PrintFile("zpl", job, Document(job, image.bytes),
                           "ATTR keyword media " + std::string(kLabel), nullptr, image.format);
    EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
    const auto pages = DecodePrinterStream(
        Language::kZpl, ReadBytes(server_->OutputDir("zpl") + "/" + job + ".bin"));
    ASSERT_EQ(pages.size(), 1u);
    const auto& black = pages[0].black;
    ASSERT_GE(black.width, kWidth - 8);
    ASSERT_GE(black.height, kHeight - 8);
    for (const int y : {10, kHeight / 2, kHeight - 10}) {
      EXPECT_TRUE(black.Get(10, y)) << y;
      EXPECT_TRUE(black.Get(kWidth / 2 - 10, y)) << y;
      EXPECT_FALSE(black.Get(kWidth / 2 + 10, y)) << y;
      EXPECT_FALSE(black.Get(kWidth - 10, y)) << y;
    }
  }
}

}  // namespace
}  // namespace tavro::app::testing

namespace tavro::app::testing {
namespace {

// A job made with Create-Job: a document of a format the printer does not print is refused
// when it is sent, and the job takes the printer's own language after it, unchanged.
TEST_F(BadInputTest, SendDocumentOfAnUnprintableFormatIsRefused) {
  const std::string zpl = "^XA^FO20,20^A0N,30,30^FDSent^FS^XZ\r\n";
  const std::string zplFile = Document("sent.zpl", Bytes(zpl.begin(), zpl.end()));
  const std::string pdfFile = Document("sent.pdf", Bytes{'%', 'P', 'D', 'F', '-', '1', '.', '4'});
  const std::string request =
      "  GROUP operation-attributes-tag\n"
      "  ATTR charset attributes-charset utf-8\n"
      "  ATTR naturalLanguage attributes-natural-language en\n"
      "  ATTR uri printer-uri $uri\n"
      "  ATTR name requesting-user-name tester\n";
  const std::string test = server_->dir() + "/send.test";
  std::ofstream(test) << "{\n  NAME \"Create\"\n  OPERATION Create-Job\n"
                      << request
                      << "  ATTR name job-name sent\n  STATUS successful-ok\n"
                         "  EXPECT job-id OF-TYPE integer\n}\n"
                         "{\n  NAME \"PDF\"\n  OPERATION Send-Document\n"
                      << request
                      << "  ATTR integer job-id $job-id\n"
                         "  ATTR mimeMediaType document-format application/pdf\n"
                         "  ATTR boolean last-document true\n  FILE "
                      << Q(pdfFile)
                      << "\n  STATUS client-error-document-format-not-supported\n}\n"
                         "{\n  NAME \"ZPL\"\n  OPERATION Send-Document\n"
                      << request
                      << "  ATTR integer job-id $job-id\n"
                         "  ATTR mimeMediaType document-format application/vnd.zebra-zpl\n"
                         "  ATTR boolean last-document true\n  FILE "
                      << Q(zplFile)
                      << "\n  STATUS successful-ok\n}\n"
                         "{\n  NAME \"Wait\"\n  OPERATION Get-Job-Attributes\n"
                      << request
                      << "  ATTR integer job-id $job-id\n  STATUS successful-ok\n"
                         "  EXPECT job-state WITH-VALUE >6 REPEAT-NO-MATCH REPEAT-LIMIT 600\n"
                         "  EXPECT job-state WITH-VALUE 9\n}\n";
  std::string out;
  EXPECT_EQ(Shell("ipptool -t " + Q(server_->PrinterUri("zpl")) + " " + Q(test), &out), 0) << out;
  EXPECT_EQ(ReadBytes(server_->OutputDir("zpl") + "/sent.bin"), Bytes(zpl.begin(), zpl.end()));
  ExpectNextJobPrints();
}

}  // namespace
}  // namespace tavro::app::testing
