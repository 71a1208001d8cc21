// Rastertotavro24pokiz: CUPS raster to the second 24-pin command set of Tavro's printers.
#include "frame.h"
#include "second_set.h"

// Runs one job with the 24-pin back end of the second command set.
int main(int argc, char* argv[]) {
  pokiz::SecondSetBackend backend;
  return RunFilter(argc, argv, backend);
}
