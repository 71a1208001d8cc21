// An animated-GIF picture control: takes over a static control, shows a GIF resource in its
// rectangle and steps through the frames by their delays on its own.
#pragma once

#include <windows.h>

#include <vector>

#include "win32/afx.h"

class CPictureEx : public CStatic {
 public:
  CPictureEx() = default;
  ~CPictureEx() override;

  // Subclasses the placeholder static control so that this control paints it.
  void Attach(HWND hWnd) override;
  // Reads the picture from a resource of the given type; true when it was read.
  bool Load(LPCWSTR lpszResourceName, LPCWSTR lpszResourceType);
  // Shows the first frame and, for more than one frame, starts the animation.
  bool Draw();

 private:
  static LRESULT CALLBACK ControlProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR uIdSubclass, DWORD_PTR dwRefData);
  // Paints the current frame centred in the control on white.
  void Paint(HDC hDC);
  // Moves to the next frame and arms the timer for its delay.
  void Step();
  // Stops the animation and releases the picture.
  void Unload();

  void* m_pImage = nullptr;    // the decoded picture (a GDI+ image)
  std::vector<UINT> m_delays;  // delay of each frame in milliseconds
  UINT m_frame = 0;
  bool m_bDrawing = false;
};
