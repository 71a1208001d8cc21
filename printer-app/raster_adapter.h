// The bridge between PAPPL's raster callbacks (job start, page start, rows, page end, job end)
// and the back ends of the CUPS filters: the same rows in give the same printer bytes out.
#pragma once

#include <pappl/pappl.h>

namespace tavro::app {

// Points the driver's raster callbacks at the bridge.
void SetRasterCallbacks(pappl_pr_driver_data_t* data);

}  // namespace tavro::app
