// The resolution a job prints at. PAPPL 1.3.1 picks the resolution of a job that names no
// printer-resolution by its print-quality and the place in the driver's list: draft the first,
// normal the middle one (count / 2), high the last. CUPS reads the same list the other way for
// a driverless queue: its default, print-quality normal, is the one before the last. A two-
// resolution printer (203 and 406 dpi) would print a normal job at 406 dpi, twice the dots the
// queue renders and bolder than the PPD's default.
//
// The definition below replaces PAPPL's papplJobCreatePrintOptions (the library calls it
// through the dynamic linker, so the program's definition is the one called): it calls PAPPL's
// own, and when the job names no printer-resolution and does not ask for print-quality high,
// the job prints at the printer's default resolution, its page header made for it. A job's
// own printer-resolution is kept; print-quality high keeps PAPPL's pick, the last.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdio>

namespace {

using CreateOptions = pappl_pr_options_t* (*)(pappl_job_t*, unsigned, bool);

// PAPPL's own.
CreateOptions Original() {
  static const CreateOptions original =
      reinterpret_cast<CreateOptions>(dlsym(RTLD_NEXT, "papplJobCreatePrintOptions"));
  return original;
}

// Makes the page header of the options' media at the resolution, as PAPPL makes it: the page's
// dots, the bytes of a row and the image box inside the margins.
void SetResolution(pappl_pr_options_t* options, int xdpi, int ydpi) {
  options->printer_resolution[0] = xdpi;
  options->printer_resolution[1] = ydpi;
  const pappl_media_col_t& media = options->media;
  int width = media.size_width;
  int length = media.size_length;
  if (const pwg_media_t* pwg = pwgMediaForPWG(media.size_name)) {
    width = pwg->width;
    length = pwg->length;
  }
  cups_page_header2_t& h = options->header;
  h.HWResolution[0] = static_cast<unsigned>(xdpi);
  h.HWResolution[1] = static_cast<unsigned>(ydpi);
  h.cupsWidth = static_cast<unsigned>(width * xdpi / 2540);
  h.cupsHeight = static_cast<unsigned>(length * ydpi / 2540);
  h.cupsBytesPerLine = (h.cupsWidth * h.cupsBitsPerPixel + 7) / 8;
  const auto dots = [](int margin, int dpi) { return static_cast<unsigned>(margin * dpi / 2540); };
  h.cupsInteger[CUPS_RASTER_PWG_ImageBoxLeft] = dots(media.left_margin, xdpi);
  h.cupsInteger[CUPS_RASTER_PWG_ImageBoxTop] = h.cupsHeight - dots(media.top_margin, ydpi);
  h.cupsInteger[CUPS_RASTER_PWG_ImageBoxRight] = h.cupsWidth - dots(media.right_margin, xdpi);
  h.cupsInteger[CUPS_RASTER_PWG_ImageBoxBottom] = dots(media.bottom_margin, ydpi);
}

}  // namespace

extern "C" pappl_pr_options_t* papplJobCreatePrintOptions(pappl_job_t* job, unsigned numPages,
                                                          bool color) {
  const CreateOptions original = Original();
  if (!original) {
    // Not the PAPPL this program was built for: no job prints.
    std::fputs("tavro-printer-app: PAPPL's job options not found.\n", stderr);
    return nullptr;
  }
  pappl_pr_options_t* options = original(job, numPages, color);
  if (!options || options->print_quality == IPP_QUALITY_HIGH ||
      papplJobGetAttribute(job, "printer-resolution")) {
    return options;
  }
  pappl_pr_driver_data_t data;
  if (!papplPrinterGetDriverData(papplJobGetPrinter(job), &data) || data.x_default <= 0 ||
      data.y_default <= 0) {
    return options;
  }
  if (options->printer_resolution[0] != data.x_default ||
      options->printer_resolution[1] != data.y_default) {
    SetResolution(options, data.x_default, data.y_default);
  }
  return options;
}
