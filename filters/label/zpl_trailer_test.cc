/*
 * Compares the ZPL text WrapFoot appends with literal expected strings for each trim and cut
 * combination and for extreme numbers. It also checks that AppendBytes adds a literal without its
 * closing NUL.
 */
#include "zpl_trailer.h"

#include <gtest/gtest.h>

#include <string>

namespace zpl {
namespace {

// The label format WrapFoot appends.
std::string Foot(bool trim, bool cut, int height, int widthInBytes, int x, int y) {
  // One byte is already in the buffer, so a WrapFoot that wrote from the start instead of
  // appending would lose its first character in the returned text.
  ByteBuffer out = {'#'};
  WrapFoot(out, trim, cut, height, widthInBytes, x, y);
  return std::string(out.begin() + 1, out.end());
}

TEST(ZplTrailerTest, LabelFormatOf832By1200Label) {
  EXPECT_EQ(Foot(false, false, 1200, 104, 0, 0),
            "\r\n^XA\r\n^MMT\r\n^LH0,0\r\n^PW832\r\n^LL1200\r\n^LS0\r\n"
            "^FT0,1200^XG000.GRF,1,1^FS\r\n^PQ1,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^XZ");
}

TEST(ZplTrailerTest, PlacementTemplates) {
  const std::string head = "\r\n^XA\r\n^MMT\r\n^LH0,0\r\n^PW80\r\n^LL1\r\n^LS0\r\n";
  struct Case {
    bool trim, cut;
    std::string placement;
  };
  for (const Case& c : std::vector<Case>{
           {false, false, "^FT0,1^XG000.GRF,1,1^FS\r\n^PQ1,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^XZ"},
           {false, true, "^FT0,1^XG000.GRF,1,1^FS\r\n^PQ1,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^CN1^XZ"},
           {true, false, "^FO7,9^XG000.GRF,1,1^FS\r\n^PQ1,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^XZ"},
           {true, true, "^FO7,9^XG000.GRF,1,1^FS\r\n^PQ1,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^CN1^XZ"},
       }) {
    // Ten bytes across give ^PW80; trim swaps ^FT0,height for ^FO at x,y, and cut adds ^CN1 before
    // the last ^XZ.
    EXPECT_EQ(Foot(c.trim, c.cut, 1, 10, 7, 9), head + c.placement) << c.trim << c.cut;
  }
}

TEST(ZplTrailerTest, ExtremeNumbersAreWrittenWhole) {
  // 268435455 bytes are 2147483640 dots, the largest multiple of 8 an int holds.
  const std::string foot = Foot(true, true, 2147483647, 268435455, -2147483647 - 1, -2147483647);
  EXPECT_NE(foot.find("^PW2147483640\r\n^LL2147483647\r\n"), std::string::npos);
  EXPECT_NE(foot.find("^FO-2147483648,-2147483647^XG"), std::string::npos);
  EXPECT_TRUE(foot.ends_with("^XA^ID000.GRF^FS^CN1^XZ"));
}

TEST(ZplTrailerTest, CopyAppendsWithoutTerminator) {
  ByteBuffer out = {'a'};
  AppendBytes(out, "bc");
  AppendBytes(out, "");
  EXPECT_EQ(std::string(out.begin(), out.end()), "abc");
}

}  // namespace
}  // namespace zpl
