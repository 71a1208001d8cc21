// The job-state-reasons of a held job. PAPPL 1.3.1 lists a job's reasons by walking its reason
// bits up to warnings-detected, one short of job-hold-until-specified: a job held until a time
// or indefinitely has that reason alone, so the walk finds none and the job is answered
// without job-state-reasons, which every job must have (IPP clients such as ipptool report
// it). The definition below replaces PAPPL's internal _papplJobCopyStateNoLock (the library
// calls it through the dynamic linker, so the program's definition is the one called): it
// calls PAPPL's own, and when the reasons were asked for and none were added, the job's only
// reason is job-hold-until-specified, which it adds.
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdio>
#include <cstring>

namespace {

using CopyState = void (*)(pappl_job_t*, ipp_tag_t, ipp_t*, cups_array_t*);

// PAPPL's own copy of the job-state attributes.
CopyState Original() {
  static const CopyState original =
      reinterpret_cast<CopyState>(dlsym(RTLD_NEXT, "_papplJobCopyStateNoLock"));
  return original;
}

// The last attribute of `ipp`, or null when it has none.
ipp_attribute_t* LastAttribute(ipp_t* ipp) {
  ipp_attribute_t* last = nullptr;
  for (ipp_attribute_t* a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp)) last = a;
  return last;
}

// True when job-state-reasons is among the attributes after `before` (all when null).
bool ReasonsAddedAfter(ipp_t* ipp, ipp_attribute_t* before) {
  bool past = before == nullptr;
  for (ipp_attribute_t* a = ippFirstAttribute(ipp); a; a = ippNextAttribute(ipp)) {
    if (!past) {
      past = a == before;
      continue;
    }
    if (const char* name = ippGetName(a); name && !std::strcmp(name, "job-state-reasons")) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" void _papplJobCopyStateNoLock(pappl_job_t* job, ipp_tag_t groupTag, ipp_t* ipp,
                                         cups_array_t* ra) {
  const CopyState original = Original();
  if (!original) {
    // Not the PAPPL this program was built for.
    std::fputs("tavro-printer-app: PAPPL's job state copy not found.\n", stderr);
    return;
  }
  ipp_attribute_t* before = LastAttribute(ipp);
  original(job, groupTag, ipp, ra);
  if (ra && !cupsArrayFind(ra, const_cast<char*>("job-state-reasons"))) return;
  if (ReasonsAddedAfter(ipp, before)) return;
  ippAddString(ipp, groupTag, IPP_TAG_KEYWORD, "job-state-reasons", nullptr,
               "job-hold-until-specified");
}
