// Any filter's printer stream read back into pages: the language is recognised from the
// stream's first command, then the language's own decoder reads it. The preview tool and the
// end-to-end tests go through here.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "decode.h"

namespace tavro::decode {

// The printer languages of the five filters.
enum class Language { kZpl, kCpcl, kEscPos, k24Poki, k24Pokiz };

// One printed page: the black dots, the red dots (empty unless the printer prints red), and
// the dot densities when the stream tells them (0 when it does not).
struct PrintedPage {
  DecodedPage black;
  DecodedPage red;
  int xDpi = 0;
  int yDpi = 0;
  // Rows of paper the stream set for the page (a dot-matrix page's page length), which may
  // reach below the last printed row; 0 when the stream sets none.
  int paperRows = 0;
};

// The language whose filter starts its streams the way this one starts, if any.
std::optional<Language> DetectLanguage(std::span<const uint8_t> stream);

// The language's short name ("zpl", "cpcl", "escpos", "24poki", "24pokiz").
const char* LanguageName(Language language);

// The language of a short name, if it is one.
std::optional<Language> LanguageFromName(std::string_view name);

// The stream's pages. Throws DecodeError when the stream does not follow the language.
std::vector<PrintedPage> DecodePrinterStream(Language language, std::span<const uint8_t> stream);

// The same pages handed to `sink` one at a time, so that no more than one is kept.
void ForEachPrintedPage(Language language, std::span<const uint8_t> stream,
                        const std::function<void(const PrintedPage&)>& sink);

}  // namespace tavro::decode
