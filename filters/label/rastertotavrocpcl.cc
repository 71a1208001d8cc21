// Rastertotavrocpcl: CUPS raster to CPCL for Tavro label printers.
#include "cpcl.h"
#include "frame.h"

// Runs one job with the CPCL back end.
int main(int argc, char* argv[]) {
  cpcl::CpclBackend backend;
  return RunFilter(argc, argv, backend);
}
