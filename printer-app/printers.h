// The creation of printers, however it is asked for (Create-Printer, the web page, the saved
// state): PAPPL's papplPrinterCreate wrapped by the program.
//
// PAPPL 1.3.1 gives a printer created with id 0 ("the next one") a printer-id attribute of 0,
// though the printer's own id is the next one: clients that read printer-id (the `delete`
// sub-command among them) then address no printer until the server restarts. The wrapper picks
// the next id itself and hands it in. It also refuses file:// devices unless the server allows
// them.
#pragma once

namespace tavro::app {

// Whether printers may have file:// devices (a server option, for tests); off by default.
void SetFileDevicesAllowed(bool allowed);

// The lowest id the next printer may have: one above every id given out so far.
int NextPrinterIdFloor();

}  // namespace tavro::app
