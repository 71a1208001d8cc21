// scourprobe: the Scourwell smoke test's hands on the main dialog, next to boxprobe (which
// handles the message boxes). It works on windows found by caption, from outside the program.
//
//   scourprobe window CAPTION [TIMEOUT_MS]   waits for the window; prints "enabled"/"disabled"
//                                            and one "text: ..." line per static control
//   scourprobe gone CAPTION [TIMEOUT_MS]     waits until no window has that caption
//   scourprobe list CAPTION                  prints the entries of its list box, one per line
//   scourprobe select CAPTION TEXT           selects the entry as a click in the list would
//   scourprobe button CAPTION ID             prints "enabled" or "disabled" for the control
//   scourprobe click CAPTION ID              clicks the button with the control id
//   scourprobe shot CAPTION FILE.bmp         saves the window as it is on screen
//   scourprobe moves CAPTION ID FIRST.bmp CHANGED.bmp [TIMEOUT_MS]
//                                            watches the control until what it shows on
//                                            screen changes; saves the first picture and the
//                                            changed one, prints how long it took
//   scourprobe add-driver NAME               installs a printer driver of that name
// Exit status: 0 done, 1 failed or timed out, 2 wrong arguments.
#include <windows.h>
#include <winspool.h>

#include <set>
#include <string>
#include <vector>

#include "probe_console.h"

namespace {

constexpr DWORD kPollMs = 100;
constexpr DWORD kDefaultTimeoutMs = 60000;
constexpr int kListId = 1000;

// Prints a line on standard output.
void Print(const std::wstring& line) {
  WriteUtf8(STD_OUTPUT_HANDLE, line + L"\n");
}

// Prints a failure on standard error and returns the failing status.
int Fail(const std::wstring& message) {
  WriteUtf8(STD_ERROR_HANDLE, L"scourprobe: " + message + L"\n");
  return 1;
}

struct Search {
  std::wstring caption;
  HWND hFound = nullptr;
};

// Stops at the first visible top-level window with the caption of the search.
BOOL CALLBACK MatchCaption(HWND hWnd, LPARAM lParam) {
  auto* pSearch = reinterpret_cast<Search*>(lParam);
  if (IsWindowVisible(hWnd) && WindowText(hWnd) == pSearch->caption) {
    pSearch->hFound = hWnd;
    return FALSE;
  }
  return TRUE;
}

// The visible window with the caption, or null.
HWND FindByCaption(const std::wstring& caption) {
  Search search{caption};
  EnumWindows(MatchCaption, reinterpret_cast<LPARAM>(&search));
  return search.hFound;
}

// Waits up to the timeout for the window with the caption.
HWND WaitFor(const std::wstring& caption, DWORD dwTimeoutMs) {
  DWORD dwStart = GetTickCount();
  for (;;) {
    if (HWND hWnd = FindByCaption(caption)) return hWnd;
    if (GetTickCount() - dwStart > dwTimeoutMs) return nullptr;
    Sleep(kPollMs);
  }
}

// Prints the text of every static control of the window.
BOOL CALLBACK PrintStatic(HWND hChild, LPARAM) {
  wchar_t szClass[64] = {};
  GetClassNameW(hChild, szClass, 64);
  if (lstrcmpiW(szClass, L"Static") == 0 && !WindowText(hChild).empty()) {
    Print(L"text: " + WindowText(hChild));
  }
  return TRUE;
}

// A rectangle of the screen as 24-bit rows, bottom row first, each padded to four bytes.
struct Picture {
  int cx = 0;
  int cy = 0;
  std::vector<BYTE> pixels;
};

// The bitmap header of a picture's rows, as GetDIBits reads them and a BMP file holds them.
BITMAPINFOHEADER PictureInfo(const Picture& picture) {
  BITMAPINFOHEADER info = {};
  info.biSize = sizeof(info);
  info.biWidth = picture.cx;
  info.biHeight = picture.cy;
  info.biPlanes = 1;
  info.biBitCount = 24;
  info.biCompression = BI_RGB;
  return info;
}

// Copies the window's rectangle of the screen.
Picture Capture(HWND hWnd) {
  Picture picture;
  RECT rc;
  if (!GetWindowRect(hWnd, &rc)) return picture;
  picture.cx = rc.right - rc.left;
  picture.cy = rc.bottom - rc.top;
  if (picture.cx <= 0 || picture.cy <= 0) return picture;
  HDC hScreen = GetDC(nullptr);
  HDC hMem = CreateCompatibleDC(hScreen);
  HBITMAP hBitmap = CreateCompatibleBitmap(hScreen, picture.cx, picture.cy);
  HGDIOBJ hOld = SelectObject(hMem, hBitmap);
  BitBlt(hMem, 0, 0, picture.cx, picture.cy, hScreen, rc.left, rc.top, SRCCOPY);
  SelectObject(hMem, hOld);

  BITMAPINFOHEADER info = PictureInfo(picture);
  DWORD dwStride = (static_cast<DWORD>(picture.cx) * 3 + 3) & ~3u;
  picture.pixels.resize(dwStride * static_cast<DWORD>(picture.cy));
  GetDIBits(hMem, hBitmap, 0, static_cast<UINT>(picture.cy), picture.pixels.data(),
            reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS);
  DeleteObject(hBitmap);
  DeleteDC(hMem);
  ReleaseDC(nullptr, hScreen);
  return picture;
}

// Writes the picture as a BMP file.
bool Save(const Picture& picture, const std::wstring& path) {
  BITMAPINFOHEADER info = PictureInfo(picture);
  BITMAPFILEHEADER file = {};
  file.bfType = 0x4D42;  // "BM"
  file.bfOffBits = sizeof(file) + sizeof(info);
  file.bfSize = file.bfOffBits + static_cast<DWORD>(picture.pixels.size());
  HANDLE hFile = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hFile == INVALID_HANDLE_VALUE) return false;
  DWORD dwWritten = 0;
  WriteFile(hFile, &file, sizeof(file), &dwWritten, nullptr);
  WriteFile(hFile, &info, sizeof(info), &dwWritten, nullptr);
  WriteFile(hFile, picture.pixels.data(), static_cast<DWORD>(picture.pixels.size()), &dwWritten,
            nullptr);
  CloseHandle(hFile);
  return true;
}

// Brings the window to the front and lets it paint, so that the screen shows all of it.
void Reveal(HWND hWnd) {
  SetForegroundWindow(hWnd);
  RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  Sleep(500);
}

// Saves the window as it is on screen as a BMP file; prints its colour count.
int Shot(HWND hWnd, const std::wstring& path) {
  Reveal(hWnd);
  Picture picture = Capture(hWnd);
  if (picture.pixels.empty()) return Fail(L"the window has no area");
  if (!Save(picture, path)) return Fail(L"cannot write " + path);

  DWORD dwStride = (static_cast<DWORD>(picture.cx) * 3 + 3) & ~3u;
  std::set<DWORD> colours;
  for (int y = 0; y < picture.cy; ++y) {
    const BYTE* pRow = picture.pixels.data() + dwStride * static_cast<DWORD>(y);
    for (int x = 0; x < picture.cx; ++x) {
      colours.insert(pRow[x * 3] | (pRow[x * 3 + 1] << 8) | (pRow[x * 3 + 2] << 16));
    }
  }
  Print(L"colours: " + std::to_wstring(colours.size()));
  return 0;
}

// Watches the control of the window until what it shows on screen changes: saves the first
// picture and the first changed one. Fails when the window closes, or nothing changes, before
// the timeout.
int Moves(HWND hWnd, int id, const std::wstring& firstPath, const std::wstring& movedPath,
          DWORD dwTimeoutMs) {
  HWND hControl = GetDlgItem(hWnd, id);
  if (!hControl) return Fail(L"no control " + std::to_wstring(id));
  Reveal(hWnd);
  Picture first = Capture(hControl);
  if (first.pixels.empty()) return Fail(L"the control has no area");
  if (!Save(first, firstPath)) return Fail(L"cannot write " + firstPath);
  DWORD dwStart = GetTickCount();
  for (;;) {
    Sleep(kPollMs);
    if (!IsWindow(hControl) || !IsWindowVisible(hWnd)) {
      return Fail(L"the window closed before the control changed");
    }
    Picture now = Capture(hControl);
    if (now.cx == first.cx && now.cy == first.cy && now.pixels != first.pixels) {
      if (!Save(now, movedPath)) return Fail(L"cannot write " + movedPath);
      Print(L"changed after " + std::to_wstring(GetTickCount() - dwStart) + L" ms");
      return 0;
    }
    if (GetTickCount() - dwStart > dwTimeoutMs) {
      return Fail(L"the control did not change in " + std::to_wstring(dwTimeoutMs) + L" ms");
    }
  }
}

// Installs a printer driver of the given name over the system's PostScript driver files.
int AddDriver(const std::wstring& name) {
  DRIVER_INFO_3W info = {};
  info.cVersion = 3;
  info.pName = const_cast<wchar_t*>(name.c_str());
  info.pDriverPath = const_cast<wchar_t*>(L"wineps.drv");
  info.pDataFile = const_cast<wchar_t*>(L"generic.ppd");
  info.pConfigFile = const_cast<wchar_t*>(L"wineps.drv");
  if (!AddPrinterDriverExW(nullptr, 3, reinterpret_cast<BYTE*>(&info), APD_COPY_NEW_FILES)) {
    return Fail(L"AddPrinterDriverEx failed with error " + std::to_wstring(GetLastError()));
  }
  return 0;
}

// The list box's entries.
std::vector<std::wstring> Entries(HWND hList) {
  std::vector<std::wstring> entries;
  LRESULT count = SendMessageW(hList, LB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    LRESULT len = SendMessageW(hList, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
    std::wstring text(static_cast<size_t>(len) + 1, L'\0');
    len = SendMessageW(hList, LB_GETTEXT, static_cast<WPARAM>(i),
                       reinterpret_cast<LPARAM>(text.data()));
    text.resize(len < 0 ? 0 : static_cast<size_t>(len));
    entries.push_back(text);
  }
  return entries;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::vector<std::wstring> args(argv + 1, argv + argc);
  if (args.size() == 2 && args[0] == L"add-driver") return AddDriver(args[1]);
  if (args.size() < 2) return Fail(L"usage: see the top of scourprobe.cc"), 2;
  const std::wstring& command = args[0];
  const std::wstring& caption = args[1];
  DWORD dwTimeout = kDefaultTimeoutMs;
  if ((command == L"window" || command == L"gone") && args.size() == 3) {
    dwTimeout = static_cast<DWORD>(std::stoul(args[2]));
  }

  if (command == L"gone") {
    DWORD dwStart = GetTickCount();
    while (FindByCaption(caption)) {
      if (GetTickCount() - dwStart > dwTimeout) return Fail(L"still shown: " + caption);
      Sleep(kPollMs);
    }
    return 0;
  }

  HWND hWnd = WaitFor(caption, dwTimeout);
  if (!hWnd) return Fail(L"no window: " + caption);
  if (command == L"window") {
    Print(IsWindowEnabled(hWnd) ? L"enabled" : L"disabled");
    EnumChildWindows(hWnd, PrintStatic, 0);
    return 0;
  }
  if (command == L"list" && args.size() == 2) {
    HWND hList = GetDlgItem(hWnd, kListId);
    if (!hList) return Fail(L"no list box");
    for (const std::wstring& entry : Entries(hList)) Print(entry);
    return 0;
  }
  if (command == L"select" && args.size() == 3) {
    HWND hList = GetDlgItem(hWnd, kListId);
    LRESULT index = SendMessageW(hList, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                 reinterpret_cast<LPARAM>(args[2].c_str()));
    if (index == LB_ERR) return Fail(L"no entry " + args[2]);
    SendMessageW(hList, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(kListId, LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(hList));
    return 0;
  }
  if ((command == L"button" || command == L"click") && args.size() == 3) {
    int id = std::stoi(args[2]);
    HWND hButton = GetDlgItem(hWnd, id);
    if (!hButton) return Fail(L"no control " + args[2]);
    if (command == L"button") {
      Print(IsWindowEnabled(hButton) ? L"enabled" : L"disabled");
      return 0;
    }
    if (!IsWindowEnabled(hButton)) return Fail(L"the button is disabled");
    PostMessageW(hWnd, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(hButton));
    return 0;
  }
  if (command == L"shot" && args.size() == 3) return Shot(hWnd, args[2]);
  if (command == L"moves" && (args.size() == 5 || args.size() == 6)) {
    DWORD dwMovesTimeout =
        args.size() == 6 ? static_cast<DWORD>(std::stoul(args[5])) : kDefaultTimeoutMs;
    return Moves(hWnd, std::stoi(args[2]), args[3], args[4], dwMovesTimeout);
  }
  return Fail(L"usage: see the top of scourprobe.cc"), 2;
}
