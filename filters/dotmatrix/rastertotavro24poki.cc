// Rastertotavro24poki: CUPS raster to the 24-pin commands of Tavro's red and black printers.
#include "frame.h"
#include "poki.h"

// Runs one job with the two-colour 24-pin back end.
int main(int argc, char* argv[]) {
  poki::PokiBackend backend;
  return RunFilter(argc, argv, backend);
}
