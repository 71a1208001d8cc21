// Rastertotavro24pokiz: CUPS raster to the second 24-pin command set of Tavro's printers.
#include "frame.h"
#include "pokiz.h"

// Runs one job with the 24-pin back end of the second command set.
int main(int argc, char* argv[]) {
  pokiz::PokizBackend backend;
  return RunFilter(argc, argv, backend);
}
