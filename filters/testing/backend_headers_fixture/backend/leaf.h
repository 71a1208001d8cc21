// A back-end header of the fixture: clean itself, it includes a header that reaches CUPS.
#pragma once

#include <cstdint>

#include "middle.h"
