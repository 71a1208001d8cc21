// The printer's own status: the label printers (ZPL) and the receipt printers (ESC/POS) answer
// a status query over a device that reads back (the socket:// device and USB), which becomes
// the printer's printer-state-reasons. The dot-matrix printers and CPCL have no status channel
// here.
#pragma once

#include <pappl/pappl.h>

#include <cstdint>
#include <optional>
#include <span>

#include "models.h"

namespace tavro::app {

// The query of the family's printers, empty for a family without a status channel.
std::span<const uint8_t> StatusQuery(Family family);

// The printer-state-reasons of the printer's answer to StatusQuery(family) (what has come so
// far); nothing while the answer is incomplete or when it is not an answer.
std::optional<pappl_preason_t> StatusReasons(Family family, std::span<const uint8_t> answer);

// Sets the status callback of a printer of the model (pappl_pr_driver_data_t.status_cb); a
// model without a status channel gets a callback that does nothing, and the log says so once.
void SetStatusCallback(pappl_system_t* system, const Model& model, pappl_pr_driver_data_t* data);

}  // namespace tavro::app
