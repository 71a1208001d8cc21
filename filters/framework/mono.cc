// The grey level of a colour pixel: the tables of its three products.
#include <array>

#include "toolkit.h"

GreyTables::GreyTables() {
  for (int v = 0; v < 256; ++v) {
    red[v] = v * 0.299;
    green[v] = v * 0.587;
    blue[v] = v * 0.114;
    neutral[v] = static_cast<uint8_t>(static_cast<int>((red[v] + green[v]) + blue[v]));
  }
}

const GreyTables kGrey;
