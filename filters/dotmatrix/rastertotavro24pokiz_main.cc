// Rastertotavro24pokiz: CUPS filter program, the frame with the 24-pin back end of the second
// command set.
#include "frame.h"
#include "second_set.h"

// Runs one job.
int main(int argc, char* argv[]) {
  pokiz::SecondSetBackend backend;
  return RunFilter(argc, argv, backend);
}
