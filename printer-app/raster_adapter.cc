// The bridge between PAPPL's raster callbacks and the filters' back ends. A job drives the back
// end through its hooks in the order the filter frame drives them (backend.h): the settings and
// the job start, then for every page the page start, every row top to bottom, the page end and
// a flush, and after the last page the job end. The job's IPP attributes are turned by the model
// into the settings struct of its back end (SettingsFor), and the back end is made with them: no
// PPD and no option names on the way. PAPPL's rows go through RasterRows, as the frame's do, so
// that grey and 1-bit rows become the same colour rows as in the filters.
#include "raster_adapter.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <utility>

#include "device_sink.h"
#include "models.h"
#include "raster_rows.h"

// The page header of the last page a PWG or Apple raster stream sent in this thread: PAPPL 1.3.1
// reads each with cupsRasterReadHeader2 (called through the dynamic linker, so the program's
// definition below is the one called, which calls the library's own), then prints the page in
// the same thread. It hands its own page header to the callbacks in place of the client's when
// the client's pixels have fewer than 8 bits (a black_1 page), with the client's 1-bit rows:
// StartPage reads those rows by the client's header.
namespace {
thread_local bool t_haveSentHeader = false;
thread_local cups_page_header2_t t_sentHeader;
}  // namespace

extern "C" unsigned cupsRasterReadHeader2(cups_raster_t* r, cups_page_header2_t* h) {
  using ReadHeader = unsigned (*)(cups_raster_t*, cups_page_header2_t*);
  static const auto original =
      reinterpret_cast<ReadHeader>(dlsym(RTLD_NEXT, "cupsRasterReadHeader2"));
  const unsigned read = original ? original(r, h) : 0;
  t_haveSentHeader = read != 0;
  if (read) t_sentHeader = *h;
  return read;
}

namespace tavro::app {

namespace {

// The job's state between PAPPL's callbacks.
struct RasterJob {
  const Model& model;
  std::unique_ptr<Backend> backend;
  DeviceSink out;
  std::optional<RasterRows> rows;  // the page in progress
  int rowRepeat = 1;               // the back end takes each of the page's rows this often
  int nextRow = 0;                 // the next row the back end takes
  unsigned sentRows = 0;           // rows of the page as the document sends them
  unsigned rowsSeen = 0;           // rows of the page PAPPL has handed over
  bool broken = false;             // a hook failed: the back end takes nothing more

  RasterJob(const Model& m, pappl_job_t* job, pappl_device_t* device)
      : model(m), out(job, device) {}
};

// How often each row of a page at xdpi x ydpi goes to the back end so that the page prints at
// its size: 1 at a resolution the model has (or one it has nothing near); k when the model has
// xdpi x (k * ydpi). The PPD CUPS writes for a driverless queue offers draft quality at half
// the rows of the printer's lower resolution where that is even (300 x 150 dpi, 180 x 90 dpi); a
// client rendering by it sends such pages, which the back ends, printing every row they get,
// would print at half the page's length.
int RowRepeat(const Model& model, unsigned xdpi, unsigned ydpi) {
  const auto has = [&](unsigned x, unsigned long long y) {
    return std::any_of(
        model.resolutions.begin(), model.resolutions.end(), [&](const Resolution& r) {
          return static_cast<unsigned>(r.x) == x && static_cast<unsigned long long>(r.y) == y;
        });
  };
  if (ydpi == 0 || has(xdpi, ydpi)) return 1;
  for (int k = 2; k <= 4; ++k) {
    if (has(xdpi, static_cast<unsigned long long>(ydpi) * k)) return k;
  }
  return 1;
}

RasterJob* JobOf(pappl_job_t* job) {
  return static_cast<RasterJob*>(papplJobGetData(job));
}

// Ends the job for `reason`: the job's log and the job's message (what IPP clients show as
// the job's state message) say why.
void FailJob(pappl_job_t* job, const char* reason) {
  papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", reason);
  papplJobSetMessage(job, "%s", reason);
}

// Runs a back-end hook. A hook that fails (no memory, a page the printer cannot take) ends
// the job with the back end's own reason, the text of the filters' ERROR line.
template <typename Hook>
bool RunHook(pappl_job_t* job, RasterJob& rj, Hook hook) {
  if (rj.broken) return false;
  try {
    hook();
    return true;
  } catch (const JobFailed& failed) {
    FailJob(job, failed.what());
  } catch (const std::bad_alloc&) {
    FailJob(job, "Unable to allocate memory for the page.");
  } catch (const std::length_error&) {
    FailJob(job, "Unable to allocate memory for the page.");
  } catch (...) {
    // Nothing may be thrown through PAPPL's C code.
    FailJob(job, "The printer cannot print the page.");
  }
  rj.broken = true;
  return false;
}

// Hands the back end white rows up to (not including) row `end` of the page.
void WhiteRowsTo(RasterJob& rj, int end) {
  for (; rj.nextRow < end; ++rj.nextRow) rj.backend->WriteRow(rj.rows->White());
}

bool StartJob(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
  const Model* model = FindModel(papplPrinterGetDriverName(papplJobGetPrinter(job)));
  if (!model) {
    FailJob(job, "The printer's driver is unknown.");
    return false;
  }
  auto rj = std::make_unique<RasterJob>(*model, job, device);
  // The job's options do not change during the job: the back end gets them once, as its
  // settings.
  rj->backend = NewBackend(SettingsFor(*model, *options));
  if (!RunHook(job, *rj, [&] { rj->backend->StartJob(rj->out); }) || rj->out.failed()) {
    return false;
  }
  papplJobSetData(job, rj.release());
  return true;
}

bool StartPage(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* /*device*/,
               unsigned page) {
  RasterJob* rj = JobOf(job);
  if (!rj || rj->broken) return false;
  // A server told to stop takes no new page: the printer has whole pages, and the job end.
  if (ServerStopping()) {
    char reason[128];
    std::snprintf(reason, sizeof reason,
                  "The server stopped: the job ended after %u page(s), before page %u.", page - 1,
                  page);
    FailJob(job, reason);
    return false;
  }
  // The page's rows as PAPPL hands them: by the header the client sent when PAPPL kept its own
  // 8-bit header for a page of 1-bit pixels, no more rows than PAPPL's header has.
  cups_page_header2_t h = options->header;
  if (t_haveSentHeader && t_sentHeader.cupsBitsPerPixel == 1 && h.cupsBitsPerPixel >= 8) {
    const unsigned height = std::min(h.cupsHeight, t_sentHeader.cupsHeight);
    h = t_sentHeader;
    h.cupsHeight = height;
  }
  // A page with fewer rows than a resolution of the printer: its rows are repeated, and the
  // back end gets the page at that resolution, as long as the media at it (a resolution of
  // fewer rows rounds the length down).
  const unsigned sentRows = h.cupsHeight;
  const int repeat = RowRepeat(rj->model, h.HWResolution[0], h.HWResolution[1]);
  if (repeat > 1) {
    const unsigned ydpi = h.HWResolution[1] * static_cast<unsigned>(repeat);
    const unsigned long long repeated = static_cast<unsigned long long>(h.cupsHeight) * repeat;
    const unsigned long long media =
        static_cast<unsigned long long>(options->media.size_length) * ydpi / 2540;
    const unsigned long long height =
        media > repeated && media < repeated + static_cast<unsigned>(repeat) ? media : repeated;
    if (height > 0xFFFFFFFFull) {
      papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page too large: %u x %llu pixels.", h.cupsWidth,
                  height);
      papplJobSetMessage(job, "The page is too large.");
      return false;
    }
    papplLogJob(job, PAPPL_LOGLEVEL_INFO,
                "Page at %ux%u dpi printed at %ux%u dpi, each row %d times.", h.HWResolution[0],
                h.HWResolution[1], h.HWResolution[0], ydpi, repeat);
    h.HWResolution[1] = ydpi;
    h.cupsHeight = static_cast<unsigned>(height);
  }
  rj->rows.reset();
  RasterRows rows(h);
  if (!rows.Supported()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                "Unsupported raster: color space %u, %u bits per color, %u bits per pixel.",
                ColourSpaceOf(h), h.cupsBitsPerColor, h.cupsBitsPerPixel);
    papplJobSetMessage(job, "The printer cannot take the document's kind of raster.");
    return false;
  }
  if (!rows.HasPixels()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR,
                "Page has no pixels in its rows (width %u, %u bytes per line, %u rows).",
                h.cupsWidth, h.cupsBytesPerLine, h.cupsHeight);
    papplJobSetMessage(job, "The document's page has no pixels.");
    return false;
  }
  if (!rows.Fits()) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Page too large: %u x %u pixels.", h.cupsWidth,
                h.cupsHeight);
    papplJobSetMessage(job, "The page is too large.");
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

  rj->rows.emplace(std::move(rows));
  rj->rowRepeat = repeat;
  rj->sentRows = sentRows;
  rj->nextRow = 0;
  rj->rowsSeen = 0;
  return RunHook(job, *rj, [&] { rj->backend->StartPage(rj->rows->format(), rj->out); }) &&
         !rj->out.failed();
}

bool WriteLine(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/,
               unsigned y, const unsigned char* line) {
  RasterJob* rj = JobOf(job);
  if (!rj || !rj->rows) return false;
  if (y >= rj->sentRows) return true;
  rj->rowsSeen = std::max(rj->rowsSeen, y + 1);
  const unsigned long long height = rj->rows->format().height;
  const unsigned long long first = static_cast<unsigned long long>(y) * rj->rowRepeat;
  if (first >= height) return true;
  const int row = static_cast<int>(first);
  const int end = static_cast<int>(std::min(first + rj->rowRepeat, height));
  if (row < rj->nextRow) return true;  // rows come once, top to bottom
  // The back ends that stop at a cancellation take the rest of the page white (at page end).
  if (rj->backend->StopsPageOnCancel() && papplJobIsCanceled(job)) return true;
  return RunHook(job, *rj, [&] {
    WhiteRowsTo(*rj, row);
    const ColourRow converted = rj->rows->Convert(line);
    for (; rj->nextRow < end; ++rj->nextRow) rj->backend->WriteRow(converted);
  });
}

bool EndPage(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/,
             unsigned /*page*/) {
  RasterJob* rj = JobOf(job);
  if (!rj || !rj->rows) return false;
  // The page goes to the printer in one piece, its missing rows white, as the filter prints it.
  const bool ended = RunHook(job, *rj, [&] {
    WhiteRowsTo(*rj, rj->rows->format().height);
    rj->backend->EndPage(rj->out);
    rj->out.Flush();
  });
  const unsigned height = rj->sentRows;
  rj->rows.reset();
  if (!ended || rj->out.failed()) return false;
  // A document that breaks off inside a page: the job ends aborted.
  if (rj->rowsSeen < height && !papplJobIsCanceled(job)) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The document ends inside a page (%u of %u rows).",
                rj->rowsSeen, height);
    papplJobSetMessage(job, "The document ends inside a page.");
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
  }
  return true;
}

bool EndJob(pappl_job_t* job, pappl_pr_options_t* /*options*/, pappl_device_t* /*device*/) {
  t_haveSentHeader = false;
  std::unique_ptr<RasterJob> rj(JobOf(job));
  papplJobSetData(job, nullptr);
  // PAPPL refuses some rasters itself (damaged page headers, colour for a black printer) and
  // says so only in the log.
  if (papplJobGetState(job) == IPP_JSTATE_ABORTED && !papplJobGetMessage(job)) {
    papplJobSetMessage(job,
                       "The document's raster is damaged or of a kind the printer cannot "
                       "take.");
  }
  if (!rj) return false;
  // A job that stopped inside a page, or whose back end failed, gets no job end: the back end
  // is not between pages.
  if (rj->rows || rj->broken) return false;
  const bool ended = RunHook(job, *rj, [&] {
    rj->backend->EndJob(rj->out);
    rj->out.Flush();
  });
  return ended && !rj->out.failed();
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
