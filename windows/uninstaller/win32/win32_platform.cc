// The platform interfaces over Win32.
#include "win32/win32_platform.h"

#include <shellapi.h>
#include <winspool.h>

#include <new>

#include "win32/afx.h"

namespace scourwell {

namespace {

// Casts a looked-up function to its type; going through void (*)() keeps the compiler quiet.
template <typename Function>
Function ProcAs(FARPROC proc) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(proc));
}

// Handle is an integer form of the system's handles, with 0 standing for a null handle; these two
// helpers turn it back into the Win32 types.
HANDLE AsHandle(Handle h) {
  return reinterpret_cast<HANDLE>(h);
}
SC_HANDLE AsScHandle(Handle h) {
  return reinterpret_cast<SC_HANDLE>(h);
}

// A zeroed buffer of the size asked for; empty when there is not enough memory.
std::vector<BYTE> Buffer(DWORD dwSize) {
  try {
    // A size of 0 also gives an empty buffer, so callers must tell "nothing needed" from "no
    // memory" by looking at the size they asked for.
    return std::vector<BYTE>(dwSize);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

}  // namespace

std::wstring Wide(std::u16string_view text) {
  // wchar_t is 16 bits on Windows, so units are copied one for one and surrogate pairs stay
  // intact; Utf16 does the reverse.
  return std::wstring(text.begin(), text.end());
}

std::u16string Utf16(std::wstring_view text) {
  return std::u16string(text.begin(), text.end());
}

std::vector<std::u16string> Win32Spooler::LocalPrinterNames() {
  DWORD dwNeeded = 0;
  DWORD dwCount = 0;
  // The first call has no buffer and serves to learn the size in dwNeeded; the second fetches the
  // data. If the list outgrows the buffer in between, the second call fails and the result is
  // empty.
  EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, nullptr, 0, &dwNeeded, &dwCount);
  std::vector<BYTE> buffer = Buffer(dwNeeded);
  // Comparing sizes instead of testing for empty lets a needed size of 0 pass as a list without
  // printers.
  if (buffer.size() < dwNeeded) return {};
  dwCount = 0;
  if (!EnumPrintersW(PRINTER_ENUM_LOCAL, nullptr, 1, buffer.data(), dwNeeded, &dwNeeded,
                     &dwCount)) {
    // The count is forced to 0 after a failure so that the loop does not read entries that were
    // not filled in.
    dwCount = 0;
  }
  std::vector<std::u16string> names;
  // The entries' strings lie in the same buffer, so each name is copied out before the buffer is
  // released.
  const auto* pInfo = reinterpret_cast<const PRINTER_INFO_1W*>(buffer.data());
  for (DWORD i = 0; i < dwCount; ++i) {
    if (pInfo[i].pName) names.push_back(Utf16(pInfo[i].pName));
  }
  return names;
}

std::optional<std::vector<std::u16string>> Win32Spooler::DriverNames() {
  DWORD dwNeeded = 0;
  DWORD dwCount = 0;
  EnumPrinterDriversW(nullptr, nullptr, 2, nullptr, 0, &dwNeeded, &dwCount);
  // A needed size of 0 means either a failed query or no drivers. Both return nullopt, so a caller
  // cannot tell them apart. LocalPrinterNames, in contrast, reports its failures as an empty list.
  if (dwNeeded == 0) return std::nullopt;
  std::vector<BYTE> buffer = Buffer(dwNeeded);
  if (buffer.empty()) return std::nullopt;
  if (!EnumPrinterDriversW(nullptr, nullptr, 2, buffer.data(), dwNeeded, &dwNeeded, &dwCount)) {
    return std::nullopt;
  }
  std::vector<std::u16string> names;
  const auto* pInfo = reinterpret_cast<const DRIVER_INFO_2W*>(buffer.data());
  for (DWORD i = 0; i < dwCount; ++i) {
    if (pInfo[i].pName) names.push_back(Utf16(pInfo[i].pName));
  }
  return names;
}

Handle Win32Spooler::OpenPrinterByName(const std::u16string& name) {
  std::wstring wide = Wide(name);
  // Full access is requested because the same handle serves for cancelling jobs and deleting the
  // printer, which lesser rights may not allow.
  PRINTER_DEFAULTSW defaults = {nullptr, nullptr, PRINTER_ALL_ACCESS};
  HANDLE hPrinter = nullptr;
  // OpenPrinterW takes a non-const string, hence the local copy and data(). A failure gives 0,
  // which is not a handle to be closed.
  if (!OpenPrinterW(wide.data(), &hPrinter, &defaults)) return 0;
  return reinterpret_cast<Handle>(hPrinter);
}

std::optional<std::vector<JobInfo>> Win32Spooler::ListJobs(Handle printer) {
  DWORD dwNeeded = 0;
  DWORD dwCount = 0;
  std::vector<JobInfo> jobs;
  // Only a listing that needs a buffer has jobs; any other outcome leaves none.
  if (EnumJobsW(AsHandle(printer), 0, 0xFFFFFFFF, 1, nullptr, 0, &dwNeeded, &dwCount) ||
      GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
    return jobs;
  }
  std::vector<BYTE> buffer = Buffer(dwNeeded);
  // Running out of memory is the one case reported as nullopt; if the second listing fails, the
  // caller gets an empty list.
  if (buffer.empty()) return std::nullopt;
  if (EnumJobsW(AsHandle(printer), 0, 0xFFFFFFFF, 1, buffer.data(), dwNeeded, &dwNeeded,
                &dwCount)) {
    const auto* pInfo = reinterpret_cast<const JOB_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < dwCount; ++i) {
      // A job without a document name is listed with an empty string, whereas QueryJob leaves the
      // name unset.
      jobs.push_back({pInfo[i].JobId, Utf16(pInfo[i].pDocument ? pInfo[i].pDocument : L"")});
    }
  }
  return jobs;
}

std::optional<JobInfo> Win32Spooler::QueryJob(Handle printer, std::uint32_t id) {
  DWORD dwNeeded = 0;
  GetJobW(AsHandle(printer), id, 2, nullptr, 0, &dwNeeded);
  // No size comes back when the job cannot be queried, for example because it has already left the
  // queue.
  if (dwNeeded == 0) return std::nullopt;
  std::vector<BYTE> buffer = Buffer(dwNeeded);
  if (buffer.empty()) return std::nullopt;
  if (!GetJobW(AsHandle(printer), id, 2, buffer.data(), dwNeeded, &dwNeeded)) return std::nullopt;
  const auto* pInfo = reinterpret_cast<const JOB_INFO_2W*>(buffer.data());
  // The document starts out unset and stays so when the job has no name, which keeps "no name"
  // apart from an empty one.
  JobInfo job{pInfo->JobId, std::nullopt};
  if (pInfo->pDocument) job.document = Utf16(pInfo->pDocument);
  return job;
}

bool Win32Spooler::CancelJob(Handle printer, std::uint32_t id) {
  // With level 0 no job data is passed and the command alone applies. Success means that the
  // cancel was accepted; the job may still be listed for a while.
  return SetJobW(AsHandle(printer), id, 0, nullptr, JOB_CONTROL_CANCEL) != FALSE;
}

bool Win32Spooler::DeletePrinter(Handle printer) {
  // The leading :: picks the Win32 function, since the plain name would find this method. The
  // handle stays open and still needs ClosePrinter.
  return ::DeletePrinter(AsHandle(printer)) != FALSE;
}

void Win32Spooler::ClosePrinter(Handle printer) {
  ::ClosePrinter(AsHandle(printer));
}

bool Win32Spooler::DeleteDriver(const std::u16string& name) {
  std::wstring wide = Wide(name);
  // The flag also removes driver files that no other driver uses. The version argument of 0 has no
  // effect without the flag for a specific version. The call fails while a printer still uses the
  // driver, so printers have to go first.
  return DeletePrinterDriverExW(nullptr, nullptr, wide.data(), DPD_DELETE_UNUSED_FILES, 0) != FALSE;
}

Handle Win32Services::OpenManager() {
  // A failed open yields a null handle and thus 0, as it does in OpenNamedService.
  return reinterpret_cast<Handle>(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
}

Handle Win32Services::OpenNamedService(Handle manager, const std::u16string& name,
                                       std::uint32_t access) {
  std::wstring wide = Wide(name);
  return reinterpret_cast<Handle>(OpenServiceW(AsScHandle(manager), wide.c_str(), access));
}

bool Win32Services::StopNamedService(Handle service) {
  SERVICE_STATUS status = {};
  // True means that the stop request was accepted, not that the service has stopped. The returned
  // status is dropped, so a caller that needs the service down has to wait.
  return ControlService(AsScHandle(service), SERVICE_CONTROL_STOP, &status) != FALSE;
}

bool Win32Services::StartNamedService(Handle service) {
  // This too returns before the service is fully running.
  return StartServiceW(AsScHandle(service), 0, nullptr) != FALSE;
}

void Win32Services::CloseHandle(Handle handle) {
  // Service handles need CloseServiceHandle; the general CloseHandle is not meant for them.
  CloseServiceHandle(AsScHandle(handle));
}

std::u16string Win32Files::WindowsDirectory() {
  wchar_t szPath[MAX_PATH] = {};
  UINT nLen = GetWindowsDirectoryW(szPath, MAX_PATH);
  // A length at or above the buffer size is the size that would have been needed, not text, so it
  // counts as a failure. TempPath applies the same test.
  if (nLen == 0 || nLen >= MAX_PATH) return {};
  return Utf16(std::wstring_view(szPath, nLen));
}

std::u16string Win32Files::TempPath() {
  wchar_t szPath[MAX_PATH] = {};
  DWORD dwLen = GetTempPathW(MAX_PATH, szPath);
  if (dwLen == 0 || dwLen >= MAX_PATH) return {};
  return Utf16(std::wstring_view(szPath, dwLen));
}

// The search string may contain wildcards. Entries carry the bare name without its folder, and
// directories, including "." and ".." where the pattern matches them, are returned with their flag
// set, so callers have to filter.
std::vector<FileEntry> Win32Files::FindFiles(const std::u16string& search) {
  std::vector<FileEntry> entries;
  std::wstring wide = Wide(search);
  WIN32_FIND_DATAW data;
  HANDLE hFind = FindFirstFileW(wide.c_str(), &data);
  if (hFind == INVALID_HANDLE_VALUE) return entries;
  do {
    entries.push_back(
        {Utf16(data.cFileName), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (FindNextFileW(hFind, &data));
  FindClose(hFind);
  return entries;
}

std::optional<std::vector<std::uint8_t>> Win32Files::ReadFile(const std::u16string& path) {
  std::wstring wide = Wide(path);
  // Sharing is for reading only, so the open fails while another process has the file open for
  // writing.
  HANDLE hFile = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> content;
  LARGE_INTEGER size = {};
  // The upper limit keeps the size within a single ReadFile call and its DWORD count.
  if (GetFileSizeEx(hFile, &size) && size.QuadPart >= 0 && size.QuadPart < 0x7FFFFFFF) {
    try {
      std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
      DWORD dwRead = 0;
      // An empty file skips the read and returns an empty vector, distinct from the nullopt of a
      // failure. A short read counts as a failure, and so does a lack of memory; the handle is
      // closed in either case.
      if (bytes.empty() ||
          (::ReadFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &dwRead, nullptr) &&
           dwRead == bytes.size())) {
        content = std::move(bytes);
      }
    } catch (const std::bad_alloc&) {
    }
  }
  ::CloseHandle(hFile);
  return content;
}

bool Win32Files::WriteNewFile(const std::u16string& path, std::span<const std::uint8_t> bytes) {
  std::wstring wide = Wide(path);
  // CREATE_ALWAYS replaces an existing file of that name, and the share mode of 0 keeps others
  // from opening the file until it is closed.
  HANDLE hFile = CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  DWORD dwWritten = 0;
  bool bOk =
      ::WriteFile(hFile, bytes.data(), static_cast<DWORD>(bytes.size()), &dwWritten, nullptr) &&
      dwWritten == bytes.size();
  // CloseHandle stands first so that it runs even after a failed write. It also has to precede the
  // deletion, which the unshared handle would block.
  bOk = ::CloseHandle(hFile) && bOk;
  // A half-written batch file must not be left for anyone to start.
  if (!bOk) ::DeleteFileW(wide.c_str());
  return bOk;
}

bool Win32Files::RemoveFile(const std::u16string& path) {
  std::wstring wide = Wide(path);
  return ::DeleteFileW(wide.c_str()) != FALSE;
}

std::u16string Win32Files::AnsiToUtf16(std::string_view ansi) {
  // MultiByteToWideChar treats a length of 0 as an error, so empty input is answered here.
  if (ansi.empty()) return {};
  // The first call returns the length in UTF-16 units. Because the input size is explicit, no
  // terminator is needed or counted.
  int nLen = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), nullptr, 0);
  if (nLen <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(nLen), L'\0');
  MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), wide.data(), nLen);
  return Utf16(wide);
}

bool Win32Shell::LoadKernel32() {
  // Each successful load adds a reference to the module, which FreeKernel32 gives back; the
  // redirection methods depend on the handle kept here.
  m_kernel32 = LoadLibraryW(L"Kernel32.dll");
  return m_kernel32 != nullptr;
}

void Win32Shell::FreeKernel32() {
  if (m_kernel32) FreeLibrary(m_kernel32);
  // Clearing the handle makes a second call harmless and turns the redirection methods into
  // failures or no-ops.
  m_kernel32 = nullptr;
}

bool Win32Shell::HasRedirectionRevert() {
  // Without a loaded module this is false, the same answer as for a missing function.
  return m_kernel32 && GetProcAddress(m_kernel32, "Wow64RevertWow64FsRedirection");
}

std::optional<std::uintptr_t> Win32Shell::DisableRedirection() {
  if (!m_kernel32) return std::nullopt;
  using Disable = BOOL(WINAPI*)(PVOID*);
  auto pfnDisable = ProcAs<Disable>(GetProcAddress(m_kernel32, "Wow64DisableWow64FsRedirection"));
  PVOID pOld = nullptr;
  // The old value is wrapped in an optional because it may itself be 0 after a success.
  if (!pfnDisable || !pfnDisable(&pOld)) return std::nullopt;
  // Redirection is switched per thread, so this value must go to RevertRedirection on the same
  // thread, before FreeKernel32.
  return reinterpret_cast<std::uintptr_t>(pOld);
}

void Win32Shell::RevertRedirection(std::uintptr_t saved) {
  if (!m_kernel32) return;
  using Revert = BOOL(WINAPI*)(PVOID);
  auto pfnRevert = ProcAs<Revert>(GetProcAddress(m_kernel32, "Wow64RevertWow64FsRedirection"));
  if (pfnRevert) pfnRevert(reinterpret_cast<PVOID>(saved));
}

std::optional<bool> Win32Shell::QueryWow64Process() {
  using IsWow64 = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto pfnIsWow64 =
      ProcAs<IsWow64>(GetProcAddress(GetModuleHandleW(L"kernel32"), "IsWow64Process"));
  if (!pfnIsWow64) return std::nullopt;
  BOOL bWow64 = FALSE;
  // Nullopt means the question could not be answered; true means a 32-bit process on 64-bit
  // Windows.
  if (!pfnIsWow64(GetCurrentProcess(), &bWow64)) return std::nullopt;
  return bWow64 != FALSE;
}

void Win32Shell::RunElevatedHidden(const std::u16string& file, const std::u16string& parameters) {
  std::wstring wideFile = Wide(file);
  std::wstring wideParameters = Wide(parameters);
  // The "runas" verb asks Windows to start the program elevated, which may show a consent prompt.
  // The call does not wait for the program to finish, and no result reaches the caller.
  ShellExecuteW(nullptr, L"runas", wideFile.c_str(), wideParameters.c_str(), nullptr, SW_HIDE);
}

void Win32Clock::Sleep(std::uint32_t milliseconds) {
  ::Sleep(milliseconds);
}

int Win32Prompter::ShowMessage(const std::u16string& text, unsigned style) {
  std::wstring wide = Wide(text);
  // Going through AfxMessageBox gives the box the main window as owner and returns the button
  // pressed.
  return AfxMessageBox(wide.c_str(), style);
}

void Win32ListControl::AddString(const std::u16string& text) {
  std::wstring wide = Wide(text);
  SendMessageW(m_list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide.c_str()));
}

int Win32ListControl::FindStringExact(const std::u16string& text) {
  std::wstring wide = Wide(text);
  // Starting at -1 searches the whole list from the top. The match covers the full string but
  // ignores case.
  LRESULT index = SendMessageW(m_list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                               reinterpret_cast<LPARAM>(wide.c_str()));
  return index == LB_ERR ? -1 : static_cast<int>(index);
}

void Win32ListControl::DeleteString(int index) {
  // Later entries move up by one: after deleting 2, the former 3 is at 2. A loop that deletes
  // should therefore run from the end.
  SendMessageW(m_list, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

int Win32ListControl::Count() {
  LRESULT count = SendMessageW(m_list, LB_GETCOUNT, 0, 0);
  return count == LB_ERR ? 0 : static_cast<int>(count);
}

std::u16string Win32ListControl::Text(int index) {
  LRESULT len = SendMessageW(m_list, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (len == LB_ERR) return {};
  // The extra unit is for the terminator that LB_GETTEXT writes: a length of 5 needs 6 units, and
  // the resize below trims the text back to 5.
  std::wstring text(static_cast<std::size_t>(len) + 1, L'\0');
  LRESULT got = SendMessageW(m_list, LB_GETTEXT, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(text.data()));
  text.resize(got == LB_ERR ? 0 : static_cast<std::size_t>(got));
  return Utf16(text);
}

int Win32ListControl::CurrentSelection() {
  LRESULT selection = SendMessageW(m_list, LB_GETCURSEL, 0, 0);
  // No selection is reported as LB_ERR and becomes -1.
  return selection == LB_ERR ? -1 : static_cast<int>(selection);
}

int Win32ListControl::TextWidth(const std::u16string& text) {
  std::wstring wide = Wide(text);
  HDC hDC = GetDC(m_list);
  if (!hDC) return 0;
  auto hFont = reinterpret_cast<HFONT>(SendMessageW(m_list, WM_GETFONT, 0, 0));
  // A fresh device context holds the system font, so the list's own font is selected to measure
  // the width as displayed. The old font is put back before the context is released.
  HGDIOBJ hOld = SelectObject(hDC, hFont);
  SIZE size = {};
  GetTextExtentPoint32W(hDC, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(hDC, hOld);
  ReleaseDC(m_list, hDC);
  return size.cx;
}

int Win32ListControl::VerticalScrollBarWidth() {
  return GetSystemMetrics(SM_CXVSCROLL);
}

void Win32ListControl::SetHorizontalExtent(int pixels) {
  // The list box can scroll sideways when this extent exceeds its visible width, provided it has
  // the horizontal scroll style.
  SendMessageW(m_list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(pixels), 0);
}

void Win32Button::Enable(bool enabled) {
  ::EnableWindow(m_button, enabled ? TRUE : FALSE);
}

}  // namespace scourwell
