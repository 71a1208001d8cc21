// tavro_make_pdf: writes the small PDF documents that the end-to-end tests and the sample job
// print through CUPS.
//
//   tavro_make_pdf test WIDTH HEIGHT PAGES OUT.pdf   pages of WIDTH x HEIGHT points with the
//                                                     test shapes (see TestShapes)
//   tavro_make_pdf square WIDTH HEIGHT SIDE OUT.pdf  one page of WIDTH x HEIGHT points with a
//                                                     black square of SIDE points whose top-left
//                                                     corner 18 points from the page's top
//                                                     and left edges
//   tavro_make_pdf sample OUT.pdf                     the sample document of the quick start
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// A page: its size in points and its content stream.
struct Page {
  double width;
  double height;
  std::string content;
};

// Formats like printf into a string.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof buffer, format, args...);
  return buffer;
}

// A filled rectangle in the colour (r, g, b from 0 to 1), placed from the page's top-left
// corner: x, y, w, h as fractions of the page's width and height.
std::string Box(const Page& page, double x, double y, double w, double h, double r, double g,
                double b) {
  const double left = x * page.width;
  const double bottom = page.height - (y + h) * page.height;
  return Format("%.3f %.3f %.3f rg %.3f %.3f %.3f %.3f re f\n", r, g, b, left, bottom,
                w * page.width, h * page.height);
}

// A line of Helvetica text in black, its baseline at (x, y) points from the top-left corner.
std::string Text(const Page& page, double x, double y, double size, const std::string& text) {
  return Format("0 0 0 rg BT /F1 %.2f Tf %.3f %.3f Td (%s) Tj ET\n", size, x, page.height - y,
                text.c_str());
}

// The shapes of a test page, as fractions of the page (the tests expect them there):
// black box A at (0.15, 0.10) 0.30 x 0.12; red box C at (0.15, 0.40) 0.30 x 0.10;
// black box B at (0.55, 0.60) 0.30 x 0.15. Everything else is white.
std::string TestShapes(const Page& page) {
  return Box(page, 0.15, 0.10, 0.30, 0.12, 0, 0, 0) + Box(page, 0.15, 0.40, 0.30, 0.10, 1, 0, 0) +
         Box(page, 0.55, 0.60, 0.30, 0.15, 0, 0, 0);
}

// A black square of `side` points, its top-left corner 18 points from the page's top and left.
std::string Square(const Page& page, double side) {
  return Format("0 0 0 rg %.3f %.3f %.3f %.3f re f\n", 18.0, page.height - 18.0 - side, side, side);
}

// The sample document: a 72 x 100 mm delivery note with text, a frame, a grey panel, bars
// and a red stamp.
Page SamplePage() {
  Page page{204.0, 283.0, ""};
  std::string& c = page.content;
  // Frame: four black bars 2 points wide, 8 points in from the edges.
  c += "0 0 0 rg 8 8 188 2 re f 8 273 188 2 re f 8 8 2 267 re f 194 8 2 267 re f\n";
  c += Text(page, 18, 36, 20, "TAVRO");
  c += Text(page, 18, 52, 9, "Delivery note 2026-0417");
  c += Text(page, 18, 66, 8, "2 x Label roll 100 x 150 mm");
  c += Text(page, 18, 78, 8, "1 x Receipt paper 80 mm");
  c += Text(page, 18, 90, 8, "1 x Ribbon, red and black");
  // Grey panel: halftoned by the filters.
  c += "0.6 0.6 0.6 rg 18 180 80 -70 re f\n";
  c += Text(page, 24, 126, 10, "Grey 40 %");
  // Bars of a barcode-like pattern.
  const int widths[] = {2, 1, 1, 3, 2, 1, 3, 1, 1, 2, 2, 1, 3, 1, 2, 1, 1, 3, 2, 1, 1, 2};
  double x = 18;
  bool ink = true;
  for (int w : widths) {
    if (ink) c += Format("0 0 0 rg %.1f 30 %.1f 36 re f\n", x, w * 1.5);
    x += w * 1.5;
    ink = !ink;
  }
  c += Text(page, 18, 264, 8, "Printed through CUPS");
  // Red stamp: printed red by the red and black ribbon, halftoned black elsewhere.
  c += "1 0 0 rg 112 118 72 30 re f 1 1 1 rg 116 122 64 22 re f\n";
  c += "1 0 0 rg BT /F1 14 Tf 125 127 Td (PAID) Tj ET\n";
  return page;
}

// Writes the pages as a PDF file; false on a write error.
bool WritePdf(const std::string& path, const std::vector<Page>& pages) {
  std::vector<std::string> objects;  // objects 1, 2, ... without their "n 0 obj" wrappers
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  std::string kids;
  for (size_t i = 0; i < pages.size(); ++i) kids += Format("%zu 0 R ", 4 + 2 * i);
  objects.push_back(Format("<< /Type /Pages /Count %zu /Kids [ ", pages.size()) + kids + "] >>");
  objects.push_back(
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding "
      "/WinAnsiEncoding >>");
  for (size_t i = 0; i < pages.size(); ++i) {
    objects.push_back(
        Format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %.3f %.3f] "
               "/Resources << /Font << /F1 3 0 R >> >> /Contents %zu 0 R >>",
               pages[i].width, pages[i].height, 5 + 2 * i));
    objects.push_back(Format("<< /Length %zu >>\nstream\n", pages[i].content.size()) +
                      pages[i].content + "endstream");
  }
  std::string pdf = "%PDF-1.4\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += Format("%zu 0 obj\n", i + 1) + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += Format("xref\n0 %zu\n0000000000 65535 f \n", objects.size() + 1);
  for (size_t offset : offsets) pdf += Format("%010zu 00000 n \n", offset);
  pdf += Format("trailer\n<< /Size %zu /Root 1 0 R >>\nstartxref\n%zu\n%%%%EOF\n",
                objects.size() + 1, xref);

  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(pdf.data(), 1, pdf.size(), f) == pdf.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

// Writes the test or the sample document named on the command line.
int main(int argc, char* argv[]) {
  std::vector<Page> pages;
  std::string out;
  if (argc == 6 && std::string(argv[1]) == "test") {
    const double width = std::atof(argv[2]);
    const double height = std::atof(argv[3]);
    const int count = std::atoi(argv[4]);
    if (width <= 0 || height <= 0 || count <= 0) {
      std::fputs("tavro_make_pdf: width, height and pages must be positive\n", stderr);
      return 2;
    }
    for (int i = 0; i < count; ++i) {
      pages.push_back({width, height, ""});
      pages.back().content = TestShapes(pages.back());
    }
    out = argv[5];
  } else if (argc == 6 && std::string(argv[1]) == "square") {
    const double width = std::atof(argv[2]);
    const double height = std::atof(argv[3]);
    const double side = std::atof(argv[4]);
    if (width <= 0 || height <= 0 || side <= 0 || side + 18 > width || side + 18 > height) {
      std::fputs("tavro_make_pdf: the square must fit on a page of positive size\n", stderr);
      return 2;
    }
    pages.push_back({width, height, ""});
    pages.back().content = Square(pages.back(), side);
    out = argv[5];
  } else if (argc == 3 && std::string(argv[1]) == "sample") {
    pages.push_back(SamplePage());
    out = argv[2];
  } else {
    std::fputs(
        "Usage: tavro_make_pdf test WIDTH HEIGHT PAGES OUT.pdf\n"
        "       tavro_make_pdf square WIDTH HEIGHT SIDE OUT.pdf\n"
        "       tavro_make_pdf sample OUT.pdf\n",
        stderr);
    return 2;
  }
  if (!WritePdf(out, pages)) {
    std::fprintf(stderr, "tavro_make_pdf: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
