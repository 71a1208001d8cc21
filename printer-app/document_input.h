// The documents a job may carry besides PWG and Apple rasters (which PAPPL streams to the
// raster callbacks): the printer's own language, passed to the device unchanged, and PNG and
// JPEG images, decoded by the application with limits and printed through the raster
// callbacks with PAPPL's placement.
#pragma once

#include <pappl/pappl.h>

#include "models.h"

namespace tavro::app {

// The MIME media type of the printer language's own documents: a type of its own where the
// language has one (ZPL), else application/octet-stream.
const char* NativeFormat(Family family);

// Sets the driver's native format and its raw print callback.
void SetDocumentCallbacks(pappl_pr_driver_data_t* data, Family family);

// Adds the image and raw document filters to the system. Called before the printers are made
// (their document-format-supported lists the filters) and before the system runs.
void AddDocumentFilters(pappl_system_t* system);

}  // namespace tavro::app
