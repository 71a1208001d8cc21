#include "zpl_trailer.h"

#include <cstdio>

namespace zpl {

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
constexpr char foot_origin_cut[] =
    "\r\n^LS0\r\n^FO%d,%d^XG000.GRF,1,1^FS\r\n^PQ%u,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^CN1^XZ";
// As foot_left, with the graphic's upper left corner at a field origin (^FO).
constexpr char foot_origin[] =
    "\r\n^LS0\r\n^FO%d,%d^XG000.GRF,1,1^FS\r\n^PQ%u,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^XZ";
// As foot_left, with a cut (^CN1) after the graphic is deleted.
constexpr char foot_left_cut[] =
    "\r\n^LS0\r\n^FT0,%d^XG000.GRF,1,1^FS\r\n^PQ%u,0,1,Y^XZ\r\n^XA^ID000.GRF^FS^CN1^XZ";

// Appends a decimal number.
void CopyNumber(ByteBuffer& out, long long value) {
  char text[24];
  const int length = std::snprintf(text, sizeof text, "%lld", value);
  AppendBytes(out, std::string_view(text, static_cast<size_t>(length)));
}

}  // namespace

void WrapFoot(ByteBuffer& out, bool bPlaceAtOrigin, bool bAutoCut, int iPageHeight, int bytesPerRow,
              int iXpos, int iYpos) {
  AppendBytes(out, foot);
  CopyNumber(out, static_cast<long long>(bytesPerRow) * 8);
  AppendBytes(out, foot_height);
  CopyNumber(out, iPageHeight);

  // Large enough for the longest template with three numbers of eleven characters each.
  char placement[160];
  int length;
  if (!bPlaceAtOrigin) {
    length = std::snprintf(placement, sizeof placement, bAutoCut ? foot_left_cut : foot_left,
                           iPageHeight, kLabelsPerPage);
  } else {
    length = std::snprintf(placement, sizeof placement, bAutoCut ? foot_origin_cut : foot_origin,
                           iXpos, iYpos, kLabelsPerPage);
  }
  AppendBytes(out, std::string_view(placement, static_cast<size_t>(length)));
}

}  // namespace zpl
