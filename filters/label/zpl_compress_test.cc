#include "zpl_compress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "filter_testing.h"
#include "zpl_decode.h"

namespace zpl {
namespace {

using tavro::testing::FromHex;

// The output as text.
std::string Text(const ByteBuffer& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// The compressed rows of an image: what EnCodeADCS writes between the download header's line
// break and the label format.
std::string CompressedRows(const ByteBuffer& image, long width) {
  ByteBuffer out;
  const int rows = static_cast<int>(image.size() / width);
  EnCodeADCS(out, image, width, false, false, rows, static_cast<int>(width), 0, 0);
  const std::string text = Text(out);
  const size_t begin = text.find("\r\n") + 2;
  const size_t end = text.find("\r\n^XA", begin);
  return text.substr(begin, end - begin);
}

// writeValue's characters for a run.
std::string WrittenRun(int value, long count) {
  std::vector<uint8_t> out(static_cast<size_t>(count) + 8, '#');
  const long written = writeValue(out.data(), value, count, 3);
  EXPECT_EQ(out[2], '#');                                 // nothing before the index
  EXPECT_EQ(out[static_cast<size_t>(3 + written)], '#');  // nothing past the count it reports
  return std::string(out.begin() + 3, out.begin() + 3 + written);
}

TEST(ZplCompressTest, GenerateCharsWritesOneLetterOfEachCaseAtMost) {
  struct Case {
    long count;
    std::string letters;
  };
  for (const Case& c : std::vector<Case>{{1, "G"},
                                         {2, "H"},
                                         {19, "Y"},
                                         {20, "g"},
                                         {21, "gG"},
                                         {24, "gJ"},
                                         {40, "h"},
                                         {399, "yY"},
                                         {400, "z"},
                                         {419, "zY"}}) {
    long n = -1;
    const std::array<char, 2> letters = generateChars(c.count, &n);
    EXPECT_EQ(std::string(letters.data(), static_cast<size_t>(n)), c.letters) << c.count;
  }
}

TEST(ZplCompressTest, WriteValueWritesCountLettersThenTheDigit) {
  struct Case {
    int value;
    long count;
    std::string written;
  };
  for (const Case& c : std::vector<Case>{
           {0xF, 1, "F"},
           {0xA, 2, "HA"},
           {0x1, 20, "g1"},
           {0x1, 21, "gG1"},
           {0x0, 419, "zY0"},
           // Runs that one letter of each case cannot count go out as several runs.
           {0x0, 420, "zY00"},
           {0x7, 421, "zY7H7"},
           {0xF, 500, "zYFjGF"},
           {0xF, 838, "zYFzYF"},
           {0xF, 839, "zYFzYFF"},
           {0xC, 1000, "zYCzYCnHC"},
       }) {
    EXPECT_EQ(WrittenRun(c.value, c.count), c.written) << c.count;
  }
}

TEST(ZplCompressTest, BlankAndEqualRows) {
  long last = 99;
  const ByteBuffer blank = FromHex("00 00 00");
  EXPECT_TRUE(IsBlankRow(blank, &last));
  EXPECT_EQ(last, -1);
  const ByteBuffer middle = FromHex("00 80 00");
  EXPECT_FALSE(IsBlankRow(middle, &last));
  EXPECT_EQ(last, 1);
  const ByteBuffer end = FromHex("01 00 01");
  EXPECT_FALSE(IsBlankRow(end, &last));
  EXPECT_EQ(last, 2);

  const ByteBuffer a = FromHex("12 34 56");
  const ByteBuffer b = FromHex("12 34 57");
  EXPECT_TRUE(IsEqualRow(a.data(), a.data(), 3));
  EXPECT_FALSE(IsEqualRow(a.data(), b.data(), 3));
  EXPECT_TRUE(IsEqualRow(a.data(), b.data(), 2));
}

TEST(ZplCompressTest, CompressesRows) {
  struct Case {
    std::string rows;  // hex, one image
    long width;
    std::string written;
    const char* why;
  };
  for (const Case& c : std::vector<Case>{
           {"FF FF FF FF 00 00", 6, "NF,", "run of eight digits, then the rest white"},
           {"0F F0", 2, "0FF0", "no run crosses a differing low digit"},
           {"00 00 80 00", 4, "J080,", "leading white is a run of zeros"},
           {"00 00 00 00", 4, ",", "the first row is never ':'"},
           {"00 00 00 00 00 00 00 00", 4, ",:", "a blank row after a blank row repeats it"},
           {"11 11 11 11 11 11 11 11 11 11 11 11", 12, "gJ1", "24 digits: 20 + 4"},
           {"0F FF", 2, "0FHF", "the low digit is written bare, the next byte starts a run"},
           {"F0 00 F0 00 F0 00", 2, "F0,::", "rows equal to the one above"},
           {"80 01 00 00 00 00 00 00", 2, "8001,::", "a row ending in dots has no ','"},
           {"0F FF FF 00", 2, "0FHFHF,", "no run carries from one row to the next"},
           {"FF FF FF FF FF FF FF FF FF FF", 10, "g F", "exactly 20 digits"},
       }) {
    std::string expected = c.written;
    expected.erase(std::remove(expected.begin(), expected.end(), ' '), expected.end());
    EXPECT_EQ(CompressedRows(FromHex(c.rows), c.width), expected) << c.why;
  }
}

TEST(ZplCompressTest, ThreeRowGraphicWithItsLabelFormat) {
  ByteBuffer out = {'x'};
  const size_t written = EnCodeADCS(out, FromHex("FF 00 FF 00 00 00"), 2, false, false, 3, 2, 0, 0);
  const std::string expected =
      "x~DG000.GRF,6,2,\r\nHF,:,"
      "\r\n^XA\r\n^MMT\r\n^LH0,0\r\n^PW16\r\n^LL3\r\n^LS0\r\n^FT0,3^XG000.GRF,1,1^FS\r\n"
      "^PQ1,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^XZ";
  EXPECT_EQ(Text(out), expected);
  EXPECT_EQ(written, expected.size() - 1);  // what was there before is kept
}

TEST(ZplCompressTest, AllBlankImageIsCommaThenColons) {
  EXPECT_EQ(CompressedRows(ByteBuffer(5 * 7, 0), 7), ",::::");
}

// Round trip through the printer's reading of the graphic, for rows whose runs pass what one
// pair of letters can count: 2000 dots (250 bytes, runs up to 500 digits) and 3368 dots.
TEST(ZplCompressTest, WideRowsRoundTrip) {
  for (const long width : {250L, 421L}) {
    std::vector<ByteBuffer> rows;
    rows.push_back(ByteBuffer(width, 0xFF));  // one run of every digit of the row
    ByteBuffer lastDot(width, 0);
    lastDot.back() = 0x01;  // zeros up to the row's last digit
    rows.push_back(lastDot);
    for (const long run : {419L, 420L, 421L, 497L, 838L, 839L}) {
      if (run > 2 * width - 3) continue;
      // `run` digits F from the second digit on, then zeros and a dot in the last byte.
      ByteBuffer row(width, 0x00);
      for (long n = 1; n <= run; ++n) row[n / 2] |= n % 2 == 0 ? 0xF0 : 0x0F;
      row.back() = 0x80;
      rows.push_back(row);
    }
    rows.push_back(ByteBuffer(width, 0x5A));
    rows.push_back(ByteBuffer(width, 0x5A));
    ByteBuffer image;
    for (const ByteBuffer& row : rows) image.insert(image.end(), row.begin(), row.end());
    const int height = static_cast<int>(rows.size());

    ByteBuffer out;
    EnCodeADCS(out, image, width, false, false, height, static_cast<int>(width), 0, 0);
    const std::vector<tavro::decode::DecodedPage> labels = tavro::decode::DecodeZpl(out);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].width, width * 8);
    EXPECT_EQ(labels[0].height, height);
    EXPECT_EQ(labels[0].bits, image) << width;
  }
}

// Random images of many shapes, with long runs, blank and repeated rows, decode to themselves
// and stay within two characters per byte plus one per row.
TEST(ZplCompressTest, RandomImagesRoundTrip) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const long width = 1 + static_cast<long>(random() % 320);
    const int height = 1 + static_cast<int>(random() % 12);
    ByteBuffer image;
    for (int y = 0; y < height; ++y) {
      const size_t rowStart = image.size();
      switch (random() % 5) {
        case 0:  // blank
          image.resize(rowStart + width, 0);
          break;
        case 1:  // the row above again
          if (y > 0) {
            image.insert(image.end(), image.end() - width, image.end());
            break;
          }
          [[fallthrough]];
        case 2:  // long runs of a few values
          while (image.size() < rowStart + width) {
            const uint8_t value = static_cast<uint8_t>((random() % 3) * 0x77 + (random() % 2));
            const size_t run =
                std::min<size_t>(1 + random() % 400, rowStart + width - image.size());
            image.insert(image.end(), run, value);
          }
          break;
        default:  // noise
          for (long x = 0; x < width; ++x) image.push_back(static_cast<uint8_t>(random()));
      }
    }
    ByteBuffer out;
    EnCodeADCS(out, image, width, false, random() % 2 == 0, height, static_cast<int>(width), 0, 0);
    const std::string text = Text(out);
    const size_t rowsBegin = text.find("\r\n") + 2;
    const size_t rowsEnd = text.find("\r\n^XA", rowsBegin);
    EXPECT_LE(rowsEnd - rowsBegin, 2 * image.size() + height);
    const auto labels = tavro::decode::DecodeZpl(out);
    ASSERT_EQ(labels.size(), 1u) << "round " << round;
    EXPECT_EQ(labels[0].bits, image) << "round " << round << ", width " << width;
  }
}

}  // namespace
}  // namespace zpl
