// The animated-GIF picture control, decoding and drawing through GDI+.
#include "win32/picture_ex.h"

#include <commctrl.h>
#include <objidl.h>
// GDI+ uses min and max from the Windows headers.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

namespace {

// Decodes a GIF resource with GDI+ and plays it inside a subclassed static control. Attach hooks
// the window, Load decodes the picture and fills m_delays with one entry per frame, and Draw turns
// painting on and arms the first timer. From then on ControlProc drives everything: each timer
// message makes Step select the next frame, invalidate the window and arm the timer again, and the
// following WM_PAINT draws that frame. Attach has to come before Draw, which needs both a window
// and a picture.
constexpr UINT_PTR kSubclassId = 0x5C0;
constexpr UINT_PTR kTimerId = 1;
// Delay used for a frame that names none, in milliseconds.
constexpr UINT kDefaultDelay = 100;

// Starts GDI+ once for the process; it stays up until the process ends.
bool StartGdiplus() {
  // The static initialiser runs once, so a failed start is remembered as well and is not tried
  // again.
  static const bool bStarted = [] {
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartupInput input;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  return bStarted;
}

Gdiplus::Image* AsImage(void* p) {
  return static_cast<Gdiplus::Image*>(p);
}

}  // namespace

CPictureEx::~CPictureEx() {
  // Unload comes first, while the window handle is still there to stop the timer with.
  Unload();
  if (m_hWnd) RemoveWindowSubclass(m_hWnd, ControlProc, kSubclassId);
}

void CPictureEx::Attach(HWND hWnd) {
  m_hWnd = hWnd;
  if (hWnd) SetWindowSubclass(hWnd, ControlProc, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

bool CPictureEx::Load(LPCWSTR lpszResourceName, LPCWSTR lpszResourceType) {
  Unload();
  if (!StartGdiplus()) return false;
  HMODULE hModule = AfxGetResourceHandle();
  HRSRC hInfo = FindResourceW(hModule, lpszResourceName, lpszResourceType);
  if (!hInfo) return false;
  DWORD dwSize = SizeofResource(hModule, hInfo);
  HGLOBAL hRes = LoadResource(hModule, hInfo);
  const void* pData = hRes ? LockResource(hRes) : nullptr;
  if (!pData || dwSize == 0) return false;

  // GDI+ reads from a stream over a movable memory block of its own.
  HGLOBAL hCopy = GlobalAlloc(GMEM_MOVEABLE, dwSize);
  if (!hCopy) return false;
  void* pCopy = GlobalLock(hCopy);
  CopyMemory(pCopy, pData, dwSize);
  GlobalUnlock(hCopy);
  IStream* pStream = nullptr;
  // TRUE hands the memory block to the stream, which frees it on its last release. GlobalFree is
  // therefore right only where no stream was created.
  if (CreateStreamOnHGlobal(hCopy, TRUE, &pStream) != S_OK) {
    GlobalFree(hCopy);
    return false;
  }
  auto* pImage = new Gdiplus::Image(pStream);
  // The image holds its own reference to the stream, so this one can be dropped at once.
  pStream->Release();
  if (pImage->GetLastStatus() != Gdiplus::Ok) {
    delete pImage;
    return false;
  }

  GUID dimension = Gdiplus::FrameDimensionTime;
  // At least one frame is assumed, so m_delays is never empty after a successful load.
  UINT nFrames = std::max(pImage->GetFrameCount(&dimension), 1u);
  m_delays.assign(nFrames, kDefaultDelay);
  UINT nSize = pImage->GetPropertyItemSize(PropertyTagFrameDelay);
  if (nSize > 0) {
    // GDI+ writes the item header and its values into one block, so the buffer takes the full
    // reported size and pItem->value points into it.
    std::vector<BYTE> item(nSize);
    auto* pItem = reinterpret_cast<Gdiplus::PropertyItem*>(item.data());
    if (pImage->GetPropertyItem(PropertyTagFrameDelay, nSize, pItem) == Gdiplus::Ok) {
      // One delay per frame, in hundredths of a second.
      const auto* pDelays = static_cast<const UINT*>(pItem->value);
      UINT nDelays = pItem->length / sizeof(UINT);
      for (UINT i = 0; i < nFrames && i < nDelays; ++i) {
        // A stored 5 becomes 50 ms. A stored 0, or a frame beyond the end of the table, keeps the
        // default of 100 ms.
        if (pDelays[i] > 0) m_delays[i] = pDelays[i] * 10;
      }
    }
  }
  m_pImage = pImage;
  m_frame = 0;
  return true;
}

bool CPictureEx::Draw() {
  if (!m_pImage || !m_hWnd) return false;
  m_bDrawing = true;
  m_frame = 0;
  InvalidateRect(m_hWnd, nullptr, FALSE);
  if (m_delays.size() > 1) SetTimer(m_hWnd, kTimerId, m_delays[0], nullptr);
  return true;
}

void CPictureEx::Step() {
  Gdiplus::Image* pImage = AsImage(m_pImage);
  if (!pImage || m_delays.size() < 2) return;
  // The index wraps to the start: with three frames, 2 is followed by (2 + 1) % 3 = 0.
  m_frame = (m_frame + 1) % static_cast<UINT>(m_delays.size());
  GUID dimension = Gdiplus::FrameDimensionTime;
  pImage->SelectActiveFrame(&dimension, m_frame);
  InvalidateRect(m_hWnd, nullptr, FALSE);
  // Setting the timer again under the same id replaces the old interval, which is how each frame
  // gets its own delay.
  SetTimer(m_hWnd, kTimerId, m_delays[m_frame], nullptr);
}

void CPictureEx::Paint(HDC hDC) {
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  int cx = rc.right - rc.left;
  int cy = rc.bottom - rc.top;
  // Drawn off screen first, so the frames do not flicker.
  HDC hMem = CreateCompatibleDC(hDC);
  HBITMAP hBitmap = CreateCompatibleBitmap(hDC, std::max(cx, 1), std::max(cy, 1));
  HGDIOBJ hOld = SelectObject(hMem, hBitmap);
  FillRect(hMem, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  Gdiplus::Image* pImage = AsImage(m_pImage);
  if (pImage && m_bDrawing) {
    int w = static_cast<int>(pImage->GetWidth());
    int h = static_cast<int>(pImage->GetHeight());
    if (w > cx || h > cy) {  // shrink to fit, keeping the proportions
      // The smaller ratio fits both sides: a 400 by 200 picture in a 100 by 100 control gets
      // min(0.25, 0.5) = 0.25, is drawn 100 by 50 and starts at y = 25.
      double scale = std::min(static_cast<double>(cx) / w, static_cast<double>(cy) / h);
      w = static_cast<int>(w * scale);
      h = static_cast<int>(h * scale);
    }
    Gdiplus::Graphics graphics(hMem);
    graphics.DrawImage(pImage, (cx - w) / 2, (cy - h) / 2, w, h);
  }
  BitBlt(hDC, 0, 0, cx, cy, hMem, 0, 0, SRCCOPY);
  // The bitmap must be deselected before it can be deleted.
  SelectObject(hMem, hOld);
  DeleteObject(hBitmap);
  DeleteDC(hMem);
}

void CPictureEx::Unload() {
  if (m_hWnd) KillTimer(m_hWnd, kTimerId);
  delete AsImage(m_pImage);
  m_pImage = nullptr;
  m_bDrawing = false;
  m_delays.clear();
}

LRESULT CALLBACK CPictureEx::ControlProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR dwRefData) {
  auto* pThis = reinterpret_cast<CPictureEx*>(dwRefData);
  switch (message) {
    case WM_ERASEBKGND:
      // Paint covers the whole client area, so erasing beforehand would only cause flicker.
      return TRUE;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC hDC = BeginPaint(hWnd, &ps);
      pThis->Paint(hDC);
      EndPaint(hWnd, &ps);
      return 0;
    }
    case WM_TIMER:
      if (wParam == kTimerId) {
        pThis->Step();
        return 0;
      }
      break;
    case WM_NCDESTROY:
      // The window goes before the object: stop the animation now.
      KillTimer(hWnd, kTimerId);
      RemoveWindowSubclass(hWnd, ControlProc, kSubclassId);
      // With the handle cleared, the destructor and Unload skip their window calls.
      pThis->m_hWnd = nullptr;
      break;
    default:
      break;
  }
  return DefSubclassProc(hWnd, message, wParam, lParam);
}
