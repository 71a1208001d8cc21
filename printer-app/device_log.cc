// The log of device errors. PAPPL logs every error of a device it opens at error level
// (papplLogDevice, its devices' error callback). The definition below replaces PAPPL's (the
// library calls it through the dynamic linker, so the program's definition is the one called):
// during a status query a device's error (a printer that does not answer, a read that times
// out, a printer that cannot be reached) is no failure and is logged at debug level; every
// other device error stays at error level.
#include <pappl/pappl.h>

#include "device_sink.h"

extern "C" void papplLogDevice(const char* message, void* data) {
  const pappl_loglevel_t level =
      tavro::app::StatusQueryScope::Active() ? PAPPL_LOGLEVEL_DEBUG : PAPPL_LOGLEVEL_ERROR;
  papplLog(static_cast<pappl_system_t*>(data), level, "[Device] %s", message);
}
