// Scourwell's logic without any Windows header: the list of printers and drivers, the
// main dialog's selection and commands, the removal procedure and the removal run.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/platform.h"

namespace scourwell {

// The private message the removal worker posts to the main dialog when it is done.
inline constexpr unsigned kWmUninstallDone = 0x0400 + 1;  // WM_USER + 1

// Everything the removal procedure reaches on the machine.
struct Platform {
  Spooler& spooler;
  Services& services;
  Files& files;
  Shell& shell;
  Clock& clock;
  Prompter& prompter;
};

// The main dialog's controls that the removal updates.
struct MainControls {
  ListControl& list;
  ButtonControl& button;
};

// The main dialog's own state.
struct MainState {
  // Text of the list entry selected last; never cleared.
  std::u16string selectedName;
  // Name of the removal run in progress; absent while no run goes on.
  std::optional<std::u16string> runName;
};

// The temporary batch file that runs the driver-package tool on its first argument.
inline constexpr char kBatchFileText[] =
    "@echo off\r\n"
    "set DRIVER_NAME=%1\r\n"
    "echo Uninstalling driver %DRIVER_NAME%...\r\n"
    "pnputil -f -d %DRIVER_NAME%\r\n"
    "echo Driver %DRIVER_NAME% uninstalled.\r\n";
inline constexpr std::size_t kBatchFileSize = sizeof(kBatchFileText) - 1;

// Texts the user sees; %s stands for a list entry.
inline constexpr std::u16string_view kConfirmationText =
    u"请确认已关闭打印机电源！否则可能会导致之后的更新打印机驱动不成功！\n\n"
    u"请确认要删除的驱动是：%s\n\n确定要删除吗？";
inline constexpr std::u16string_view kCompletionText =
    u"删除%s打印机驱动完成！\r\n\n如发现仍有打印机图标滞留在“设备和打印机”页面上，"
    u"不必理会，重新开启打印机后会自动消失。如果介意，可以手动点击“删除设备”删除滞留的"
    u"打印机图标。";
inline constexpr std::u16string_view kBatchFileFailedText = u"Could not create batch file.";
inline constexpr std::u16string_view kWorkerFailedText = u"无法启动卸载任务，未删除任何内容。";
inline constexpr std::u16string_view kProgressText = u"正在删除驱动程序，请稍等...";

// Replaces the first %s of a message with the name.
std::u16string FormatMessageText(std::u16string_view text, std::u16string_view name);

// Adds the icon the application's message box supplies when the caller gives none.
unsigned WithDefaultIcon(unsigned style);

// Compares two texts ignoring the case of Latin letters.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b);

// True for a plain published INF name: "oem", digits, ".inf", in any case.
bool IsPublishedInfName(std::u16string_view name);

// Fills the list with the local printers, then the drivers not listed yet, and sets its
// horizontal extent to the widest entry.
void FillDriverList(Spooler& spooler, ListControl& list);

// Follows a change of the list's selection.
void HandleSelectionChange(MainState& state, MainControls& controls);

// The uninstall button: asks for confirmation and starts a removal run on Yes.
void HandleUninstallCommand(MainState& state, MainControls& controls, Platform& platform,
                            RunHost& host);

// The completion message: closes the progress dialog and tells the user the run ended.
void HandleUninstallDone(MainState& state, MainControls& controls, Prompter& prompter,
                         RunHost& host);

// Whether the main dialog may close now: not while a removal run goes on.
bool CanCloseMainDialog(const MainState& state);

// Body of the removal worker: removes the name, then posts the completion message.
void UninstallThreadProc(Platform& platform, MainControls& controls, RunHost& host,
                         const std::u16string& name);

// Removes the printer, its jobs, the driver packages and the driver of one name.
void UninstallDriver(Platform& platform, MainControls& controls, const std::u16string& name);

// Cancels the jobs of an open printer; false only when the job buffer cannot be allocated.
bool CancelPrinterJobs(Spooler& spooler, Handle printer);

// Searches the folder and matching subfolders for files holding the needle and removes
// the driver package of each matching OEM INF file.
void FindDriverInfFiles(Platform& platform, const std::u16string& folder,
                        const std::u16string& pattern, const std::u16string& needle);

// Whether a file's bytes, read as ANSI text up to the first zero byte, hold the needle.
bool FileTextHolds(Files& files, std::span<const std::uint8_t> bytes, std::u16string_view needle);

// Asks the print spooler to stop; false when the manager or the service cannot be opened.
bool StopSpooler(Services& services);

// Removes one driver package through the temporary batch file.
void RemoveDriverPackage(Platform& platform, const std::u16string& infName);

// True when this process runs under WOW64.
bool IsRunningUnderWow64(Shell& shell);

}  // namespace scourwell
