#include "dotmatrix_decode.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace tavro::decode {

namespace {

// Reads a stream byte by byte, throwing DecodeError at its end.
struct Reader {
  std::span<const uint8_t> s;
  size_t i = 0;

  // True when every byte has been read.
  bool AtEnd() const { return i >= s.size(); }
  // The next byte; `what` names the command being read.
  uint8_t Byte(const char* what) {
    if (AtEnd()) throw DecodeError{i, std::string("stream ends inside ") + what};
    return s[i++];
  }
  // The next n bytes.
  std::span<const uint8_t> Take(size_t n, const char* what) {
    if (s.size() - i < n) throw DecodeError{s.size(), std::string("stream ends inside ") + what};
    auto out = s.subspan(i, n);
    i += n;
    return out;
  }
};

// One bit-image pass: 24 pins per column, three bytes per column, the top pin first.
struct Pass {
  long top;  // pin row of the top pin
  long x;    // first dot column
  bool red;
  std::span<const uint8_t> columns;
};

// The page being decoded. Paper position is counted in 1/360 inch, which both command sets'
// units (1/180 and 1/120 inch) divide into.
struct Page {
  bool open = false;
  long pos = 0;  // paper position, 1/360 inch
  long x = 0;    // print head column
  bool red = false;
  DotMatrixPage result;
  std::vector<Pass> passes;
};

// Throws unless a page is open: page commands come between its page length and its form feed.
void RequirePage(const Page& page, size_t offset, const char* what) {
  if (!page.open) throw DecodeError{offset, std::string(what) + " outside a page"};
}

// Opens a page with its page length.
void OpenPage(Page& page, size_t offset, int lines) {
  if (page.open) throw DecodeError{offset, "page length inside a page"};
  page = Page{};
  page.open = true;
  page.result.pageLengthLines = lines;
}

// Records a bit-image pass of w columns at the head position and moves the head past it.
void AddPass(Page& page, Reader& in, long w, int dpi) {
  page.passes.push_back({page.pos / 2, page.x, page.red, in.Take(3 * w, "bit image data")});
  page.x += w;
  page.result.horizontalDpi = dpi;
}

// An empty image of the size; the page's size is taken into the budget first.
DecodedPage BlankImage(long width, long height) {
  DecodedPage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.bits.assign(static_cast<size_t>(image.BytesPerRow()) * image.height, 0);
  return image;
}

// Sets dot (x, y) of an image.
void SetDot(DecodedPage& image, long x, long y) {
  image.bits[static_cast<size_t>(y) * image.BytesPerRow() + x / 8] |=
      static_cast<uint8_t>(0x80 >> (x % 8));
}

// Closes the page at its form feed: draws its passes into the black and red images.
void ClosePage(Page& page, size_t offset, DotBudget& budget,
               const std::function<void(DotMatrixPage&&)>& sink) {
  RequirePage(page, offset, "form feed");
  long width = 0;
  long height = page.pos / 2;
  for (const Pass& p : page.passes) {
    width = std::max(width, p.x + static_cast<long>(p.columns.size() / 3));
    height = std::max(height, p.top + 24);
  }
  DotMatrixPage& result = page.result;
  // The page is charged as the paper it covers when that is more than its dots: as long as its
  // page length when that reaches below the last pass, and, for columns printed at 90 or 120
  // dpi, as wide as they are at the rows' 180 dpi (as a picture of the page shows them).
  const long paperRows = static_cast<long>(kPinRowsPerLine) * result.pageLengthLines;
  const int dpi = result.horizontalDpi;
  const long across = dpi > 0 && dpi < 180 ? width * 180 / dpi : width;
  budget.Charge(across, std::max(height, paperRows), offset, "page");
  result.black = BlankImage(width, height);
  result.red = BlankImage(width, height);
  for (const Pass& p : page.passes) {
    DecodedPage& image = p.red ? result.red : result.black;
    for (size_t c = 0; c < p.columns.size() / 3; ++c) {
      for (int pin = 0; pin < 24; ++pin) {
        if (p.columns[c * 3 + pin / 8] & (0x80 >> (pin % 8))) SetDot(image, p.x + c, p.top + pin);
      }
    }
  }
  DotMatrixPage done = std::move(result);
  page = Page{};
  sink(std::move(done));
}

// Throws at the end of a stream whose last page has no form feed.
void RequireClosed(const Page& page, size_t offset) {
  if (page.open) throw DecodeError{offset, "stream ends inside a page"};
}

// Throws for an unknown byte or command.
[[noreturn]] void Unknown(size_t offset, const char* what, uint8_t byte) {
  char text[64];
  std::snprintf(text, sizeof text, "unknown %s 0x%02X", what, byte);
  throw DecodeError{offset, text};
}

// Horizontal density of an ESC * density byte of the 24-pin modes, 0 for any other byte.
int EscpDensity(uint8_t m) {
  switch (m) {
    case 0x26:
      return 90;
    case 0x21:
      return 120;
    case 0x27:
      return 180;
    case 0x28:
      return 360;
    default:
      return 0;
  }
}

// Decodes one ESC command of the two-colour stream (ESC already read at `start`).
void DecodeEscp(Reader& in, size_t start, Page& page) {
  const uint8_t cmd = in.Byte("ESC command");
  switch (cmd) {
    case 0x11:  // ESC 0x11 n: job start and end
      in.Byte("ESC 0x11");
      return;
    case '(': {  // ESC ( V nL nH data: vertical position
      if (in.Byte("ESC (") != 'V') Unknown(start, "ESC ( command", in.s[in.i - 1]);
      const size_t len = in.Byte("ESC ( V");
      in.Take(len + 256 * in.Byte("ESC ( V"), "ESC ( V");
      return;
    }
    case 0x1B: {  // ESC ESC | sub lenL lenH data
      if (in.Byte("ESC ESC") != 0x7C) Unknown(start, "ESC ESC command", in.s[in.i - 1]);
      in.Byte("ESC ESC |");
      const size_t len = in.Byte("ESC ESC |");
      in.Take(len + 256 * in.Byte("ESC ESC |"), "ESC ESC | data");
      return;
    }
    case 'U':  // ESC U n: print direction
      in.Byte("ESC U");
      return;
    case '2':  // ESC 2: line spacing 1/6 inch
      return;
    case 'C':  // ESC C n: page length; opens a page
      OpenPage(page, start, in.Byte("ESC C"));
      return;
    case 'J':  // ESC J n: advance n/180 inch
      RequirePage(page, start, "ESC J");
      page.pos += 2L * in.Byte("ESC J");
      return;
    case 'r': {  // ESC r n: colour, 0 black or 5 red
      RequirePage(page, start, "ESC r");
      const uint8_t n = in.Byte("ESC r");
      if (n != 0 && n != 5) Unknown(start, "colour", n);
      page.red = n == 5;
      return;
    }
    case '*': {  // ESC * m nL nH data: 24-pin bit image
      RequirePage(page, start, "ESC *");
      const uint8_t m = in.Byte("ESC *");
      const int dpi = EscpDensity(m);
      if (dpi == 0) Unknown(start, "bit-image density", m);
      const long nL = in.Byte("ESC *");
      const long nH = in.Byte("ESC *");
      AddPass(page, in, nL + 256 * nH, dpi);
      return;
    }
    default:
      Unknown(start, "command ESC", cmd);
  }
}

// Decodes one ESC command of the second command set (ESC already read at `start`).
void DecodeSecondSet(Reader& in, size_t start, Page& page) {
  const uint8_t cmd = in.Byte("ESC command");
  switch (cmd) {
    case '6':  // ESC 6: line spacing 1/6 inch
      return;
    case 'F': {  // ESC F d1 d0: page length in lines as two digit bytes; opens a page
      const int tens = in.Byte("ESC F");
      OpenPage(page, start, tens * 10 + in.Byte("ESC F"));
      return;
    }
    case '%':
      break;
    default:
      Unknown(start, "command ESC", cmd);
  }
  const uint8_t sub = in.Byte("ESC %");
  switch (sub) {
    case 'U':  // ESC % U, ESC % B: print direction
    case 'B':
      return;
    case '5':  // ESC % 5 n: advance n/120 inch
      RequirePage(page, start, "ESC % 5");
      page.pos += 3L * in.Byte("ESC % 5");
      return;
    case '1': {  // ESC % 1 nH nL data: 24-pin bit image
      RequirePage(page, start, "ESC % 1");
      const long nH = in.Byte("ESC % 1");
      const long nL = in.Byte("ESC % 1");
      AddPass(page, in, 256 * nH + nL, 180);
      return;
    }
    default:
      Unknown(start, "command ESC %", sub);
  }
}

// Decodes a stream with one of the two ESC decoders; CR, FF and (for the second set) CAN are
// common single bytes.
void DecodeStream(std::span<const uint8_t> stream, bool secondSet,
                  const std::function<void(DotMatrixPage&&)>& sink) {
  DotBudget budget;
  Reader in{stream};
  Page page;
  while (!in.AtEnd()) {
    const size_t start = in.i;
    const uint8_t b = in.Byte("stream");
    if (b == 0x1B) {
      if (secondSet) {
        DecodeSecondSet(in, start, page);
      } else {
        DecodeEscp(in, start, page);
      }
    } else if (b == 0x0D) {
      page.x = 0;
    } else if (b == 0x0C) {
      ClosePage(page, start, budget, sink);
    } else if (b == 0x18 && secondSet) {
      // CAN: job start.
    } else {
      Unknown(start, "byte", b);
    }
  }
  RequireClosed(page, stream.size());
}

// Collects a stream's pages.
std::vector<DotMatrixPage> AllPages(std::span<const uint8_t> stream, bool secondSet) {
  std::vector<DotMatrixPage> pages;
  DecodeStream(stream, secondSet, [&pages](DotMatrixPage&& p) { pages.push_back(std::move(p)); });
  return pages;
}

}  // namespace

// Decodes the two-colour printer's stream.
std::vector<DotMatrixPage> Decode24Poki(std::span<const uint8_t> stream) {
  return AllPages(stream, false);
}

// Decodes the second command set's stream.
std::vector<DotMatrixPage> Decode24Pokiz(std::span<const uint8_t> stream) {
  return AllPages(stream, true);
}

void DecodeDotMatrix(std::span<const uint8_t> stream, bool secondSet,
                     const std::function<void(DotMatrixPage&&)>& sink) {
  DecodeStream(stream, secondSet, sink);
}

}  // namespace tavro::decode
