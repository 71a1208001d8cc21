// The preview tool: PNG encoding read back by libpng, page rendering, and the command run on
// a real receipt filter stream.
#include "preview.h"

#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "filter_testing.h"
#include "process_testing.h"

namespace tavro::preview {
namespace {

using testing::FilterRun;
using testing::ReadBytes;
using testing::TempFile;

// A PNG file read back by libpng as 8-bit RGB.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;
  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {rgb[i], rgb[i + 1], rgb[i + 2]};
  }
};

// Decodes a PNG file with libpng.
RgbPicture ReadPng(const std::vector<uint8_t>& file) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, file.data(), file.size())) << image.message;
  image.format = PNG_FORMAT_RGB;
  RgbPicture picture;
  picture.width = static_cast<int>(image.width);
  picture.height = static_cast<int>(image.height);
  picture.rgb.resize(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr))
      << image.message;
  return picture;
}

// Every pixel of a small palette image comes back in its palette colour.
TEST(EncodePng, ReadBackByLibpng) {
  IndexedImage image{5,
                     3,
                     {0, 1, 2, 1, 0,  //
                      1, 1, 1, 1, 1,  //
                      2, 0, 0, 0, 2}};
  const RgbPicture picture = ReadPng(EncodePng(image, kPalette));
  ASSERT_EQ(picture.width, 5);
  ASSERT_EQ(picture.height, 3);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 5; ++x) {
      EXPECT_EQ(picture.At(x, y), kPalette[image.pixels[y * 5 + x]]) << x << "," << y;
    }
  }
}

TEST(EncodePng, RejectsEmptyImage) {
  EXPECT_THROW(EncodePng(IndexedImage{}, kPalette), std::runtime_error);
  EXPECT_THROW(EncodePng(IndexedImage{2, 2, {0, 0, 0}}, kPalette), std::runtime_error);
}

// A 1-bit image of the given size with the listed dots set.
decode::DecodedPage Dots(int width, int height, std::initializer_list<std::pair<int, int>> dots) {
  decode::DecodedPage image;
  image.width = width;
  image.height = height;
  image.bits.assign(static_cast<size_t>(image.BytesPerRow()) * height, 0);
  for (auto [x, y] : dots) image.bits[y * image.BytesPerRow() + x / 8] |= 0x80 >> (x % 8);
  return image;
}

TEST(RenderPage, BlackOverRedAndPaper) {
  decode::PrintedPage page;
  page.black = Dots(8, 2, {{0, 0}, {1, 0}});
  page.red = Dots(8, 2, {{1, 0}, {2, 1}});
  const IndexedImage image = RenderPage(page);
  ASSERT_EQ(image.width, 8);
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(image.pixels[0], kBlackDot);
  EXPECT_EQ(image.pixels[1], kBlackDot) << "black printed over red shows black";
  EXPECT_EQ(image.pixels[8 + 2], kRedDot);
  EXPECT_EQ(image.pixels[3], kPaper);
}

// Columns at 90 dpi under rows at 180 dpi are drawn twice as wide, each dot twice.
TEST(RenderPage, StretchesColumnsToTheRowDensity) {
  decode::PrintedPage page;
  page.black = Dots(8, 1, {{1, 0}});
  page.red = Dots(8, 1, {});
  page.xDpi = 90;
  page.yDpi = 180;
  const IndexedImage image = RenderPage(page);
  ASSERT_EQ(image.width, 16);
  const std::vector<uint8_t> expected = {0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(image.pixels, expected);
}

// The command line that starts the preview tool (through the emulator in a cross build).
std::string PreviewProgram() {
  std::string command;
  for (const std::string& word : testing::ProgramCommand(PREVIEW_PATH)) {
    command += (command.empty() ? "" : " ") + word;
  }
  return command;
}

// Runs the preview command; returns its status and its messages.
int Preview(const std::string& args, std::string* messages) {
  return testing::Shell(PreviewProgram() + " " + args, messages);
}

// A two-page receipt job printed by the real filter: one picture per page, showing the page's
// black rectangle where the raster had it.
TEST(PreviewCommand, ReceiptStreamBecomesOnePicturePerPage) {
  testing::RasterPage first = testing::WhiteRgbPage(64, 40);
  testing::FillBlack(first, 8, 10, 24, 20);
  testing::RasterPage second = testing::WhiteRgbPage(64, 40);
  testing::FillBlack(second, 40, 30, 48, 32);
  // No offsets: the content stays where the raster has it.
  TempFile ppd("receipt.ppd", testing::PpdText({testing::NumberedOption("LabelLeft", 48, 24),
                                                testing::NumberedOption("LabelTop", 48, 24)}));
  FilterRun run;
  run.ppd = ppd.path();
  run.input = testing::RasterBytes({first, second});
  const testing::FilterResult result = testing::RunFilterProgram("Rastertotavroescpos", run);
  ASSERT_EQ(result.status, 0) << result.err;
  TempFile stream("receipt.bin", result.out);

  std::string messages;
  ASSERT_EQ(Preview(stream.path(), &messages), 0) << messages;
  const std::string prefix = stream.path().substr(0, stream.path().size() - 4);
  EXPECT_EQ(messages, prefix + "-1.png\n" + prefix + "-2.png\n");
  const RgbPicture one = ReadPng(ReadBytes(prefix + "-1.png"));
  ASSERT_GE(one.width, 24);
  ASSERT_GE(one.height, 20);
  for (int y = 0; y < one.height; ++y) {
    for (int x = 0; x < one.width; ++x) {
      const bool inside = x >= 8 && x < 24 && y >= 10 && y < 20;
      EXPECT_EQ(one.At(x, y), inside ? kPalette[kBlackDot] : kPalette[kPaper]) << x << "," << y;
    }
  }
  const RgbPicture two = ReadPng(ReadBytes(prefix + "-2.png"));
  EXPECT_EQ(two.At(40, 30), kPalette[kBlackDot]);
  EXPECT_EQ(two.At(39, 30), kPalette[kPaper]);
}

// Runs a shell command line; returns its status, its standard output and its standard error.
int Shell(const std::string& command, std::string* out, std::string* err) {
  TempFile errors("errors.txt", std::string());
  FILE* pipe = popen((command + " 2>" + errors.path()).c_str(), "r");
  char buffer[512];
  size_t n;
  out->clear();
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out->append(buffer, n);
  const int status = pclose(pipe);
  const std::vector<uint8_t> text = ReadBytes(errors.path());
  err->assign(text.begin(), text.end());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PreviewCommand, HelpAndVersionGoToStandardOutput) {
  std::string out, err;
  EXPECT_EQ(Shell(PreviewProgram() + " --help", &out, &err), 0);
  EXPECT_EQ(out.rfind("Usage: tavro-preview", 0), 0u) << out;
  EXPECT_NE(out.find("--version"), std::string::npos);
  EXPECT_EQ(err, "");
  EXPECT_EQ(Shell(PreviewProgram() + " --version", &out, &err), 0);
  EXPECT_EQ(out, "tavro-preview " TAVRO_VERSION "\n");
  EXPECT_EQ(err, "");
}

// The receipt stream of one page with a black row, made by hand.
std::vector<uint8_t> OneRowReceipt() {
  return testing::FromHex(
      "1D 50 00 CB 1D 38 4C 0B 00 00 00 30 70 30 01 01 31 08 00 01 00 F0 1D 28 4C 02 00 30 32");
}

TEST(PreviewCommand, DashReadsTheStreamFromStandardInput) {
  TempFile stream("receipt.bin", OneRowReceipt());
  const std::string dir = stream.path().substr(0, stream.path().rfind('/'));
  std::string out, err;
  // With a prefix, and without one: then the pictures are named after "preview".
  ASSERT_EQ(Shell("cd " + dir + " && " + PreviewProgram() + " - piped < receipt.bin", &out, &err),
            0)
      << err;
  EXPECT_EQ(out, "piped-1.png\n");
  ASSERT_EQ(Shell("cd " + dir + " && cat receipt.bin | " + PreviewProgram() + " -", &out, &err), 0)
      << err;
  EXPECT_EQ(out, "preview-1.png\n");
  for (const char* name : {"/piped-1.png", "/preview-1.png"}) {
    const RgbPicture picture = ReadPng(ReadBytes(dir + name));
    ASSERT_EQ(picture.width, 8);
    ASSERT_EQ(picture.height, 1);
    EXPECT_EQ(picture.At(3, 0), kPalette[kBlackDot]);
    EXPECT_EQ(picture.At(4, 0), kPalette[kPaper]);
  }
}

TEST(PreviewCommand, DotMatrixPageIsAsLongAsItsPaper) {
  // ESC C 66: 66 lines of 1/6 inch, 11 inches, 1980 pin rows; one 8-column band at the top.
  // The two command sets say the same in their own words.
  std::string columns;
  for (int c = 0; c < 8; ++c) columns += c == 2 ? " FF FF FF" : " 00 00 00";
  const std::pair<std::string, int> streams[] = {
      {"1B 11 02 1B 32 1B 43 42 1B 2A 27 08 00" + columns + " 0D 0C 1B 11 05", 1980},
      {"18 1B 36 1B 46 06 06 1B 25 31 00 08" + columns + " 0D 0C", 1980},
      // Printed rows below the paper's end still show.
      {"1B 11 02 1B 32 1B 43 01 1B 4A FF 1B 2A 27 08 00" + columns + " 0D 0C 1B 11 05", 255 + 24},
  };
  for (const auto& [hex, rows] : streams) {
    TempFile stream("page.bin", testing::FromHex(hex));
    std::string messages;
    ASSERT_EQ(Preview(stream.path(), &messages), 0) << messages;
    const std::string prefix = stream.path().substr(0, stream.path().size() - 4);
    const RgbPicture picture = ReadPng(ReadBytes(prefix + "-1.png"));
    EXPECT_EQ(picture.height, rows) << hex;
    EXPECT_EQ(picture.At(2, rows == 1980 ? 0 : 255), kPalette[kBlackDot]) << hex;
    EXPECT_EQ(picture.At(2, picture.height - 1),
              rows == 1980 ? kPalette[kPaper] : kPalette[kBlackDot]);
  }
}

TEST(PreviewCommand, OversizedStreamsEndWithOneLineAndTheEarlierPagesKept) {
  // A good page, then 4,000 feeds of 255 rows after a band 65,535 dots wide: far past the page
  // limit, refused before anything of that size is allocated.
  std::vector<uint8_t> bytes = OneRowReceipt();
  const std::vector<uint8_t> wide =
      testing::FromHex("1D 50 00 CB 1D 38 4C 0A 20 00 00 30 70 30 01 01 31 FF FF 01 00");
  bytes.insert(bytes.end(), wide.begin(), wide.end());
  bytes.resize(bytes.size() + 8192, 0);
  const std::vector<uint8_t> print = testing::FromHex("1D 28 4C 02 00 30 32");
  bytes.insert(bytes.end(), print.begin(), print.end());
  for (int i = 0; i < 4000; ++i) bytes.insert(bytes.end(), {0x1B, 0x4A, 0xFF});
  TempFile stream("huge.bin", bytes);
  std::string out, err;
  EXPECT_EQ(Shell(PreviewProgram() + " " + stream.path(), &out, &err), 1);
  const std::string prefix = stream.path().substr(0, stream.path().size() - 4);
  EXPECT_EQ(out, prefix + "-1.png\n");
  EXPECT_EQ(err.find("tavro-preview: escpos stream " + stream.path() + ", byte "), 0u) << err;
  EXPECT_NE(err.find(": page too large\n"), std::string::npos) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

TEST(PreviewCommand, EmptyPageIsNamedAndGetsNoPicture) {
  // Page 1 has paper but no bit image; page 2 has a band of one column.
  TempFile stream("pages.bin", testing::FromHex("18 1B 46 00 06 0C 1B 46 00 06 1B 25 31 00 01 "
                                                "FF FF FF 0D 0C"));
  std::string out, err;
  EXPECT_EQ(Shell(PreviewProgram() + " " + stream.path(), &out, &err), 0) << err;
  const std::string prefix = stream.path().substr(0, stream.path().size() - 4);
  EXPECT_EQ(out, prefix + "-2.png\n");
  EXPECT_EQ(err, "tavro-preview: page 1 of " + stream.path() + " is empty; no picture written\n");
  EXPECT_FALSE(std::filesystem::exists(prefix + "-1.png"));
}

TEST(PreviewCommand, RepeatedPlacementsAndLongPaperAreChargedToTheLimits) {
  // One 1,600 x 1,600 graphic placed 200 times at 10 x: each placement is as much work as the
  // label, so together they pass the stream's limit.
  std::string zpl = "~DG000.GRF,320000,200,!" + std::string(1599, ':') + "^XA";
  for (int i = 0; i < 200; ++i) zpl += "^FO0,0^XG000.GRF,10,10^FS";
  zpl += "^XZ";
  // A band of 4,000 and one of 65,535 columns on 2,805 lines of paper (84,150 pin rows): each
  // page's paper passes the page limit.
  const auto longPaper = [](int columns) {
    std::vector<uint8_t> bytes = {0x18,
                                  0x1B,
                                  'F',
                                  255,
                                  255,
                                  0x1B,
                                  '%',
                                  '1',
                                  static_cast<uint8_t>(columns >> 8),
                                  static_cast<uint8_t>(columns)};
    bytes.resize(bytes.size() + 3 * columns, 0xFF);
    bytes.insert(bytes.end(), {0x0D, 0x0C});
    return bytes;
  };
  struct Case {
    std::vector<uint8_t> bytes;
    std::string language;
    size_t offset;  // the ^XZ's end or the form feed
    std::string reason;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(zpl.begin(), zpl.end()), "zpl", zpl.size(),
       "the stream's pages together are too large"},
      {longPaper(4000), "24pokiz", 10 + 3 * 4000 + 1, "page too large"},
      {longPaper(65535), "24pokiz", 10 + 3 * 65535 + 1, "page too large"},
  };
  for (const Case& c : cases) {
    TempFile stream("stream.bin", c.bytes);
    std::string out, err;
    EXPECT_EQ(Shell(PreviewProgram() + " " + stream.path(), &out, &err), 1) << c.language;
    EXPECT_EQ(out, "") << c.language;
    EXPECT_EQ(err, "tavro-preview: " + c.language + " stream " + stream.path() + ", byte " +
                       std::to_string(c.offset) + ": " + c.reason + "\n");
  }
}

TEST(PreviewCommand, UserErrors) {
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  TempFile pdf("doc.pdf", std::string("%PDF-1.4\n"));
  TempFile broken("broken.bin", testing::FromHex("1D 50 00 CB 1D 38 4C 0C"));
  const Case cases[] = {
      {"", 2, "Usage: tavro-preview"},
      {"--language pcl x.bin", 2, "unknown language \"pcl\""},
      {"/nonexistent/stream.bin", 1, "cannot read /nonexistent/stream.bin"},
      {pdf.path(), 1, "is not a printer stream of a Tavro filter"},
      {broken.path(), 1, "escpos stream " + broken.path() + ", byte 4: truncated GS 8 L header"},
  };
  for (const Case& c : cases) {
    std::string messages;
    EXPECT_EQ(Preview(c.args, &messages), c.status) << c.args;
    EXPECT_NE(messages.find(c.message), std::string::npos) << c.args << ": " << messages;
  }
}

}  // namespace
}  // namespace tavro::preview
