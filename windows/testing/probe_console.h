// Console output and window texts for the test-side Win32 probe programs.
#pragma once

#include <windows.h>

#include <algorithm>
#include <string>

// Writes UTF-16 text to a standard handle (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE) in UTF-8.
inline void WriteUtf8(DWORD dwHandle, const std::wstring& text) {
  int iLen = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr,
                                 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(std::max(iLen, 0)), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), iLen,
                      nullptr, nullptr);
  DWORD dwWritten = 0;
  WriteFile(GetStdHandle(dwHandle), utf8.data(), static_cast<DWORD>(utf8.size()), &dwWritten,
            nullptr);
}

// Returns the text of a window, as its owner answers WM_GETTEXT.
inline std::wstring WindowText(HWND hWnd) {
  int iLen = GetWindowTextLengthW(hWnd);
  std::wstring text(static_cast<size_t>(iLen) + 1, L'\0');
  int iGot = GetWindowTextW(hWnd, text.data(), iLen + 1);
  text.resize(static_cast<size_t>(std::max(iGot, 0)));
  return text;
}
