// The platform operations Pellarin needs, behind one small interface: the Win32 layer
// (win32_platform.cc) on Windows and a scripted fake in the Linux tests. Texts are UTF-16.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pellarin {

using Text = std::u16string;

// An opaque platform handle (printer, service manager, service); 0 means none.
using Handle = std::uintptr_t;
constexpr Handle kNoHandle = 0;

// The values of a level-1 form record (FORM_INFO_1W): flags, name, size and imageable area,
// lengths in thousandths of a millimetre.
struct FormInfo {
  std::uint32_t dwFlags = 0;
  Text name;
  std::int32_t lWidth = 0;
  std::int32_t lHeight = 0;
  std::int32_t lLeft = 0;
  std::int32_t lTop = 0;
  std::int32_t lRight = 0;
  std::int32_t lBottom = 0;

  friend bool operator==(const FormInfo&, const FormInfo&) = default;
};

// The parts of a service's status (SERVICE_STATUS) the service thread looks at.
struct ServiceStatus {
  std::uint32_t dwCurrentState = 0;
  std::uint32_t dwWaitHint = 0;
};

// Platform operations under their Windows names; each says what the program relies on.
class Platform {
 public:
  virtual ~Platform() = default;

  // CreateSemaphoreW(no attributes, 1, 1, name); returns GetLastError() right after it. The
  // handle stays open until the process ends.
  virtual std::uint32_t CreateSemaphore(const Text& name) = 0;
  // Starts a thread (normal priority, default stack, running at once) that runs
  // StopCompatibilityService on this platform; nothing ever waits for it.
  virtual void StartServiceThread() = 0;
  // GetModuleFileNameW of the program's own module, at most 260 characters.
  virtual Text ModuleFileName() = 0;
  // GetPrivateProfileStringW(section, key, no default, 260 characters, path): the characters
  // copied, empty when the key is missing or empty.
  virtual Text ProfileString(const Text& section, const Text& key, const Text& path) = 0;
  // GetPrivateProfileStringW(section, no key, no default, buffer, path): the names of the
  // section's keys, as many as a buffer of up to a million characters holds.
  virtual std::vector<Text> ProfileKeys(const Text& section, const Text& path) = 0;
  // GetPrivateProfileIntW(section, key, default, path), as the platform returns it.
  virtual std::uint32_t ProfileInt(const Text& section, const Text& key, std::int32_t iDefault,
                                   const Text& path) = 0;
  // OpenPrinterW(name, no defaults): the printer handle, or kNoHandle on failure.
  virtual Handle OpenPrinter(const Text& name) = 0;
  // EnumFormsW(printer, level 1) with no buffer: the size in bytes it asks for (0 if none).
  virtual std::uint32_t FormListSize(Handle hPrinter) = 0;
  // EnumFormsW(printer, level 1) with a zeroed buffer of dwSize bytes: the forms' names in the
  // order returned, or nothing on failure.
  virtual std::optional<std::vector<Text>> EnumForms(Handle hPrinter, std::uint32_t dwSize) = 0;
  // DeleteFormW(printer, name): whether it succeeded.
  virtual bool DeleteForm(Handle hPrinter, const Text& name) = 0;
  // AddFormW(printer, level 1, form): whether the spooler accepted the form.
  virtual bool AddForm(Handle hPrinter, const FormInfo& form) = 0;
  // OpenSCManagerW(local machine, active database, access): a handle or kNoHandle.
  virtual Handle OpenSCManager(std::uint32_t dwAccess) = 0;
  // OpenServiceW(manager, name, access): a handle or kNoHandle.
  virtual Handle OpenService(Handle hManager, const Text& name, std::uint32_t dwAccess) = 0;
  // QueryServiceStatus(service): the status, or nothing on failure.
  virtual std::optional<ServiceStatus> QueryServiceStatus(Handle hService) = 0;
  // ControlService(service, control): whether it succeeded.
  virtual bool ControlService(Handle hService, std::uint32_t dwControl) = 0;
  // Sleep(milliseconds).
  virtual void Sleep(std::uint32_t dwMilliseconds) = 0;
  // OutputDebugStringW(text).
  virtual void OutputDebugString(const Text& text) = 0;
  // A modal message box with the text, an OK button, the exclamation icon and the system's
  // default caption; returns when the user has closed it.
  virtual void MessageBox(const Text& text) = 0;
};

}  // namespace pellarin
