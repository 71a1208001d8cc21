#include "zpl.h"

#include <cstdio>

#include "zpl_compress.h"

namespace zpl {

namespace {

// ^XA start format.
constexpr char kStartFormat[] = "^XA";
// ^MT media type by InputSlot index: 1 direct thermal, 2 thermal transfer.
constexpr const char* kMediaType[] = {nullptr, "^MTD", "^MTT"};
// ^PR print rate by OutputMode index 1 to 7.
constexpr const char* kPrintRate[] = {nullptr,    "^PR2,0,0", "^PR3,0,0", "^PR4,0,0",
                                      "^PR5,0,0", "^PR6,0,0", "^PR7,0,0", "^PR8,0,0"};
// ~SD set darkness, 00 to 30.
constexpr char kDarkness[] = "~SD%02d";
constexpr int kMaxDarkness = 30;
// ^MN media tracking by MediaType index: 1 continuous, 2 mark, 3 web (gap).
constexpr const char* kMediaTracking[] = {nullptr, "^MNN", "^MNM", "^MNY"};
// ^PON normal print orientation, ^JUS save the settings.
constexpr char kOrientationAndSave[] = "^PON^JUS";
// ^XZ end format, then a line break.
constexpr char kEndFormat[] = "^XZ\r\n";
// ^LL takes a label length of 1 to 32000 dots, and ^FT a field position of 0 to 32000: a page
// printed longer than that cannot be described to the printer.
constexpr int kMaxLabelLength = 32000;

// The entry of a table for an option index, or null when the index has none.
template <size_t N>
const char* Choice(const char* const (&table)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : nullptr;
}

}  // namespace

PageScale ZplResolutionFor(unsigned int hwResolution) {
  switch (hwResolution) {
    case 406:
      return {true, 203};
    case 600:
      return {true, 300};
    case 300:
      return {false, 300};
    default:
      return {false, 203};
  }
}

std::span<const char* const> ZplBackend::OptionsRead() const {
  static constexpr const char* kOptions[] = {"InputSlot", "OutputMode", "Darkness", "MediaType",
                                             "AutoCut",   "LabelLeft",  "LabelTop"};
  return kOptions;
}

ZplSettings ReadZplSettings(const OptionSource& options) {
  ZplSettings settings;
  settings.label = ReadLabelSettings(options);
  settings.inputSlot = options.ChoiceIndex("InputSlot");
  settings.outputMode = options.ChoiceIndex("OutputMode");
  settings.darkness = options.ChoiceIndex("Darkness");
  settings.mediaType = options.ChoiceIndex("MediaType");
  settings.autoCut = options.ChoiceIndex("AutoCut") == 1;
  return settings;
}

std::string SettingsFormat(const ZplSettings& settings) {
  std::string format = kStartFormat;
  if (const char* text = Choice(kMediaType, settings.inputSlot)) format += text;
  if (const char* text = Choice(kPrintRate, settings.outputMode)) format += text;
  if (settings.darkness >= 0 && settings.darkness <= kMaxDarkness) {
    char text[8];
    std::snprintf(text, sizeof text, kDarkness, settings.darkness);
    format += text;
  }
  if (const char* text = Choice(kMediaTracking, settings.mediaType)) format += text;
  format += kOrientationAndSave;
  format += kEndFormat;
  return format;
}

void ZplBackend::StartJob(ByteSink& out) {
  const std::string format = SettingsFormat(settings_);
  out.Write(std::span(reinterpret_cast<const uint8_t*>(format.data()), format.size()));
}

PageScale ZplBackend::ScaleFor(const PageFormat& page) const {
  return ZplResolutionFor(page.hwResolution[0]);
}

int ZplBackend::MaxRows() const {
  return kMaxLabelLength;
}

void ZplBackend::EncodePage(const MonoImage& page, ByteBuffer& out) {
  EnCodeADCS(out, page.bytes(), page.bytesPerRow(), false, settings_.autoCut, page.height(),
             page.bytesPerRow(), 0, 0);
}

}  // namespace zpl
