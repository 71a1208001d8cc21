// Scourwell's application object and dialogs over the class-library stand-in.
#pragma once

#include <windows.h>

#include "core/scourwell.h"
#include "win32/afx.h"
#include "win32/picture_ex.h"
#include "win32/win32_platform.h"

// The application: runs the main dialog modally, then exits.
class CScourwellApp : public CWinApp {
 public:
  CScourwellApp();
  BOOL InitInstance() override;
};

// The About box.
class CAboutDlg : public CDialogEx {
 public:
  CAboutDlg();
};

// The modeless progress dialog shown while a removal runs.
class CProgressDlg : public CDialogEx {
 public:
  explicit CProgressDlg(CWnd* pParent = nullptr);
  ~CProgressDlg() override;

 protected:
  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* pResult) override;

 private:
  CPictureEx m_busyPicture;
};

// The main dialog: the list of printers and drivers and the uninstall button.
class CScourwellDlg : public CDialogEx, private scourwell::RunHost {
 public:
  explicit CScourwellDlg(CWnd* pParent = nullptr);
  ~CScourwellDlg() override;

 protected:
  void DoDataExchange() override;
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, INT_PTR* pResult) override;

 private:
  // RunHost: the progress dialog, the worker thread and the completion message.
  void CreateProgress() override;
  void DestroyProgress() override;
  bool StartWorker(std::function<void()> work) override;
  void PostDone() override;
  // Draws the icon centred in the client area while the window is minimised.
  void PaintIcon();

  HICON m_icon;
  CListBox m_driverList;
  CButton m_uninstallButton;
  CProgressDlg* m_progressDlg = nullptr;
  scourwell::MainState m_state;  // m_state.selectedName is the entry selected last

  scourwell::Win32Spooler m_spooler;
  scourwell::Win32Services m_services;
  scourwell::Win32Files m_files;
  scourwell::Win32Shell m_shell;
  scourwell::Win32Clock m_clock;
  scourwell::Win32Prompter m_prompter;
  scourwell::Win32ListControl m_list{m_driverList.m_hWnd};
  scourwell::Win32Button m_button{m_uninstallButton.m_hWnd};
  scourwell::Platform m_platform{m_spooler, m_services, m_files, m_shell, m_clock, m_prompter};
  scourwell::MainControls m_controls{m_list, m_button};
};
