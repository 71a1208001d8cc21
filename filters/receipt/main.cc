// Rastertotavroescpos: CUPS raster to ESC/POS for receipt printers.
#include "escpos.h"
#include "frame.h"

int main(int argc, char* argv[]) {
  EscPosBackend backend;
  return RunFilter(argc, argv, backend);
}
