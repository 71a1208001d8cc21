#include "zpl_trailer.h"

#include <cstdio>

namespace {

// ^XA start format, ^MMT tear-off print mode, ^LH0,0 label home, then ^PW print width.
constexpr char foot[] = "\r\n^XA\r\n^MMT\r\n^LH0,0\r\n^PW";
// ^LL label length.
constexpr char foot_height[] = "\r\n^LL";
// ^LS0 no label shift; ^FT places the graphic by its lower left corner, ^XG recalls it;
// ^PQ prints the quantity; the second format deletes the graphic (^ID).
constexpr char foot_left[] =
    "\r\n^LS0\r\n^FT0,%d^XG000.GRF,1,1^FS\r\n^PQ%u,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^XZ";
// As foot_left, with the graphic's upper left corner at a field origin (^FO) and a cut (^CN1).
constexpr char foot_left1[] =
    "\r\n^LS0\r\n^FO%d,%d^XG000.GRF,1,1^FS\r\n^PQ%u,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^CN1^XZ";
// As foot_left, with the graphic's upper left corner at a field origin (^FO).
constexpr char foot_left2[] =
    "\r\n^LS0\r\n^FO%d,%d^XG000.GRF,1,1^FS\r\n^PQ%u,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^XZ";
// As foot_left, with a cut (^CN1) after the graphic is deleted.
constexpr char foot_left3[] =
    "\r\n^LS0\r\n^FT0,%d^XG000.GRF,1,1^FS\r\n^PQ%u,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^CN1^XZ";

// Appends a decimal number.
void CopyNumber(ByteBuffer& out, long long value) {
  char text[24];
  const int length = std::snprintf(text, sizeof text, "%lld", value);
  copy(out, std::string_view(text, static_cast<size_t>(length)));
}

}  // namespace

void copy(ByteBuffer& out, std::string_view src) {
  out.insert(out.end(), src.begin(), src.end());
}

void WrapFoot(ByteBuffer& out, bool bTirmTDEdge, bool bAutoCut, int iPageHeight,
              int iPageWidthInByte, int iXpos, int iYpos) {
  copy(out, foot);
  CopyNumber(out, static_cast<long long>(iPageWidthInByte) * 8);
  copy(out, foot_height);
  CopyNumber(out, iPageHeight);

  // Large enough for the longest template with three numbers of eleven characters each.
  char placement[160];
  int length;
  if (!bTirmTDEdge) {
    length = std::snprintf(placement, sizeof placement, bAutoCut ? foot_left3 : foot_left,
                           iPageHeight, g_uCopyNums);
  } else {
    length = std::snprintf(placement, sizeof placement, bAutoCut ? foot_left1 : foot_left2, iXpos,
                           iYpos, g_uCopyNums);
  }
  copy(out, std::string_view(placement, static_cast<size_t>(length)));
}
