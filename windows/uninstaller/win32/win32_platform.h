// Scourwell's platform interfaces over the real Win32 calls: print spooler, service control
// manager, file system, loader and shell, sleeps, message boxes and the main dialog's controls.
#pragma once

#include <windows.h>

#include <string>

#include "core/platform.h"

namespace scourwell {

// UTF-16 text of the core as a wide string of the system, and back.
std::wstring Wide(std::u16string_view text);
std::u16string Utf16(std::wstring_view text);

class Win32Spooler final : public Spooler {
 public:
  std::vector<std::u16string> LocalPrinterNames() override;
  std::optional<std::vector<std::u16string>> DriverNames() override;
  Handle OpenPrinterByName(const std::u16string& name) override;
  std::optional<std::vector<JobInfo>> ListJobs(Handle printer) override;
  std::optional<JobInfo> QueryJob(Handle printer, std::uint32_t id) override;
  bool CancelJob(Handle printer, std::uint32_t id) override;
  bool DeletePrinter(Handle printer) override;
  void ClosePrinter(Handle printer) override;
  bool DeleteDriver(const std::u16string& name) override;
};

class Win32Services final : public Services {
 public:
  Handle OpenManager() override;
  Handle OpenNamedService(Handle manager, const std::u16string& name,
                          std::uint32_t access) override;
  bool StopNamedService(Handle service) override;
  bool StartNamedService(Handle service) override;
  void CloseHandle(Handle handle) override;
};

class Win32Files final : public Files {
 public:
  std::u16string WindowsDirectory() override;
  std::u16string TempPath() override;
  std::vector<FileEntry> FindFiles(const std::u16string& search) override;
  std::optional<std::vector<std::uint8_t>> ReadFile(const std::u16string& path) override;
  bool WriteNewFile(const std::u16string& path, std::span<const std::uint8_t> bytes) override;
  bool RemoveFile(const std::u16string& path) override;
  std::u16string AnsiToUtf16(std::string_view ansi) override;
};

// Loader and shell; holds the module of one LoadKernel32 until FreeKernel32.
class Win32Shell final : public Shell {
 public:
  bool LoadKernel32() override;
  void FreeKernel32() override;
  bool HasRedirectionRevert() override;
  std::optional<std::uintptr_t> DisableRedirection() override;
  void RevertRedirection(std::uintptr_t saved) override;
  std::optional<bool> QueryWow64Process() override;
  void RunElevatedHidden(const std::u16string& file, const std::u16string& parameters) override;

 private:
  HMODULE m_kernel32 = nullptr;
};

class Win32Clock final : public Clock {
 public:
  void Sleep(std::uint32_t milliseconds) override;
};

// The application's message box.
class Win32Prompter final : public Prompter {
 public:
  int ShowMessage(const std::u16string& text, unsigned style) override;
};

// A list box, reached through window messages so that any thread may use it.
class Win32ListControl final : public ListControl {
 public:
  explicit Win32ListControl(HWND& list) : m_list(list) {}
  void AddString(const std::u16string& text) override;
  int FindStringExact(const std::u16string& text) override;
  void DeleteString(int index) override;
  int Count() override;
  std::u16string Text(int index) override;
  int CurrentSelection() override;
  int TextWidth(const std::u16string& text) override;
  int VerticalScrollBarWidth() override;
  void SetHorizontalExtent(int pixels) override;

 private:
  HWND& m_list;
};

// A button, enabled and disabled through its window.
class Win32Button final : public ButtonControl {
 public:
  explicit Win32Button(HWND& button) : m_button(button) {}
  void Enable(bool enabled) override;

 private:
  HWND& m_button;
};

}  // namespace scourwell
