// Recognising a printer stream's language from its first bytes.
#include "stream_decode.h"

#include <gtest/gtest.h>

#include <string>

#include "tavro_languages.h"

namespace tavro::decode {
namespace {

// The braced list lets a case hold zero bytes, which Text would cut off at the first one when
// given a literal.
std::vector<uint8_t> Bytes(std::initializer_list<uint8_t> b) {
  return b;
}
std::vector<uint8_t> Text(const std::string& s) {
  return {s.begin(), s.end()};
}

TEST(DetectLanguage, EachFiltersJobStart) {
  struct Case {
    std::vector<uint8_t> start;
    std::optional<Language> language;
    const char* why;
  };
  // Eleven zero bytes are the smallest run taken for CPCL; with three the test fails, and zero is
  // not white space, so no ZPL start is found either.
  const Case cases[] = {
      {Text("^XA^PON^JUS^XZ\r\n"), Language::kZpl, "ZPL settings format"},
      {Text("\r\n~DG000.GRF,4,1,FF"), Language::kZpl, "ZPL download after a line break"},
      {Bytes({0x1B, 0x7C, 0x00, 0x06, 0x00, 0xA1, 0x5E, 0x50, 0x31, 0x05, 0x01}), Language::kCpcl,
       "CPCL media command"},
      {std::vector<uint8_t>(11, 0), Language::kCpcl, "CPCL without a media type"},
      {Text("! 0 203 203 100 1\r\n"), Language::kCpcl, "CPCL label without a media command"},
      {Bytes({0x1B, 0x70, 0x00, 0x32, 0x32}), Language::kEscPos, "ESC/POS cash-drawer pulse"},
      {Bytes({0x1D, 0x50, 0x00, 0xCB}), Language::kEscPos, "ESC/POS motion units"},
      {Bytes({0x1B, 0x11, 0x02, 0x1B, 0x28}), Language::k24Poki, "24-pin job-start block"},
      {Bytes({0x18, 0x1B, 0x25, 0x55}), Language::k24Pokiz, "second command set CAN"},
      {Text("%PDF-1.4"), std::nullopt, "a PDF is no printer stream"},
      {Bytes({0x00, 0x00, 0x00}), std::nullopt, "too few zero bytes for CPCL"},
      {{}, std::nullopt, "empty stream"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch, so each failing case is reported with its own
  // `why`.
  for (const Case& c : cases) EXPECT_EQ(DetectLanguage(c.start), c.language) << c.why;
}

TEST(LanguageNames, RoundTrip) {
  // A language absent from the name table would come back as "?", which names no language, and
  // fail here.
  for (Language l : {Language::kZpl, Language::kCpcl, Language::kEscPos, Language::k24Poki,
                     Language::k24Pokiz}) {
    EXPECT_EQ(LanguageFromName(LanguageName(l)), l);
  }
  EXPECT_EQ(LanguageFromName("pcl"), std::nullopt);
}

TEST(LanguageNames, EveryLanguageOfTheTableIsDecoded) {
  // filters/languages.txt: each language's name is the decoders' name for it.
  for (const tavro::LanguageEntry& entry : tavro::kLanguages) {
    const auto language = LanguageFromName(entry.name);
    // Has to be an ASSERT: the next check dereferences the optional.
    ASSERT_TRUE(language.has_value()) << entry.name;
    EXPECT_STREQ(LanguageName(*language), entry.name);
  }
}

// An ESC/POS page of two rows read through the common entry point.
TEST(DecodePrinterStream, EscPosPage) {
  // The band's length field is 0x0C = 12: ten parameter bytes plus two rows of one byte (8 dots).
  const auto stream = Bytes({0x1D, 0x50, 0x00, 0xCB,                          // GS P
                             0x1B, 0x4A, 0x02,                                // ESC J 2
                             0x1D, 0x38, 0x4C, 0x0C, 0x00, 0x00, 0x00, 0x30,  // GS 8 L
                             0x70, 0x30, 0x01, 0x01, 0x31, 0x08, 0x00, 0x02, 0x00,
                             0x80, 0x01, 0x1D, 0x28, 0x4C, 0x02, 0x00, 0x30, 0x32});  // GS ( L
  const auto pages = DecodePrinterStream(Language::kEscPos, stream);
  ASSERT_EQ(pages.size(), 1u);
  // Two fed rows and two band rows make four. The band starts at row 2, so 0x80 is its leftmost
  // dot and 0x01 is column 7 of row 3.
  EXPECT_EQ(pages[0].black.height, 4);
  EXPECT_TRUE(pages[0].black.Get(0, 2));
  EXPECT_TRUE(pages[0].black.Get(7, 3));
  EXPECT_FALSE(pages[0].black.Get(0, 3));
  // The red layer has the black one's size with no dot set; it is not left empty.
  EXPECT_EQ(pages[0].red.bits, std::vector<uint8_t>(pages[0].black.bits.size(), 0));
}

TEST(DecodePrinterStream, BrokenStreamThrows) {
  // The page opens properly, but the band has only 4 of its 17 header bytes, so the length check
  // throws before any field is read.
  const auto stream = Bytes({0x1D, 0x50, 0x00, 0xCB, 0x1D, 0x38, 0x4C, 0x0C});
  EXPECT_THROW(DecodePrinterStream(Language::kEscPos, stream), DecodeError);
}

}  // namespace
}  // namespace tavro::decode
