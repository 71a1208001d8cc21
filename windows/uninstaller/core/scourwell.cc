// Scourwell's logic: list, dialog commands, removal procedure and removal run.
#include "core/scourwell.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace scourwell {

namespace {

// Pause around the spooler restart, in milliseconds.
constexpr std::uint32_t kSpoolerPause = 1500;
// Pause after starting the batch file and again before deleting it, in milliseconds.
constexpr std::uint32_t kBatchPause = 1000;

// Lower-cases a Latin letter, leaves every other character alone.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c - u'A' + u'a');
  return c;
}

// Joins a folder and a name with one backslash.
std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  if (!folder.empty() && folder.back() == u'\\') return folder + name;
  return folder + u'\\' + name;
}

// Starts a removal run for the selected entry: progress dialog, then the worker.
void StartRemovalRun(MainState& state, MainControls& controls, Platform& platform, RunHost& host) {
  state.runName = state.selectedName;
  controls.button.Enable(false);
  host.CreateProgress();
  // The worker owns its copy of the name, so a later selection cannot change the run.
  std::u16string name = *state.runName;
  bool started = host.StartWorker([&platform, &controls, &host, name = std::move(name)] {
    UninstallThreadProc(platform, controls, host, name);
  });
  if (started) return;
  host.DestroyProgress();
  state.runName.reset();
  controls.button.Enable(controls.list.CurrentSelection() >= 0);
  platform.prompter.ShowMessage(std::u16string(kWorkerFailedText), kMbOk | kMbIconError);
}

}  // namespace

std::u16string FormatMessageText(std::u16string_view text, std::u16string_view name) {
  std::u16string out(text);
  std::size_t at = out.find(u"%s");
  if (at != std::u16string::npos) out.replace(at, 2, name);
  return out;
}

unsigned WithDefaultIcon(unsigned style) {
  if ((style & kMbIconMask) != 0) return style;
  switch (style & kMbTypeMask) {
    case kMbOk:
    case kMbOkCancel:
      return style | kMbIconWarning;
    case kMbYesNo:
    case kMbYesNoCancel:
      return style | kMbIconQuestion;
    default:
      return style;
  }
}

bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
  return std::ranges::equal(a, b,
                            [](char16_t x, char16_t y) { return FoldCase(x) == FoldCase(y); });
}

bool IsPublishedInfName(std::u16string_view name) {
  constexpr std::u16string_view kPrefix = u"oem";
  constexpr std::u16string_view kSuffix = u".inf";
  if (name.size() < kPrefix.size() + 1 + kSuffix.size()) return false;
  if (!EqualsIgnoringCase(name.substr(0, kPrefix.size()), kPrefix)) return false;
  if (!EqualsIgnoringCase(name.substr(name.size() - kSuffix.size()), kSuffix)) return false;
  std::u16string_view digits =
      name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
  return std::ranges::all_of(digits, [](char16_t c) { return c >= u'0' && c <= u'9'; });
}

void FillDriverList(Spooler& spooler, ListControl& list) {
  for (const std::u16string& printer : spooler.LocalPrinterNames()) list.AddString(printer);
  std::optional<std::vector<std::u16string>> drivers = spooler.DriverNames();
  if (!drivers) return;
  // A driver named like a printer, or like another driver, is listed once.
  for (const std::u16string& driver : *drivers) {
    if (list.FindStringExact(driver) < 0) list.AddString(driver);
  }
  int widest = 0;
  for (int i = 0; i < list.Count(); ++i) widest = std::max(widest, list.TextWidth(list.Text(i)));
  list.SetHorizontalExtent(widest + list.VerticalScrollBarWidth());
}

void HandleSelectionChange(MainState& state, MainControls& controls) {
  int selection = controls.list.CurrentSelection();
  if (selection < 0) {
    controls.button.Enable(false);
    return;
  }
  state.selectedName = controls.list.Text(selection);
  // While a run goes on the button stays off, so a second run cannot start.
  controls.button.Enable(!state.runName);
}

void HandleUninstallCommand(MainState& state, MainControls& controls, Platform& platform,
                            RunHost& host) {
  if (state.selectedName.empty() || state.runName) return;
  std::u16string question = FormatMessageText(kConfirmationText, state.selectedName);
  if (platform.prompter.ShowMessage(question, kMbYesNo | kMbIconQuestion) != kIdYes) return;
  StartRemovalRun(state, controls, platform, host);
}

void HandleUninstallDone(MainState& state, MainControls& controls, Prompter& prompter,
                         RunHost& host) {
  if (!state.runName) return;
  host.DestroyProgress();
  std::u16string name = std::move(*state.runName);
  state.runName.reset();
  // An entry selected during the run can be removed next.
  if (controls.list.CurrentSelection() >= 0) controls.button.Enable(true);
  prompter.ShowMessage(FormatMessageText(kCompletionText, name), kMbOk);
}

bool CanCloseMainDialog(const MainState& state) {
  return !state.runName;
}

void UninstallThreadProc(Platform& platform, MainControls& controls, RunHost& host,
                         const std::u16string& name) {
  UninstallDriver(platform, controls, name);
  host.PostDone();
}

void UninstallDriver(Platform& platform, MainControls& controls, const std::u16string& name) {
  if (Handle printer = platform.spooler.OpenPrinterByName(name)) {
    CancelPrinterJobs(platform.spooler, printer);
    platform.spooler.DeletePrinter(printer);
    platform.spooler.ClosePrinter(printer);
  }

  std::u16string windows = platform.files.WindowsDirectory();
  if (!windows.empty()) {
    FindDriverInfFiles(platform, windows + u"\\INF\\", u"*.inf", u'"' + name + u'"');
  }

  StopSpooler(platform.services);
  platform.clock.Sleep(kSpoolerPause);
  if (Handle manager = platform.services.OpenManager()) {
    if (Handle spooler =
            platform.services.OpenNamedService(manager, u"Spooler", kServiceStartAndQuery)) {
      platform.services.StartNamedService(spooler);
      platform.services.CloseHandle(spooler);
    }
    platform.services.CloseHandle(manager);
  }
  platform.clock.Sleep(kSpoolerPause);

  platform.spooler.DeleteDriver(name);

  int index = controls.list.FindStringExact(name);
  if (index >= 0) controls.list.DeleteString(index);
  controls.button.Enable(false);
}

bool CancelPrinterJobs(Spooler& spooler, Handle printer) {
  std::optional<std::vector<JobInfo>> jobs = spooler.ListJobs(printer);
  if (!jobs) return false;
  for (const JobInfo& listed : *jobs) {
    std::optional<JobInfo> current = spooler.QueryJob(printer, listed.id);
    if (!current || !current->document) continue;
    // The identifier may have passed to another job since the listing: cancel only the
    // job whose document is still the one listed.
    if (!EqualsIgnoringCase(listed.document.value_or(u""), *current->document)) continue;
    spooler.CancelJob(printer, current->id);
  }
  return true;
}

void FindDriverInfFiles(Platform& platform, const std::u16string& folder,
                        const std::u16string& pattern, const std::u16string& needle) {
  for (const FileEntry& entry : platform.files.FindFiles(JoinPath(folder, pattern))) {
    if (entry.name == u"." || entry.name == u"..") continue;
    std::u16string path = JoinPath(folder, entry.name);
    if (entry.isDirectory) {
      FindDriverInfFiles(platform, path, pattern, needle);
      continue;
    }
    std::optional<std::vector<std::uint8_t>> bytes = platform.files.ReadFile(path);
    if (!bytes || !FileTextHolds(platform.files, *bytes, needle)) continue;
    // The name goes onto an elevated command line: only plain published names do.
    if (IsPublishedInfName(entry.name)) RemoveDriverPackage(platform, entry.name);
  }
}

bool FileTextHolds(Files& files, std::span<const std::uint8_t> bytes, std::u16string_view needle) {
  auto end = std::ranges::find(bytes, std::uint8_t{0});
  std::string_view ansi(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::size_t>(end - bytes.begin()));
  return files.AnsiToUtf16(ansi).find(needle) != std::u16string::npos;
}

bool StopSpooler(Services& services) {
  Handle manager = services.OpenManager();
  if (!manager) return false;
  Handle spooler = services.OpenNamedService(manager, u"Spooler", kServiceStopAndQuery);
  if (!spooler) {
    services.CloseHandle(manager);
    return false;
  }
  services.StopNamedService(spooler);
  services.CloseHandle(spooler);
  services.CloseHandle(manager);
  return true;
}

void RemoveDriverPackage(Platform& platform, const std::u16string& infName) {
  if (!IsPublishedInfName(infName)) return;
  std::u16string batch = platform.files.TempPath() + u"tempBatchFile.bat";
  std::span<const std::uint8_t> content(reinterpret_cast<const std::uint8_t*>(kBatchFileText),
                                        kBatchFileSize);
  if (!platform.files.WriteNewFile(batch, content)) {
    platform.prompter.ShowMessage(std::u16string(kBatchFileFailedText), kMbOk | kMbIconError);
    return;
  }
  if (!platform.shell.LoadKernel32()) return;
  if (platform.shell.HasRedirectionRevert()) {
    if (IsRunningUnderWow64(platform.shell)) {
      // A 32-bit process on 64-bit Windows must see the real System32 to find the tool;
      // redirection is off for this thread around the start only.
      if (std::optional<std::uintptr_t> saved = platform.shell.DisableRedirection()) {
        platform.shell.RunElevatedHidden(batch, infName);
        platform.shell.RevertRedirection(*saved);
        platform.clock.Sleep(kBatchPause);
      }
    } else {
      platform.shell.RunElevatedHidden(batch, infName);
      platform.clock.Sleep(kBatchPause);
    }
  }
  platform.shell.FreeKernel32();
  platform.clock.Sleep(kBatchPause);
  platform.files.RemoveFile(batch);
}

bool IsRunningUnderWow64(Shell& shell) {
  return shell.QueryWow64Process().value_or(false);
}

}  // namespace scourwell
