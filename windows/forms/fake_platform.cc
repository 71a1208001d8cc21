// The scripted fake platform of the Linux tests.
#include "fake_platform.h"

#include <cctype>
#include <cstdio>
#include <stdexcept>

namespace pellarin {
namespace {

// The two service handles are fixed, distinct numbers that the service calls log in hexadecimal
// and never check, so a mixed-up handle shows only in the log, as 0x5c in place of 0x5e.
constexpr Handle kManager = 0x5c;
constexpr Handle kService = 0x5e;
// A level-1 form record's fixed part on 32-bit Windows; only the size's being non-zero counts.
constexpr std::uint32_t kFormRecordSize = 32;

// Formats a number in hexadecimal for the call log.
std::string Hex(std::uint32_t dwValue) {
  // The longest result, "0xffffffff", takes 11 characters with its terminator.
  char szText[16];
  std::snprintf(szText, sizeof szText, "0x%x", dwValue);
  return szText;
}

// True when two names differ at most in the case of ASCII letters, as the spooler compares.
bool SameIgnoringCase(const Text& a, const Text& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // std::tolower is defined only for unsigned char values and EOF, so other code units are
    // compared as they are: "A4" equals "a4", but "É" differs from "é".
    char16_t x = a[i] < 128 ? static_cast<char16_t>(std::tolower(a[i])) : a[i];
    char16_t y = b[i] < 128 ? static_cast<char16_t>(std::tolower(b[i])) : b[i];
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::uint32_t FakePlatform::CreateSemaphore(const Text& name) {
  calls.push_back("CreateSemaphore " + Utf8(name));
  return dwSemaphoreError;
}

// No thread starts here, so a test of the service routine has to call StopCompatibilityService
// itself.
void FakePlatform::StartServiceThread() {
  calls.push_back("StartServiceThread");
}

Text FakePlatform::ModuleFileName() {
  calls.push_back("ModuleFileName");
  return moduleFileName;
}

// The path is only logged. Section and key must match exactly, and a missing key reads the same as
// an empty value.
Text FakePlatform::ProfileString(const Text& section, const Text& key, const Text& path) {
  calls.push_back("ProfileString " + Utf8(section) + " " + Utf8(key) + " " + Utf8(path));
  auto it = profile.find({section, key});
  if (it == profile.end()) return Text();
  return it->second.substr(0, 259);
}

// Keys come in the map's order, "10" before "2", so a caller must not take the last one for the
// highest.
std::vector<Text> FakePlatform::ProfileKeys(const Text& section, const Text& path) {
  calls.push_back("ProfileKeys " + Utf8(section) + " " + Utf8(path));
  std::vector<Text> keys;
  for (const auto& [name, value] : profile) {
    if (name.first == section) keys.push_back(name.second);
  }
  return keys;
}

std::uint32_t FakePlatform::ProfileInt(const Text& section, const Text& key, std::int32_t iDefault,
                                       const Text& path) {
  calls.push_back("ProfileInt " + Utf8(section) + " " + Utf8(key) + " " + std::to_string(iDefault) +
                  " " + Utf8(path));
  auto it = profile.find({section, key});
  // Only a missing or empty value yields the default; "abc" yields 0. The test for empty also
  // makes value[0] below valid.
  if (it == profile.end() || it->second.empty()) return static_cast<std::uint32_t>(iDefault);
  // Like the platform: optional minus, decimal digits, the result as an unsigned 32-bit value.
  const Text& value = it->second;
  std::size_t i = value[0] == u'-' ? 1 : 0;
  std::uint32_t dwValue = 0;
  for (; i < value.size() && value[i] >= u'0' && value[i] <= u'9'; ++i) {
    // Too many digits wrap modulo 2^32: "4294967297" reads as 1.
    dwValue = dwValue * 10 + (value[i] - u'0');
  }
  // "-5" becomes 4294967291, which ClampCount turns into 0.
  return value[0] == u'-' ? 0u - dwValue : dwValue;
}

Handle FakePlatform::OpenPrinter(const Text& name) {
  calls.push_back("OpenPrinter " + Utf8(name));
  if (printers.find(name) == printers.end()) return kNoHandle;
  openedPrinters_.push_back(name);
  // The size after the push is the handle, so the first is 1. Opening a printer twice gives two
  // handles to one form list.
  return openedPrinters_.size();
}

std::vector<Text>& FakePlatform::Forms(Handle hPrinter) {
  // A wrong handle throws, since a failure result would look like a spooler error that the program
  // handles.
  if (hPrinter == kNoHandle || hPrinter > openedPrinters_.size()) {
    throw std::logic_error("the program used a printer handle it was not given");
  }
  // The reference reaches into the script's own list, so later calls see what DeleteForm and
  // AddForm change.
  return printers.at(openedPrinters_[hPrinter - 1]);
}

std::uint32_t FakePlatform::FormListSize(Handle hPrinter) {
  calls.push_back("FormListSize " + std::to_string(hPrinter));
  if (bFormListSizeFails) return 0;
  std::uint32_t dwSize = 0;
  for (const Text& name : Forms(hPrinter)) {
    // Each name counts two bytes per code unit plus a terminator: "A4" and "Letter" give 38 + 46 =
    // 84. An empty list gives 0, which FindForm takes for a failure.
    dwSize += kFormRecordSize + 2 * static_cast<std::uint32_t>(name.size() + 1);
  }
  return dwSize;
}

std::optional<std::vector<Text>> FakePlatform::EnumForms(Handle hPrinter, std::uint32_t dwSize) {
  calls.push_back("EnumForms " + std::to_string(hPrinter) + " " + std::to_string(dwSize));
  if (bEnumFormsFails) return std::nullopt;
  // The caller gets a copy, which later changes to the list leave alone.
  return Forms(hPrinter);
}

bool FakePlatform::DeleteForm(Handle hPrinter, const Text& name) {
  calls.push_back("DeleteForm " + std::to_string(hPrinter) + " " + Utf8(name));
  std::vector<Text>& forms = Forms(hPrinter);
  // A built-in name is refused whether or not the printer lists it.
  if (builtInForms.count(name) != 0) return false;
  for (auto it = forms.begin(); it != forms.end(); ++it) {
    if (*it == name) {
      forms.erase(it);
      return true;
    }
  }
  return false;
}

bool FakePlatform::AddForm(Handle hPrinter, const FormInfo& form) {
  calls.push_back("AddForm " + std::to_string(hPrinter) + " " + Utf8(form.name));
  std::vector<Text>& forms = Forms(hPrinter);
  if (refusedForms.count(form.name) != 0) return false;
  for (const Text& existing : forms) {
    // With "letter" listed, FindForm does not find "Letter", so InstallForm deletes nothing and
    // the add fails here.
    if (SameIgnoringCase(existing, form.name)) return false;
  }
  // A replaced form moves to the end of the list.
  forms.push_back(form.name);
  addedForms.push_back(form);
  return true;
}

Handle FakePlatform::OpenSCManager(std::uint32_t dwAccess) {
  calls.push_back("OpenSCManager " + Hex(dwAccess));
  return bManagerOpens ? kManager : kNoHandle;
}

Handle FakePlatform::OpenService(Handle hManager, const Text& name, std::uint32_t dwAccess) {
  calls.push_back("OpenService " + Hex(static_cast<std::uint32_t>(hManager)) + " " + Utf8(name) +
                  " " + Hex(dwAccess));
  return bServiceOpens ? kService : kNoHandle;
}

std::optional<ServiceStatus> FakePlatform::QueryServiceStatus(Handle hService) {
  calls.push_back("QueryServiceStatus " + Hex(static_cast<std::uint32_t>(hService)));
  // Running out of answers counts as a failed query, which ends the polling loop in
  // StopCompatibilityService even if no stopped state was scripted.
  if (serviceStatuses.empty()) return std::nullopt;
  std::optional<ServiceStatus> status = serviceStatuses.front();
  serviceStatuses.pop_front();
  return status;
}

// Success does not alter the queued states; the test must script the stop itself.
bool FakePlatform::ControlService(Handle hService, std::uint32_t dwControl) {
  calls.push_back("ControlService " + Hex(static_cast<std::uint32_t>(hService)) + " " +
                  std::to_string(dwControl));
  return bControlSucceeds;
}

void FakePlatform::Sleep(std::uint32_t dwMilliseconds) {
  calls.push_back("Sleep " + std::to_string(dwMilliseconds));
}

void FakePlatform::OutputDebugString(const Text& text) {
  calls.push_back("OutputDebugString " + Utf8(text));
}

void FakePlatform::MessageBox(const Text& text) {
  calls.push_back("MessageBox " + Utf8(text));
  messages.push_back(text);
}

}  // namespace pellarin
