// The scripted machine behind Scourwell's tests.
#include "fake/fake_machine.h"

#include <algorithm>

#include "core/scourwell.h"

namespace scourwell {

namespace {

// Lower-cases Latin letters and collapses runs of backslashes, as Windows reads paths.
std::u16string NormalPath(std::u16string_view path) {
  std::u16string out;
  for (char16_t c : path) {
    // UninstallDriver appends "\INF\" to the Windows directory, so a directory ending in a
    // backslash yields a double one; collapsing runs lets both spellings find the same files.
    if (c == u'\\' && !out.empty() && out.back() == u'\\') continue;
    out += (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c;
  }
  // A folder compares equal with or without its trailing backslash; the size check keeps a lone
  // backslash from becoming empty.
  if (out.size() > 1 && out.back() == u'\\') out.pop_back();
  return out;
}

// Matches a name against a pattern of '*' and '?' ignoring case, as a folder search does.
bool MatchesPattern(std::u16string_view name, std::u16string_view pattern) {
  if (pattern.empty()) return name.empty();
  if (pattern[0] == u'*') {
    // The star tries each split, from taking nothing to taking the whole name. For "oem12.inf"
    // against "*.inf" the match comes at skip 5, where ".inf" is left.
    for (std::size_t skip = 0; skip <= name.size(); ++skip) {
      if (MatchesPattern(name.substr(skip), pattern.substr(1))) return true;
    }
    return false;
  }
  // What is left of the pattern needs a character; returning here also keeps substr(1) from
  // throwing on an empty name.
  if (name.empty()) return false;
  if (pattern[0] != u'?' && !EqualsIgnoringCase(name.substr(0, 1), pattern.substr(0, 1))) {
    return false;
  }
  return MatchesPattern(name.substr(1), pattern.substr(1));
}

// Splits a path at its last backslash into folder and name.
std::pair<std::u16string, std::u16string> SplitPath(std::u16string_view path) {
  std::size_t at = path.rfind(u'\\');
  if (at == std::u16string_view::npos) return {u"", std::u16string(path)};
  return {std::u16string(path.substr(0, at)), std::u16string(path.substr(at + 1))};
}

// Orders list entries as a sorted list box does: ignoring the case of Latin letters.
bool ListsBefore(const std::u16string& a, const std::u16string& b) {
  return NormalPath(a) < NormalPath(b);
}

}  // namespace

std::u16string ToUtf16(std::string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    // The lead byte gives the number of continuation bytes, each adding six bits. E5 88 A0 starts
    // as 5, becomes 0x148, then 0x5220. Input is taken to be well-formed UTF-8.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    char32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // The size bound stops a sequence cut off at the end of the text from reading past it.
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += 1 + extra;
    // Code points above the 16-bit range become a surrogate pair: U+1F5A8 leaves 0xF5A8, giving
    // D83D and DDA8.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

void FakeMachine::AddFile(std::u16string path, std::string_view bytes, bool readable) {
  files.push_back(
      {std::move(path), false, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), readable});
}

void FakeMachine::AddFolder(std::u16string path) {
  // A file's path does not imply its folder. FindDriverInfFiles descends only into folders added
  // here whose own name matches the pattern: with "*.inf" it enters "sub.inf" but not "sub".
  files.push_back({std::move(path), true, {}, true});
}

int FakeMachine::IndexOf(std::u16string_view text) const {
  auto it = std::ranges::find(entries, text);
  return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}

void FakeMachine::Select(std::u16string_view text) {
  // An unknown text clears the selection. No handler runs, so the caller must call
  // HandleSelectionChange itself.
  selection = IndexOf(text);
}

FakeFile* FakeMachine::Find(std::u16string_view path) {
  std::u16string wanted = NormalPath(path);
  for (FakeFile& file : files) {
    // The pointer leads into the files vector and is invalid once a file is added or removed.
    if (NormalPath(file.path) == wanted) return &file;
  }
  return nullptr;
}

FakePrinter* FakeMachine::PrinterOf(Handle printer) {
  // Handles resolve through the stored name, not a pointer, so they survive a reallocation of
  // printers. A closed or unknown handle gives null.
  auto open = openPrinters_.find(printer);
  if (open == openPrinters_.end()) return nullptr;
  for (FakePrinter& p : printers) {
    if (p.name == open->second) return &p;
  }
  return nullptr;
}

std::vector<std::u16string> FakeMachine::LocalPrinterNames() {
  std::vector<std::u16string> names;
  for (const FakePrinter& p : printers) names.push_back(p.name);
  return names;
}

std::optional<std::vector<std::u16string>> FakeMachine::DriverNames() {
  return drivers;
}

Handle FakeMachine::OpenPrinterByName(const std::u16string& name) {
  if (openPrinterFails) return 0;
  for (const FakePrinter& p : printers) {
    if (EqualsIgnoringCase(p.name, name)) {
      // Storing the printer's own spelling lets PrinterOf compare exactly even when the caller's
      // case differed. Handles count up and are not reused, so a closed one stays unknown.
      openPrinters_[nextHandle_] = p.name;
      return nextHandle_++;
    }
  }
  return 0;
}

std::optional<std::vector<JobInfo>> FakeMachine::ListJobs(Handle printer) {
  // An absent list makes CancelPrinterJobs return false, while an unknown handle gives an empty
  // list and counts as success.
  if (jobBufferFails) return std::nullopt;
  FakePrinter* p = PrinterOf(printer);
  return p ? p->jobs : std::vector<JobInfo>{};
}

std::optional<JobInfo> FakeMachine::QueryJob(Handle printer, std::uint32_t id) {
  FakePrinter* p = PrinterOf(printer);
  if (!p) return std::nullopt;
  // A scripted answer wins over the listing. An entry holding no job plays one that vanished; an
  // entry with another document plays a reused identifier, which CancelPrinterJobs must leave
  // alone.
  if (auto changed = p->queried.find(id); changed != p->queried.end()) return changed->second;
  for (const JobInfo& job : p->jobs) {
    if (job.id == id) return job;
  }
  return std::nullopt;
}

bool FakeMachine::CancelJob(Handle printer, std::uint32_t id) {
  FakePrinter* p = PrinterOf(printer);
  if (!p) return false;
  // Only the log records the cancellation; the job stays in the printer's list.
  events.push_back("CancelJob " + std::to_string(id));
  return true;
}

bool FakeMachine::DeletePrinter(Handle printer) {
  FakePrinter* p = PrinterOf(printer);
  if (!p) return false;
  events.push_back("DeletePrinter " + ToUtf8(p->name));
  return true;
}

void FakeMachine::ClosePrinter(Handle printer) {
  // The name has to be read before the erase, since the map entry is its only link to the handle.
  events.push_back("ClosePrinter " + ToUtf8(openPrinters_[printer]));
  openPrinters_.erase(printer);
}

bool FakeMachine::DeleteDriver(const std::u16string& name) {
  events.push_back("DeleteDriver " + ToUtf8(name));
  return drivers && std::ranges::find(*drivers, name) != drivers->end();
}

Handle FakeMachine::OpenManager() {
  return managerFails ? 0 : 1;
}

Handle FakeMachine::OpenNamedService(Handle manager, const std::u16string& name,
                                     std::uint32_t access) {
  if (serviceFails || manager != 1 || name != u"Spooler") return 0;
  // The handle encodes the access asked for, so stopping or starting through a handle opened with
  // the wrong rights shows up in the log.
  return access == kServiceStopAndQuery ? 2 : access == kServiceStartAndQuery ? 3 : 4;
}

bool FakeMachine::StopNamedService(Handle service) {
  events.push_back(service == 2 ? "StopSpooler" : "StopService without stop right");
  return true;
}

bool FakeMachine::StartNamedService(Handle service) {
  events.push_back(service == 3 ? "StartSpooler" : "StartService without start right");
  return true;
}

void FakeMachine::CloseHandle(Handle handle) {
  events.push_back("CloseService " + std::to_string(handle));
}

std::u16string FakeMachine::WindowsDirectory() {
  return windowsDirectory;
}

std::u16string FakeMachine::TempPath() {
  return tempPath;
}

std::vector<FileEntry> FakeMachine::FindFiles(const std::u16string& search) {
  auto [folder, pattern] = SplitPath(search);
  std::u16string wanted = NormalPath(folder);
  // The result is a copy, so RemoveDriverPackage can add and delete its batch file while the
  // caller is still walking the entries.
  std::vector<FileEntry> found;
  for (const FakeFile& file : files) {
    auto [parent, name] = SplitPath(file.path);
    if (NormalPath(parent) == wanted && MatchesPattern(name, pattern)) {
      found.push_back({name, file.isDirectory});
    }
  }
  events.push_back("FindFiles " + ToUtf8(search));
  return found;
}

std::optional<std::vector<std::uint8_t>> FakeMachine::ReadFile(const std::u16string& path) {
  FakeFile* file = Find(path);
  if (!file || file->isDirectory || !file->readable) return std::nullopt;
  return file->bytes;
}

bool FakeMachine::WriteNewFile(const std::u16string& path, std::span<const std::uint8_t> bytes) {
  if (!tempWritable) return false;
  events.push_back("WriteFile " + ToUtf8(path));
  if (FakeFile* old = Find(path)) {
    // An existing file keeps its path spelling and readable flag; only the bytes are replaced.
    old->bytes.assign(bytes.begin(), bytes.end());
  } else {
    files.push_back({path, false, {bytes.begin(), bytes.end()}, true});
  }
  return true;
}

bool FakeMachine::RemoveFile(const std::u16string& path) {
  events.push_back("DeleteFile " + ToUtf8(path));
  std::u16string wanted = NormalPath(path);
  return std::erase_if(files, [&](const FakeFile& f) { return NormalPath(f.path) == wanted; }) > 0;
}

std::u16string FakeMachine::AnsiToUtf16(std::string_view ansi) {
  // The fake's ANSI code page is Latin-1: each byte is one character.
  std::u16string out;
  // Going through unsigned char avoids sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
  for (char c : ansi) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

bool FakeMachine::LoadKernel32() {
  if (kernel32Loads) events.push_back("LoadKernel32");
  return kernel32Loads;
}

void FakeMachine::FreeKernel32() {
  events.push_back("FreeKernel32");
}

bool FakeMachine::HasRedirectionRevert() {
  return hasRevert;
}

std::optional<std::uintptr_t> FakeMachine::DisableRedirection() {
  // A missing function and a failed call look the same to RemoveDriverPackage, which then starts
  // nothing.
  if (!hasDisable || disableFails) return std::nullopt;
  events.push_back("DisableRedirection");
  redirectionOff = true;
  // RevertRedirection checks for this same value, proving that the caller handed back what it was
  // given.
  return 0x5A;
}

void FakeMachine::RevertRedirection(std::uintptr_t saved) {
  events.push_back(saved == 0x5A ? "RevertRedirection" : "RevertRedirection to a wrong value");
  redirectionOff = false;
}

std::optional<bool> FakeMachine::QueryWow64Process() {
  return wow64;
}

void FakeMachine::RunElevatedHidden(const std::u16string& file, const std::u16string& parameters) {
  FakeFile* batch = Find(file);
  // The bytes are copied now because RemoveDriverPackage deletes the batch file afterwards. A
  // missing file still adds an empty entry, keeping one per start.
  startedBatches.push_back(batch ? batch->bytes : std::vector<std::uint8_t>{});
  events.push_back("Run " + ToUtf8(file) + " " + ToUtf8(parameters) +
                   (redirectionOff ? " (redirection off)" : ""));
}

void FakeMachine::Sleep(std::uint32_t milliseconds) {
  events.push_back("Sleep " + std::to_string(milliseconds));
}

int FakeMachine::ShowMessage(const std::u16string& text, unsigned style) {
  messages.push_back(text);
  events.push_back("MessageBox " + std::to_string(style) + " " + ToUtf8(text));
  // Without a scripted kIdYes the confirmation gets kIdOk, which HandleUninstallCommand treats as
  // a refusal.
  if (answers.empty()) return kIdOk;
  int answer = answers.front();
  answers.pop_front();
  return answer;
}

void FakeMachine::AddString(const std::u16string& text) {
  auto at = std::ranges::upper_bound(entries, text, ListsBefore);
  int index = static_cast<int>(at - entries.begin());
  entries.insert(at, text);
  // An insertion at or before the selected entry pushes it down, so the index follows: with
  // selection 1, inserting at 1 makes it 2.
  if (selection >= index) ++selection;
}

int FakeMachine::FindStringExact(const std::u16string& text) {
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Ignoring case here is what makes FillDriverList skip a driver that differs from a printer
    // only in case.
    if (EqualsIgnoringCase(entries[i], text)) return static_cast<int>(i);
  }
  return -1;
}

void FakeMachine::DeleteString(int index) {
  // The text is logged before the erase destroys it; at() throws on a bad index before anything
  // changes.
  events.push_back("DeleteString " + ToUtf8(entries.at(static_cast<std::size_t>(index))));
  entries.erase(entries.begin() + index);
  if (selection == index) {
    selection = -1;
  } else if (selection > index) {
    // Entries after the deleted one move up: with selection 3, deleting index 1 leaves 2.
    --selection;
  }
}

int FakeMachine::Count() {
  return static_cast<int>(entries.size());
}

std::u16string FakeMachine::Text(int index) {
  return entries.at(static_cast<std::size_t>(index));
}

int FakeMachine::CurrentSelection() {
  return selection;
}

int FakeMachine::TextWidth(const std::u16string& text) {
  // Fixed widths make the extent predictable: a widest entry of 10 characters gives 70, plus 17
  // for the scroll bar, so 87.
  return 7 * static_cast<int>(text.size());
}

int FakeMachine::VerticalScrollBarWidth() {
  return 17;
}

void FakeMachine::SetHorizontalExtent(int pixels) {
  horizontalExtent = pixels;
}

void FakeMachine::Enable(bool enabled) {
  buttonEnabled = enabled;
  events.push_back(enabled ? "Button on" : "Button off");
}

void FakeMachine::CreateProgress() {
  progressShown = true;
  events.push_back("Progress shown");
}

void FakeMachine::DestroyProgress() {
  progressShown = false;
  events.push_back("Progress destroyed");
}

bool FakeMachine::StartWorker(std::function<void()> work) {
  if (workerStartFails) return false;
  // The work is kept, not run. Calling worker() later performs the removal, so the state during a
  // run can be checked first; everything the work captured by reference must still exist then.
  worker = std::move(work);
  events.push_back("Worker started");
  return true;
}

void FakeMachine::PostDone() {
  // Posting only counts; HandleUninstallDone must be called separately to end the run.
  ++donePosted;
  events.push_back("PostDone");
}

}  // namespace scourwell
