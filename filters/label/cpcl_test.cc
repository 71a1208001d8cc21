#include "cpcl.h"

#include <gtest/gtest.h>

#include <string>

#include "filter_testing.h"

namespace cpcl {
namespace {

using tavro::testing::Hex;

// Text of bytes.
std::string Text(const ByteBuffer& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// An image of `height` rows of `width` bytes whose rows in [first, last] hold dots; each
// such row's bytes differ so that misplaced rows show.
ByteBuffer ImageWithRows(int width, int height, std::vector<std::pair<int, int>> inked) {
  ByteBuffer image(static_cast<size_t>(width) * height, 0);
  for (const auto& [first, last] : inked) {
    for (int y = first; y <= last; ++y) {
      for (int x = 0; x < width; ++x) image[y * width + x] = static_cast<uint8_t>(y * 7 + x + 1);
    }
  }
  return image;
}

// The CPCL label for an image.
std::string Label(const ByteBuffer& image, int width, int height, int darkness) {
  ByteBuffer out;
  const long written = RemixPrnDataToCPCL(image, width, height, &out, darkness);
  EXPECT_EQ(written, static_cast<long>(out.size()));
  return Text(out);
}

// Rows [first, first + count) of an image as they lie in it.
std::string Rows(const ByteBuffer& image, int width, int first, int count) {
  return std::string(image.begin() + first * width, image.begin() + (first + count) * width);
}

TEST(CpclTest, LabelWithTwoRunsOfRows) {
  const ByteBuffer image = ImageWithRows(104, 1200, {{100, 149}, {300, 301}});
  EXPECT_EQ(Label(image, 104, 1200, 9),
            "! 0 203 203 1200 1\r\nTONE 160\r\n"
            "CG 104 50 0 100 \r\n" +
                Rows(image, 104, 100, 50) +
                "\r\n"
                "CG 104 2 0 300 \r\n" +
                Rows(image, 104, 300, 2) +
                "\r\n"
                "FORM\r\nPRINT\r\n");
}

TEST(CpclTest, BlankPageHasNoGraphic) {
  EXPECT_EQ(Label(ByteBuffer(4 * 30, 0), 4, 30, 1),
            "! 0 203 203 30 1\r\nTONE 0\r\nFORM\r\nPRINT\r\n");
  EXPECT_EQ(Label(ByteBuffer(4 * 30, 0), 4, 30, -1), "! 0 203 203 30 1\r\n\r\nFORM\r\nPRINT\r\n");
}

TEST(CpclTest, FullPageIsOneGraphicAtTheTop) {
  const ByteBuffer image = ImageWithRows(3, 5, {{0, 4}});
  EXPECT_EQ(Label(image, 3, 5, 13), "! 0 203 203 5 1\r\nTONE 200\r\nCG 3 5 0 0 \r\n" +
                                        Rows(image, 3, 0, 5) + "\r\nFORM\r\nPRINT\r\n");
}

TEST(CpclTest, BlankRowsAtTopAndBottomOnlyMoveTheGraphic) {
  // Rows 2 and 5 to 6 hold dots; rows 0, 1, 3, 4 and 7 to 9 are blank.
  const ByteBuffer image = ImageWithRows(2, 10, {{2, 2}, {5, 6}});
  EXPECT_EQ(Label(image, 2, 10, 0), "! 0 203 203 10 1\r\n\r\nCG 2 1 0 2 \r\n" +
                                        Rows(image, 2, 2, 1) + "\r\nCG 2 2 0 5 \r\n" +
                                        Rows(image, 2, 5, 2) + "\r\nFORM\r\nPRINT\r\n");
}

TEST(CpclTest, ImageBytesMayHoldLineBreaksAndZeros) {
  // A row of 0D 0A 00 is not blank and goes out byte for byte.
  const ByteBuffer image = {0x0D, 0x0A, 0x00};
  const std::string label = Label(image, 3, 1, -1);
  EXPECT_EQ(Hex(ByteBuffer(label.begin() + 32, label.begin() + 37)), "0D 0A 00 0D 0A");
  EXPECT_EQ(label.substr(0, 32), "! 0 203 203 1 1\r\n\r\nCG 3 1 0 0 \r\n");
}

TEST(CpclTest, ToneTable) {
  const int tones[] = {-1, 0, 20, 40, 60, 80, 100, 120, 140, 160, 175, 185, 195, 200, -1};
  for (int index = 0; index <= 14; ++index) EXPECT_EQ(ToneValue(index), tones[index]) << index;
  EXPECT_EQ(ToneValue(-1), -1);
  EXPECT_EQ(ToneValue(1000), -1);
  EXPECT_EQ(Label(ByteBuffer(1, 0), 1, 1, 10), "! 0 203 203 1 1\r\nTONE 175\r\nFORM\r\nPRINT\r\n");
}

TEST(CpclTest, MediaCommandTable) {
  struct Case {
    int index;
    std::string hex;
  };
  for (const Case& c : std::vector<Case>{
           {1, "1B 7C 00 06 00 A1 5E 50 31 05 01"},
           {2, "1B 7C 00 06 00 A1 5E 50 31 05 02"},
           {3, ""},
           {0, "00 00 00 00 00 00 00 00 00 00 00"},
           {-1, "00 00 00 00 00 00 00 00 00 00 00"},
           {4, "00 00 00 00 00 00 00 00 00 00 00"},
       }) {
    const std::span<const uint8_t> command = MediaCommand(c.index);
    EXPECT_EQ(Hex(ByteBuffer(command.begin(), command.end())), c.hex) << c.index;
  }
}

}  // namespace
}  // namespace cpcl
