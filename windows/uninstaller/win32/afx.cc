// The small class-library stand-in: dialogs, application object, message box, threads.
#include "win32/afx.h"

#include <string>

#include "core/scourwell.h"

namespace {

// Runs a Win32 program around one application object and turns dialog templates into C++ objects.
// The application object's constructor stores itself in g_pApp, so a global one is already in
// place when wWinMain looks it up, calls InitInstance and, if that returns true, enters the
// message loop. A dialog passes its own address as the creation parameter; DialogProc keeps that
// address in the window and routes later messages to the virtual handlers. Message boxes take
// their owner from the application's main window, and worker threads receive their function
// through a small heap record.
CWinApp* g_pApp = nullptr;

// Messages whose answer a dialog procedure returns directly instead of through DWLP_MSGRESULT.
bool AnswersDirectly(UINT message) {
  switch (message) {
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_COMPAREITEM:
    case WM_VKEYTOITEM:
    case WM_CHARTOITEM:
    case WM_QUERYDRAGICON:
    case WM_INITDIALOG:
      return true;
    default:
      return false;
  }
}

// The executable's file name without folder and extension.
std::wstring AppName() {
  wchar_t szPath[MAX_PATH] = {};
  DWORD dwLen = GetModuleFileNameW(nullptr, szPath, MAX_PATH);
  // A returned length equal to the buffer size means the path was cut off; the name then becomes
  // empty instead of a wrong piece.
  std::wstring name(szPath, dwLen < MAX_PATH ? dwLen : 0);
  std::size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name.erase(0, slash + 1);
  std::size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  return name;
}

// Runs a worker's function and releases what AfxBeginThread allocated for it.
struct ThreadStart {
  UINT (*pfnThreadProc)(LPVOID);
  LPVOID pParam;
};

DWORD WINAPI ThreadEntry(LPVOID pStart) {
  // Copying the record first lets it be freed before the worker runs, so it is not held for the
  // length of the work.
  ThreadStart start = *static_cast<ThreadStart*>(pStart);
  delete static_cast<ThreadStart*>(pStart);
  return start.pfnThreadProc(start.pParam);
}

}  // namespace

CDialogEx::CDialogEx(UINT nIDTemplate, CWnd* pParent)
    : m_nIDTemplate(nIDTemplate), m_pParent(pParent) {}

CDialogEx::~CDialogEx() {
  // A modeless window still holds this object's address in DWLP_USER, so it must go with the
  // object. A modal window is destroyed by DialogBoxParamW itself.
  if (m_hWnd && !m_bModal) ::DestroyWindow(m_hWnd);
}

INT_PTR CDialogEx::DoModal() {
  m_bModal = true;
  HWND hOwner = m_pParent ? m_pParent->m_hWnd : nullptr;
  // Without a parent the main window becomes the owner. The main dialog is excluded because it
  // cannot own itself.
  if (!hOwner && AfxGetApp() && AfxGetApp()->m_pMainWnd != this && AfxGetApp()->m_pMainWnd) {
    hOwner = AfxGetApp()->m_pMainWnd->m_hWnd;
  }
  return DialogBoxParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(m_nIDTemplate), hOwner,
                         DialogProc, reinterpret_cast<LPARAM>(this));
}

BOOL CDialogEx::Create(UINT nIDTemplate, CWnd* pParent) {
  m_nIDTemplate = nIDTemplate;
  m_pParent = pParent;
  m_bModal = false;
  HWND hWnd = CreateDialogParamW(AfxGetResourceHandle(), MAKEINTRESOURCEW(nIDTemplate),
                                 pParent ? pParent->m_hWnd : nullptr, DialogProc,
                                 reinterpret_cast<LPARAM>(this));
  return hWnd != nullptr;
}

BOOL CDialogEx::DestroyWindow() {
  if (!m_hWnd) return FALSE;
  return ::DestroyWindow(m_hWnd);
}

void CDialogEx::EndDialog(int nResult) {
  ::EndDialog(m_hWnd, nResult);
}

BOOL CDialogEx::OnInitDialog() {
  DoDataExchange();
  return TRUE;
}

bool CDialogEx::OnMessage(UINT, WPARAM, LPARAM, INT_PTR*) {
  return false;
}

void CDialogEx::DDX_Control(int nIDC, CWnd& control) {
  // A control that already has a window keeps it, so running the exchange again does not attach,
  // or subclass, a second time.
  if (!control.m_hWnd) control.Attach(GetDlgItem(m_hWnd, nIDC));
}

INT_PTR CALLBACK CDialogEx::DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  CDialogEx* pDlg = nullptr;
  if (message == WM_INITDIALOG) {
    pDlg = reinterpret_cast<CDialogEx*>(lParam);
    // The pointer and the handle are stored before OnInitDialog, because messages sent from there
    // re-enter this procedure and need both.
    SetWindowLongPtrW(hWnd, DWLP_USER, lParam);
    pDlg->m_hWnd = hWnd;
    return pDlg->OnInitDialog();
  }
  pDlg = reinterpret_cast<CDialogEx*>(GetWindowLongPtrW(hWnd, DWLP_USER));
  // Some messages, such as WM_SETFONT, arrive before WM_INITDIALOG, when no object is stored yet.
  if (!pDlg) return FALSE;
  if (message == WM_NCDESTROY) {
    // This is the window's last message. Clearing the handle keeps the destructor and
    // DestroyWindow from touching a window that is gone.
    pDlg->m_hWnd = nullptr;
    return FALSE;
  }
  // OK and Cancel come as button clicks, as the Enter and Escape keys, or from the close box.
  if (message == WM_COMMAND && HIWORD(wParam) <= 1) {
    if (LOWORD(wParam) == IDOK) {
      pDlg->OnOK();
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      pDlg->OnCancel();
      return TRUE;
    }
  }
  INT_PTR result = 0;
  if (!pDlg->OnMessage(message, wParam, lParam, &result)) return FALSE;
  if (AnswersDirectly(message)) return result;
  SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, result);
  return TRUE;
}

CWinApp::CWinApp(LPCWSTR) {
  g_pApp = this;
}

CWinApp::~CWinApp() {
  if (g_pApp == this) g_pApp = nullptr;
}

BOOL CWinApp::InitInstance() {
  if (m_dwRestartManagerSupportFlags & AFX_RESTART_MANAGER_SUPPORT_RESTART) {
    RegisterApplicationRestart(nullptr, 0);
  }
  return TRUE;
}

int CWinApp::Run() {
  MSG msg;
  // GetMessageW returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

CWinApp* AfxGetApp() {
  return g_pApp;
}

HINSTANCE AfxGetResourceHandle() {
  return GetModuleHandleW(nullptr);
}

int AfxMessageBox(LPCWSTR lpszText, UINT nType) {
  CWinApp* pApp = AfxGetApp();
  HWND hOwner = pApp && pApp->m_pMainWnd ? pApp->m_pMainWnd->m_hWnd : nullptr;
  std::wstring caption = AppName();
  return MessageBoxW(hOwner, lpszText, caption.c_str(), scourwell::WithDefaultIcon(nType));
}

bool AfxBeginThread(UINT (*pfnThreadProc)(LPVOID), LPVOID pParam) {
  auto* pStart = new ThreadStart{pfnThreadProc, pParam};
  HANDLE hThread = CreateThread(nullptr, 0, ThreadEntry, pStart, 0, nullptr);
  if (!hThread) {
    // No thread exists to take over the record, so it is freed here.
    delete pStart;
    return false;
  }
  // Closing the handle does not stop the thread; it lets the system release the thread object once
  // the thread ends.
  CloseHandle(hThread);
  return true;
}

// The program's entry point: the application object's initialisation runs the program.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE, LPWSTR, int) {
  CWinApp* pApp = AfxGetApp();
  if (!pApp) return 1;
  pApp->m_hInstance = hInstance;
  // A false result is an ordinary exit with code 0; code 1 is kept for a program without an
  // application object.
  if (!pApp->InitInstance()) return 0;
  return pApp->Run();
}
