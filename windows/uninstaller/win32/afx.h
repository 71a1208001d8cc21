// A small stand-in for the class library Scourwell's dialogs are written against: an
// application object, dialogs from templates (modal and modeless), the controls they bind,
// the application's message box and worker threads, over plain Win32. It offers what
// Scourwell's two dialogs and its About box use, nothing more.
#pragma once

#include <windows.h>

// A window handle with the few operations the dialogs use on their controls.
class CWnd {
 public:
  CWnd() = default;
  CWnd(const CWnd&) = delete;
  CWnd& operator=(const CWnd&) = delete;
  virtual ~CWnd() = default;

  // Takes over the control window of a dialog; subclasses may hook the window here.
  virtual void Attach(HWND hWnd) { m_hWnd = hWnd; }
  // Enables or disables the window.
  BOOL EnableWindow(BOOL bEnable) { return ::EnableWindow(m_hWnd, bEnable); }
  // Shows or hides the window.
  BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }

  HWND m_hWnd = nullptr;
};

// A list box control.
class CListBox : public CWnd {};

// A push button control.
class CButton : public CWnd {};

// A static control.
class CStatic : public CWnd {};

// A dialog built from a dialog template, run modally or created modeless.
class CDialogEx : public CWnd {
 public:
  explicit CDialogEx(UINT nIDTemplate, CWnd* pParent = nullptr);
  ~CDialogEx() override;

  // Runs the dialog modally and returns the code it ended with.
  INT_PTR DoModal();
  // Creates the dialog modeless, owned by the parent; false when it could not be created.
  BOOL Create(UINT nIDTemplate, CWnd* pParent);
  // Destroys a modeless dialog's window.
  BOOL DestroyWindow();
  // Ends a modal dialog with the code.
  void EndDialog(int nResult);

 protected:
  // Binds the controls; the base binds none.
  virtual void DoDataExchange() {}
  // Runs when the window has been created; the base binds the controls.
  virtual BOOL OnInitDialog();
  // The OK button (id 1) or the Enter key: ends the dialog with IDOK.
  virtual void OnOK() { EndDialog(IDOK); }
  // The close box or the Escape key: ends the dialog with IDCANCEL.
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // The dialog's message map: handles one message, putting its answer into *pResult;
  // false leaves the message to the default handling.
  virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* pResult);
  // Binds the control with the id to a control object.
  void DDX_Control(int nIDC, CWnd& control);

 private:
  static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

  UINT m_nIDTemplate;
  CWnd* m_pParent;
  bool m_bModal = false;
};

// The application: one global object whose initialisation runs the program.
class CWinApp {
 public:
  explicit CWinApp(LPCWSTR lpszAppName = nullptr);
  CWinApp(const CWinApp&) = delete;
  CWinApp& operator=(const CWinApp&) = delete;
  virtual ~CWinApp();

  // Start-up; returns true to run the message loop afterwards, false to exit.
  virtual BOOL InitInstance();
  // The message loop for applications that keep running after start-up.
  virtual int Run();

  HINSTANCE m_hInstance = nullptr;
  CWnd* m_pMainWnd = nullptr;
  // Restart-manager support; the flag 1 registers the application for restart.
  DWORD m_dwRestartManagerSupportFlags = 0;
};

// Restart-manager flag: register the application for restart by the system.
constexpr DWORD AFX_RESTART_MANAGER_SUPPORT_RESTART = 0x01;

// The application object.
CWinApp* AfxGetApp();
// The module the resources come from.
HINSTANCE AfxGetResourceHandle();
// The application's message box: caption the executable's name, owned by the main window;
// adds a warning or question icon when the type names none.
int AfxMessageBox(LPCWSTR lpszText, UINT nType = MB_OK);
// Starts a worker thread running pfnThreadProc(pParam); false when none could be started.
// The thread's resources are released when it ends.
bool AfxBeginThread(UINT (*pfnThreadProc)(LPVOID), LPVOID pParam);
