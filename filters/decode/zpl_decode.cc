/*
 * Reads ZPL text as a printer would and turns each format that recalls a graphic into a one-bit
 * label image. DecodeZpl cuts the stream into three-character commands with their parameters, and
 * Execute applies them to a single Printer. Downloaded graphics are unpacked at once and kept by
 * name, so a download must come before its recall; a recall only queues a placement, and the end
 * of the format draws the queue and passes the label to the sink. Graphics, label size and home
 * position carry over from one format to the next, while the field position starts afresh.
 * Malformed input throws DecodeError with an offset into the text.
 */
#include "zpl_decode.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

namespace tavro::decode {

namespace {

// Limits that keep a malformed stream from asking for absurd amounts of memory: a graphic is
// held to the page limit, as a label is.
constexpr long kMaxGraphicBytes = static_cast<long>(kMaxPageDots / 8);
// Bounds each side of a label and also the coordinates read from commands.
constexpr long kMaxLabelDots = 32000;
// 268,435,456 dots, or 32 MiB at one bit each. Two sides within kMaxLabelDots can still exceed it:
// 32000 by 8388 fits, 32000 by 8389 does not.
constexpr long kMaxLabelBits = 1L << 28;
constexpr long kMaxMagnification = 10;

// Throws the decode error for the byte at `offset`.
[[noreturn]] void Fail(size_t offset, std::string reason) {
  throw DecodeError{offset, std::move(reason)};
}

// Value of an upper-case hexadecimal digit, or -1.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  // Lower-case a to f end up here too, so graphic data that uses them is refused.
  return -1;
}

// ORs a digit into nibble n of a row.
void SetNibble(uint8_t* row, long n, int value) {
  // The even nibble is the high half, the left four dots. ORing is enough because rows start
  // zeroed and the decoder writes a nibble at most once.
  row[n / 2] |= static_cast<uint8_t>(n % 2 == 0 ? value << 4 : value);
}

// Decodes graphic data that starts at stream offset `base`.
DecodedPage DecodeGraphic(std::string_view data, size_t base, long totalBytes, long bytesPerRow) {
  if (totalBytes < 0 || totalBytes > kMaxGraphicBytes) Fail(base, "graphic size out of range");
  // A total of 0 passes with a row width of 0 or more and gives an image without rows; the
  // division below is guarded for the zero width.
  if (bytesPerRow <= 0 || bytesPerRow > totalBytes) {
    if (totalBytes != 0 || bytesPerRow < 0) Fail(base, "bytes per row out of range");
  }
  const long rows = bytesPerRow > 0 ? totalBytes / bytesPerRow : 0;
  if (bytesPerRow > 0 && totalBytes % bytesPerRow != 0) {
    Fail(base, "graphic size is not a whole number of rows");
  }
  DecodedPage image;
  image.width = static_cast<int>(bytesPerRow * 8);
  image.height = static_cast<int>(rows);
  image.bits.assign(static_cast<size_t>(totalBytes), 0);

  // `row` and `nibble` mark the next position to write; `count` gathers the repeat letters until a
  // digit uses it up.
  const long rowNibbles = 2 * bytesPerRow;
  long row = 0;
  long nibble = 0;
  long count = 0;
  bool lower = false;
  bool upper = false;
  for (size_t i = 0; i < data.size(); ++i) {
    const char c = data[i];
    const size_t at = base + i;
    if (c == '\r' || c == '\n') continue;
    // Tested after line breaks are skipped, so these may follow the last row. It also keeps
    // rowBytes inside the image.
    if (row == rows) Fail(at, "data beyond the last row of the graphic");
    uint8_t* rowBytes = image.bits.data() + row * bytesPerRow;
    if (c >= 'g' && c <= 'z') {
      if (lower || upper) Fail(at, "repeat letters out of order");
      // g stands for 20 and z for 400; an upper-case letter may then add 1 (G) to 19 (Y). "hM5" is
      // 40 + 7 = 47 fives.
      count += (c - 'f') * 20;
      lower = true;
      continue;
    }
    if (c >= 'G' && c <= 'Y') {
      if (upper) Fail(at, "repeat letters out of order");
      count += c - 'F';
      upper = true;
      continue;
    }
    const bool counted = lower || upper;
    if (const int value = HexValue(c); value >= 0) {
      const long n = counted ? count : 1;
      // A run may fill a row but not wrap into the next, which also keeps SetNibble within the
      // row.
      if (nibble + n > rowNibbles) Fail(at, "run passes the end of the row");
      if (value != 0) {
        for (long k = nibble; k < nibble + n; ++k) SetNibble(rowBytes, k, value);
      }
      nibble += n;
      count = 0;
      lower = upper = false;
      // A full row ends by itself. A comma straight after it therefore ends another, blank row
      // instead of closing the full one.
      if (nibble == rowNibbles) {
        ++row;
        nibble = 0;
      }
      continue;
    }
    if (counted) Fail(at, "repeat letters without a digit");
    // The rest of the row needs no writing, as the image was zeroed when allocated.
    if (c == ',') {
      ++row;
      nibble = 0;
    } else if (c == '!') {
      for (long k = nibble; k < rowNibbles; ++k) SetNibble(rowBytes, k, 0xF);
      ++row;
      nibble = 0;
    } else if (c == ':') {
      if (nibble != 0) Fail(at, "':' inside a row");
      // Without this check the copy below would read from before the start of the image.
      if (row == 0) Fail(at, "':' on the first row");
      std::memcpy(rowBytes, rowBytes - bytesPerRow, static_cast<size_t>(bytesPerRow));
      ++row;
    } else {
      Fail(at, "unexpected character in graphic data");
    }
  }
  if (lower || upper) Fail(base + data.size(), "repeat letters without a digit");
  if (row < rows) Fail(base + data.size(), "graphic data ends before its last row");
  return image;
}

// Reads a decimal number in [min, max]; an empty text gives `fallback`.
long Number(std::string_view text, size_t at, long min, long max, long fallback) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) {
    text.remove_suffix(1);
  }
  // The fallback is not checked against the range, so a caller can pass -1 with a minimum of 0 to
  // tell a missing number from a zero.
  if (text.empty()) return fallback;
  long value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') Fail(at, "not a number: " + std::string(text));
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long string of digits is refused before `value` can overflow.
    if (value > max) Fail(at, "number out of range: " + std::string(text));
  }
  if (value < min) Fail(at, "number out of range: " + std::string(text));
  return value;
}

// The comma-separated fields of a command's parameters.
std::vector<std::string_view> Fields(std::string_view params) {
  // There is always at least one field: an empty text gives one empty field, and "a,,b" gives
  // three with the middle one empty. The views point into the caller's text.
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = params.find(',', start);
    fields.push_back(params.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (comma == std::string_view::npos) return fields;
    start = comma + 1;
  }
}

// Field i, or an empty text when there are fewer.
std::string_view Field(const std::vector<std::string_view>& fields, size_t i) {
  return i < fields.size() ? fields[i] : std::string_view();
}

// Strips trailing line breaks from a name.
std::string Name(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  return std::string(text);
}

// A graphic recalled into the current format, by its top left corner.
struct Placement {
  // Shared ownership keeps the graphic alive until the label is drawn, even if ^ID erases its name
  // or a new download replaces it first.
  std::shared_ptr<const DecodedPage> graphic;
  // x and y may be negative after ^FT; mx and my are whole magnifications from 1 to
  // kMaxMagnification.
  long x, y, mx, my;
};

// The printer's state while it reads the stream.
struct Printer {
  std::map<std::string, std::shared_ptr<const DecodedPage>> graphics;
  bool inFormat = false;
  // A width or length of 0 means not set, and the label is then sized by its placements. The
  // commands accept no value below 1, so once set they stay set.
  long printWidth = 0, labelLength = 0, homeX = 0, homeY = 0;
  long fieldX = 0, fieldY = 0;
  bool typeset = false;
  std::vector<Placement> placements;
  // One budget serves the whole stream: graphics, labels and placements all draw on it.
  DotBudget budget;
  const ImageSink* sink = nullptr;
};

// Prints the current format's label when it recalled a graphic.
void PrintLabel(Printer& printer, size_t at) {
  // A format with settings alone, such as "^XA^PON^JUS^XZ", gives no page.
  if (printer.placements.empty()) return;
  long width = printer.printWidth;
  long height = printer.labelLength;
  for (const Placement& p : printer.placements) {
    // With no ^PW, a 16-dot graphic at x = 10 magnified twice needs 10 + 32 = 42 dots.
    if (printer.printWidth == 0) width = std::max(width, p.x + p.graphic->width * p.mx);
    if (printer.labelLength == 0) height = std::max(height, p.y + p.graphic->height * p.my);
  }
  // The sides are compared first, so the product is formed only from values up to 32000 and cannot
  // overflow.
  if (width > kMaxLabelDots || height > kMaxLabelDots || width * height > kMaxLabelBits) {
    Fail(at, "label too large");
  }
  printer.budget.Charge(width, height, at, "label");
  // Only the part of a graphic that lands on the label is read: the work follows what is drawn.
  const auto firstOnLabel = [](long origin, long scale) {
    // Rounds down to keep a source dot that is partly on the label: origin -5 at scale 2 gives 2,
    // the dot that covers -1 and 0.
    return origin >= 0 ? 0 : -origin / scale;
  };
  const auto endOnLabel = [](long origin, long scale, long size, long limit) {
    // Rounds up for the same reason: origin 95, scale 3 and limit 100 give 2, and the second dot
    // covers 98 to 100.
    return origin >= limit ? 0 : std::min(size, (limit - origin + scale - 1) / scale);
  };
  // Each placement is work of its own, as many dots as it draws: all of them are charged
  // before the label is drawn, so that a graphic placed again and again is refused up front.
  for (const Placement& p : printer.placements) {
    const DecodedPage& g = *p.graphic;
    const long columns = endOnLabel(p.x, p.mx, g.width, width) - firstOnLabel(p.x, p.mx);
    const long rows = endOnLabel(p.y, p.my, g.height, height) - firstOnLabel(p.y, p.my);
    // A graphic wholly off the left or top has its first index past its end, which makes the count
    // negative; it is not charged, and the drawing loops skip it.
    if (columns > 0 && rows > 0)
      printer.budget.Charge(columns * p.mx, rows * p.my, at, "placement");
  }
  DecodedPage label;
  label.width = static_cast<int>(width);
  label.height = static_cast<int>(height);
  label.bits.assign(static_cast<size_t>(label.BytesPerRow()) * label.height, 0);
  for (const Placement& p : printer.placements) {
    const DecodedPage& g = *p.graphic;
    const long gyEnd = endOnLabel(p.y, p.my, g.height, height);
    const long gxEnd = endOnLabel(p.x, p.mx, g.width, width);
    for (long gy = firstOnLabel(p.y, p.my); gy < gyEnd; ++gy) {
      for (long gx = firstOnLabel(p.x, p.mx); gx < gxEnd; ++gx) {
        if (!g.Get(static_cast<int>(gx), static_cast<int>(gy))) continue;
        for (long dy = 0; dy < p.my; ++dy) {
          const long y = p.y + gy * p.my + dy;
          // Still needed, because a magnified dot on the edge lies only partly on the label.
          if (y < 0 || y >= height) continue;
          for (long dx = 0; dx < p.mx; ++dx) {
            const long x = p.x + gx * p.mx + dx;
            if (x < 0 || x >= width) continue;
            // The leftmost dot is the high bit: x = 10 sets 0x20 in byte 1. ORing lets overlapping
            // graphics add up, never erase.
            label.bits[static_cast<size_t>(y * label.BytesPerRow() + x / 8)] |=
                static_cast<uint8_t>(0x80 >> (x % 8));
          }
        }
      }
    }
  }
  printer.placements.clear();
  (*printer.sink)(std::move(label));
}

// Requires an open format for a command that belongs in one.
void NeedFormat(const Printer& printer, size_t at, const std::string& command) {
  if (!printer.inFormat) Fail(at, command + " outside a format");
}

// Carries out one command; `params` runs to the next command and starts at offset `at`.
void Execute(Printer& printer, const std::string& command, std::string_view params, size_t at) {
  if (command == "~DG") {
    // name,total,bytes per row,data
    size_t commas[3];
    size_t from = 0;
    // Only the first three commas belong to the header; later ones are data, where a comma ends a
    // row.
    for (size_t& comma : commas) {
      comma = params.find(',', from);
      if (comma == std::string_view::npos) Fail(at, "~DG header cut short");
      from = comma + 1;
    }
    const std::string name(params.substr(0, commas[0]));
    if (name.empty()) Fail(at, "~DG without a name");
    const long total = Number(params.substr(commas[0] + 1, commas[1] - commas[0] - 1), at, 0,
                              kMaxGraphicBytes, -1);
    const long perRow = Number(params.substr(commas[1] + 1, commas[2] - commas[1] - 1), at, 0,
                               kMaxGraphicBytes, -1);
    if (total < 0 || perRow < 0) Fail(at, "~DG without its sizes");
    // Charged as total bytes times 8 dots, before DecodeGraphic allocates the image.
    printer.budget.Charge(total, 8, at, "graphic");
    printer.graphics[name] = std::make_shared<const DecodedPage>(
        DecodeGraphic(params.substr(commas[2] + 1), at + commas[2] + 1, total, perRow));
  } else if (command == "^XA") {
    if (printer.inFormat) Fail(at, "^XA inside a format");
    printer.inFormat = true;
    // Width, length and home are left alone here, so a format inherits them from earlier ones.
    printer.fieldX = printer.fieldY = 0;
    printer.typeset = false;
  } else if (command == "^XZ") {
    NeedFormat(printer, at, command);
    PrintLabel(printer, at);
    printer.inFormat = false;
  } else if (command == "^PW") {
    NeedFormat(printer, at, command);
    // An empty parameter keeps the current width; ^LL and ^LH treat theirs the same way.
    printer.printWidth = Number(params, at, 1, kMaxLabelDots, printer.printWidth);
  } else if (command == "^LL") {
    NeedFormat(printer, at, command);
    printer.labelLength = Number(params, at, 1, kMaxLabelDots, printer.labelLength);
  } else if (command == "^LH") {
    NeedFormat(printer, at, command);
    const auto fields = Fields(params);
    printer.homeX = Number(Field(fields, 0), at, 0, kMaxLabelDots, printer.homeX);
    printer.homeY = Number(Field(fields, 1), at, 0, kMaxLabelDots, printer.homeY);
  } else if (command == "^FO" || command == "^FT") {
    NeedFormat(printer, at, command);
    const auto fields = Fields(params);
    // Unlike in ^LH, an empty coordinate means 0 here, not the previous value.
    printer.fieldX = Number(Field(fields, 0), at, 0, kMaxLabelDots, 0);
    printer.fieldY = Number(Field(fields, 1), at, 0, kMaxLabelDots, 0);
    printer.typeset = command == "^FT";
  } else if (command == "^XG") {
    NeedFormat(printer, at, command);
    const auto fields = Fields(params);
    const auto found = printer.graphics.find(Name(Field(fields, 0)));
    if (found == printer.graphics.end()) Fail(at, "^XG of a graphic not downloaded");
    // The position is fixed at the recall, so a later ^LH does not move graphics already queued.
    Placement p{found->second, printer.homeX + printer.fieldX, printer.homeY + printer.fieldY,
                Number(Field(fields, 1), at, 1, kMaxMagnification, 1),
                Number(Field(fields, 2), at, 1, kMaxMagnification, 1)};
    // ^FT places a graphic by its lower left corner.
    if (printer.typeset) p.y -= p.graphic->height * p.my;
    printer.placements.push_back(std::move(p));
  } else if (command == "^FS") {
    // A following ^XG without its own ^FO or ^FT lands at the home position.
    printer.fieldX = printer.fieldY = 0;
    printer.typeset = false;
  } else if (command == "^ID") {
    printer.graphics.erase(Name(params));
  } else if (command == "^MT" || command == "^PR" || command == "~SD" || command == "^MN" ||
             command == "^PO" || command == "^JU" || command == "^MM" || command == "^LS" ||
             command == "^PQ" || command == "^CN") {
    // Settings that do not change the printed image.
  } else {
    // Commands are not skipped silently: one that leaves the image unchanged must be named in the
    // list above to be accepted.
    Fail(at, "unknown command " + command);
  }
}

}  // namespace

DecodedPage DecodeZplGraphicData(std::string_view data, long totalBytes, long bytesPerRow) {
  // With a base of 0, error offsets count from the start of `data`. No dot budget applies on this
  // path.
  return DecodeGraphic(data, 0, totalBytes, bytesPerRow);
}

std::vector<DecodedPage> DecodeZpl(std::span<const uint8_t> stream) {
  std::vector<DecodedPage> labels;
  DecodeZpl(stream, [&labels](DecodedPage&& label) { labels.push_back(std::move(label)); });
  return labels;
}

void DecodeZpl(std::span<const uint8_t> stream, const ImageSink& sink) {
  const std::string_view text(reinterpret_cast<const char*>(stream.data()), stream.size());
  Printer printer;
  printer.sink = &sink;
  size_t p = 0;
  while (p < text.size()) {
    const char c = text[p];
    if (c == '^' || c == '~') {
      if (p + 3 > text.size()) Fail(p, "command cut short");
      std::string command{c, text[p + 1], text[p + 2]};
      // Only the command is upper-cased. Parameters keep their case, which matters for graphic
      // names and for repeat letters.
      for (char& ch : command) {
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
      }
      size_t end = p + 3;
      while (end < text.size() && text[end] != '^' && text[end] != '~') ++end;
      // Line breaks before the next command stay in the parameters; the readers of numbers,
      // recalled names and graphic data drop them.
      Execute(printer, command, text.substr(p + 3, end - p - 3), p + 3);
      p = end;
    } else if (c == '\r' || c == '\n' || c == ' ') {
      ++p;
    } else {
      // Parameters take in everything up to the next command, so only text ahead of the first
      // command gets here.
      Fail(p, "text outside a command");
    }
  }
  // Labels of formats that did end have already gone to the sink when this throws.
  if (printer.inFormat) Fail(text.size(), "format not ended with ^XZ");
}

}  // namespace tavro::decode
