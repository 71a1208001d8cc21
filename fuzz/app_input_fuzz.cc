// Fuzz target: the printer application's own input. The first byte picks the input (a raster
// stream, a PNG image or a JPEG image) and the printer model; the rest is the document. A
// raster goes through the bridge to the model's back end (raster_adapter.cc) page by page and
// row by row as PAPPL hands a PWG or Apple raster over; an image goes through the
// application's decoder (image_input.cc) and its rows through the bridge as one page.
// PAPPL's job, log and device calls are replaced by the target's own below (the program's
// definitions come before the library's): the job is a plain structure, the device takes
// every byte.
#include <cups/raster.h>
#include <pappl/pappl.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "image_input.h"
#include "models.h"
#include "raster_adapter.h"

namespace {

// The job as the bridge sees it: its data pointer and its printer's driver.
struct FuzzJob {
  void* data = nullptr;
  const char* driver = nullptr;
};

FuzzJob& JobOf(pappl_job_t* job) {
  return *reinterpret_cast<FuzzJob*>(job);
}

// The raster stream read from the input.
struct Reader {
  const uint8_t* data;
  size_t left;
};

ssize_t ReadInput(void* ctx, unsigned char* buffer, size_t bytes) {
  Reader& r = *static_cast<Reader*>(ctx);
  const size_t n = bytes < r.left ? bytes : r.left;
  std::memcpy(buffer, r.data, n);
  r.data += n;
  r.left -= n;
  return static_cast<ssize_t>(n);
}

// The largest image decoded here: the fuzz build's page limit is 16 MB.
constexpr tavro::app::ImageLimits kLimits{4096, 4096, 16u * 1024 * 1024};

// The media of the job: the page at the header's resolution, or a 4 x 6 inch label.
void SetMedia(pappl_pr_options_t& options, const cups_page_header2_t& h) {
  options.media.size_width = 10160;
  options.media.size_length = 15240;
  if (h.HWResolution[0] > 0 && h.HWResolution[1] > 0 && h.cupsWidth < 100000 &&
      h.cupsHeight < 100000) {
    options.media.size_width = static_cast<int>(h.cupsWidth * 2540ull / h.HWResolution[0]);
    options.media.size_length = static_cast<int>(h.cupsHeight * 2540ull / h.HWResolution[1]);
  }
}

// A raster stream, as PAPPL's raster path reads it (its checks of each page header, the rows
// read one by one, missing rows white).
void PrintRaster(const pappl_pr_driver_data_t& driver, pappl_job_t* job,
                 pappl_pr_options_t& options, std::span<const uint8_t> document) {
  Reader reader{document.data(), document.size()};
  cups_raster_t* ras = cupsRasterOpenIO(ReadInput, &reader, CUPS_RASTER_READ);
  if (!ras) return;
  cups_page_header2_t header;
  if (cupsRasterReadHeader2(ras, &header) && driver.rstartjob_cb(job, &options, nullptr)) {
    unsigned page = 0;
    do {
      ++page;
      if (header.cupsWidth == 0 || header.cupsHeight == 0 ||
          (header.cupsBitsPerColor != 1 && header.cupsBitsPerColor != 8) ||
          header.cupsColorOrder != CUPS_ORDER_CHUNKED ||
          header.cupsBytesPerLine != (header.cupsWidth * header.cupsBitsPerPixel + 7) / 8 ||
          header.cupsBytesPerLine > (64u << 20)) {
        break;
      }
      options.header = header;
      SetMedia(options, header);
      if (!driver.rstartpage_cb(job, &options, nullptr, page)) break;
      std::vector<unsigned char> row(header.cupsBytesPerLine);
      unsigned y = 0;
      for (; y < header.cupsHeight; ++y) {
        if (!cupsRasterReadPixels(ras, row.data(), header.cupsBytesPerLine)) break;
        driver.rwriteline_cb(job, &options, nullptr, y, row.data());
      }
      if (y < header.cupsHeight) {
        // The bridge makes the rest of the page white and ends the job there.
        driver.rendpage_cb(job, &options, nullptr, page);
        break;
      }
      if (!driver.rendpage_cb(job, &options, nullptr, page)) break;
    } while (page < 4 && cupsRasterReadHeader2(ras, &header));
    driver.rendjob_cb(job, &options, nullptr);
  }
  cupsRasterClose(ras);
}

// An image decoded by the application and printed as one page of its own size at 203 dpi.
void PrintImage(const pappl_pr_driver_data_t& driver, pappl_job_t* job, pappl_pr_options_t& options,
                tavro::app::ImageFormat format, std::span<const uint8_t> document, int depth) {
  std::FILE* file = fmemopen(const_cast<uint8_t*>(document.data()), document.size(), "rb");
  if (!file) return;
  tavro::app::Image image;
  const tavro::app::ImageResult result = tavro::app::DecodeImage(
      format, file, kLimits, [&](const tavro::app::ImageInfo&) { return depth; },
      [] { return false; }, image);
  std::fclose(file);
  if (result.status != tavro::app::ImageStatus::kOk) return;
  cups_page_header2_t& h = options.header;
  if (!cupsRasterInitPWGHeader(&h, pwgMediaForPWG("na_index-4x6_4x6in"),
                               depth == 3 ? "srgb_8" : "sgray_8", 203, 203, "one-sided", nullptr)) {
    return;
  }
  h.cupsWidth = static_cast<unsigned>(image.width);
  h.cupsHeight = static_cast<unsigned>(image.height);
  h.cupsBytesPerLine = h.cupsWidth * static_cast<unsigned>(depth);
  SetMedia(options, h);
  if (driver.rstartjob_cb(job, &options, nullptr)) {
    if (driver.rstartpage_cb(job, &options, nullptr, 1)) {
      for (int y = 0; y < image.height; ++y) {
        driver.rwriteline_cb(job, &options, nullptr, static_cast<unsigned>(y),
                             &image.pixels[static_cast<size_t>(y) * h.cupsBytesPerLine]);
      }
      driver.rendpage_cb(job, &options, nullptr, 1);
    }
    driver.rendjob_cb(job, &options, nullptr);
  }
}

}  // namespace

// PAPPL's calls the bridge makes, for the target's job.
extern "C" {
void* papplJobGetData(pappl_job_t* job) {
  return JobOf(job).data;
}
void papplJobSetData(pappl_job_t* job, void* data) {
  JobOf(job).data = data;
}
bool papplJobIsCanceled(pappl_job_t* /*job*/) {
  return false;
}
pappl_printer_t* papplJobGetPrinter(pappl_job_t* job) {
  return reinterpret_cast<pappl_printer_t*>(job);
}
const char* papplPrinterGetDriverName(pappl_printer_t* printer) {
  return reinterpret_cast<FuzzJob*>(printer)->driver;
}
void papplLogJob(pappl_job_t* /*job*/, pappl_loglevel_t /*level*/, const char* /*message*/, ...) {}
void papplLog(pappl_system_t* /*system*/, pappl_loglevel_t /*level*/, const char* /*message*/,
              ...) {}
void papplJobSetMessage(pappl_job_t* /*job*/, const char* /*message*/, ...) {}
void papplJobSetReasons(pappl_job_t* /*job*/, pappl_jreason_t /*add*/, pappl_jreason_t /*remove*/) {
}
ssize_t papplDeviceWrite(pappl_device_t* /*device*/, const void* /*buffer*/, size_t bytes) {
  return static_cast<ssize_t>(bytes);
}
void papplDeviceFlush(pappl_device_t* /*device*/) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const auto models = tavro::app::Models();
  const tavro::app::Model& model = models[(data[0] / 3) % models.size()];
  FuzzJob fuzzJob{nullptr, model.driver};
  auto* job = reinterpret_cast<pappl_job_t*>(&fuzzJob);
  pappl_pr_driver_data_t driver{};
  tavro::app::SetRasterCallbacks(&driver);
  pappl_pr_options_t options{};
  const std::span<const uint8_t> document(data + 1, size - 1);
  switch (data[0] % 3) {
    case 0:
      PrintRaster(driver, job, options, document);
      break;
    case 1:
      PrintImage(driver, job, options, tavro::app::ImageFormat::kPng, document,
                 data[0] & 0x80 ? 3 : 1);
      break;
    default:
      PrintImage(driver, job, options, tavro::app::ImageFormat::kJpeg, document,
                 data[0] & 0x80 ? 3 : 1);
      break;
  }
  return 0;
}
