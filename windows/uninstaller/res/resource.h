// Identifiers of Scourwell's resources, shared by the resource script and the Win32 layer.
#pragma once

#define IDD_SCOURWELL_ABOUT 100
#define IDS_ABOUT_ITEM 101
#define IDD_SCOURWELL_MAIN 102
#define IDD_SCOURWELL_PROGRESS 106
#define IDI_SCOURWELL 128
#define IDR_BUSY_GIF 134
#define IDC_DRIVER_LIST 1000
#define IDC_UNINSTALL_DRIVER 1001
#define IDC_PROGRESS_TEXT 1002
#define IDC_BUSY_PICTURE 1003
#define ID_SYSCMD_ABOUT 0x0010
