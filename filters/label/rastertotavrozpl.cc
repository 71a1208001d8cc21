// Rastertotavrozpl: CUPS raster to ZPL II for Tavro label printers.
#include "frame.h"
#include "zpl.h"

// Runs one job with the ZPL back end.
int main(int argc, char* argv[]) {
  zpl::ZplBackend backend;
  return RunFilter(argc, argv, backend);
}
