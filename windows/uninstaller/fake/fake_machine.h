// A scripted stand-in for the machine Scourwell runs on: spooler, services, files, shell,
// clock, message boxes and the main dialog's controls. Every effect is written to one
// event log, so tests can check what happened and in which order.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/platform.h"
#include "utf8_text.h"

namespace scourwell {

// UTF-16 text to UTF-8, for event logs and test messages.
inline std::string ToUtf8(std::u16string_view text) {
  return tavro_windows_testing::Utf8(text);
}
// UTF-8 text to UTF-16.
std::u16string ToUtf16(std::string_view text);

// One file or folder of the fake file system.
struct FakeFile {
  std::u16string path;  // full path, backslashes, as Windows spells it
  bool isDirectory = false;
  std::vector<std::uint8_t> bytes;
  bool readable = true;
};

// One printer of the fake spooler.
struct FakePrinter {
  std::u16string name;
  std::vector<JobInfo> jobs;  // what the enumeration lists
  // What a later query by identifier returns, when it differs from the listing.
  std::map<std::uint32_t, std::optional<JobInfo>> queried;
};

class FakeMachine final : public Spooler,
                          public Services,
                          public Files,
                          public Shell,
                          public Clock,
                          public Prompter,
                          public ListControl,
                          public ButtonControl,
                          public RunHost {
 public:
  // The log of every effect, one line each.
  std::vector<std::string> events;

  // Spooler state.
  std::vector<FakePrinter> printers;
  std::optional<std::vector<std::u16string>> drivers = std::vector<std::u16string>{};
  bool openPrinterFails = false;
  bool jobBufferFails = false;

  // Service state.
  bool managerFails = false;
  bool serviceFails = false;

  // File state.
  std::u16string windowsDirectory = u"C:\\Windows";
  std::u16string tempPath = u"C:\\Users\\A\\AppData\\Local\\Temp\\";
  std::vector<FakeFile> files;
  bool tempWritable = true;

  // Shell state.
  bool kernel32Loads = true;
  bool hasRevert = true;
  bool hasDisable = true;
  bool disableFails = false;
  std::optional<bool> wow64 = false;
  bool redirectionOff = false;
  // The batch file's content at the moment it was started, one entry per start.
  std::vector<std::vector<std::uint8_t>> startedBatches;

  // Message boxes: answers given in order; kIdOk once they run out.
  std::deque<int> answers;
  std::vector<std::u16string> messages;

  // List box and button.
  std::vector<std::u16string> entries;
  int selection = -1;
  int horizontalExtent = -1;
  bool buttonEnabled = false;

  // Run host.
  std::function<void()> worker;
  bool workerStartFails = false;
  bool progressShown = false;
  int donePosted = 0;

  // Adds a file with text content, or a folder when isDirectory.
  void AddFile(std::u16string path, std::string_view bytes, bool readable = true);
  void AddFolder(std::u16string path);
  // Index of the entry with exactly this text; -1 if none.
  int IndexOf(std::u16string_view text) const;
  // Selects the entry with this text, as a click in the list would.
  void Select(std::u16string_view text);

  // Spooler
  std::vector<std::u16string> LocalPrinterNames() override;
  std::optional<std::vector<std::u16string>> DriverNames() override;
  Handle OpenPrinterByName(const std::u16string& name) override;
  std::optional<std::vector<JobInfo>> ListJobs(Handle printer) override;
  std::optional<JobInfo> QueryJob(Handle printer, std::uint32_t id) override;
  bool CancelJob(Handle printer, std::uint32_t id) override;
  bool DeletePrinter(Handle printer) override;
  void ClosePrinter(Handle printer) override;
  bool DeleteDriver(const std::u16string& name) override;

  // Services
  Handle OpenManager() override;
  Handle OpenNamedService(Handle manager, const std::u16string& name,
                          std::uint32_t access) override;
  bool StopNamedService(Handle service) override;
  bool StartNamedService(Handle service) override;
  void CloseHandle(Handle handle) override;

  // Files
  std::u16string WindowsDirectory() override;
  std::u16string TempPath() override;
  std::vector<FileEntry> FindFiles(const std::u16string& search) override;
  std::optional<std::vector<std::uint8_t>> ReadFile(const std::u16string& path) override;
  bool WriteNewFile(const std::u16string& path, std::span<const std::uint8_t> bytes) override;
  bool RemoveFile(const std::u16string& path) override;
  std::u16string AnsiToUtf16(std::string_view ansi) override;

  // Shell
  bool LoadKernel32() override;
  void FreeKernel32() override;
  bool HasRedirectionRevert() override;
  std::optional<std::uintptr_t> DisableRedirection() override;
  void RevertRedirection(std::uintptr_t saved) override;
  std::optional<bool> QueryWow64Process() override;
  void RunElevatedHidden(const std::u16string& file, const std::u16string& parameters) override;

  // Clock
  void Sleep(std::uint32_t milliseconds) override;

  // Prompter
  int ShowMessage(const std::u16string& text, unsigned style) override;

  // ListControl
  void AddString(const std::u16string& text) override;
  int FindStringExact(const std::u16string& text) override;
  void DeleteString(int index) override;
  int Count() override;
  std::u16string Text(int index) override;
  int CurrentSelection() override;
  int TextWidth(const std::u16string& text) override;
  int VerticalScrollBarWidth() override;
  void SetHorizontalExtent(int pixels) override;

  // ButtonControl
  void Enable(bool enabled) override;

  // RunHost
  void CreateProgress() override;
  void DestroyProgress() override;
  bool StartWorker(std::function<void()> work) override;
  void PostDone() override;

 private:
  FakeFile* Find(std::u16string_view path);
  FakePrinter* PrinterOf(Handle printer);
  Handle nextHandle_ = 100;
  std::map<Handle, std::u16string> openPrinters_;
};

}  // namespace scourwell
