// A filter program: one CUPS job, CUPS raster in, the printer's commands out, with the back end
// the build names (filters/languages.txt gives each program its back end's header and class).
#include "frame.h"
#include TAVRO_BACKEND_HEADER

int main(int argc, char* argv[]) {
  TAVRO_BACKEND backend;
  return RunFilter(argc, argv, backend);
}
