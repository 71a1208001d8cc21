// Drives a back end in-process the way the filter frame does, from raster pages and without
// the raster reader or a PPD: for the tests that show a caller of the row interface gets the
// filters' bytes.
#pragma once

#include <vector>

#include "filter_testing.h"
#include "frame.h"

namespace tavro::testing {

// The bytes a back end writes for a job of these pages, each row converted as the frame
// converts it, the rows a page lacks handed in white. `flushes` counts the sink's flushes.
inline Bytes DriveBackend(Backend& backend, const std::vector<RasterPage>& pages,
                          int* flushes = nullptr) {
  BufferSink out;
  backend.StartJob(out);
  for (const RasterPage& page : pages) {
    RasterRows rows(page.header);
    backend.StartPage(rows.format(), out);
    const size_t rowBytes = page.header.cupsBytesPerLine;
    int y = 0;
    for (; y < rows.format().height && (y + 1) * rowBytes <= page.rows.size(); ++y) {
      backend.WriteRow(rows.Convert(page.rows.data() + y * rowBytes));
    }
    for (; y < rows.format().height; ++y) backend.WriteRow(rows.White());
    backend.EndPage(out);
    out.Flush();
  }
  backend.EndJob(out);
  if (flushes) *flushes = out.flushes();
  return out.bytes();
}

}  // namespace tavro::testing
