#include "zpl_decode.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "damage_testing.h"

namespace tavro::decode {
namespace {

// Bytes of a text.
std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// The reason DecodeZpl gives for a stream, or "" when it decodes.
std::string ZplError(const std::string& stream) {
  try {
    DecodeZpl(Bytes(stream));
  } catch (const DecodeError& e) {
    return e.reason;
  }
  return "";
}

// The reason DecodeZplGraphicData gives, or "" when it decodes.
std::string GraphicError(const std::string& data, long total, long perRow) {
  try {
    DecodeZplGraphicData(data, total, perRow);
  } catch (const DecodeError& e) {
    return e.reason;
  }
  return "";
}

// The bytes of an image.
std::vector<uint8_t> Image(std::initializer_list<uint8_t> bytes) {
  return bytes;
}

// One label of a whole filter page of two bytes per row.
const char kPage[] =
    "^XA^PON^JUS^XZ\r\n"
    "~DG000.GRF,6,2,\r\nHF,:,"
    "\r\n^XA\r\n^MMT\r\n^LH0,0\r\n^PW16\r\n^LL3\r\n^LS0\r\n^FT0,3^XG000.GRF,1,1^FS\r\n"
    "^PQ1,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^XZ";

TEST(ZplDecodeTest, GraphicData) {
  struct Case {
    std::string data;
    long total, perRow;
    std::vector<uint8_t> bytes;
  };
  for (const Case& c : std::vector<Case>{
           {"HF,:,", 6, 2, Image({0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00})},
           {"NF,", 6, 6, Image({0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00})},
           {"0FF0", 2, 2, Image({0x0F, 0xF0})},
           {"J080,", 4, 4, Image({0x00, 0x00, 0x80, 0x00})},
           {"gJ1", 12, 12, std::vector<uint8_t>(12, 0x11)},
           {"0FHF10", 3, 3, Image({0x0F, 0xFF, 0x10})},
           {"0!,", 4, 2, Image({0x0F, 0xFF, 0x00, 0x00})},
           {"A\r\nB\r\n,\r\n", 2, 1, Image({0xAB, 0x00})},
           {"", 0, 0, {}},
       }) {
    const DecodedPage image = DecodeZplGraphicData(c.data, c.total, c.perRow);
    EXPECT_EQ(image.bits, c.bytes) << c.data;
    EXPECT_EQ(image.width, c.perRow * 8);
    EXPECT_EQ(image.height, c.perRow ? c.total / c.perRow : 0);
  }
}

TEST(ZplDecodeTest, RunsBeyondOneLetterPairAreSeveralRuns) {
  // 419 + 419 + 2 digits F fill a row of 420 bytes.
  EXPECT_EQ(DecodeZplGraphicData("zYFzYFHF", 420, 420).bits, std::vector<uint8_t>(420, 0xFF));
}

TEST(ZplDecodeTest, MalformedGraphicData) {
  struct Case {
    std::string data;
    long total, perRow;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {":", 2, 1, "':' on the first row"},
           {"F:", 2, 2, "':' inside a row"},
           {"FFH", 2, 1, "repeat letters without a digit"},
           {"H,", 2, 1, "repeat letters without a digit"},
           {"GgF", 2, 2, "repeat letters out of order"},
           {"ggF", 40, 40, "repeat letters out of order"},
           {"HGF", 2, 2, "repeat letters out of order"},
           {"IF", 1, 1, "run passes the end of the row"},
           {"zYF", 300, 300, "graphic data ends before its last row"},
           {"F", 1, 1, "graphic data ends before its last row"},
           {"FF,", 1, 1, "data beyond the last row of the graphic"},
           {"aF", 1, 1, "unexpected character in graphic data"},
           {"F{", 1, 1, "unexpected character in graphic data"},
           {"", 3, 2, "graphic size is not a whole number of rows"},
           {"", 4, 0, "bytes per row out of range"},
           {"", 2, 4, "bytes per row out of range"},
           {"", -1, 1, "graphic size out of range"},
           {"", 1L << 40, 1, "graphic size out of range"},
       }) {
    EXPECT_EQ(GraphicError(c.data, c.total, c.perRow), c.reason) << c.data;
  }
}

TEST(ZplDecodeTest, FilterPageIsOneLabel) {
  const std::vector<DecodedPage> labels = DecodeZpl(Bytes(kPage));
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0].width, 16);
  EXPECT_EQ(labels[0].height, 3);
  EXPECT_EQ(labels[0].bits, Image({0xFF, 0x00, 0xFF, 0x00, 0x00, 0x00}));
  EXPECT_EQ(DecodeZpl(Bytes(std::string(kPage) + kPage)).size(), 2u);
}

TEST(ZplDecodeTest, GraphicPlacement) {
  const std::string graphic = "~DG000.GRF,2,1,\r\nFF:\r\n";
  struct Case {
    std::string format;
    int width, height;
    std::vector<uint8_t> bits;
  };
  for (const Case& c : std::vector<Case>{
           // ^FT puts the graphic's last row on the row it names.
           {"^XA^PW16^LL4^FT8,3^XG000.GRF,1,1^FS^XZ", 16, 4,
            Image({0x00, 0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00})},
           // ^FO puts its top left corner there, from the label home.
           {"^XA^LH0,1^PW16^LL4^FO4,0^XG000.GRF,1,1^FS^XZ", 16, 4,
            Image({0x00, 0x00, 0x0F, 0xF0, 0x0F, 0xF0, 0x00, 0x00})},
           // Magnified twice across, clipped at the label's width; the size from the graphic.
           {"^XA^FO0,0^XG000.GRF,2,1^FS^XZ", 16, 2, Image({0xFF, 0xFF, 0xFF, 0xFF})},
           {"^XA^PW12^FO0,0^XG000.GRF,2,1^FS^XZ", 12, 2, Image({0xFF, 0xF0, 0xFF, 0xF0})},
       }) {
    const auto labels = DecodeZpl(Bytes(graphic + c.format));
    ASSERT_EQ(labels.size(), 1u) << c.format;
    EXPECT_EQ(labels[0].width, c.width) << c.format;
    EXPECT_EQ(labels[0].height, c.height) << c.format;
    EXPECT_EQ(labels[0].bits, c.bits) << c.format;
  }
}

TEST(ZplDecodeTest, FormatsWithoutGraphicPrintNothing) {
  EXPECT_TRUE(DecodeZpl(Bytes("^XA^MTT^PR4,0,0~SD15^MNY^PON^JUS^XZ\r\n")).empty());
  EXPECT_TRUE(DecodeZpl({}).empty());
}

TEST(ZplDecodeTest, MalformedStreams) {
  const std::string graphic = "~DG000.GRF,2,1,FF:";
  struct Case {
    std::string stream;
    std::string reason;
  };
  for (const Case& c : std::vector<Case>{
           {"hello", "text outside a command"},
           {"^X", "command cut short"},
           {"^XA", "format not ended with ^XZ"},
           {"^XA^XA^XZ", "^XA inside a format"},
           {"^XZ", "^XZ outside a format"},
           {"^QQ", "unknown command ^QQ"},
           {"~DG000.GRF,2", "~DG header cut short"},
           {"~DG,2,1,FF", "~DG without a name"},
           {"~DG000.GRF,,1,FF", "~DG without its sizes"},
           {"~DG000.GRF,x,1,FF", "not a number: x"},
           {graphic + "^XA^XG001.GRF^XZ", "^XG of a graphic not downloaded"},
           {graphic + "^XA^ID000.GRF^XG000.GRF^XZ", "^XG of a graphic not downloaded"},
           {graphic + "^XA^XG000.GRF,11,1^XZ", "number out of range: 11"},
           {graphic + "^XA^PW99999^XZ", "number out of range: 99999"},
           {graphic + "^XA^FO32000,0^XG000.GRF^XZ", "label too large"},
           {graphic + "^XA^PW32000^LL32000^XG000.GRF^XZ", "label too large"},
       }) {
    EXPECT_EQ(ZplError(c.stream), c.reason) << c.stream;
  }
}

TEST(ZplDecodeTest, GraphicsAreDrawnOnlyWhereTheyLandOnTheLabel) {
  // A 16 x 3 graphic (rows AA55, FFFF, 0F0F) magnified 2 x 3 on an 18 x 8 label: ^FT puts its
  // lower left corner at (0, 5), so its top lies 4 rows above the label, and it runs off the
  // label's right side.
  const std::string placed =
      "~DG000.GRF,6,2,AA55FFFF0F0F\r\n^XA^PW18^LL8^FT0,5^XG000.GRF,2,3^FS^XZ";
  const auto labels = DecodeZpl(Bytes(placed));
  ASSERT_EQ(labels.size(), 1u);
  const DecodedPage& label = labels[0];
  ASSERT_EQ(label.width, 18);
  ASSERT_EQ(label.height, 8);
  const uint16_t rows[] = {0xAA55, 0xFFFF, 0x0F0F};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 18; ++x) {
      // Label row y shows graphic row (y + 4) / 3 (the graphic's top is 4 rows above the
      // label), column x shows graphic column x / 2.
      const int gy = (y + 4) / 3, gx = x / 2;
      const bool dot = gy < 3 && gx < 16 && (rows[gy] >> (15 - gx) & 1);
      EXPECT_EQ(label.Get(x, y), dot) << x << "," << y;
    }
  }
}

TEST(ZplDecodeTest, LabelsOfOneStreamAreBoundedTogether) {
  // Each label is 32,000 x 8,000 dots, the most one page may have; sixteen fit in a stream.
  std::string stream = "~DG000.GRF,1,1,FF\r\n";
  for (int i = 0; i < 17; ++i) stream += "^XA^PW32000^LL8000^FO0,0^XG000.GRF^FS^XZ";
  int labels = 0;
  try {
    DecodeZpl(Bytes(stream), [&labels](DecodedPage&& label) {
      EXPECT_EQ(label.width, 32000);
      EXPECT_TRUE(label.Get(0, 0));
      ++labels;
    });
    ADD_FAILURE() << "no DecodeError";
  } catch (const DecodeError& e) {
    EXPECT_EQ(e.reason, "the stream's pages together are too large");
  }
  EXPECT_EQ(labels, 16);
  // A graphic is held to the size of a page.
  EXPECT_EQ(ZplError("~DG000.GRF,67108864,8192,,"), "number out of range: 67108864");
}

TEST(ZplDecodeTest, EveryPlacementIsChargedBeforeTheLabelIsDrawn) {
  // A blank 1,600 x 1,600 graphic placed at 10 x on a 16,000 x 16,000 label: the graphic, the
  // label and each placement count; the placements that fit the stream's limit are drawn, one
  // more refuses the label before anything of it is drawn.
  const long graphic = 1600L * 1600, label = 16000L * 16000, placement = label;
  const long fit = (16 * kMaxPageDots - graphic - label) / placement;
  for (const long placements : {fit, fit + 1}) {
    std::string stream = "~DG000.GRF,320000,200," + std::string(1600, ',') + "^XA";
    for (long i = 0; i < placements; ++i) stream += "^FO0,0^XG000.GRF,10,10^FS";
    stream += "^XZ";
    int labels = 0;
    try {
      DecodeZpl(Bytes(stream), [&labels](DecodedPage&& image) {
        EXPECT_EQ(image.width, 16000);
        ++labels;
      });
      EXPECT_EQ(placements, fit);
    } catch (const DecodeError& e) {
      EXPECT_EQ(placements, fit + 1);
      EXPECT_EQ(e.reason, "the stream's pages together are too large");
      EXPECT_EQ(e.offset, stream.size());  // at the ^XZ that prints the label
    }
    EXPECT_EQ(labels, placements == fit ? 1 : 0);
  }
}

// Damaged copies of a real page are either decoded or refused with a DecodeError; any other
// exception fails the test, and a memory fault stops it.
TEST(ZplDecodeTest, DamagedStreamsNeverCrash) {
  const std::string page = kPage;
  const std::string alphabet = "^~,:!0123456789ABCDEFGHYZgyz\r\n";
  std::mt19937 random(11);
  int refused = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string stream = Damage(page, alphabet, random);
    if (!ZplError(stream).empty()) ++refused;
  }
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace tavro::decode
