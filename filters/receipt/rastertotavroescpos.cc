// Rastertotavroescpos: CUPS raster to ESC/POS for Tavro receipt printers.
#include "escpos.h"
#include "frame.h"

// Runs one job with the ESC/POS back end.
int main(int argc, char* argv[]) {
  escpos::EscPosBackend backend;
  return RunFilter(argc, argv, backend);
}
