// Pellarin on Windows: the platform operations over the Win32 API, and the program's entry
// point. Built only by the mingw-w64 cross build.
#include <windows.h>
#include <winspool.h>

// The interface uses the operations' plain names; here they are the API's wide functions.
#undef AddForm
#undef CreateSemaphore
#undef DeleteForm
#undef EnumForms
#undef MessageBox
#undef OpenPrinter
#undef OpenSCManager
#undef OpenService
#undef OutputDebugString

#include <vector>

#include "pellarin.h"

namespace pellarin {
namespace {

// Characters of the buffers for paths and profile values.
constexpr DWORD kBufferChars = 260;
// The largest buffer for the key names of a section.
constexpr std::size_t kMaxKeyListChars = std::size_t{1} << 20;

// The UTF-16 text as the API's wide string.
LPCWSTR Wide(const Text& text) {
  return reinterpret_cast<LPCWSTR>(text.c_str());
}

// The API's wide string as UTF-16 text.
Text FromWide(const wchar_t* pText, std::size_t nChars) {
  return Text(reinterpret_cast<const char16_t*>(pText), nChars);
}

// The Win32 implementation; it holds only the semaphore, which lives as long as the process.
class Win32Platform : public Platform {
 public:
  std::uint32_t CreateSemaphore(const Text& name) override {
    hSemaphore_ = CreateSemaphoreW(nullptr, 1, 1, Wide(name));
    return GetLastError();
  }

  void StartServiceThread() override {
    HANDLE hThread = CreateThread(nullptr, 0, ServiceThread, this, 0, nullptr);
    if (hThread != nullptr) CloseHandle(hThread);
  }

  Text ModuleFileName() override {
    wchar_t szPath[kBufferChars] = {};
    DWORD dwChars = GetModuleFileNameW(nullptr, szPath, kBufferChars);
    return FromWide(szPath, dwChars < kBufferChars ? dwChars : kBufferChars - 1);
  }

  Text ProfileString(const Text& section, const Text& key, const Text& path) override {
    wchar_t szValue[kBufferChars] = {};
    DWORD dwChars = GetPrivateProfileStringW(Wide(section), Wide(key), nullptr, szValue,
                                             kBufferChars, Wide(path));
    return FromWide(szValue, dwChars);
  }

  std::vector<Text> ProfileKeys(const Text& section, const Text& path) override {
    // The names come one after the other, each ended by a zero; a buffer too small to hold
    // them all is filled up to its size less two characters.
    std::vector<wchar_t> buffer(4096);
    DWORD dwChars = 0;
    for (;;) {
      dwChars = GetPrivateProfileStringW(Wide(section), nullptr, nullptr, buffer.data(),
                                         static_cast<DWORD>(buffer.size()), Wide(path));
      if (dwChars + 2 < buffer.size() || buffer.size() >= kMaxKeyListChars) break;
      buffer.assign(buffer.size() * 4, 0);
    }
    std::vector<Text> keys;
    std::size_t start = 0;
    for (std::size_t i = 0; i < dwChars; ++i) {
      if (buffer[i] != 0) continue;
      if (i > start) keys.push_back(FromWide(buffer.data() + start, i - start));
      start = i + 1;
    }
    return keys;
  }

  std::uint32_t ProfileInt(const Text& section, const Text& key, std::int32_t iDefault,
                           const Text& path) override {
    return GetPrivateProfileIntW(Wide(section), Wide(key), iDefault, Wide(path));
  }

  Handle OpenPrinter(const Text& name) override {
    Text copy = name;  // OpenPrinterW takes a writable string
    HANDLE hPrinter = nullptr;
    if (!OpenPrinterW(reinterpret_cast<LPWSTR>(copy.data()), &hPrinter, nullptr)) {
      return kNoHandle;
    }
    return reinterpret_cast<Handle>(hPrinter);
  }

  std::uint32_t FormListSize(Handle hPrinter) override {
    DWORD dwNeeded = 0;
    DWORD dwReturned = 0;
    EnumFormsW(reinterpret_cast<HANDLE>(hPrinter), 1, nullptr, 0, &dwNeeded, &dwReturned);
    return dwNeeded;
  }

  std::optional<std::vector<Text>> EnumForms(Handle hPrinter, std::uint32_t dwSize) override {
    std::vector<BYTE> buffer(dwSize, 0);
    DWORD dwNeeded = 0;
    DWORD dwReturned = 0;
    if (!EnumFormsW(reinterpret_cast<HANDLE>(hPrinter), 1, buffer.data(), dwSize, &dwNeeded,
                    &dwReturned)) {
      return std::nullopt;
    }
    std::vector<Text> names;
    const FORM_INFO_1W* pForms = reinterpret_cast<const FORM_INFO_1W*>(buffer.data());
    for (DWORD i = 0; i < dwReturned; ++i) {
      const wchar_t* pName = pForms[i].pName != nullptr ? pForms[i].pName : L"";
      names.push_back(FromWide(pName, wcslen(pName)));
    }
    return names;
  }

  bool DeleteForm(Handle hPrinter, const Text& name) override {
    Text copy = name;
    return DeleteFormW(reinterpret_cast<HANDLE>(hPrinter), reinterpret_cast<LPWSTR>(copy.data()));
  }

  bool AddForm(Handle hPrinter, const FormInfo& form) override {
    Text name = form.name;
    FORM_INFO_1W info = {};
    info.Flags = form.dwFlags;
    info.pName = reinterpret_cast<LPWSTR>(name.data());
    info.Size.cx = form.lWidth;
    info.Size.cy = form.lHeight;
    info.ImageableArea.left = form.lLeft;
    info.ImageableArea.top = form.lTop;
    info.ImageableArea.right = form.lRight;
    info.ImageableArea.bottom = form.lBottom;
    return AddFormW(reinterpret_cast<HANDLE>(hPrinter), 1, reinterpret_cast<LPBYTE>(&info));
  }

  Handle OpenSCManager(std::uint32_t dwAccess) override {
    return reinterpret_cast<Handle>(OpenSCManagerW(nullptr, nullptr, dwAccess));
  }

  Handle OpenService(Handle hManager, const Text& name, std::uint32_t dwAccess) override {
    return reinterpret_cast<Handle>(
        OpenServiceW(reinterpret_cast<SC_HANDLE>(hManager), Wide(name), dwAccess));
  }

  std::optional<ServiceStatus> QueryServiceStatus(Handle hService) override {
    SERVICE_STATUS status = {};
    if (!::QueryServiceStatus(reinterpret_cast<SC_HANDLE>(hService), &status)) {
      return std::nullopt;
    }
    return ServiceStatus{status.dwCurrentState, status.dwWaitHint};
  }

  bool ControlService(Handle hService, std::uint32_t dwControl) override {
    SERVICE_STATUS status = {};
    return ::ControlService(reinterpret_cast<SC_HANDLE>(hService), dwControl, &status);
  }

  void Sleep(std::uint32_t dwMilliseconds) override { ::Sleep(dwMilliseconds); }

  void OutputDebugString(const Text& text) override { OutputDebugStringW(Wide(text)); }

  void MessageBox(const Text& text) override {
    // No caption of our own: the system shows its default one.
    MessageBoxW(nullptr, Wide(text), nullptr, MB_OK | MB_ICONEXCLAMATION);
  }

 private:
  // The service thread's entry point; its result is never read.
  static DWORD WINAPI ServiceThread(LPVOID pParam) {
    return StopCompatibilityService(*static_cast<Win32Platform*>(pParam));
  }

  HANDLE hSemaphore_ = nullptr;
};

}  // namespace
}  // namespace pellarin

// The program's entry point: the command line is ignored, the status is always 0.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  // Never destroyed: the service thread may still use it while the process ends.
  pellarin::Win32Platform* pPlatform = new pellarin::Win32Platform;
  return pellarin::RunPellarin(*pPlatform);
}
