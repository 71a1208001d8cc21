// DNS-SD without avahi-daemon. PAPPL 1.3.1 browses for network printers through an avahi client
// it does not check: with no avahi-daemon (or no system bus) the browse asserts on a null client
// or keeps a lock, and the server aborts or stops answering. The program's papplDeviceList and
// avahi browser constructors (PAPPL calls them through the dynamic linker, so these are the
// ones used) leave DNS-SD out, with one line that says so, when avahi-daemon is not running.
#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/simple-watch.h>
#include <dlfcn.h>
#include <pappl/pappl.h>

#include <cstdio>

namespace {

// True when avahi-daemon answers on the system bus.
bool AvahiRunning() {
  AvahiSimplePoll* poll = avahi_simple_poll_new();
  if (!poll) return false;
  int error = 0;
  AvahiClient* client = avahi_client_new(
      avahi_simple_poll_get(poll), static_cast<AvahiClientFlags>(0), nullptr, nullptr, &error);
  const bool running = client && avahi_client_get_state(client) == AVAHI_CLIENT_S_RUNNING;
  if (client) avahi_client_free(client);
  avahi_simple_poll_free(poll);
  return running;
}

template <typename Function>
Function Library(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

bool papplDeviceList(pappl_devtype_t types, pappl_device_cb_t cb, void* data,
                     pappl_deverror_cb_t errCb, void* errData) {
  using ListFunction =
      bool (*)(pappl_devtype_t, pappl_device_cb_t, void*, pappl_deverror_cb_t, void*);
  static const auto list = Library<ListFunction>("papplDeviceList");
  if (!list) return false;
  if ((types & PAPPL_DEVTYPE_DNS_SD) && !AvahiRunning()) {
    types = static_cast<pappl_devtype_t>(types & ~PAPPL_DEVTYPE_DNS_SD);
    const char* message =
        "DNS-SD is not available (avahi-daemon is not running): network printers are not "
        "searched for.";
    if (errCb) {
      errCb(message, errData);
    } else {
      std::fprintf(stderr, "%s\n", message);
    }
  }
  return list(types, cb, data, errCb, errData);
}

AvahiServiceBrowser* avahi_service_browser_new(AvahiClient* client, AvahiIfIndex interface,
                                               AvahiProtocol protocol, const char* type,
                                               const char* domain, AvahiLookupFlags flags,
                                               AvahiServiceBrowserCallback callback,
                                               void* userdata) {
  using BrowserFunction =
      AvahiServiceBrowser* (*)(AvahiClient*, AvahiIfIndex, AvahiProtocol, const char*, const char*,
                               AvahiLookupFlags, AvahiServiceBrowserCallback, void*);
  static const auto create = Library<BrowserFunction>("avahi_service_browser_new");
  // A null client (no system bus) is a failed browse, not an assertion.
  if (!client || !create) return nullptr;
  return create(client, interface, protocol, type, domain, flags, callback, userdata);
}

AvahiRecordBrowser* avahi_record_browser_new(AvahiClient* client, AvahiIfIndex interface,
                                             AvahiProtocol protocol, const char* name,
                                             uint16_t clazz, uint16_t type, AvahiLookupFlags flags,
                                             AvahiRecordBrowserCallback callback, void* userdata) {
  using BrowserFunction =
      AvahiRecordBrowser* (*)(AvahiClient*, AvahiIfIndex, AvahiProtocol, const char*, uint16_t,
                              uint16_t, AvahiLookupFlags, AvahiRecordBrowserCallback, void*);
  static const auto create = Library<BrowserFunction>("avahi_record_browser_new");
  if (!client || !create) return nullptr;
  return create(client, interface, protocol, name, clazz, type, flags, callback, userdata);
}

}  // extern "C"
