/*
 * Turns a page's rows into 24-pin commands: the page-length commands go straight to the sink,
 * while composed bands collect in workspace_.page until the page ends.
 */
#include "pin_backend.h"

#include <utility>

namespace dotmatrix {

PinBackend::PinBackend(PageLengthWriter pageLength, long maxPageLines, SkipWriter appendSkip)
    : pageLength_(pageLength),
      maxPageLines_(maxPageLines),
      page_(std::move(appendSkip),
            [this](const Band& band, const BandSettings& settings, ByteBuffer& out) {
              // Here out is workspace_.page itself, so AppendBand may only append to that buffer,
              // not use it as scratch.
              AppendBand(band, settings, workspace_, out);
            }) {}

bool PinBackend::HalvesPage(const PageFormat& page) const {
  return ModeOf(page, mode_) == ResolutionMode::k360x360;
}

void PinBackend::StartPage(const PageFormat& page, ByteSink& out) {
  mode_ = ModeOf(page, mode_);
  CheckPageWidth(page.width, mode_);
  // A 792 point page gives 827 / 36 = 22 half inches, so 66 lines.
  const long lines = PageLengthLines(page);
  if (lines > maxPageLines_) PageTooLong(lines, maxPageLines_, "lines");
  out.Write(pageLength_(page));
  BandSettings bandSettings = PageBandSettings();
  bandSettings.mode = mode_;
  page_.Start(page.width, page.height, bandSettings);
}

void PinBackend::WriteRow(ColourRow row) {
  page_.AddRow(row, workspace_.page);
}

void PinBackend::EndPage(ByteSink& out) {
  page_.Finish(workspace_.page);
  out.Write(workspace_.page);
  // StartPage does not empty the buffer; without this the next page would resend these bytes.
  workspace_.page.clear();
}

}  // namespace dotmatrix
