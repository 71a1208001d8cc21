#include "cpcl.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace cpcl {

namespace {

// The printers' own media command: ESC "|" 00 06 00, five fixed bytes, then the media type.
constexpr uint8_t kMediaType1[] = {0x1B, 0x7C, 0x00, 0x06, 0x00, 0xA1,
                                   0x5E, 0x50, 0x31, 0x05, 0x01};
constexpr uint8_t kMediaType2[] = {0x1B, 0x7C, 0x00, 0x06, 0x00, 0xA1,
                                   0x5E, 0x50, 0x31, 0x05, 0x02};
// Sent in place of the media command when the MediaType index names no type.
constexpr uint8_t kNoMediaType[11] = {};
// MediaType index that sends nothing at all.
constexpr int kMediaTypeUnchanged = 3;

// TONE print darkness by Darkness index 1 to 13.
constexpr int kTone[] = {-1, 0, 20, 40, 60, 80, 100, 120, 140, 160, 175, 185, 195, 200};

// "!" label header: offset 0, 203 dots per inch both ways, the height, quantity 1.
constexpr char kLabelHeader[] = "! 0 203 203 %d 1\r\n";
// TONE print darkness.
constexpr char kToneCommand[] = "TONE %d";
constexpr char kLineEnd[] = "\r\n";
// CG compressed graphics: bytes per row, rows, x 0, y; the image bytes follow the line.
constexpr char kGraphicCommand[] = "CG %d %d 0 %d \r\n";
// FORM feeds to the next label's top after printing; PRINT ends the label.
constexpr char kLabelEnd[] = "FORM\r\nPRINT\r\n";
// Longest of the lines above with their numbers.
constexpr size_t kLineRoom = 64;
// The longest label height the "!" line is sent with. The line carries the height as decimal
// text, which bounds nothing by itself, and the command set states no maximum. 65535 dots
// (8.2 m at 203 dpi) is far beyond any label a CPCL printer feeds, keeps the height within
// 16 bits, and is the limit the CPCL reader (filters/decode) puts on a label's dimensions.
constexpr int kMaxLabelHeight = 65535;

// Appends the CG graphic of `rows` rows that start at row y.
void AppendGraphic(ByteBuffer& out, const uint8_t* image, int bytesPerRow, int y, int rows) {
  char line[kLineRoom];
  const int length = std::snprintf(line, sizeof line, kGraphicCommand, bytesPerRow, rows, y);
  AppendBytes(out, std::string_view(line, static_cast<size_t>(length)));
  const uint8_t* first = image + static_cast<size_t>(y) * bytesPerRow;
  out.insert(out.end(), first, first + static_cast<size_t>(rows) * bytesPerRow);
  AppendBytes(out, kLineEnd);
}

}  // namespace

std::span<const uint8_t> MediaCommand(int mediaType) {
  switch (mediaType) {
    case 1:
      return kMediaType1;
    case 2:
      return kMediaType2;
    case kMediaTypeUnchanged:
      return {};
    default:
      return kNoMediaType;
  }
}

int ToneValue(int darkness) {
  return darkness >= 1 && darkness < static_cast<int>(std::size(kTone)) ? kTone[darkness] : -1;
}

long RemixPrnDataToCPCL(std::span<const uint8_t> pBmpData, int bytesPerRow, int bmpHeight,
                        ByteBuffer* pCPCLPrnData, int iThickness) {
  const size_t start = pCPCLPrnData->size();
  // The image bytes, plus one CG line for at most every other row, plus the fixed lines.
  const size_t image = static_cast<size_t>(bytesPerRow) * static_cast<size_t>(bmpHeight);
  pCPCLPrnData->reserve(start + image + (static_cast<size_t>(bmpHeight) / 2 + 1) * kLineRoom +
                        3 * kLineRoom);

  char line[kLineRoom];
  int length = std::snprintf(line, sizeof line, kLabelHeader, bmpHeight);
  AppendBytes(*pCPCLPrnData, std::string_view(line, static_cast<size_t>(length)));
  if (const int tone = ToneValue(iThickness); tone >= 0) {
    length = std::snprintf(line, sizeof line, kToneCommand, tone);
    AppendBytes(*pCPCLPrnData, std::string_view(line, static_cast<size_t>(length)));
  }
  AppendBytes(*pCPCLPrnData, kLineEnd);

  // Each run of non-blank rows becomes one graphic; blank rows only move the next one down.
  ForEachInkRun(pBmpData.data(), bytesPerRow, bmpHeight, [&](int first, int rows) {
    AppendGraphic(*pCPCLPrnData, pBmpData.data(), bytesPerRow, first, rows);
  });

  AppendBytes(*pCPCLPrnData, kLabelEnd);
  return static_cast<long>(pCPCLPrnData->size() - start);
}

std::span<const char* const> CpclBackend::OptionsRead() const {
  static constexpr const char* kOptions[] = {"MediaType", "Darkness", "LabelLeft", "LabelTop"};
  return kOptions;
}

CpclSettings ReadCpclSettings(const OptionSource& options) {
  CpclSettings settings;
  settings.label = ReadLabelSettings(options);
  settings.mediaType = options.ChoiceIndex("MediaType");
  settings.darkness = options.ChoiceIndex("Darkness");
  return settings;
}

void CpclBackend::StartJob(ByteSink& out) {
  const std::span<const uint8_t> command = MediaCommand(settings_.mediaType);
  if (command.empty()) return;
  out.Write(command);
  out.Flush();
}

int CpclBackend::MaxRows() const {
  return kMaxLabelHeight;
}

void CpclBackend::EncodePage(const MonoImage& page, ByteBuffer& out) {
  RemixPrnDataToCPCL(page.bytes(), page.bytesPerRow(), page.height(), &out, settings_.darkness);
}

}  // namespace cpcl
