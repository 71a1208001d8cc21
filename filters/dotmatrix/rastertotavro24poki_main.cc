// Rastertotavro24poki: CUPS filter program, the frame with the two-colour 24-pin back end.
#include "frame.h"
#include "two_colour.h"

// Runs one job.
int main(int argc, char* argv[]) {
  poki::TwoColourBackend backend;
  return RunFilter(argc, argv, backend);
}
