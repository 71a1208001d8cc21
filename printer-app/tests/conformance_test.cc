// CUPS's IPP test files, as installed with ipptool, against every model: ipp-1.1.test,
// ipp-2.0.test and ipp-everywhere.test (which runs the other two first) end without a failure,
// with a PWG raster document and with a JPEG one.
//
// ipp-everywhere.test names PWG's raster sample documents, relative to the folder ipptool runs
// in, and ipptool stops when one is missing even where the test that prints it is skipped. The
// test makes documents of those names, types, sizes and resolutions: a box and a grey ramp on
// white, two pages for the "document" ones.
#include <cups/raster.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app_testing.h"
#include "model_facts.h"

namespace tavro::app::testing {
namespace {

// One raster page of the PWG type on the media: white with a black box in the upper half and a
// ramp from white to black below it.
void WritePage(cups_raster_t* ras, const pwg_media_t* media, const std::string& type, int dpi) {
  cups_page_header2_t h;
  ASSERT_TRUE(cupsRasterInitPWGHeader(&h, const_cast<pwg_media_t*>(media), type.c_str(), dpi, dpi,
                                      "one-sided", nullptr));
  ASSERT_TRUE(cupsRasterWriteHeader2(ras, &h));
  const unsigned w = h.cupsWidth;
  const unsigned bits = h.cupsBitsPerPixel;
  const bool subtractive = type == "black_1" || type == "cmyk_8";
  std::vector<uint8_t> row(h.cupsBytesPerLine);
  // Sets pixel x to the grey level (0 black, 255 white) in the page's colour space.
  const auto set = [&](unsigned x, uint8_t grey) {
    if (bits == 1) {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> (x % 8));
      if (grey < 128) {
        row[x / 8] |= mask;
      } else {
        row[x / 8] &= static_cast<uint8_t>(~mask);
      }
      return;
    }
    const unsigned bytes = bits / 8;
    for (unsigned b = 0; b < bytes; ++b) {
      // CMYK: black in K only.
      uint8_t v = grey;
      if (subtractive) v = b == 3 ? static_cast<uint8_t>(255 - grey) : 0;
      row[x * bytes + b] = v;
    }
  };
  for (unsigned y = 0; y < h.cupsHeight; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      uint8_t grey = 255;
      if (y >= h.cupsHeight / 8 && y < h.cupsHeight * 3 / 8 && x >= w / 4 && x < w * 3 / 4) {
        grey = 0;
      } else if (y >= h.cupsHeight / 2 && y < h.cupsHeight * 3 / 4) {
        grey = static_cast<uint8_t>(255 - 255 * x / w);
      }
      set(x, grey);
    }
    ASSERT_EQ(cupsRasterWritePixels(ras, row.data(), h.cupsBytesPerLine), h.cupsBytesPerLine);
  }
}

// Writes every sample document ipp-everywhere.test names into `dir`.
void WriteSamplesInto(const std::string& dir) {
  const int resolutions[] = {150, 180, 300, 360, 600, 720};
  struct Document {
    const char* name;
    const char* media;
    int pages;
  };
  const Document documents[] = {
      {"color.jpg-4x6", "na_index-4x6_4x6in", 1}, {"gray.jpg-4x6", "na_index-4x6_4x6in", 1},
      {"document-a4", "iso_a4_210x297mm", 2},     {"document-letter", "na_letter_8.5x11in", 2},
      {"onepage-a4", "iso_a4_210x297mm", 1},      {"onepage-letter", "na_letter_8.5x11in", 1},
  };
  const char* const types[] = {"black_1", "cmyk_8", "sgray_8", "srgb_8", "srgb_16"};
  for (int dpi : resolutions) {
    for (std::string type : types) {
      std::string folderType = type;
      folderType[folderType.find('_')] = '-';
      const std::string folder =
          dir + "/pwg-raster-samples-" + std::to_string(dpi) + "dpi/" + folderType;
      std::filesystem::create_directories(folder);
      for (const Document& d : documents) {
        const std::string path =
            folder + "/" + d.name + "-" + folderType + "-" + std::to_string(dpi) + "dpi.pwg";
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr) << path;
        cups_raster_t* ras = cupsRasterOpen(fileno(f), CUPS_RASTER_WRITE_PWG);
        for (int p = 0; p < d.pages; ++p) WritePage(ras, pwgMediaForPWG(d.media), type, dpi);
        cupsRasterClose(ras);
        std::fclose(f);
      }
    }
  }
}

Bytes JpegPicture(int width, int height, bool colour);

// The folder of CUPS's IPP test files.
constexpr char kIppToolDir[] = "/usr/share/cups/ipptool";

// A one-page PDF of the PWG media size with a line of text.
std::string PdfDocument(const char* media) {
  const pwg_media_t* size = pwgMediaForPWG(media);
  const int width = size->width * 72 / 2540;
  const int length = size->length * 72 / 2540;
  const std::string text =
      "BT /F1 24 Tf 72 " + std::to_string(length - 96) + " Td (Tavro test document) Tj ET";
  const std::vector<std::string> objects = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + std::to_string(width) + " " +
          std::to_string(length) + "] /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(text.size()) + " >>\nstream\n" + text + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// A one-page PostScript document of the PWG media size with a line of text.
std::string PsDocument(const char* media) {
  const pwg_media_t* size = pwgMediaForPWG(media);
  const std::string width = std::to_string(size->width * 72 / 2540);
  const std::string length = std::to_string(size->length * 72 / 2540);
  return "%!PS-Adobe-3.0\n%%BoundingBox: 0 0 " + width + " " + length +
         "\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n<< /PageSize [" + width + " " + length +
         "] >> setpagedevice\n/Helvetica findfont 24 scalefont setfont\n72 " +
         std::to_string(size->length * 72 / 2540 - 96) +
         " moveto (Tavro test document) show\nshowpage\n%%EOF\n";
}

// The documents ipp-1.1.test names, into `dir`: PDF and PostScript documents on A4 and letter
// and a colour and a grey JPEG picture.
void WriteDocumentsInto(const std::string& dir) {
  const auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  WriteBytes(dir + "/document-a4.pdf", text(PdfDocument("iso_a4_210x297mm")));
  WriteBytes(dir + "/document-letter.pdf", text(PdfDocument("na_letter_8.5x11in")));
  WriteBytes(dir + "/document-a4.ps", text(PsDocument("iso_a4_210x297mm")));
  WriteBytes(dir + "/document-letter.ps", text(PsDocument("na_letter_8.5x11in")));
  WriteBytes(dir + "/color.jpg", JpegPicture(640, 480, true));
  WriteBytes(dir + "/gray.jpg", JpegPicture(480, 640, false));
}

// The folder of the sample documents, shared by the test programs: made once, under a name of
// its own and then renamed, so that a program never sees another's half-written folder.
std::string Samples() {
  const std::string dir = WORK_DIR "/ipp-test-documents";
  if (std::filesystem::exists(dir)) return dir;
  const std::string part = dir + "-" + std::to_string(getpid());
  std::filesystem::remove_all(part);
  WriteSamplesInto(part);
  WriteDocumentsInto(part);
  // ipptool looks for a test file's documents in the test file's folder: the test files run
  // from copies, byte for byte, beside the documents.
  for (const char* file : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
    std::filesystem::copy_file(std::string(kIppToolDir) + "/" + file, part + "/" + file);
  }
  if (::testing::Test::HasFatalFailure()) {
    std::filesystem::remove_all(part);
    return "";
  }
  std::error_code error;
  std::filesystem::rename(part, dir, error);
  // Another program may have renamed its folder first.
  if (error) std::filesystem::remove_all(part);
  return dir;
}

// A JPEG picture, in colour or grey: the box and the ramp of the raster pages, with a red tint
// in colour (for the red and black printer).
Bytes JpegPicture(int width, int height, bool colour) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = width;
  c.image_height = height;
  c.input_components = colour ? 3 : 1;
  c.in_color_space = colour ? JCS_RGB : JCS_GRAYSCALE;
  jpeg_set_defaults(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<JSAMPLE> row(width * c.input_components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t v = static_cast<uint8_t>(255 - 255 * x / width);
      if (y >= height / 8 && y < height * 3 / 8 && x >= width / 4 && x < width * 3 / 4) v = 0;
      if (colour) {
        row[x * 3] = 255;
        row[x * 3 + 1] = v;
        row[x * 3 + 2] = v;
      } else {
        row[x] = v;
      }
    }
    JSAMPROW rows[] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + size);
  free(out);
  return bytes;
}

class ConformanceTest : public ::testing::TestWithParam<ModelFacts> {
 protected:
  static void SetUpTestSuite() {
    server_ = new AppServer(WORK_DIR "/conformance-" + std::to_string(getpid()));
    ASSERT_TRUE(server_->Started()) << ReadText(server_->dir() + "/stderr");
    for (const ModelFacts& m : AllModelFacts()) ASSERT_TRUE(server_->AddPrinter(m.name, m.driver));
    // RFC 8011 wants printer-up-time above 0, and PAPPL counts it in whole seconds from the
    // printer's creation.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  }
  static void TearDownTestSuite() {
    const std::string dir = server_->dir();
    delete server_;
    if (::testing::UnitTest::GetInstance()->failed_test_count() == 0) Shell("rm -rf " + Q(dir));
    server_ = nullptr;
  }
  static AppServer* server_;
};
AppServer* ConformanceTest::server_ = nullptr;

// The three files pass with no failure, with a PWG raster and with a JPEG picture.
TEST_P(ConformanceTest, IppTestFilesPass) {
  const ModelFacts& m = GetParam();
  const std::string dir = server_->dir();
  const std::string pwg = dir + "/" + m.name + ".pwg";
  cups_page_header2_t h = PwgHeader(m.defaultMedia, m.defaultDpi, m.defaultDpi, false);
  Page page{h, {}};
  page.rows.assign(static_cast<size_t>(h.cupsBytesPerLine) * h.cupsHeight, 0xFF);
  for (size_t y = h.cupsHeight / 4; y < h.cupsHeight / 2; ++y) {
    for (size_t x = h.cupsWidth / 4; x < h.cupsWidth * 3 / 4; ++x) {
      page.rows[y * h.cupsBytesPerLine + x] = 0;
    }
  }
  WriteBytes(pwg, RasterStream({page}, true));
  const std::string jpeg = dir + "/" + m.name + ".jpg";
  WriteBytes(jpeg,
             JpegPicture(static_cast<int>(h.cupsWidth), static_cast<int>(h.cupsHeight), true));

  // The printer's URI by address: the tests compare it with printer-uri-supported.
  const std::string uri =
      "ipp://127.0.0.1:" + std::to_string(server_->port()) + "/ipp/print/" + m.name;
  const std::string samples = Samples();
  ASSERT_FALSE(HasFatalFailure());
  for (const char* file : {"ipp-1.1.test", "ipp-2.0.test", "ipp-everywhere.test"}) {
    ASSERT_EQ(ReadBytes(samples + "/" + file), ReadBytes(std::string(kIppToolDir) + "/" + file));
    for (const std::string& document : {pwg, jpeg}) {
      std::string out;
      const int status = Shell("cd " + Q(dir) + " && ipptool -t -f " + Q(document) + " " + Q(uri) +
                                   " " + Q(samples + "/" + file),
                               &out);
      EXPECT_EQ(status, 0) << file << " with " << document << ":\n" << out;
      EXPECT_EQ(out.find("[FAIL]"), std::string::npos) << file << " with " << document;
      // ipptool stops a file without a failure when a document it names is missing.
      EXPECT_EQ(out.find("cannot be read"), std::string::npos) << out;
      EXPECT_NE(out.find("[PASS]"), std::string::npos) << out;
    }
  }
}

std::string CaseName(const ::testing::TestParamInfo<ModelFacts>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Models, ConformanceTest, ::testing::ValuesIn(AllModelFacts()), CaseName);

}  // namespace
}  // namespace tavro::app::testing
