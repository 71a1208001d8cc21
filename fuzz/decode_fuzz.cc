// Fuzz target: one printer stream through the decoders and the preview's page renderer, as
// the preview tool reads it. The language is recognised from the stream, as the tool does
// when none is named; a stream that no language opens goes to the decoder its first byte picks.
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>

#include "preview.h"
#include "stream_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tavro;
  const std::span<const uint8_t> stream(data, size);
  constexpr decode::Language kAll[] = {decode::Language::kZpl, decode::Language::kCpcl,
                                       decode::Language::kEscPos, decode::Language::k24Poki,
                                       decode::Language::k24Pokiz};
  const decode::Language language = decode::DetectLanguage(stream).value_or(
      kAll[size == 0 ? 0 : data[0] % (sizeof kAll / sizeof kAll[0])]);
  try {
    decode::ForEachPrintedPage(language, stream, [](const decode::PrintedPage& page) {
      const preview::IndexedImage image = preview::RenderPage(page);
      if (image.width > 0 && image.height > 0) preview::EncodePng(image, preview::kPalette);
    });
  } catch (const decode::DecodeError&) {
    // A stream that does not follow its language: the tool reports it.
  }
  return 0;
}
