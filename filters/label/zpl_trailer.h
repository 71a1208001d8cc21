// The ZPL label format that follows a page's graphic download: print mode, label home,
// print width and length, the graphic 000.GRF placed on the label, the quantity, then a
// second format that deletes the graphic and, when asked, cuts.
#pragma once

#include "toolkit.h"

namespace zpl {

// Labels printed per page: one, whatever the page header asks for.
inline constexpr unsigned int kLabelsPerPage = 1;

// Appends the label format for a graphic of iPageHeight rows of bytesPerRow bytes.
// Without bPlaceAtOrigin the graphic's last row sits on the label's last row; with it the
// graphic's top left corner goes to (iXpos, iYpos). bAutoCut adds the cut after printing.
void WrapFoot(ByteBuffer& out, bool bPlaceAtOrigin, bool bAutoCut, int iPageHeight, int bytesPerRow,
              int iXpos, int iYpos);

}  // namespace zpl
