// The row-by-row page path of the label and receipt back ends.
#include "mono_page.h"

#include <algorithm>

// Turns the colour rows of a page into a 1-bit image and hands that image to a back end for
// encoding. StartPage picks the scale and checks the limits, each WriteRow halftones one row into
// the page, and EndPage finishes the image, shifts it by the label offsets, encodes it and writes
// the bytes. The calls must come in that order, because they share the page image and the scale
// chosen at the start.
LabelSettings ReadLabelSettings(const OptionSource& options) {
  LabelSettings settings;
  settings.iThreshold = ThresholdOffset(options);
  settings.labelLeft = options.ChoiceIndex("LabelLeft");
  settings.labelTop = options.ChoiceIndex("LabelTop");
  return settings;
}

void HalftonedPage::Start(int width, int height, int iThreshold, bool halve) {
  width_ = width;
  height_ = height;
  halve_ = halve;
  iThreshold_ = iThreshold;
  // A zero count makes the next AddRow, or Finish on a page without rows, allocate the image.
  y_ = 0;
  image_ = MonoImage();
}

// The 1-bit page; with `rows`, also what halftoning rows takes: the error rows and, with
// halving, the pair of rows halved together.
void HalftonedPage::Allocate(bool rows) {
  image_ =
      halve_ ? MonoImage(HalvedWidth(width_), HalvedHeight(height_)) : MonoImage(width_, height_);
  if (!rows) return;
  ditherer_.Start(width_, iThreshold_);
  if (halve_) {
    pending_.assign(static_cast<size_t>(width_) / 8, 0);
    current_.assign(static_cast<size_t>(width_) / 8, 0);
  }
}

void HalftonedPage::AddRow(ColourRow row) {
  if (y_ == 0) Allocate(true);
  if (!halve_) {
    ditherer_.Row(row.rgb, image_.row(y_));
  } else if (y_ % 2 == 0) {
    // An even row only waits here; the odd row after it completes the pair. Rows 4 and 5 together
    // give output row 2.
    ditherer_.Row(row.rgb, pending_.data());
  } else {
    ditherer_.Row(row.rgb, current_.data());
    HalveRowPair(pending_.data(), current_.data(), width_, image_.row(y_ / 2));
  }
  ++y_;
}

MonoImage& HalftonedPage::Finish() {
  if (y_ == 0) Allocate(false);  // a page without rows
  // An odd last row is halved alone, as if a white row followed it.
  if (halve_ && y_ % 2 == 1) HalveRowPair(pending_.data(), nullptr, width_, image_.row(y_ / 2));
  pending_ = ByteBuffer();
  current_ = ByteBuffer();
  return image_;
}

void ApplyLabelOffsets(MonoImage& page, int labelLeft, int labelTop, int dpi) {
  if (labelLeft == 24 && labelTop == 24) return;
  int leftEdge = 0, rightEdge = 0, topEdge = 0, bottomEdge = 0;
  if (!GetPageEdge(page.bytes().data(), page.bytesPerRow(), page.width(), page.height(), leftEdge,
                   rightEdge, topEdge, bottomEdge)) {
    return;
  }
  // Only the upper end is capped here, so a negative offset (an index below 24) passes through to
  // MovePageData.
  const int offsetX = std::min(LabelOffsetDots(labelLeft, dpi), page.width());
  const int offsetY = std::min(LabelOffsetDots(labelTop, dpi), page.height());
  ByteBuffer moved =
      MovePageData(page.bytes().data(), page.bytes().size(), page.bytesPerRow(), page.width(),
                   page.height(), leftEdge, rightEdge, topEdge, bottomEdge, offsetX, offsetY, true);
  if (!moved.empty()) page.buffer() = std::move(moved);
}

void MonoBackend::StartPage(const PageFormat& page, ByteSink& /*out*/) {
  scale_ = ScaleFor(page);
  // The limits apply to printed dots, so a halved page is measured after halving.
  const int dots = scale_.halve ? HalvedWidth(page.width) : page.width;
  const int rows = scale_.halve ? HalvedHeight(page.height) : page.height;
  if (MaxDots() > 0 && dots > MaxDots()) PageTooWide(dots, MaxDots());
  if (MaxRows() > 0 && rows > MaxRows()) PageTooLong(rows, MaxRows());
  page_.Start(page.width, page.height, labelSettings().iThreshold, scale_.halve);
}

void MonoBackend::WriteRow(ColourRow row) {
  page_.AddRow(row);
}

void MonoBackend::EndPage(ByteSink& out) {
  MonoImage& image = page_.Finish();
  const LabelSettings& settings = labelSettings();
  ApplyLabelOffsets(image, settings.labelLeft, settings.labelTop, scale_.dpi);
  // EncodePage appends, so bytes left from the previous page must go first.
  output_.clear();
  EncodePage(image, output_);
  out.Write(output_);
  // `image` refers to the one inside page_, so this drops the page's own bitmap once it is
  // written.
  image = MonoImage();
}
