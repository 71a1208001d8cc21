#include "cpcl_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "damage_testing.h"

namespace tavro::decode {
namespace {

// Bytes of a text (zero bytes included).
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The reason DecodeCpcl gives for a stream, or "" when it decodes.
std::string CpclError(const std::string& stream, int labelWidth = 0) {
  try {
    DecodeCpcl(Bytes(stream), labelWidth);
  } catch (const DecodeError& e) {
    return e.reason;
  }
  return "";
}

// A media command and one label of 16 dots by 6 rows with dots in rows 1 and 4 to 5.
const std::string kJob = std::string("\x1B\x7C\x00\x06\x00\xA1\x5E\x50\x31\x05\x01", 11) +
                         "! 0 203 203 6 1\r\nTONE 160\r\n"
                         "CG 2 1 0 1 \r\n\x80\x01\r\n"
                         "CG 2 2 0 4 \r\n\x0D\x0A\xFF\xFF\r\n"
                         "FORM\r\nPRINT\r\n";

TEST(CpclDecodeTest, LabelWithTwoGraphics) {
  const std::vector<DecodedPage> labels = DecodeCpcl(Bytes(kJob));
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].width, 16);
  EXPECT_EQ(labels[0].height, 6);
  EXPECT_EQ(labels[0].bits, std::vector<uint8_t>({0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0x00, 0x00,
                                                  0x0D, 0x0A, 0xFF, 0xFF}));
}

TEST(CpclDecodeTest, LabelWidthAndEmptyLabels) {
  const std::string blank = std::string(11, '\0') + "! 0 203 203 2 1\r\n\r\nFORM\r\nPRINT\r\n";
  const auto labels = DecodeCpcl(Bytes(blank + blank), 24);
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[1].width, 24);
  EXPECT_EQ(labels[1].bits, std::vector<uint8_t>(6, 0));
  // Without a width, a label with no graphic has none; a given width clips the graphics.
  EXPECT_EQ(DecodeCpcl(Bytes(blank))[0].width, 0);
  EXPECT_EQ(DecodeCpcl(Bytes(kJob), 12)[0].bits,
            std::vector<uint8_t>({0, 0, 0x80, 0, 0, 0, 0, 0, 0x0D, 0, 0xFF, 0xF0}));
}

TEST(CpclDecodeTest, MalformedStreams) {
  const std::string head = "! 0 203 203 6 1\r\n";
  struct Case {
    std::string stream;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"PRINT\r\n", "text outside a label"},
           {std::string("\x1B\x7C\x00", 3), "malformed media command"},
           {"! 0 203 203 6\r\nPRINT\r\n", "malformed \"!\" line"},
           {"! 0 203 203 6 1", "line without a line break"},
           {"! 0 203 203 x 1\r\nPRINT\r\n", "not a number: x"},
           {"! 0 203 203 99999999999 1\r\nPRINT\r\n", "number out of range: 99999999999"},
           {head, "label without PRINT"},
           {head + "TEXT 4 0 0 0 hello\r\nPRINT\r\n", "unknown command"},
           {head + "CG 2 1 0 1 \r\n\x80", "CG data cut short"},
           {head + "CG 2 1 0 1 \r\n\x80\x01\x02\r\nPRINT\r\n", "CG data longer than its size"},
           {head + "CG 2 1 0\r\nPRINT\r\n", "unknown command"},
           {head + "CG -2 1 0 0\r\nPRINT\r\n", "not a number: -2"},
           {head + "CG 8000 1 60000 0 \r\n" + std::string(8000, 'x') + "\r\nPRINT\r\n",
            "label too large"},
       }) {
    EXPECT_EQ(CpclError(c.stream), c.reason) << c.stream;
  }
  EXPECT_EQ(CpclError(kJob, -1), "label width out of range");
}

TEST(CpclDecodeTest, LabelsOfOneStreamAreBoundedTogether) {
  // Each label is 16,000 x 16,000 dots, near the most one page may have; the stream's labels
  // together may have sixteen times that.
  const std::string label =
      "! 0 203 203 16000 1\r\nCG 2000 1 0 0 \r\n" + std::string(2000, '\xFF') + "\r\nPRINT\r\n";
  std::string stream;
  for (int i = 0; i < 17; ++i) stream += label;
  int labels = 0;
  try {
    DecodeCpcl(std::vector<uint8_t>(stream.begin(), stream.end()), [&labels](DecodedPage&& image) {
      EXPECT_TRUE(image.Get(15999, 0));
      ++labels;
    });
    ADD_FAILURE() << "no DecodeError";
  } catch (const DecodeError& e) {
    EXPECT_EQ(e.reason, "the stream's pages together are too large");
  }
  EXPECT_EQ(labels, 16);
}

// Damaged copies of a real job are either decoded or refused with a DecodeError; any other
// exception fails the test, and a memory fault stops it.
TEST(CpclDecodeTest, DamagedStreamsNeverCrash) {
  const std::string alphabet = std::string("! 0123456789CGPRINT\r\n\x1B\x7C", 23) + '\0';
  std::mt19937 random(5);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string stream = Damage(kJob, alphabet, random);
    if (!CpclError(stream, random() % 2 ? 0 : 16).empty()) ++refused;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tavro::decode
