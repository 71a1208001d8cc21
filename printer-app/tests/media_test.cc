// The media and resolutions of the models: their defaults are the PPDs' defaults, their sizes
// fit the print head, a page wider than the head is refused, pictures are fitted to the media,
// and a job prints at the resolution its print-quality or printer-resolution asks for.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app_testing.h"
#include "image_files.h"
#include "model_facts.h"
#include "models.h"
#include "stream_decode.h"

namespace tavro::app::testing {
namespace {

using tavro::decode::DecodedPage;
using tavro::decode::DecodeError;
using tavro::decode::DecodePrinterStream;
using tavro::decode::Language;
using tavro::decode::PrintedPage;

// The dots a width in hundredths of millimetres takes at the resolution, as CUPS and PAPPL
// count them.
int Dots(int width, int dpi) {
  return width * dpi / 2540;
}

// The driver data and attributes of every model, as PAPPL receives them: the defaults are the
// PPD's (CUPS reads the default resolution of a driverless queue as the one before the last
// resolution, print-quality high as the last); every size fits the head; the widest custom
// size fills the head exactly.
TEST(ModelMediaTest, DefaultsAreThePpdsAndEverySizeFitsTheHead) {
  for (const ModelFacts& facts : AllModelFacts()) {
    SCOPED_TRACE(facts.driver);
    pappl_pr_driver_data_t data;
    std::memset(&data, 0, sizeof data);
    ipp_t* attrs = nullptr;
    ASSERT_TRUE(
        DriverCallback(nullptr, facts.driver, "file:///dev/null", "", &data, &attrs, nullptr));
    ippDelete(attrs);

    EXPECT_STREQ(data.media_default.size_name, facts.defaultMedia);
    EXPECT_STREQ(data.media_ready[0].size_name, facts.defaultMedia);
    EXPECT_EQ(data.x_default, facts.defaultDpi);
    const int n = data.num_resolution;
    ASSERT_GE(n, 1);
    EXPECT_EQ(data.x_resolution[n >= 2 ? n - 2 : 0], facts.defaultDpi) << "CUPS's default";
    EXPECT_EQ(data.x_resolution[n - 1], facts.highDpi) << "CUPS's print-quality high";

    std::vector<std::string> media(data.media, data.media + data.num_media);
    EXPECT_NE(std::find(media.begin(), media.end(), facts.defaultMedia), media.end());
    int customMax = 0;
    for (const std::string& name : media) {
      SCOPED_TRACE(name);
      const pwg_media_t* size = pwgMediaForPWG(name.c_str());
      ASSERT_NE(size, nullptr);
      // The name part of a self-describing name: lower-case letters, digits and hyphens.
      const std::string part =
          name.substr(name.find('_') + 1, name.rfind('_') - name.find('_') - 1);
      EXPECT_EQ(part.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos);
      EXPECT_LE(Dots(size->width, facts.headDpi), facts.headDots);
      if (name.starts_with("custom_max_") || name.starts_with("roll_max_")) {
        customMax = size->width;
      }
    }
    ASSERT_GT(customMax, 0);
    if (facts.customFillsHead) {
      // The widest custom label takes the whole head, at the head's resolution and at
      // print-quality high (whose pages are halved to the head's).
      EXPECT_EQ(Dots(customMax, facts.defaultDpi), facts.headDots);
      EXPECT_EQ(Dots(customMax, facts.highDpi) * facts.defaultDpi / facts.highDpi, facts.headDots);
    }
  }
}

// The presets users load, by the families' lists.
TEST(ModelMediaTest, PresetsOfLabelsReceiptsAndForms) {
  const struct {
    const char* driver;
    std::vector<std::string> present;
    std::vector<std::string> absent;
  } cases[] = {
      {"tavro_zpl_203",
       {"oe_1x0-5-label_1x0.5in", "oe_2-25x0-5-label_2.25x0.5in", "oe_4x8-label_4x8in",
        "oe_4x13-label_4x13in", "om_57x32-label_57x32mm", "om_102x152-label_102x152mm"},
       {}},
      {"tavro_escpos_58",
       {"om_58x50-receipt_48x50mm", "om_58x297-receipt_48x297mm", "roll_max_48x5080mm"},
       {"om_80x200-receipt_72x200mm"}},
      {"tavro_24pin_second_set",
       {"oe_fanfold-9-5x11_9.5x11in", "om_fanfold-241x280_241x280mm",
        "om_fanfold-241x140_241x140mm", "na_fanfold-eur_8.5x12in", "iso_a5_148x210mm",
        "oe_fanfold-9-5x5-5_9.5x5.5in"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    pappl_pr_driver_data_t data;
    std::memset(&data, 0, sizeof data);
    ipp_t* attrs = nullptr;
    ASSERT_TRUE(DriverCallback(nullptr, c.driver, "file:///dev/null", "", &data, &attrs, nullptr));
    ippDelete(attrs);
    const std::vector<std::string> media(data.media, data.media + data.num_media);
    for (const std::string& name : c.present) {
      EXPECT_NE(std::find(media.begin(), media.end(), name), media.end()) << name;
    }
    for (const std::string& name : c.absent) {
      EXPECT_EQ(std::find(media.begin(), media.end(), name), media.end()) << name;
    }
  }
}

// Printing through the application: one printer per case.
class MediaPrintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<AppServer>(WORK_DIR "/" + CurrentTestName());
    ASSERT_TRUE(server_->Started()) << ReadText(server_->dir() + "/stderr");
  }
  void TearDown() override {
    const std::string dir = server_->dir();
    server_.reset();
    if (!HasFailure()) Shell("rm -rf " + Q(dir));
  }

  // Prints the document; returns ipptool's output (job-state, reasons and message).
  std::string Print(const std::string& printer, const std::string& job, const Bytes& bytes,
                    const std::string& attributes, const std::string& format) {
    const std::string path = server_->dir() + "/" + job + ".doc";
    WriteBytes(path, bytes);
    return server_->PrintFile(printer, job, path, attributes, nullptr, format);
  }

  // The pages of the job's device file.
  std::vector<PrintedPage> Pages(const std::string& printer, Language language,
                                 const std::string& job) {
    try {
      return DecodePrinterStream(language,
                                 ReadBytes(server_->OutputDir(printer) + "/" + job + ".bin"));
    } catch (const DecodeError& e) {
      ADD_FAILURE() << job << ": not whole commands at byte " << e.offset << ": " << e.reason;
      return {};
    }
  }

  std::unique_ptr<AppServer> server_;
};

// A grey PNG: white, a black frame `frame` pixels thick round its edge, no resolution (so that
// it is fitted to the media).
Bytes FramedPng(int width, int height, int frame) {
  PngSpec spec;
  spec.width = width;
  spec.height = height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool edge = x < frame || y < frame || x >= width - frame || y >= height - frame;
      spec.rows.push_back(edge ? 0 : 255);
    }
  }
  return EncodePng(spec);
}

// True when any dot of the column (a row) between the bounds is set.
bool ColumnInked(const DecodedPage& page, int x, int y0, int y1) {
  for (int y = y0; y < y1; ++y) {
    if (page.Get(x, y)) return true;
  }
  return false;
}
bool RowInked(const DecodedPage& page, int y, int x0, int x1) {
  for (int x = x0; x < x1; ++x) {
    if (page.Get(x, y)) return true;
  }
  return false;
}

// A picture is printed whole, scaled to fit the media and centred: a 4 x 6 in picture on a
// 4 x 3 in label (height-bound: 3 in tall, 2 in wide), and a wide picture on a receipt
// (width-bound: as wide as the paper prints). The frame's four sides all print.
TEST_F(MediaPrintTest, PicturesAreFittedWholeToTheMedia) {
  const struct {
    const char* driver;
    const char* media;
    int pictureWidth, pictureHeight;
    // The fitted picture on the page, in dots.
    int left, top, width, height;
  } cases[] = {
      {"tavro_zpl_203", "oe_4x3-label_4x3in", 400, 600, 203, 0, 406, 609},
      {"tavro_escpos_80", "om_80x100-receipt_72x100mm", 600, 300, 0, 256, 575, 287},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    ASSERT_TRUE(server_->AddPrinter(c.driver, c.driver));
    const std::string job = std::string("fit-") + c.driver;
    const std::string out = Print(c.driver, job, FramedPng(c.pictureWidth, c.pictureHeight, 20),
                                  std::string("ATTR keyword media ") + c.media, "image/png");
    ASSERT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
    const auto pages = Pages(c.driver, FactsOf(c.driver).language, job);
    ASSERT_EQ(pages.size(), 1u);
    const DecodedPage& page = pages[0].black;
    // The frame lies within 3 dots of where the fitted picture's edges fall; nothing outside.
    const int right = c.left + c.width;
    const int bottom = c.top + c.height;
    const int midY = c.top + c.height / 2;
    const int midX = c.left + c.width / 2;
    EXPECT_TRUE(ColumnInked(page, c.left + 3, midY - 5, midY + 5)) << "left side";
    EXPECT_TRUE(ColumnInked(page, right - 4, midY - 5, midY + 5)) << "right side";
    EXPECT_TRUE(RowInked(page, c.top + 3, midX - 5, midX + 5)) << "top side";
    EXPECT_TRUE(RowInked(page, std::min(bottom, page.height) - 4, midX - 5, midX + 5))
        << "bottom side";
    EXPECT_FALSE(page.Get(midX, midY)) << "inside the frame";
    if (c.left > 3) {
      EXPECT_FALSE(ColumnInked(page, c.left - 4, 0, page.height)) << "left of it";
    }
    if (right + 3 < page.width) {
      EXPECT_FALSE(ColumnInked(page, right + 3, 0, page.height)) << "right of it";
    }
    if (c.top > 3) {
      EXPECT_FALSE(RowInked(page, c.top - 4, 0, page.width)) << "above it";
    }
  }
}

// The share of set dots in the page.
double Ink(const DecodedPage& page) {
  long set = 0;
  for (int y = 0; y < page.height; ++y) {
    for (int x = 0; x < page.width; ++x) set += page.Get(x, y);
  }
  return page.width && page.height ? static_cast<double>(set) / (page.width * page.height) : 0;
}

// A job prints at the printer's default resolution unless it asks for print-quality high or
// names its printer-resolution. On the 203 dpi label printer a 406 dpi page is halved with a
// dot wherever any of four is set, so mid grey prints about half its dots at 203 dpi and
// nearly all at 406 dpi; the dot-matrix printer prints each page at the horizontal density it
// was made at (90 dpi in draft mode).
TEST_F(MediaPrintTest, PrintQualityAndPrinterResolutionPickTheResolution) {
  ASSERT_TRUE(server_->AddPrinter("zpl", "tavro_zpl_203"));
  ASSERT_TRUE(server_->AddPrinter("forms", "tavro_24pin_red_black"));
  PngSpec grey;
  grey.width = 200;
  grey.height = 100;
  grey.rows.assign(200 * 100, 128);
  const Bytes png = EncodePng(grey);
  const struct {
    const char* printer;
    Language language;
    const char* attributes;
    int xDpi;               // the dot-matrix page's density, 0 for the label printer
    double minInk, maxInk;  // the label's share of set dots
  } cases[] = {
      {"zpl", Language::kZpl, "", 0, 0.3, 0.7},
      {"zpl", Language::kZpl, "ATTR enum print-quality 3", 0, 0.3, 0.7},
      {"zpl", Language::kZpl, "ATTR enum print-quality 4", 0, 0.3, 0.7},
      {"zpl", Language::kZpl, "ATTR enum print-quality 5", 0, 0.85, 1},
      {"zpl", Language::kZpl,
       "ATTR enum print-quality 5\nATTR resolution printer-resolution 203dpi", 0, 0.3, 0.7},
      {"zpl", Language::kZpl, "ATTR resolution printer-resolution 406dpi", 0, 0.85, 1},
      {"forms", Language::k24Poki, "ATTR enum print-quality 3", 180, 0, 1},
      {"forms", Language::k24Poki, "ATTR enum print-quality 4", 180, 0, 1},
      {"forms", Language::k24Poki, "ATTR resolution printer-resolution 90x180dpi", 90, 0, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.printer) + ": " + c.attributes);
    const std::string job = "quality-" + std::to_string(++n);
    const std::string media =
        c.xDpi ? "ATTR keyword media iso_a5_148x210mm" : "ATTR keyword media oe_2x1-label_2x1in";
    const std::string out = Print(c.printer, job, png, media + "\n" + c.attributes, "image/png");
    ASSERT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
    const auto pages = Pages(c.printer, c.language, job);
    ASSERT_EQ(pages.size(), 1u);
    if (c.xDpi) {
      EXPECT_EQ(pages[0].xDpi, c.xDpi);
    } else {
      const double ink = Ink(pages[0].black);
      EXPECT_GT(ink, c.minInk);
      EXPECT_LT(ink, c.maxInk);
    }
  }
}

// A page wider than the head is refused, with the reason in the job's message: a 4.25 in
// custom size on the 4.1 in head of the 203 dpi label printer.
TEST_F(MediaPrintTest, PageWiderThanTheHeadIsRefusedWithTheReason) {
  ASSERT_TRUE(server_->AddPrinter("zpl", "tavro_zpl_203"));
  Page page;
  page.header = PwgHeader("custom_wide_4.25x1in", 203, 203, false);
  page.rows.assign(static_cast<size_t>(page.header.cupsBytesPerLine) * page.header.cupsHeight, 0);
  const std::string out = Print("zpl", "too-wide", RasterStream({page}, true),
                                "ATTR collection media-col {\n"
                                "  MEMBER collection media-size {\n"
                                "    MEMBER integer x-dimension 10795\n"
                                "    MEMBER integer y-dimension 2540\n"
                                "  }\n"
                                "}",
                                "image/pwg-raster");
  EXPECT_NE(out.find("job-state (enum) = aborted"), std::string::npos) << out;
  EXPECT_NE(out.find("job-state-message (textWithoutLanguage) = The page is larger than the media"),
            std::string::npos)
      << out;
  // The job's settings may have gone out; no label did.
  EXPECT_TRUE(Pages("zpl", Language::kZpl, "too-wide").empty());
}

}  // namespace
}  // namespace tavro::app::testing
