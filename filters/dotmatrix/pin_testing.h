// Test helpers of the two 24-pin back ends' tests.
#pragma once

#include <cups/raster.h>
#include <gtest/gtest.h>

#include <span>
#include <string>

#include "filter_testing.h"
#include "pin_band.h"

namespace dotmatrix::testing {

// Hex of n zero bytes, each after a space, for column runs.
inline std::string Zeros(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += " 00";
  return s;
}

// A bit band of `width` columns and one row with its first dot set, in resolution mode iDpi.
inline BitBand OneRowBand(int width, int iDpi) {
  BitBand band;
  band.width = width;
  band.bytesPerRow = (width + 7) / 8;
  band.rows = 1;
  band.mode = static_cast<ResolutionMode>(iDpi);
  band.bits.assign(band.bytesPerRow, 0);
  band.bits[0] = 0x80;
  return band;
}

// A page length in points and the hex of a command set's page-length commands for it.
struct PageLengthCase {
  unsigned points;
  const char* bytes;
};

// Checks a command set's page-length commands for pages of each length.
inline void ExpectPageLengths(ByteBuffer (*commands)(const cups_page_header2_t&),
                              std::span<const PageLengthCase> cases) {
  for (const PageLengthCase& c : cases) {
    cups_page_header2_t header{};
    header.PageSize[1] = c.points;
    EXPECT_EQ(tavro::testing::Hex(commands(header)), c.bytes) << c.points;
  }
}

}  // namespace dotmatrix::testing
