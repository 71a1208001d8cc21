/*
 * Reads a CPCL stream in one forward pass and draws each label as a 1-bit image. DecodeCpcl steps
 * over what may stand between labels and gives each "!" line to DecodeLabel, which gathers
 * commands until PRINT and only then draws, since the width may depend on the graphics. Both move
 * the same Reader, which switches between text lines and raw CG bytes, and one DotBudget adds up
 * the dots of the stream's labels. Malformed input ends the decoding with a DecodeError, after
 * earlier labels have already reached the sink.
 */
#include "cpcl_decode.h"

#include <algorithm>
#include <string_view>
#include <utility>

namespace tavro::decode {

namespace {

// Limits that keep a malformed stream from asking for absurd amounts of memory.
constexpr long kMaxLabelDots = 65535;
constexpr long kMaxLabelBits = 1L << 28;
// The media command: ESC "|" 00 06 00 and six bytes.
constexpr uint8_t kMediaCommandStart[] = {0x1B, 0x7C, 0x00, 0x06, 0x00};
constexpr size_t kMediaCommandLength = 11;

// Throws the decode error for the byte at `offset`.
[[noreturn]] void Fail(size_t offset, std::string reason) {
  throw DecodeError{offset, std::move(reason)};
}

// Reads the stream line by line; a line ends with CR LF or LF.
struct Reader {
  std::span<const uint8_t> stream;
  size_t pos = 0;

  // True when the whole stream has been read.
  bool AtEnd() const { return pos >= stream.size(); }
  // The next line without its line break.
  std::string_view Line() {
    const size_t start = pos;
    while (pos < stream.size() && stream[pos] != '\n') ++pos;
    if (pos == stream.size()) Fail(start, "line without a line break");
    size_t end = pos++;
    // Without the end > start test, an empty line after CG data ending in 0x0D would step back
    // into that data, and the length below would wrap around.
    if (end > start && stream[end - 1] == '\r') --end;
    // The view points into the stream, as do the words cut from it, so nothing is copied.
    return std::string_view(reinterpret_cast<const char*>(stream.data()) + start, end - start);
  }
};

// The blank-separated words of a line.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// Reads a decimal number in [0, max].
long Number(std::string_view text, size_t at, long max) {
  if (text.empty()) Fail(at, "missing number");
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') Fail(at, "not a number: " + std::string(text));
    value = value * 10 + (c - '0');
    // Checking after each digit keeps value at or below 10 * max + 9, so a long run of digits is
    // refused before it can overflow.
    if (value > max) Fail(at, "number out of range: " + std::string(text));
  }
  return value;
}

// A CG graphic of a label: `bytesPerRow` x `rows` bytes at (x, y).
struct Graphic {
  // x already includes the offset from the "!" line.
  long bytesPerRow, rows, x, y;
  std::span<const uint8_t> bytes;
};

// Reads one label after its "!" line; returns its image.
DecodedPage DecodeLabel(Reader& reader, std::string_view header, size_t headerAt, int labelWidth,
                        DotBudget& budget) {
  const auto words = Words(header);
  if (words.size() != 6 || words[0] != "!") Fail(headerAt, "malformed \"!\" line");
  const long offset = Number(words[1], headerAt, kMaxLabelDots);
  // This number and those in words 3 and 5 must be in range but do not affect the image.
  Number(words[2], headerAt, kMaxLabelDots);
  Number(words[3], headerAt, kMaxLabelDots);
  const long height = Number(words[4], headerAt, kMaxLabelDots);
  Number(words[5], headerAt, kMaxLabelDots);

  std::vector<Graphic> graphics;
  for (;;) {
    if (reader.AtEnd()) Fail(reader.pos, "label without PRINT");
    const size_t at = reader.pos;
    const auto line = Words(reader.Line());
    if (line.empty()) continue;
    if (line[0] == "PRINT" && line.size() == 1) break;
    if (line[0] == "FORM" && line.size() == 1) continue;
    if (line[0] == "TONE" && line.size() == 2) {
      Number(line[1], at, 200);
      continue;
    }
    if (line[0] == "CG" && line.size() == 5) {
      Graphic g{Number(line[1], at, kMaxLabelDots / 8),
                Number(line[2], at, kMaxLabelDots),
                Number(line[3], at, kMaxLabelDots) + offset,
                Number(line[4], at, kMaxLabelDots),
                {}};
      // At most 8191 * 65535 = 536,797,185, which fits a 32-bit long.
      const size_t size = static_cast<size_t>(g.bytesPerRow * g.rows);
      if (reader.stream.size() - reader.pos < size) Fail(reader.pos, "CG data cut short");
      // The data is taken by size, not by line, because it may itself contain CR and LF bytes.
      g.bytes = reader.stream.subspan(reader.pos, size);
      reader.pos += size;
      const size_t end = reader.pos;
      if (!reader.Line().empty()) Fail(end, "CG data longer than its size");
      graphics.push_back(g);
      continue;
    }
    Fail(at, "unknown command");
  }

  long width = labelWidth;
  if (labelWidth == 0) {
    // A graphic of 2 bytes per row at x = 10 needs 10 + 16 = 26 dots.
    for (const Graphic& g : graphics) width = std::max(width, g.x + g.bytesPerRow * 8);
  }
  if (width > kMaxLabelDots || width * height > kMaxLabelBits) Fail(headerAt, "label too large");
  // Charged before the bitmap is allocated, so a refused label costs no image memory.
  budget.Charge(width, height, headerAt, "label");
  DecodedPage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.bits.assign(static_cast<size_t>(image.BytesPerRow()) * image.height, 0);
  for (const Graphic& g : graphics) {
    // Rows below the label's height are dropped.
    for (long r = 0; r < g.rows && g.y + r < height; ++r) {
      for (long b = 0; b < g.bytesPerRow; ++b) {
        const uint8_t byte = g.bytes[static_cast<size_t>(r * g.bytesPerRow + b)];
        for (int bit = 0; bit < 8; ++bit) {
          const long x = g.x + b * 8 + bit;
          if (!(byte & (0x80 >> bit)) || x >= width) continue;
          // OR lets overlapping graphics add up. Dot x = 10 sets 0x20 in byte 1 of its row.
          image.bits[static_cast<size_t>((g.y + r) * image.BytesPerRow() + x / 8)] |=
              static_cast<uint8_t>(0x80 >> (x % 8));
        }
      }
    }
  }
  return image;
}

}  // namespace

std::vector<DecodedPage> DecodeCpcl(std::span<const uint8_t> stream, int labelWidth) {
  std::vector<DecodedPage> labels;
  DecodeCpcl(
      stream, [&labels](DecodedPage&& label) { labels.push_back(std::move(label)); }, labelWidth);
  return labels;
}

void DecodeCpcl(std::span<const uint8_t> stream, const ImageSink& sink, int labelWidth) {
  if (labelWidth < 0 || labelWidth > kMaxLabelDots) Fail(0, "label width out of range");
  Reader reader{stream};
  DotBudget budget;
  while (!reader.AtEnd()) {
    const uint8_t c = stream[reader.pos];
    if (c == 0x1B) {
      // The length is tested first so that the comparison stays inside the stream; the last six
      // bytes may have any value.
      if (stream.size() - reader.pos < kMediaCommandLength ||
          !std::equal(std::begin(kMediaCommandStart), std::end(kMediaCommandStart),
                      stream.begin() + static_cast<long>(reader.pos))) {
        Fail(reader.pos, "malformed media command");
      }
      reader.pos += kMediaCommandLength;
    } else if (c == 0x00 || c == '\r' || c == '\n') {
      // Skipped one at a time between any labels, which also covers a zeroed media command.
      ++reader.pos;
    } else if (c == '!') {
      const size_t at = reader.pos;
      const std::string_view header = reader.Line();
      sink(DecodeLabel(reader, header, at, labelWidth, budget));
    } else {
      Fail(reader.pos, "text outside a label");
    }
  }
}

}  // namespace tavro::decode
