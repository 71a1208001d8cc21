// Raw documents and images. PAPPL looks a job's filter up by the job's format and the driver's
// native format first, and by the job's format and image/pwg-raster after: the filters added
// here for the native formats are found before PAPPL's own PNG and JPEG filters, which the
// application does not use (a damaged PNG keeps PAPPL 1.3.1's PNG filter looping).
#include "document_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "device_sink.h"
#include "image_input.h"

namespace tavro::app {

namespace {

constexpr char kOctetStream[] = "application/octet-stream";
constexpr char kZplFormat[] = "application/vnd.zebra-zpl";
constexpr char kPngFormat[] = "image/png";
constexpr char kJpegFormat[] = "image/jpeg";

// The most memory an image's pixels may take, below PAPPL's own image limit when that is
// lower: a 48-megapixel colour photo fits.
constexpr size_t kMaxImageBytes = 256u * 1024 * 1024;

// The bytes of a raw document copied to the device at a time, between checks for a cancel.
constexpr size_t kRawChunk = 64 * 1024;

constexpr ImageFormat kPng = ImageFormat::kPng;
constexpr ImageFormat kJpeg = ImageFormat::kJpeg;

// Ends the job for `reason`: the job's log, the job's message and its state reason say why.
void FailJob(pappl_job_t* job, pappl_jreason_t why, const char* reason) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason);
  papplJobSetMessage(job, "%s", reason);
  papplJobSetReasons(job, why, PAPPL_JREASON_NONE);
}

// Copies the job's document to the device unchanged, through the device sink, so that a
// stalled printer is reported and a failed write ends the job with the device's reason.
bool PrintRaw(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* device) {
  const int fd = open(papplJobGetFilename(job), O_RDONLY);
  if (fd < 0) {
    FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, "Unable to read the job's document.");
    return false;
  }
  static_assert(kRawChunk <= 1024 * 1024);
  std::vector<uint8_t> buffer(kRawChunk);
  DeviceSink sink(job, device);
  bool ok = true;
  while (!papplJobIsCanceled(job) && !sink.failed()) {
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, "Unable to read the job's document.");
      ok = false;
      break;
    }
    if (got == 0) break;
    sink.Write(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
  }
  close(fd);
  sink.Flush();
  if (sink.failed()) {
    papplJobSetReasons(job, PAPPL_JREASON_ERRORS_DETECTED, PAPPL_JREASON_NONE);
    ok = false;
  }
  return ok;
}

// The filter of a raw document whose format is not the driver's own (application/octet-stream
// to a printer whose language has a type of its own): one impression, as PAPPL counts a raw
// job.
bool FilterRaw(pappl_job_t* job, pappl_device_t* device, void* /*data*/) {
  papplJobSetImpressions(job, 1);
  if (!PrintRaw(job, nullptr, device)) return false;
  papplJobSetImpressionsCompleted(job, 1);
  return true;
}

// The filter of a PNG or JPEG image: decoded with limits, then placed on the page and printed
// by PAPPL's papplJobFilterImage through the driver's raster callbacks.
bool FilterImage(pappl_job_t* job, pappl_device_t* device, void* data) {
  const ImageFormat format = *static_cast<const ImageFormat*>(data);
  std::FILE* file = std::fopen(papplJobGetFilename(job), "rb");
  if (!file) {
    FailJob(job, PAPPL_JREASON_ERRORS_DETECTED, "Unable to read the job's document.");
    return false;
  }
  int maxWidth = 0;
  int maxHeight = 0;
  const size_t maxBytes = papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)),
                                                     &maxWidth, &maxHeight);
  const ImageLimits limits{maxWidth, maxHeight, std::min(maxBytes, kMaxImageBytes)};

  pappl_pr_options_t* options = nullptr;
  Image image;
  const ImageResult result = DecodeImage(
      format, file, limits,
      [&](const ImageInfo& info) {
        options = papplJobCreatePrintOptions(job, 1, info.colour);
        return options->header.cupsNumColors >= 3 ? 3 : 1;
      },
      [&] { return papplJobIsCanceled(job); }, image);
  std::fclose(file);

  bool printed = false;
  switch (result.status) {
    case ImageStatus::kOk:
      papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Image of %d x %d pixels, %d per inch.", image.width,
                  image.height, image.ppi);
      // Photographs are smoothed as PAPPL smooths JPEG images; PNG pixels are kept sharp.
      printed = papplJobFilterImage(job, device, options, image.pixels.data(), image.width,
                                    image.height, image.depth, image.ppi, format == kJpeg);
      break;
    case ImageStatus::kCancelled:
      break;
    case ImageStatus::kDamaged:
      FailJob(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, result.message.c_str());
      break;
    case ImageStatus::kTooLarge:
      FailJob(job, PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR, result.message.c_str());
      break;
  }
  if (options) papplJobDeletePrintOptions(options);
  return printed;
}

}  // namespace

const char* NativeFormat(Family family) {
  return family == Family::kZpl ? kZplFormat : kOctetStream;
}

void SetDocumentCallbacks(pappl_pr_driver_data_t* data, Family family) {
  data->format = NativeFormat(family);
  data->printfile_cb = PrintRaw;
}

void AddDocumentFilters(pappl_system_t* system) {
  for (const char* native : {kOctetStream, kZplFormat}) {
    papplSystemAddMIMEFilter(system, kPngFormat, native, FilterImage,
                             const_cast<ImageFormat*>(&kPng));
    papplSystemAddMIMEFilter(system, kJpegFormat, native, FilterImage,
                             const_cast<ImageFormat*>(&kJpeg));
  }
  papplSystemAddMIMEFilter(system, kOctetStream, kZplFormat, FilterRaw, nullptr);
}

}  // namespace tavro::app
