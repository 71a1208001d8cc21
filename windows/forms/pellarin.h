// Pellarin: adds the custom paper sizes listed in FormList.ini, next to the program, as forms
// of the printer the file names, replacing forms of the same name. Platform-free: every
// operation of the system goes through pellarin::Platform.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform.h"

namespace pellarin {

// Name of the semaphore that keeps a second copy from running.
inline constexpr std::u16string_view kSemaphoreName = u"Pellarin";
// GetLastError() after creating a semaphore that another process already holds.
inline constexpr std::uint32_t kErrorAlreadyExists = 183;
// The list file, next to the program.
inline constexpr std::u16string_view kFormListFile = u"FormList.ini";

// FormList.ini: sections and keys.
inline constexpr std::u16string_view kDriverSection = u"驱动程序";
inline constexpr std::u16string_view kModelKey = u"型号";
inline constexpr std::u16string_view kFormsSection = u"自定义纸型";
inline constexpr std::u16string_view kCountKey = u"纸型数量";
inline constexpr std::u16string_view kWidthKey = u"页宽";
inline constexpr std::u16string_view kHeightKey = u"页高";

// Message texts; "%s" stands for the form's key or name.
inline constexpr std::u16string_view kMsgAlreadyRunning = u"程序已经在运行！";
inline constexpr std::u16string_view kMsgNoPrinter =
    u"系统尚未安装指定型号驱动程序，请先安装驱动后再重新运行添加自定义纸型程序！";
inline constexpr std::u16string_view kMsgNoForms = u"当前未设定任何新增自定义纸型！";
inline constexpr std::u16string_view kMsgNoName =
    u"获取自定义纸型%s的名称失败！请检查自定义内容是否有误！";
inline constexpr std::u16string_view kMsgNoWidth =
    u"获取自定义纸型%s的页宽失败！请检查自定义内容是否有误！";
inline constexpr std::u16string_view kMsgNoHeight =
    u"获取自定义纸型%s的页长失败！请检查自定义内容是否有误！";
inline constexpr std::u16string_view kMsgNoFormList = u"获取当前指定驱动程序中的纸型列表信息失败！";
inline constexpr std::u16string_view kMsgAddFailed = u"新增%s纸型失败！";

// The compatibility assistant service and what the service thread asks of it.
inline constexpr std::u16string_view kServiceName = u"PcaSvc";
inline constexpr std::uint32_t kGenericExecute = 0x20000000;
// SERVICE_STOP | SERVICE_START | SERVICE_QUERY_STATUS
inline constexpr std::uint32_t kServiceAccess = 0x34;
inline constexpr std::uint32_t kServiceStopped = 1;
inline constexpr std::uint32_t kServiceRunning = 4;
inline constexpr std::uint32_t kServiceControlStop = 1;
inline constexpr std::u16string_view kStopSuccess = u"stop success。";

// FORM_USER: a form the user added.
inline constexpr std::uint32_t kFormUser = 0;

// A form's size in tenths of a millimetre.
struct FormSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};

// Converts a length text in millimetres to tenths of a millimetre, as the C library reads a
// wide-string number (blanks, sign, digits, point, exponent; no number gives 0) times 10,
// truncated toward zero. Nothing when the length in thousandths would not fit 32 bits.
std::optional<std::int32_t> ParseTenths(std::u16string_view text);

// The level-1 form record that adds a form of this size and name: whole sheet imageable.
FormInfo MakeFormInfo(const FormSize& size, const Text& name);

// Replaces the first "%s" of a message with the given text.
Text FillMessage(std::u16string_view pattern, std::u16string_view arg);

// The form count of FormList.ini as read by the platform: 0 when it is negative.
std::uint32_t ClampCount(std::uint32_t dwRead);

// -1 when the printer's form list cannot be read, 0 when no form has exactly this name
// (case-sensitive), else the 1-based position of the first form with this name.
int FindForm(Platform& platform, Handle hPrinter, const Text& name);

// Adds the form to the printer; with bReplace, first deletes the form of that name and fails
// without adding when that fails. Returns whether the form was added.
bool InstallForm(Platform& platform, const FormSize& size, const Text& name, Handle hPrinter,
                 bool bReplace);

// The service thread: stops the compatibility assistant service if it runs. Returns 0.
std::uint32_t StopCompatibilityService(Platform& platform);

// The whole program: single-instance check, service thread, form list. Returns 0.
int RunPellarin(Platform& platform);

}  // namespace pellarin
