// The floor of a raster filter's time: reads every page header and row of a CUPS raster with
// libcups, as a filter does, and discards them.
#include <cups/raster.h>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

// Usage: null_raster job-id user title copies options [file]
int main(int argc, char* argv[]) {
  const int fd = argc == 7 ? open(argv[6], O_RDONLY) : 0;
  if (fd < 0) return 1;
  cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
  cups_page_header2_t header;
  int pages = 0;
  while (cupsRasterReadHeader2(ras, &header)) {
    ++pages;
    std::vector<unsigned char> row(header.cupsBytesPerLine);
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (cupsRasterReadPixels(ras, row.data(), header.cupsBytesPerLine) == 0) break;
    }
  }
  cupsRasterClose(ras);
  if (fd != 0) close(fd);
  return pages > 0 ? 0 : 1;
}
