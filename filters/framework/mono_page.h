// The page path of the label and receipt back ends (ZPL, CPCL, ESC/POS): each colour row is
// halftoned as it arrives, rows are halved in pairs where the page is printed at half its
// density, and only the 1-bit page is kept; at the page's end its content is moved by the
// label offsets and the back end encodes it.
#pragma once

#include "backend.h"
#include "toolkit.h"

// The options every label and receipt back end reads. The defaults are what a queue without
// these options gets: threshold index 128, and the label offsets at index -1, which moves the
// content flush to the left and top edges (index 24 means no move).
struct LabelSettings {
  int iThreshold = 1;  // threshold offset of the halftoning (Threshold index - 127)
  int labelLeft = -1;  // LabelLeft choice index: (index * 5 - 120) mm sideways
  int labelTop = -1;   // LabelTop choice index: (index * 5 - 120) mm up and down
};

// Reads Threshold, LabelLeft and LabelTop.
LabelSettings ReadLabelSettings(const OptionSource& options);

// How a page is printed: halved 2:1 or not, and the dot density of its label offsets.
struct PageScale {
  bool halve = false;
  int dpi = 203;
};

// A page halftoned row by row into its 1-bit image, halved on the way when asked.
class HalftonedPage {
 public:
  // Starts a page of `width` pixels (a multiple of 8) and `height` rows. Nothing of the page's
  // size is allocated yet: the caller checks that the page can be held before its first row.
  void Start(int width, int height, int iThreshold, bool halve);
  // Halftones the next row. The 1-bit page and the error rows are allocated when the first row
  // arrives.
  void AddRow(ColourRow row);
  // The 1-bit page, once every row has been added.
  MonoImage& Finish();

 private:
  void Allocate(bool rows);

  int width_ = 0;
  int height_ = 0;
  bool halve_ = false;
  int iThreshold_ = 0;
  int y_ = 0;
  RowDitherer ditherer_;
  MonoImage image_;
  ByteBuffer pending_;  // with halving: the even row waiting for its pair
  ByteBuffer current_;  // with halving: the row just halftoned
};

// Moves the content of the 1-bit page by the label offsets at `dpi` dots per inch, never
// pushing a black pixel off the page. Index 24 on both means no move.
void ApplyLabelOffsets(MonoImage& page, int labelLeft, int labelTop, int dpi);

// A back end that prints 1-bit pages: the rows go through HalftonedPage, and EncodePage turns
// the finished 1-bit page into the page's bytes.
class MonoBackend : public Backend {
 public:
  // Refuses a page wider or longer than the back end's commands carry, before any of its bytes.
  void StartPage(const PageFormat& page, ByteSink& out) override;
  void WriteRow(ColourRow row) final;
  void EndPage(ByteSink& out) final;

 protected:
  // The label settings of the job.
  virtual const LabelSettings& labelSettings() const = 0;
  // How a page of this format is printed.
  virtual PageScale ScaleFor(const PageFormat& page) const = 0;
  // The most dots across and rows down the back end's commands carry for a printed page (after
  // any halving); 0 where they set no limit and only the frame's limits hold.
  virtual int MaxDots() const { return 0; }
  virtual int MaxRows() const { return 0; }
  // Appends the page's printer bytes for its finished 1-bit image.
  virtual void EncodePage(const MonoImage& page, ByteBuffer& out) = 0;

 private:
  PageScale scale_;
  HalftonedPage page_;
  ByteBuffer output_;
};
