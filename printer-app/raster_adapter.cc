// The bridge between PAPPL's raster callbacks and the filters' back ends. A job runs the back
// end's hooks in the order the filter frame runs them: the job-start bytes, then for every page
// the page-start bytes, the page's rows collected in the frame's page layout, the page step and
// the page-end hook, and after the last page the job trailer and Shutdown. The back ends read
// their options by choice number; the job's IPP attributes are turned into those numbers by
// the model (JobChoices) and handed to the back end as the marked choices of a small PPD made
// for the job, so that each option is read exactly as the filter reads it.
#include "raster_adapter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <sstream>
#include <string>

#include "models.h"

namespace tavro::app {

namespace {

// The largest page (and row) a job may send, as the filter frame allows.
constexpr unsigned long long kMaxPageBytes = 1ULL << 30;

// The job's state between PAPPL's callbacks.
struct RasterJob {
  std::unique_ptr<Backend> backend;
  ppd_file_t* ppd = nullptr;
  FILE* out = nullptr;  // the device as a stream, for the hooks that write job-level bytes
  pappl_device_t* device = nullptr;
  bool writeFailed = false;
  int iThreshold = 0;
  cups_page_header2_t header{};
  PageImage image;
  unsigned long long pixels = 0;
  unsigned rowsSeen = 0;  // rows of the page PAPPL has handed over

  ~RasterJob() {
    if (out) std::fclose(out);
    ppdClose(ppd);
  }
};

// Stream writes go to the device; a failed write is remembered for the job's result.
ssize_t DeviceStreamWrite(void* cookie, const char* buffer, size_t size) {
  auto* job = static_cast<RasterJob*>(cookie);
  if (papplDeviceWrite(job->device, buffer, size) < 0) {
    job->writeFailed = true;
    errno = EIO;
    return -1;
  }
  return static_cast<ssize_t>(size);
}

// The job's choices as a PPD whose default choices are the job's.
ppd_file_t* ChoicesPpd(const Choices& choices) {
  std::ostringstream text;
  text << "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*LanguageVersion: English\n"
          "*LanguageEncoding: ISOLatin1\n";
  for (const auto& [keyword, choice] : choices) {
    text << "*OpenUI *" << keyword << ": PickOne\n*Default" << keyword << ": " << choice << "\n*"
         << keyword << " " << choice << ": \"\"\n*CloseUI: *" << keyword << "\n";
  }
  // The PPD reader takes a file: the text goes through a pipe (it is far smaller than a
  // pipe's buffer).
  const std::string s = text.str();
  int fds[2];
  if (pipe(fds) != 0) return nullptr;
  const bool written = write(fds[1], s.data(), s.size()) == static_cast<ssize_t>(s.size());
  close(fds[1]);
  cups_file_t* file = written ? cupsFileOpenFd(fds[0], "r") : nullptr;
  if (!file) {
    close(fds[0]);
    return nullptr;
  }
  ppd_file_t* ppd = ppdOpen2(file);
  cupsFileClose(file);
  if (ppd) ppdMarkDefaults(ppd);
  return ppd;
}

// The dithering threshold offset, as the frame reads it: a missing choice counts as 128.
int ReadThreshold(ppd_file_t* ppd) {
  int index = GetOptionChoiceIndex("Threshold", ppd);
  if (index == -1) index = 128;
  return index - 127;
}

// How a row of the page's raster turns into colour pixels.
enum class RowLayout { kRgb, kWhite8, kBlack8, kUnsupported };

RowLayout LayoutOf(const cups_page_header2_t& h) {
  if (h.cupsColorOrder != CUPS_ORDER_CHUNKED || h.cupsBitsPerColor != 8) {
    return RowLayout::kUnsupported;
  }
  switch (h.cupsColorSpace) {
    case CUPS_CSPACE_RGB:
    case CUPS_CSPACE_SRGB:
    case CUPS_CSPACE_ADOBERGB:
      return h.cupsBitsPerPixel == 24 ? RowLayout::kRgb : RowLayout::kUnsupported;
    case CUPS_CSPACE_W:
    case CUPS_CSPACE_SW:
      return h.cupsBitsPerPixel == 8 ? RowLayout::kWhite8 : RowLayout::kUnsupported;
    case CUPS_CSPACE_K:
      return h.cupsBitsPerPixel == 8 ? RowLayout::kBlack8 : RowLayout::kUnsupported;
    default:
      return RowLayout::kUnsupported;
  }
}

RasterJob* JobOf(pappl_job_t* job) {
  return static_cast<RasterJob*>(papplJobGetData(job));
}

// Sends what the hooks wrote and reports whether everything reached the device.
bool Flush(RasterJob& rj) {
  std::fflush(rj.out);
  papplDeviceFlush(rj.device);
  return !rj.writeFailed;
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  const Model* model = FindModel(papplPrinterGetDriverName(papplJobGetPrinter(job)));
  if (!model) return false;
  auto rj = std::make_unique<RasterJob>();
  rj->device = device;
  rj->backend = NewBackend(model->family);
  rj->ppd = ChoicesPpd(JobChoices(*model, *options));
  if (!rj->ppd) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to set up the job's options.");
    return false;
  }
  cookie_io_functions_t io{};
  io.write = DeviceStreamWrite;
  rj->out = fopencookie(rj.get(), "w", io);
  if (!rj->out) return false;
  setvbuf(rj->out, nullptr, _IONBF, 0);

  rj->backend->BeforeSetup(rj->out);
  rj->backend->Setup(rj->ppd, rj->out);
  rj->backend->AfterSetup(rj->ppd, rj->out);
  rj->iThreshold = ReadThreshold(rj->ppd);
  RasterJob* raw = rj.release();
  papplJobSetData(job, raw);
  return !raw->writeFailed;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
               unsigned /*page*/) {
  RasterJob* rj = JobOf(job);
  if (!rj) return false;
  rj->header = options->header;
  const cups_page_header2_t& h = rj->header;
  const RowLayout layout = LayoutOf(h);
  if (layout == RowLayout::kUnsupported) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                "Unsupported raster: color space %u, %u bits per color, %u bits per pixel.",
                h.cupsColorSpace, h.cupsBitsPerColor, h.cupsBitsPerPixel);
    return false;
  }
  rj->pixels = layout == RowLayout::kRgb ? h.cupsBytesPerLine / 3 : h.cupsBytesPerLine;
  const unsigned long long width = (rj->pixels + 7) / 8 * 8;
  const unsigned long long stride = width * 3;
  const unsigned long long height = h.cupsHeight;
  if (h.cupsBytesPerLine > kMaxPageBytes || stride > INT_MAX || height > INT_MAX ||
      (height != 0 && stride > kMaxPageBytes / height)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page too large: %u x %u pixels.", h.cupsWidth,
                h.cupsHeight);
    return false;
  }

  // A page larger than the job's media would print past the label or paper: the job ends
  // before the page starts.
  const pappl_media_col_t& media = options->media;
  const unsigned long long mediaWidth =
      static_cast<unsigned long long>(media.size_width) * h.HWResolution[0] / 2540 + 1;
  const unsigned long long mediaHeight =
      static_cast<unsigned long long>(media.size_length) * h.HWResolution[1] / 2540 + 1;
  if (h.cupsWidth > mediaWidth || h.cupsHeight > mediaHeight) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                "Page of %u x %u dots is larger than the media \"%s\" (%llu x %llu dots).",
                h.cupsWidth, h.cupsHeight, media.size_name, mediaWidth - 1, mediaHeight - 1);
    papplJobSetMessage(job, "The page is larger than the media.");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }

  rj->rowsSeen = 0;
  rj->backend->StartPage(rj->ppd, h, rj->out);
  if (rj->backend->ReadsThresholdPerPage()) rj->iThreshold = ReadThreshold(rj->ppd);
  try {
    rj->image.width = static_cast<int>(width);
    rj->image.bytesPerLine = static_cast<int>(stride);
    rj->image.height = static_cast<int>(height);
    rj->image.data.assign(stride * height, 0xFF);
  } catch (const std::bad_alloc&) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to allocate memory for the page.");
    return false;
  }
  return !rj->writeFailed;
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/,
               unsigned y, const unsigned char* line) {
  RasterJob* rj = JobOf(job);
  if (!rj) return false;
  if (y >= static_cast<unsigned>(rj->image.height)) return true;
  rj->rowsSeen = std::max(rj->rowsSeen, y + 1);
  // The dot-matrix back ends stop taking rows at a cancellation; the rest of the page is white.
  if (rj->backend->ChecksCancelPerRow() && papplJobIsCanceled(job)) return true;
  const cups_page_header2_t& h = rj->header;
  uint8_t* dst = rj->image.data.data() + static_cast<size_t>(y) * rj->image.bytesPerLine;
  switch (LayoutOf(h)) {
    case RowLayout::kRgb:
      std::memcpy(dst, line, std::min<size_t>(h.cupsBytesPerLine, rj->image.bytesPerLine));
      break;
    case RowLayout::kWhite8:
    case RowLayout::kBlack8: {
      const bool black = LayoutOf(h) == RowLayout::kBlack8;
      for (size_t x = 0; x < rj->pixels; ++x) {
        const uint8_t v = black ? static_cast<uint8_t>(255 - line[x]) : line[x];
        dst[3 * x] = dst[3 * x + 1] = dst[3 * x + 2] = v;
      }
      break;
    }
    case RowLayout::kUnsupported:
      return false;
  }
  return true;
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/,
             unsigned /*page*/) {
  RasterJob* rj = JobOf(job);
  if (!rj) return false;
  ByteBuffer output;
  try {
    rj->backend->PageStep(rj->ppd, rj->header, rj->image, rj->iThreshold, output);
  } catch (const std::bad_alloc&) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Unable to allocate memory for the page.");
    return false;
  }
  // The page goes to the printer in one piece.
  if (!output.empty() && papplDeviceWrite(rj->device, output.data(), output.size()) < 0) {
    rj->writeFailed = true;
  }
  rj->image.data = ByteBuffer();
  rj->backend->EndPage(rj->ppd, rj->header);
  if (!Flush(*rj)) return false;
  // A document that breaks off inside a page: the page is printed with its missing rows white,
  // as the filter prints it, and the job ends aborted.
  if (rj->rowsSeen < rj->header.cupsHeight && !papplJobIsCanceled(job)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The document ends inside a page (%u of %u rows).",
                rj->rowsSeen, rj->header.cupsHeight);
    papplJobSetMessage(job, "The document ends inside a page.");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }
  return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/) {
  std::unique_ptr<RasterJob> rj(JobOf(job));
  papplJobSetData(job, nullptr);
  if (!rj) return false;
  rj->backend->JobTrailer(rj->ppd, rj->out);
  rj->backend->Shutdown(rj->ppd);
  return Flush(*rj);
}

}  // namespace

void SetRasterCallbacks(pappl_pr_driver_data_t* data) {
  data->rstartjob_cb = StartJob;
  data->rstartpage_cb = StartPage;
  data->rwriteline_cb = WriteLine;
  data->rendpage_cb = EndPage;
  data->rendjob_cb = EndJob;
}

}  // namespace tavro::app
