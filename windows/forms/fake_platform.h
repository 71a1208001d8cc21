// A scripted stand-in for the Windows platform in the Linux tests: it answers from the
// profile file, printers, forms and service states a test sets up, and records every call in
// order as one readable UTF-8 line.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform.h"
#include "utf8_text.h"

namespace pellarin {

// UTF-16 to UTF-8, for the call log and test messages.
using tavro_windows_testing::Utf8;

class FakePlatform : public Platform {
 public:
  // --- the script ---
  std::uint32_t dwSemaphoreError = 0;  // GetLastError() after CreateSemaphoreW
  Text moduleFileName = u"C:\\Program Files\\Tavro\\Pellarin.exe";
  // The profile file: (section, key) -> value. Values longer than 259 characters are cut.
  std::map<std::pair<Text, Text>, Text> profile;
  // Printers that open, each with its form list in the spooler's order.
  std::map<Text, std::vector<Text>> printers;
  bool bFormListSizeFails = false;  // EnumFormsW asks for no size
  bool bEnumFormsFails = false;     // the second EnumFormsW call fails
  std::set<Text> builtInForms;      // forms the spooler refuses to delete
  std::set<Text> refusedForms;      // forms the spooler refuses to add
  bool bManagerOpens = true;
  bool bServiceOpens = true;
  bool bControlSucceeds = true;
  // Answers of QueryServiceStatus in order; nothing = the query fails. Empty = fails.
  std::deque<std::optional<ServiceStatus>> serviceStatuses;

  // --- what happened ---
  std::vector<std::string> calls;
  std::vector<Text> messages;
  std::vector<FormInfo> addedForms;

  // Sets one value of the profile file.
  void Set(const Text& section, const Text& key, const Text& value) {
    profile[{section, key}] = value;
  }

  std::uint32_t CreateSemaphore(const Text& name) override;
  void StartServiceThread() override;
  Text ModuleFileName() override;
  Text ProfileString(const Text& section, const Text& key, const Text& path) override;
  std::vector<Text> ProfileKeys(const Text& section, const Text& path) override;
  std::uint32_t ProfileInt(const Text& section, const Text& key, std::int32_t iDefault,
                           const Text& path) override;
  Handle OpenPrinter(const Text& name) override;
  std::uint32_t FormListSize(Handle hPrinter) override;
  std::optional<std::vector<Text>> EnumForms(Handle hPrinter, std::uint32_t dwSize) override;
  bool DeleteForm(Handle hPrinter, const Text& name) override;
  bool AddForm(Handle hPrinter, const FormInfo& form) override;
  Handle OpenSCManager(std::uint32_t dwAccess) override;
  Handle OpenService(Handle hManager, const Text& name, std::uint32_t dwAccess) override;
  std::optional<ServiceStatus> QueryServiceStatus(Handle hService) override;
  bool ControlService(Handle hService, std::uint32_t dwControl) override;
  void Sleep(std::uint32_t dwMilliseconds) override;
  void OutputDebugString(const Text& text) override;
  void MessageBox(const Text& text) override;

 private:
  // The form list of an opened printer handle.
  std::vector<Text>& Forms(Handle hPrinter);

  std::vector<Text> openedPrinters_;  // handle h is openedPrinters_[h - 1]
};

}  // namespace pellarin
