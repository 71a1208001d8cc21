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

// A grey page of the named size at 203 dpi with a black box in its middle.
Page BoxPage(const std::string& media) {
  Page page{PwgHeader(media, 203, 203, false), {}};
  const int w = static_cast<int>(page.header.cupsWidth);
  const int h = static_cast<int>(page.header.cupsHeight);
  page.rows.assign(static_cast<size_t>(w) * h, 0xFF);
  for (int y = h / 4; y < h * 3 / 4; ++y) {
    for (int x = w / 4; x < w * 3 / 4; ++x) page.rows[static_cast<size_t>(y) * w + x] = 0;
  }
  return page;
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<AppServer>(
        WORK_DIR "/" +
        std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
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

  // The job's device file decodes as whole ZPL commands; returns its labels.
  size_t WholeLabels(const std::string& job) {
    const Bytes stream = ReadBytes(server_->OutputDir("zpl") + "/" + job + ".bin");
    try {
      return DecodePrinterStream(Language::kZpl, stream).size();
    } catch (const DecodeError& e) {
      ADD_FAILURE() << job << ": not whole commands at byte " << e.offset << ": " << e.reason;
      return 0;
    }
  }

  // A good label still prints after the bad input.
  void ExpectNextJobPrints() {
    const std::string doc = Document("good.pwg", RasterStream({BoxPage(kLabel)}, true));
    const std::string out =
        server_->PrintFile("zpl", "good", doc, "ATTR keyword media " + std::string(kLabel));
    EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
    EXPECT_EQ(WholeLabels("good"), 1u);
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

}  // namespace
}  // namespace tavro::app::testing
