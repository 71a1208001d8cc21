// The operations Scourwell needs from Windows, as small interfaces of its own.
// The removal logic and the dialog logic call only these; win32/ implements them over the
// real system calls, fake/ over a scripted machine for the tests.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace scourwell {

// Opaque handle of a printer, service or service manager; 0 means none.
using Handle = std::uintptr_t;

// Message box styles and answers, with the values the system gives them.
inline constexpr unsigned kMbOk = 0x0;
inline constexpr unsigned kMbOkCancel = 0x1;
inline constexpr unsigned kMbYesNoCancel = 0x3;
inline constexpr unsigned kMbYesNo = 0x4;
inline constexpr unsigned kMbTypeMask = 0xF;
inline constexpr unsigned kMbIconError = 0x10;
inline constexpr unsigned kMbIconQuestion = 0x20;
inline constexpr unsigned kMbIconWarning = 0x30;
inline constexpr unsigned kMbIconMask = 0xF0;
inline constexpr int kIdOk = 1;
inline constexpr int kIdYes = 6;
inline constexpr int kIdNo = 7;

// Service access rights used on the print spooler service.
inline constexpr std::uint32_t kServiceStopAndQuery = 0x24;  // SERVICE_STOP | SERVICE_QUERY_STATUS
inline constexpr std::uint32_t kServiceStartAndQuery =
    0x14;  // SERVICE_START | SERVICE_QUERY_STATUS

// One print job as the spooler reports it; document is absent when the job has no name.
struct JobInfo {
  std::uint32_t id = 0;
  std::optional<std::u16string> document;
};

// One entry of a folder search: its name without the folder, and whether it is a folder.
struct FileEntry {
  std::u16string name;
  bool isDirectory = false;
};

// The print spooler: printers, their jobs, and drivers.
class Spooler {
 public:
  virtual ~Spooler() = default;
  // Names of the local printers; empty when there are none or the enumeration fails.
  virtual std::vector<std::u16string> LocalPrinterNames() = 0;
  // Names of the installed drivers; nullopt when none are reported or they cannot be read.
  virtual std::optional<std::vector<std::u16string>> DriverNames() = 0;
  // Opens the printer with full access; 0 when there is none of that name or no right.
  virtual Handle OpenPrinterByName(const std::u16string& name) = 0;
  // Lists the printer's jobs; nullopt only when the job buffer cannot be allocated.
  virtual std::optional<std::vector<JobInfo>> ListJobs(Handle printer) = 0;
  // Queries one job by its identifier; nullopt when it cannot be read.
  virtual std::optional<JobInfo> QueryJob(Handle printer, std::uint32_t id) = 0;
  // Cancels one job; false when the spooler refuses.
  virtual bool CancelJob(Handle printer, std::uint32_t id) = 0;
  // Marks the open printer for deletion; false when the spooler refuses.
  virtual bool DeletePrinter(Handle printer) = 0;
  // Closes a printer handle.
  virtual void ClosePrinter(Handle printer) = 0;
  // Deletes the driver of that name with its unused files; false when it stays.
  virtual bool DeleteDriver(const std::u16string& name) = 0;
};

// The service control manager of the local machine.
class Services {
 public:
  virtual ~Services() = default;
  // Opens the manager with full access; 0 on failure.
  virtual Handle OpenManager() = 0;
  // Opens a service by name with the given access; 0 on failure.
  virtual Handle OpenNamedService(Handle manager, const std::u16string& name,
                                  std::uint32_t access) = 0;
  // Sends the stop control without waiting for the service to stop.
  virtual bool StopNamedService(Handle service) = 0;
  // Starts the service with no arguments.
  virtual bool StartNamedService(Handle service) = 0;
  // Closes a service or manager handle.
  virtual void CloseHandle(Handle handle) = 0;
};

// Folders and files.
class Files {
 public:
  virtual ~Files() = default;
  // The Windows folder without a trailing backslash; empty on failure.
  virtual std::u16string WindowsDirectory() = 0;
  // The temporary folder ending in a backslash; empty on failure.
  virtual std::u16string TempPath() = 0;
  // The entries a search path (folder, backslash, pattern) finds, in the file
  // system's order; empty when nothing matches.
  virtual std::vector<FileEntry> FindFiles(const std::u16string& search) = 0;
  // The whole content of a file; nullopt when it cannot be opened or read.
  virtual std::optional<std::vector<std::uint8_t>> ReadFile(const std::u16string& path) = 0;
  // Creates or replaces a file with exactly these bytes; false when it cannot be written.
  virtual bool WriteNewFile(const std::u16string& path, std::span<const std::uint8_t> bytes) = 0;
  // Deletes a file; false when it stays.
  virtual bool RemoveFile(const std::u16string& path) = 0;
  // Converts text in the system's ANSI code page to UTF-16.
  virtual std::u16string AnsiToUtf16(std::string_view ansi) = 0;
};

// The loader and shell operations around starting the driver-package tool.
class Shell {
 public:
  virtual ~Shell() = default;
  // Loads "Kernel32.dll"; false when it cannot be loaded.
  virtual bool LoadKernel32() = 0;
  // Frees the module loaded by LoadKernel32.
  virtual void FreeKernel32() = 0;
  // Whether the loaded module exports the function that switches redirection back.
  virtual bool HasRedirectionRevert() = 0;
  // Switches file-system redirection off for this thread; returns the value to restore,
  // nullopt when the function is missing or fails.
  virtual std::optional<std::uintptr_t> DisableRedirection() = 0;
  // Switches redirection back to the saved value.
  virtual void RevertRedirection(std::uintptr_t saved) = 0;
  // What IsWow64Process reports for this process; nullopt when it is missing or fails.
  virtual std::optional<bool> QueryWow64Process() = 0;
  // Starts a file with the "runas" verb and these parameters in a hidden window.
  virtual void RunElevatedHidden(const std::u16string& file, const std::u16string& parameters) = 0;
};

// Plain waits.
class Clock {
 public:
  virtual ~Clock() = default;
  // Waits the given number of milliseconds.
  virtual void Sleep(std::uint32_t milliseconds) = 0;
};

// The application's message box, owned by the main dialog.
class Prompter {
 public:
  virtual ~Prompter() = default;
  // Shows a modal message box and returns the button the user chose.
  virtual int ShowMessage(const std::u16string& text, unsigned style) = 0;
};

// The main dialog's sorted list of printers and drivers.
class ListControl {
 public:
  virtual ~ListControl() = default;
  // Adds an entry at its sorted place.
  virtual void AddString(const std::u16string& text) = 0;
  // Index of the entry equal to the text, ignoring case, searched from the start; -1 if none.
  virtual int FindStringExact(const std::u16string& text) = 0;
  // Removes the entry at the index.
  virtual void DeleteString(int index) = 0;
  // Number of entries.
  virtual int Count() = 0;
  // Text of the entry at the index.
  virtual std::u16string Text(int index) = 0;
  // Index of the selected entry; -1 when none is selected.
  virtual int CurrentSelection() = 0;
  // Width in pixels of the text drawn in the list's font.
  virtual int TextWidth(const std::u16string& text) = 0;
  // Width in pixels of a vertical scroll bar.
  virtual int VerticalScrollBarWidth() = 0;
  // Sets how far the list scrolls horizontally.
  virtual void SetHorizontalExtent(int pixels) = 0;
};

// The main dialog's uninstall button.
class ButtonControl {
 public:
  virtual ~ButtonControl() = default;
  // Enables or disables the button.
  virtual void Enable(bool enabled) = 0;
};

// What the main dialog provides to a removal run.
class RunHost {
 public:
  virtual ~RunHost() = default;
  // Creates and shows the modeless progress dialog in front of the main dialog.
  virtual void CreateProgress() = 0;
  // Destroys the progress dialog.
  virtual void DestroyProgress() = 0;
  // Starts a worker thread running the work; false when no thread could be started.
  virtual bool StartWorker(std::function<void()> work) = 0;
  // Posts the completion message to the main dialog.
  virtual void PostDone() = 0;
};

}  // namespace scourwell
