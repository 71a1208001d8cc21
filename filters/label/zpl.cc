#include "zpl.h"

#include <cstdio>

#include "zpl_compress.h"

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

// The entry of a table for an option index, or null when the index has none.
template <size_t N>
const char* Choice(const char* const (&table)[N], int index) {
  return index >= 0 && static_cast<size_t>(index) < N ? table[index] : nullptr;
}

}  // namespace

ZplResolution ZplResolutionFor(unsigned int hwResolution) {
  switch (hwResolution) {
    case 406:
      return {203, true};
    case 600:
      return {300, true};
    case 300:
      return {300, false};
    default:
      return {203, false};
  }
}

std::string SettingsFormat(ppd_file_t* ppd) {
  std::string format = kStartFormat;
  if (const char* text = Choice(kMediaType, GetOptionChoiceIndex("InputSlot", ppd))) {
    format += text;
  }
  if (const char* text = Choice(kPrintRate, GetOptionChoiceIndex("OutputMode", ppd))) {
    format += text;
  }
  if (const int darkness = GetOptionChoiceIndex("Darkness", ppd);
      darkness >= 0 && darkness <= kMaxDarkness) {
    char text[8];
    std::snprintf(text, sizeof text, kDarkness, darkness);
    format += text;
  }
  if (const char* text = Choice(kMediaTracking, GetOptionChoiceIndex("MediaType", ppd))) {
    format += text;
  }
  format += kOrientationAndSave;
  format += kEndFormat;
  return format;
}

std::span<const char* const> ZplBackend::OptionsRead() const {
  static constexpr const char* kOptions[] = {"InputSlot", "OutputMode", "Darkness", "MediaType",
                                             "AutoCut",   "LabelLeft",  "LabelTop"};
  return kOptions;
}

bool ZplBackend::HalvesPage(const cups_page_header2_t& header) const {
  return ZplResolutionFor(header.HWResolution[0]).halve;
}

void ZplBackend::AfterSetup(ppd_file_t* ppd, std::FILE* out) {
  // Buffered: the settings reach the printer with the first page, or at exit.
  std::fputs(SettingsFormat(ppd).c_str(), out);
}

void ZplBackend::PageStep(ppd_file_t* ppd, const cups_page_header2_t& header, PageImage& page,
                          int iThreshold, ByteBuffer& output) {
  const ZplResolution resolution = ZplResolutionFor(header.HWResolution[0]);
  WholePagePath(ppd, page, iThreshold, resolution.halve, resolution.iDpi);
  const bool bAutoCut = GetOptionChoiceIndex("AutoCut", ppd) == 1;
  const size_t size = static_cast<size_t>(page.bytesPerLine) * static_cast<size_t>(page.height);
  EnCodeADCS(output, std::span<const uint8_t>(page.data.data(), size), page.bytesPerLine, false,
             bAutoCut, page.height, page.bytesPerLine, 0, 0);
}
