// boxprobe: the smoke tests' eyes and hands on Windows (or Wine). It finds the message boxes
// and dialogs that the programs of the session show, prints their texts in UTF-8 and presses
// their buttons, so that a program under test needs no hook of its own.
//
//   boxprobe wait COUNT [TIMEOUT_MS]
//       waits until at least COUNT boxes are shown and prints every box shown
//   boxprobe press TEXT BUTTON [TIMEOUT_MS]
//       presses BUTTON (its text without '&') in the first box whose texts contain TEXT
//   boxprobe drain COUNT [TIMEOUT_MS [GRACE_MS]]
//       COUNT times: waits for a box not seen before, prints it and presses its "OK"; then
//       fails if yet another box appears within GRACE_MS
//
// A box is printed as lines "box", "caption: ...", "text: ..." (one per static text),
// "icon: exclamation|hand|question|asterisk|shown|none" (when it has an icon control; "shown"
// when the kind cannot be told from the screen), "button: ..." (one per
// button), "end". Exit status: 0 done, 1 timed out or not found, 2 wrong arguments.
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "probe_console.h"

namespace {

constexpr DWORD kPollMs = 100;
constexpr DWORD kDefaultTimeoutMs = 60000;
constexpr DWORD kDefaultGraceMs = 2000;
// How long a box's icon may take to appear on the screen.
constexpr DWORD kIconPaintMs = 20000;

// One dialog window and what it shows.
struct Box {
  HWND hWnd = nullptr;
  std::wstring caption;
  std::vector<std::wstring> texts;
  std::wstring icon;
  std::vector<std::pair<std::wstring, HWND>> buttons;
};

// Writes a UTF-16 text to standard output in UTF-8.
void Print(const std::wstring& text) {
  WriteUtf8(STD_OUTPUT_HANDLE, text);
}

// Writes a message line to standard error.
void Complain(const std::wstring& text) {
  WriteUtf8(STD_ERROR_HANDLE, L"boxprobe: " + text + L"\n");
}

// Returns the class name of a window.
std::wstring ClassName(HWND hWnd) {
  wchar_t szClass[256] = {};
  GetClassNameW(hWnd, szClass, 256);
  return szClass;
}

// A rectangle of pixels, 0x00RRGGBB, row after row.
struct Pixels {
  int iWidth = 0;
  int iHeight = 0;
  std::vector<DWORD> values;
};

// Calls the function with a memory DC holding a 32-bit DIB of the size, then returns its pixels.
template <typename Draw>
Pixels Paint(int iWidth, int iHeight, Draw draw) {
  Pixels pixels;
  pixels.iWidth = iWidth;
  pixels.iHeight = iHeight;
  HDC hScreen = GetDC(nullptr);
  HDC hMem = CreateCompatibleDC(hScreen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = iWidth;
  info.bmiHeader.biHeight = -iHeight;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* pBits = nullptr;
  HBITMAP hBitmap = CreateDIBSection(hScreen, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
  if (hBitmap != nullptr && pBits != nullptr) {
    HGDIOBJ hOld = SelectObject(hMem, hBitmap);
    draw(hMem, hScreen);
    GdiFlush();
    const DWORD* pValues = static_cast<const DWORD*>(pBits);
    for (int i = 0; i < iWidth * iHeight; ++i) pixels.values.push_back(pValues[i] & 0xFFFFFF);
    SelectObject(hMem, hOld);
    DeleteObject(hBitmap);
  }
  DeleteDC(hMem);
  ReleaseDC(nullptr, hScreen);
  return pixels;
}

// The system icon that the pixels show, drawn on their background; null when none does.
const wchar_t* SystemIconShown(const Pixels& shown) {
  // The corner is background in every system icon.
  DWORD dwBackground = shown.values[0];
  COLORREF background =
      RGB((dwBackground >> 16) & 0xFF, (dwBackground >> 8) & 0xFF, dwBackground & 0xFF);

  const struct {
    LPCWSTR pId;
    const wchar_t* pName;
  } kIcons[] = {{IDI_EXCLAMATION, L"exclamation"},
                {IDI_HAND, L"hand"},
                {IDI_QUESTION, L"question"},
                {IDI_ASTERISK, L"asterisk"}};
  const wchar_t* pBest = nullptr;
  std::size_t nBestDiff = shown.values.size() / 20 + 1;  // at most 5% of the pixels may differ
  for (const auto& icon : kIcons) {
    HICON hIcon = LoadIconW(nullptr, icon.pId);
    int iSize = GetSystemMetrics(SM_CXICON);
    Pixels drawn = Paint(shown.iWidth, shown.iHeight, [&](HDC hMem, HDC) {
      HBRUSH hBrush = CreateSolidBrush(background);
      RECT all = {0, 0, shown.iWidth, shown.iHeight};
      FillRect(hMem, &all, hBrush);
      DeleteObject(hBrush);
      DrawIconEx(hMem, 0, 0, hIcon, iSize, iSize, 0, nullptr, DI_NORMAL);
    });
    if (drawn.values.size() != shown.values.size()) continue;
    std::size_t nDiff = 0;
    for (std::size_t i = 0; i < shown.values.size(); ++i)
      nDiff += shown.values[i] != drawn.values[i];
    if (nDiff < nBestDiff) {
      nBestDiff = nDiff;
      pBest = icon.pName;
    }
  }
  return pBest;
}

// Names the system icon a static control shows, by comparing what it shows on the screen with
// each system icon drawn on the same background: another process's icon handle tells nothing.
// A busy machine may paint the box late: the screen is read again until it shows a system
// icon, or a picture that stays the same between two reads half a second apart ("shown"), or
// the time is up.
std::wstring IconName(HWND hStatic) {
  if (SendMessageW(hStatic, STM_GETICON, 0, 0) == 0) return L"none";
  // Bring the box to the top so that no other window hides the icon, and let it paint.
  SetWindowPos(GetAncestor(hStatic, GA_ROOT), HWND_TOP, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  Sleep(500);
  RECT rect = {};
  GetWindowRect(hStatic, &rect);
  int iWidth = rect.right - rect.left;
  int iHeight = rect.bottom - rect.top;
  if (iWidth <= 0 || iHeight <= 0) return L"shown";
  DWORD dwStart = GetTickCount();
  Pixels previous;
  for (;;) {
    Pixels shown = Paint(iWidth, iHeight, [&](HDC hMem, HDC hScreen) {
      BitBlt(hMem, 0, 0, iWidth, iHeight, hScreen, rect.left, rect.top, SRCCOPY);
    });
    if (shown.values.empty()) return L"shown";
    if (const wchar_t* pName = SystemIconShown(shown)) return pName;
    bool bBlank = std::all_of(shown.values.begin(), shown.values.end(),
                              [&](DWORD value) { return value == shown.values[0]; });
    if (!bBlank && shown.values == previous.values) return L"shown";
    if (GetTickCount() - dwStart > kIconPaintMs) return L"shown";
    previous = std::move(shown);
    Sleep(500);
  }
}

// Collects one child control of a box into the Box of lParam.
BOOL CALLBACK AddControl(HWND hChild, LPARAM lParam) {
  Box* pBox = reinterpret_cast<Box*>(lParam);
  if (!IsWindowVisible(hChild)) return TRUE;
  std::wstring cls = ClassName(hChild);
  if (lstrcmpiW(cls.c_str(), L"Static") == 0) {
    if ((GetWindowLongW(hChild, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
      pBox->icon = IconName(hChild);
    } else {
      std::wstring text = WindowText(hChild);
      if (!text.empty()) pBox->texts.push_back(text);
    }
  } else if (lstrcmpiW(cls.c_str(), L"Button") == 0) {
    std::wstring text = WindowText(hChild);
    text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
    pBox->buttons.emplace_back(text, hChild);
  } else if (lstrcmpiW(cls.c_str(), L"Edit") == 0) {
    pBox->texts.push_back(WindowText(hChild));
  }
  return TRUE;
}

// Adds a visible top-level dialog window to the vector of lParam.
BOOL CALLBACK AddBox(HWND hWnd, LPARAM lParam) {
  if (IsWindowVisible(hWnd) && ClassName(hWnd) == L"#32770") {
    reinterpret_cast<std::vector<HWND>*>(lParam)->push_back(hWnd);
  }
  return TRUE;
}

// Returns every box shown now, with its texts and buttons.
std::vector<Box> ShownBoxes() {
  std::vector<HWND> windows;
  EnumWindows(AddBox, reinterpret_cast<LPARAM>(&windows));
  std::vector<Box> boxes;
  for (HWND hWnd : windows) {
    Box box;
    box.hWnd = hWnd;
    box.caption = WindowText(hWnd);
    EnumChildWindows(hWnd, AddControl, reinterpret_cast<LPARAM>(&box));
    boxes.push_back(std::move(box));
  }
  return boxes;
}

// Prints one box in the block form described at the top.
void PrintBox(const Box& box) {
  std::wstring out = L"box\ncaption: " + box.caption + L"\n";
  for (const auto& text : box.texts) out += L"text: " + text + L"\n";
  if (!box.icon.empty()) out += L"icon: " + box.icon + L"\n";
  for (const auto& button : box.buttons) out += L"button: " + button.first + L"\n";
  out += L"end\n";
  Print(out);
}

// Presses the button of a box whose text is wanted; false when the box has none.
bool PressButton(const Box& box, const std::wstring& wanted) {
  for (const auto& button : box.buttons) {
    if (button.first == wanted) {
      // The click as the button itself reports it to the dialog.
      PostMessageW(box.hWnd, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button.second), BN_CLICKED),
                   reinterpret_cast<LPARAM>(button.second));
      return true;
    }
  }
  return false;
}

// True when one of the box's texts contains the given text.
bool BoxSays(const Box& box, const std::wstring& wanted) {
  for (const auto& text : box.texts) {
    if (text.find(wanted) != std::wstring::npos) return true;
  }
  return false;
}

// Waits until at least iCount boxes are shown and prints them all.
int Wait(int iCount, DWORD dwTimeoutMs) {
  DWORD dwStart = GetTickCount();
  for (;;) {
    std::vector<Box> boxes = ShownBoxes();
    if (static_cast<int>(boxes.size()) >= iCount) {
      for (const Box& box : boxes) PrintBox(box);
      return 0;
    }
    if (GetTickCount() - dwStart > dwTimeoutMs) {
      for (const Box& box : boxes) PrintBox(box);
      Complain(L"fewer boxes than expected are shown");
      return 1;
    }
    Sleep(kPollMs);
  }
}

// Presses a button in the first box that shows the given text.
int Press(const std::wstring& text, const std::wstring& button, DWORD dwTimeoutMs) {
  DWORD dwStart = GetTickCount();
  for (;;) {
    for (const Box& box : ShownBoxes()) {
      if (BoxSays(box, text)) {
        if (PressButton(box, button)) return 0;
        Complain(L"the box has no button " + button);
        return 1;
      }
    }
    if (GetTickCount() - dwStart > dwTimeoutMs) {
      Complain(L"no box shows " + text);
      return 1;
    }
    Sleep(kPollMs);
  }
}

// Handles iCount boxes one after the other, then checks that no other box follows.
int Drain(int iCount, DWORD dwTimeoutMs, DWORD dwGraceMs) {
  std::vector<HWND> seen;
  auto isNew = [&seen](const Box& box) {
    return std::find(seen.begin(), seen.end(), box.hWnd) == seen.end();
  };
  for (int i = 0; i <= iCount; ++i) {
    DWORD dwLimit = i < iCount ? dwTimeoutMs : dwGraceMs;
    DWORD dwStart = GetTickCount();
    bool bFound = false;
    while (!bFound) {
      for (const Box& box : ShownBoxes()) {
        if (!isNew(box)) continue;
        PrintBox(box);
        if (i == iCount) {
          Complain(L"one box more than expected is shown");
          return 1;
        }
        seen.push_back(box.hWnd);
        if (!PressButton(box, L"OK")) {
          Complain(L"the box has no OK button");
          return 1;
        }
        bFound = true;
        break;
      }
      if (bFound) break;
      if (GetTickCount() - dwStart > dwLimit) {
        if (i == iCount) return 0;
        Complain(L"fewer boxes than expected were shown");
        return 1;
      }
      Sleep(kPollMs);
    }
  }
  return 0;
}

// Reads a decimal argument; -1 when it is not one.
long Number(const wchar_t* pText) {
  wchar_t* pEnd = nullptr;
  long lValue = wcstol(pText, &pEnd, 10);
  return (*pText == L'\0' || *pEnd != L'\0' || lValue < 0) ? -1 : lValue;
}

// Writes the usage line and returns the status for wrong arguments.
int Usage() {
  Complain(
      L"usage: boxprobe wait COUNT [TIMEOUT_MS] | press TEXT BUTTON [TIMEOUT_MS] | "
      L"drain COUNT [TIMEOUT_MS [GRACE_MS]]");
  return 2;
}

}  // namespace

// Runs the command of the command line.
int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return Usage();
  std::wstring command = argv[1];
  if (command == L"wait" && argc <= 4) {
    long lCount = Number(argv[2]);
    long lTimeout = argc > 3 ? Number(argv[3]) : kDefaultTimeoutMs;
    if (lCount < 0 || lTimeout < 0) return Usage();
    return Wait(static_cast<int>(lCount), static_cast<DWORD>(lTimeout));
  }
  if (command == L"press" && argc >= 4 && argc <= 5) {
    long lTimeout = argc > 4 ? Number(argv[4]) : kDefaultTimeoutMs;
    if (lTimeout < 0) return Usage();
    return Press(argv[2], argv[3], static_cast<DWORD>(lTimeout));
  }
  if (command == L"drain" && argc <= 5) {
    long lCount = Number(argv[2]);
    long lTimeout = argc > 3 ? Number(argv[3]) : kDefaultTimeoutMs;
    long lGrace = argc > 4 ? Number(argv[4]) : kDefaultGraceMs;
    if (lCount < 0 || lTimeout < 0 || lGrace < 0) return Usage();
    return Drain(static_cast<int>(lCount), static_cast<DWORD>(lTimeout),
                 static_cast<DWORD>(lGrace));
  }
  return Usage();
}
