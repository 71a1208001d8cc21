// Scourwell's application object, main dialog, About box and progress dialog.
#include "win32/scourwell_dlg.h"

#include <commctrl.h>

#include <string>

#include "res/resource.h"

namespace {

// The removal worker: runs the work the main dialog handed over, then releases it.
UINT UninstallThreadProc(LPVOID pParam) {
  auto* pWork = static_cast<std::function<void()>*>(pParam);
  (*pWork)();
  // StartWorker passed ownership to this thread, so the function object and whatever it captured
  // are destroyed here, after the work.
  delete pWork;
  return 0;
}

}  // namespace

// Constructing this global registers it as the application object before wWinMain asks for it.
CScourwellApp theApp;

CScourwellApp::CScourwellApp() {
  // The flag has to be set before InitInstance, where the base class reads it to register for
  // restart.
  m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
}

BOOL CScourwellApp::InitInstance() {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  CWinApp::InitInstance();

  CScourwellDlg dlg;
  // Set before DoModal so that message boxes and parentless dialogs opened meanwhile are owned by
  // this dialog. It is cleared afterwards because dlg is a local object.
  m_pMainWnd = &dlg;
  dlg.DoModal();
  m_pMainWnd = nullptr;
  // The dialog has ended: exit without running a message loop.
  return FALSE;
}

CAboutDlg::CAboutDlg() : CDialogEx(IDD_SCOURWELL_ABOUT) {}

CProgressDlg::CProgressDlg(CWnd* pParent) : CDialogEx(IDD_SCOURWELL_PROGRESS, pParent) {}

CProgressDlg::~CProgressDlg() = default;

void CProgressDlg::DoDataExchange() {
  DDX_Control(IDC_BUSY_PICTURE, m_busyPicture);
}

BOOL CProgressDlg::OnInitDialog() {
  // The base call attaches m_busyPicture, which Draw needs. If the GIF cannot be loaded, the
  // dialog still appears with its text.
  CDialogEx::OnInitDialog();
  if (m_busyPicture.Load(MAKEINTRESOURCEW(IDR_BUSY_GIF), L"gif")) m_busyPicture.Draw();
  std::wstring text = scourwell::Wide(scourwell::kProgressText);
  SetDlgItemTextW(m_hWnd, IDC_PROGRESS_TEXT, text.c_str());
  return TRUE;
}

bool CProgressDlg::OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* pResult) {
  switch (message) {
    case WM_ERASEBKGND: {
      // The whole dialog sits on white.
      RECT rc;
      GetClientRect(m_hWnd, &rc);
      HBRUSH hWhite = CreateSolidBrush(RGB(255, 255, 255));
      FillRect(reinterpret_cast<HDC>(wParam), &rc, hWhite);
      DeleteObject(hWhite);
      *pResult = TRUE;
      return true;
    }
    case WM_CTLCOLORSTATIC:
      // The text control gets a white text background and a white brush to match the dialog. The
      // brush is a stock object, so nobody has to delete it.
      if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == IDC_PROGRESS_TEXT) {
        SetBkColor(reinterpret_cast<HDC>(wParam), RGB(255, 255, 255));
        *pResult = reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
        return true;
      }
      return false;
    default:
      return false;
  }
}

CScourwellDlg::CScourwellDlg(CWnd* pParent) : CDialogEx(IDD_SCOURWELL_MAIN, pParent) {
  // LoadIconW returns a shared icon, so the destructor does not destroy it.
  m_icon = LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(IDI_SCOURWELL));
}

CScourwellDlg::~CScourwellDlg() {
  // Deleting null does nothing; if a progress dialog is left, its own destructor takes care of its
  // window.
  delete m_progressDlg;
}

void CScourwellDlg::DoDataExchange() {
  DDX_Control(IDC_DRIVER_LIST, m_driverList);
  DDX_Control(IDC_UNINSTALL_DRIVER, m_uninstallButton);
}

BOOL CScourwellDlg::OnInitDialog() {
  // The base call binds the list box and the button, so it must precede the filling of the list.
  CDialogEx::OnInitDialog();

  // FALSE returns this window's own copy of the system menu, which may be changed without
  // affecting other windows.
  if (HMENU hSystemMenu = GetSystemMenu(m_hWnd, FALSE)) {
    wchar_t szAbout[128] = {};
    if (LoadStringW(AfxGetResourceHandle(), IDS_ABOUT_ITEM, szAbout, 128) > 0) {
      AppendMenuW(hSystemMenu, MF_SEPARATOR, 0, nullptr);
      AppendMenuW(hSystemMenu, MF_STRING, ID_SYSCMD_ABOUT, szAbout);
    }
  }
  SendMessageW(m_hWnd, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(m_icon));
  SendMessageW(m_hWnd, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(m_icon));

  scourwell::FillDriverList(m_spooler, m_list);
  return TRUE;
}

void CScourwellDlg::OnOK() {
  // A running removal may have stopped the spooler: the dialog stays until it is done.
  if (!scourwell::CanCloseMainDialog(m_state)) {
    MessageBeep(MB_ICONWARNING);
    return;
  }
  CDialogEx::OnOK();
}

void CScourwellDlg::OnCancel() {
  if (!scourwell::CanCloseMainDialog(m_state)) {
    MessageBeep(MB_ICONWARNING);
    return;
  }
  CDialogEx::OnCancel();
}

bool CScourwellDlg::OnMessage(UINT message, WPARAM wParam, LPARAM, INT_PTR* pResult) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The system uses the low four bits of the command itself, so they are masked off: 0x0012
      // would compare as 0x0010. ID_SYSCMD_ABOUT must therefore have those bits clear.
      if ((wParam & 0xFFF0) == ID_SYSCMD_ABOUT) {
        CAboutDlg about;
        about.DoModal();
        return true;
      }
      return false;
    case WM_PAINT:
      // At normal size the default handling paints the dialog; the icon is drawn by hand only
      // while it is minimised.
      if (!IsIconic(m_hWnd)) return false;
      PaintIcon();
      return true;
    case WM_QUERYDRAGICON:
      *pResult = reinterpret_cast<INT_PTR>(m_icon);
      return true;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDC_DRIVER_LIST && HIWORD(wParam) == LBN_SELCHANGE) {
        scourwell::HandleSelectionChange(m_state, m_controls);
        return true;
      }
      if (LOWORD(wParam) == IDC_UNINSTALL_DRIVER && HIWORD(wParam) == BN_CLICKED) {
        // The dialog passes itself as the RunHost, through which the core reaches the progress
        // dialog, the worker and the completion message.
        scourwell::HandleUninstallCommand(m_state, m_controls, m_platform, *this);
        return true;
      }
      return false;
    // This arrives through the message queue on the dialog's own thread, which matters because a
    // window can be destroyed only by the thread that created it.
    case scourwell::kWmUninstallDone:
      scourwell::HandleUninstallDone(m_state, m_controls, m_prompter, *this);
      return true;
    default:
      return false;
  }
}

void CScourwellDlg::PaintIcon() {
  PAINTSTRUCT ps;
  HDC hDC = BeginPaint(m_hWnd, &ps);
  SendMessageW(m_hWnd, WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(hDC), 0);
  int cxIcon = GetSystemMetrics(SM_CXICON);
  int cyIcon = GetSystemMetrics(SM_CYICON);
  RECT rc;
  GetClientRect(m_hWnd, &rc);
  // The added 1 rounds an odd remainder up: a width of 101 and a 32 pixel icon give (101 - 32 + 1)
  // / 2 = 35.
  int x = (rc.right - rc.left - cxIcon + 1) / 2;
  int y = (rc.bottom - rc.top - cyIcon + 1) / 2;
  DrawIcon(hDC, x, y, m_icon);
  EndPaint(m_hWnd, &ps);
}

void CScourwellDlg::CreateProgress() {
  // The pointer is overwritten, so an earlier progress dialog must have gone through
  // DestroyProgress first.
  m_progressDlg = new CProgressDlg(this);
  m_progressDlg->Create(IDD_SCOURWELL_PROGRESS, this);
  m_progressDlg->ShowWindow(SW_SHOW);
}

void CScourwellDlg::DestroyProgress() {
  if (!m_progressDlg) return;
  // Destroying the window clears the object's handle through WM_NCDESTROY, so the delete that
  // follows does not destroy it again.
  m_progressDlg->DestroyWindow();
  delete m_progressDlg;
  m_progressDlg = nullptr;
}

bool CScourwellDlg::StartWorker(std::function<void()> work) {
  // The work is moved to the heap because it has to outlive this call. A started thread owns it;
  // if none starts, it is deleted here.
  auto* pWork = new std::function<void()>(std::move(work));
  if (AfxBeginThread(UninstallThreadProc, pWork)) return true;
  delete pWork;
  return false;
}

void CScourwellDlg::PostDone() {
  // Posting returns at once, so the caller does not wait for the dialog to handle the message.
  PostMessageW(m_hWnd, scourwell::kWmUninstallDone, 0, 0);
}
