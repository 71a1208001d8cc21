// Recognises a printer stream's language and reads it with that language's decoder.
#include "stream_decode.h"

#include <algorithm>
#include <array>

#include "cpcl_decode.h"
#include "dotmatrix_decode.h"
#include "escpos_decode.h"
#include "zpl_decode.h"

namespace tavro::decode {
namespace {

// ESC/POS: the cash-drawer pulse (ESC p) or the motion-unit command (GS P) opens a job.
constexpr uint8_t kEscPosPulse[] = {0x1B, 0x70};
constexpr uint8_t kEscPosMotionUnits[] = {0x1D, 0x50};
// CPCL: the printers' own media command (ESC "|" 00 06 00), its eleven zero bytes, or a
// label's "! " header line.
constexpr uint8_t kCpclMedia[] = {0x1B, 0x7C, 0x00, 0x06, 0x00};
constexpr uint8_t kCpclLabel[] = {'!', ' '};
// 24-pin two-colour: the job-start block begins with ESC 0x11 2.
constexpr uint8_t k24PokiStart[] = {0x1B, 0x11, 0x02};
// 24-pin second command set: CAN opens the job.
constexpr uint8_t k24PokizStart[] = {0x18};
// ZPL: a format (^XA) or a graphic download (~DG).
constexpr uint8_t kZplFormat[] = {'^', 'X', 'A'};
constexpr uint8_t kZplDownload[] = {'~', 'D', 'G'};

struct NamedLanguage {
  Language language;
  const char* name;
};
constexpr std::array<NamedLanguage, 5> kNames = {{{Language::kZpl, "zpl"},
                                                  {Language::kCpcl, "cpcl"},
                                                  {Language::kEscPos, "escpos"},
                                                  {Language::k24Poki, "24poki"},
                                                  {Language::k24Pokiz, "24pokiz"}}};

// True when the stream starts with the bytes.
bool StartsWith(std::span<const uint8_t> s, std::span<const uint8_t> bytes) {
  return s.size() >= bytes.size() && std::equal(bytes.begin(), bytes.end(), s.begin());
}

// A page of a single-colour printer whose stream does not tell its densities.
PrintedPage BlackPage(DecodedPage image) {
  PrintedPage page;
  page.red.width = image.width;
  page.red.height = image.height;
  page.red.bits.assign(image.bits.size(), 0);
  page.black = std::move(image);
  return page;
}

// Reports a value that names no language.
[[noreturn]] void NoDecoder(Language language) {
  throw DecodeError{0, std::string("no decoder for ") + LanguageName(language)};
}

}  // namespace

// Each filter opens its job with a command of its own; the order of the tests matters only
// for ZPL, which is text and checked last.
std::optional<Language> DetectLanguage(std::span<const uint8_t> s) {
  if (StartsWith(s, kEscPosPulse) || StartsWith(s, kEscPosMotionUnits)) return Language::kEscPos;
  if (StartsWith(s, k24PokiStart)) return Language::k24Poki;
  if (StartsWith(s, k24PokizStart)) return Language::k24Pokiz;
  if (StartsWith(s, kCpclMedia) || StartsWith(s, kCpclLabel)) return Language::kCpcl;
  // Eleven zero bytes stand for "no media type" at the start of a CPCL job.
  if (s.size() >= 11 && std::all_of(s.begin(), s.begin() + 11, [](uint8_t b) { return b == 0; })) {
    return Language::kCpcl;
  }
  // ZPL may begin after white space.
  size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\r' || s[i] == '\n' || s[i] == '\t')) ++i;
  if (StartsWith(s.subspan(i), kZplFormat) || StartsWith(s.subspan(i), kZplDownload)) {
    return Language::kZpl;
  }
  return std::nullopt;
}

// Looks the name up in the table of languages.
const char* LanguageName(Language language) {
  for (const auto& n : kNames) {
    if (n.language == language) return n.name;
  }
  return "?";
}

// Looks the language up in the table of languages.
std::optional<Language> LanguageFromName(std::string_view name) {
  for (const auto& n : kNames) {
    if (name == n.name) return n.language;
  }
  return std::nullopt;
}

// Collects the pages.
std::vector<PrintedPage> DecodePrinterStream(Language language, std::span<const uint8_t> s) {
  std::vector<PrintedPage> pages;
  ForEachPrintedPage(language, s, [&pages](const PrintedPage& page) { pages.push_back(page); });
  return pages;
}

// Hands the stream to its language's decoder and gives every page both layers.
void ForEachPrintedPage(Language language, std::span<const uint8_t> s,
                        const std::function<void(const PrintedPage&)>& sink) {
  // A single-colour page at 203 dpi each way, as the receipt and CPCL printers print.
  const auto at203 = [&sink](DecodedPage&& image) {
    PrintedPage page = BlackPage(std::move(image));
    page.xDpi = page.yDpi = 203;
    sink(page);
  };
  switch (language) {
    case Language::kEscPos:
      DecodeEscPos(s, at203);
      return;
    case Language::kZpl:
      DecodeZpl(s, [&sink](DecodedPage&& image) { sink(BlackPage(std::move(image))); });
      return;
    case Language::kCpcl:
      DecodeCpcl(s, at203);
      return;
    case Language::k24Poki:
    case Language::k24Pokiz:
      DecodeDotMatrix(s, language == Language::k24Pokiz, [&sink](DotMatrixPage&& page) {
        PrintedPage printed;
        printed.black = std::move(page.black);
        printed.red = std::move(page.red);
        // Pin rows are 1/180 inch apart; a page without a bit image has no column density.
        printed.xDpi = page.horizontalDpi;
        printed.yDpi = 180;
        printed.paperRows = page.pageLengthLines * kPinRowsPerLine;
        sink(printed);
      });
      return;
  }
  NoDecoder(language);
}

}  // namespace tavro::decode
