// The checks of option values PAPPL 1.3.1 leaves out (option_hooks.cc).
#pragma once

#include <pappl/pappl.h>

namespace tavro::app {

// Checks the values a Print-Job, Create-Job or Validate-Job request gives the printer's own
// options. An unsupported value refuses the request (client-error-attributes-or-values-not-
// supported) for Validate-Job, with ipp-attribute-fidelity, or when its syntax is wrong;
// otherwise it is dropped from the job and reported as ignored. False when refused (the
// response says why).
bool JobOptionsAccepted(pappl_client_t* client);

}  // namespace tavro::app
