#include "dotmatrix_decode.h"

#include <gtest/gtest.h>

#include <vector>

namespace tavro::decode {
namespace {

using Bytes = std::vector<uint8_t>;

// Joins byte lists into one stream.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The dots of an image as (x, y) pairs, row by row.
std::vector<std::pair<int, int>> Dots(const DecodedPage& image) {
  std::vector<std::pair<int, int>> dots;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.Get(x, y)) dots.emplace_back(x, y);
    }
  }
  return dots;
}

// Two-colour stream of one page: job-start block, ESC U 1, ESC 2 ESC C 66, ESC J 10,
// a black pass of two columns (pins 0 and 23, then pin 8), a red pass of one column (pin 1), FF,
// then the job end.
Bytes TwoColourStream() {
  return Join({
      {0x1B, 0x11, 0x02, 0x1B, 0x28, 0x56, 0x02, 0x00, 0x00, 0x00, 0x1B, 0x1B, 0x7C, 0x00, 0x03,
       0x00, 0xFF, 0x00, 0x7F},
      {0x1B, 'U', '1'},
      {0x1B, '2', 0x1B, 'C', 66},
      {0x1B, 'J', 10},
      {0x1B, 'r', 0, 0x1B, '*', 0x27, 2, 0, 0x80, 0x00, 0x01, 0x00, 0x80, 0x00, 0x0D},
      {0x1B, 'r', 5, 0x1B, '*', 0x27, 1, 0, 0x40, 0x00, 0x00, 0x0D},
      {0x0C},
      {0x1B, 0x11, 0x05},
  });
}

// Second-set stream of one page: CAN, ESC % U, ESC 6 ESC F 7 2, ESC % 5 3, a pass of two
// columns (pin 0, then pin 16), ESC % 5 16, a pass of one column (pin 2), FF.
Bytes SecondSetStream() {
  return Join({
      {0x18, 0x1B, '%', 'U'},
      {0x1B, '6', 0x1B, 'F', 7, 2},
      {0x1B, '%', '5', 3},
      {0x1B, '%', '1', 0, 2, 0x80, 0x00, 0x00, 0x00, 0x00, 0x80, 0x0D},
      {0x1B, '%', '5', 16},
      {0x1B, '%', '1', 0, 1, 0x20, 0x00, 0x00, 0x0D},
      {0x0C},
  });
}

TEST(DotMatrixDecode, TwoColourPageSortsPassesByColour) {
  const auto pages = Decode24Poki(TwoColourStream());
  ASSERT_EQ(pages.size(), 1u);
  const DotMatrixPage& page = pages[0];
  EXPECT_EQ(page.pageLengthLines, 66);
  EXPECT_EQ(page.horizontalDpi, 180);
  // ESC J 10 moves 10 pin rows down; CR brings the red pass back to column 0.
  EXPECT_EQ(page.black.width, 2);
  EXPECT_EQ(page.black.height, 34);
  EXPECT_EQ(Dots(page.black), (std::vector<std::pair<int, int>>{{0, 10}, {1, 18}, {0, 33}}));
  EXPECT_EQ(Dots(page.red), (std::vector<std::pair<int, int>>{{0, 11}}));
}

TEST(DotMatrixDecode, SecondSetAdvancesInTwelfthsOfAnInch) {
  const auto pages = Decode24Pokiz(SecondSetStream());
  ASSERT_EQ(pages.size(), 1u);
  const DotMatrixPage& page = pages[0];
  EXPECT_EQ(page.pageLengthLines, 72);
  // 3/120 inch = 4.5 pin rows, so the first pass starts at row 4; 16/120 inch more is 24 rows.
  EXPECT_EQ(Dots(page.black), (std::vector<std::pair<int, int>>{{0, 4}, {1, 20}, {0, 30}}));
  EXPECT_TRUE(Dots(page.red).empty());
}

TEST(DotMatrixDecode, PagesEndAtFormFeeds) {
  const Bytes page = {0x1B, '2', 0x1B, 'C', 3, 0x0C};
  const auto pages = Decode24Poki(Join({page, page}));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[1].black.width, 0);
  EXPECT_EQ(pages[1].pageLengthLines, 3);
  EXPECT_TRUE(Decode24Poki(Bytes{0x1B, 0x11, 0x02, 0x1B, 0x11, 0x05}).empty());
  EXPECT_TRUE(Decode24Pokiz(Bytes{0x18}).empty());
}

TEST(DotMatrixDecode, MalformedStreamsThrow) {
  struct Case {
    const char* why;
    bool secondSet;
    Bytes stream;
  };
  const Case cases[] = {
      {"unknown byte", false, {0x41}},
      {"unknown ESC command", false, {0x1B, 'Q'}},
      {"truncated bit image", false, {0x1B, 'C', 1, 0x1B, '*', 0x27, 2, 0, 0x80}},
      {"advance outside a page", false, {0x1B, 'J', 5}},
      {"form feed outside a page", false, {0x0C}},
      {"page without form feed", false, {0x1B, 'C', 1, 0x1B, 'J', 5}},
      {"page length inside a page", false, {0x1B, 'C', 1, 0x1B, 'C', 1}},
      {"unknown colour", false, {0x1B, 'C', 1, 0x1B, 'r', 3}},
      {"8-pin density", false, {0x1B, 'C', 1, 0x1B, '*', 0x00, 1, 0, 0x80}},
      {"truncated ESC ESC | data", false, {0x1B, 0x1B, 0x7C, 0x00, 0x1A, 0x00, 0xFF}},
      {"ESC ( other than V", false, {0x1B, '(', 'W', 0, 0}},
      {"CAN in the two-colour stream", false, {0x18}},
      {"ESC J in the second set", true, {0x1B, 'F', 6, 6, 0x1B, 'J', 5}},
      {"unknown ESC % command", true, {0x1B, '%', 'Z'}},
      {"truncated ESC % 1", true, {0x1B, 'F', 6, 6, 0x1B, '%', '1', 0}},
      {"advance outside a page", true, {0x1B, '%', '5', 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    if (c.secondSet) {
      EXPECT_THROW(Decode24Pokiz(c.stream), DecodeError);
    } else {
      EXPECT_THROW(Decode24Poki(c.stream), DecodeError);
    }
  }
}

TEST(DotMatrixDecode, HugePageIsRefused) {
  // 3000 full advances move the paper over 760,000 pin rows; a wide image there is too large.
  Bytes stream = {0x1B, '2', 0x1B, 'C', 66};
  for (int i = 0; i < 3000; ++i) stream.insert(stream.end(), {0x1B, 'J', 0xFF});
  stream.insert(stream.end(), {0x1B, '*', 0x27, 0xFF, 0xFF});
  stream.resize(stream.size() + 3 * 0xFFFF, 0);
  stream.push_back(0x0C);
  try {
    Decode24Poki(stream);
    ADD_FAILURE() << "no DecodeError";
  } catch (const DecodeError& e) {
    EXPECT_EQ(e.reason, "page too large");
  }
}

// A page is charged as the paper it covers: as long as its page length, and with columns
// printed below 180 dpi as wide as they are at 180 dpi. Each case is one pass of `columns`
// columns at the top of a page of the longest length its command set can say, the widest page
// within the page limit and one column more.
TEST(DotMatrixDecode, PaperIsChargedToThePageLimit) {
  struct Case {
    bool secondSet;
    int dpi;
    long paperRows;
    long stretch;  // 2 for 90 dpi columns, shown twice as wide at 180 dpi
  };
  const Case cases[] = {
      {true, 180, 2805 * 30, 1},  // ESC F 255 255: 2,805 lines
      {false, 180, 255 * 30, 1},  // ESC C 255: 255 lines
      {false, 90, 255 * 30, 2},
      {false, 360, 255 * 30, 1},  // squeezed on the picture, but held as dots
  };
  for (const Case& c : cases) {
    const long widest = kMaxPageDots / c.paperRows / c.stretch;
    for (const long columns : {widest, widest + 1}) {
      const uint8_t m = c.dpi == 90 ? 0x26 : c.dpi == 360 ? 0x28 : 0x27;
      Bytes stream = c.secondSet ? Bytes{0x18,
                                         0x1B,
                                         'F',
                                         255,
                                         255,
                                         0x1B,
                                         '%',
                                         '1',
                                         static_cast<uint8_t>(columns >> 8),
                                         static_cast<uint8_t>(columns)}
                                 : Bytes{0x1B,
                                         'C',
                                         255,
                                         0x1B,
                                         '*',
                                         m,
                                         static_cast<uint8_t>(columns),
                                         static_cast<uint8_t>(columns >> 8)};
      stream.resize(stream.size() + 3 * columns, 0xFF);
      stream.insert(stream.end(), {0x0D, 0x0C});
      const std::string what = std::to_string(c.dpi) + " dpi, " + std::to_string(columns);
      try {
        const auto pages = c.secondSet ? Decode24Pokiz(stream) : Decode24Poki(stream);
        EXPECT_EQ(columns, widest) << what;
        ASSERT_EQ(pages.size(), 1u) << what;
        EXPECT_EQ(pages[0].black.width, columns) << what;
        EXPECT_EQ(pages[0].pageLengthLines * kPinRowsPerLine, c.paperRows) << what;
      } catch (const DecodeError& e) {
        EXPECT_EQ(columns, widest + 1) << what;
        EXPECT_EQ(e.reason, "page too large") << what;
      }
    }
  }
}

TEST(DotMatrixDecode, EveryTruncationAndByteFlipIsHandled) {
  // Cut or damaged streams either decode or throw DecodeError; none may crash.
  for (bool secondSet : {false, true}) {
    const Bytes good = secondSet ? SecondSetStream() : TwoColourStream();
    auto decode = [&](const Bytes& s) {
      try {
        secondSet ? Decode24Pokiz(s) : Decode24Poki(s);
      } catch (const DecodeError& e) {
        EXPECT_LE(e.offset, s.size());
      }
    };
    for (size_t n = 0; n < good.size(); ++n) decode(Bytes(good.begin(), good.begin() + n));
    for (size_t i = 0; i < good.size(); ++i) {
      for (uint8_t v : {0x00, 0x0C, 0x1B, 0x7F, 0xFF}) {
        Bytes bad = good;
        bad[i] = v;
        decode(bad);
      }
    }
  }
}

}  // namespace
}  // namespace tavro::decode
