// A header of the fixture in another directory that includes the CUPS raster header.
#pragma once

#include <cups/raster.h>
