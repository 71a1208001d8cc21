// Pellarin's logic: the main sequence, the form list file, the size conversion, the
// add-or-replace rule and the service thread, over pellarin::Platform.
#include "pellarin.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace pellarin {
namespace {

// True for the blanks the C library skips before a number.
bool IsBlank(char16_t c) {
  return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// True for the ASCII decimal digits, the only digits a number may have.
bool IsDigit(char16_t c) {
  return c >= u'0' && c <= u'9';
}

// Formats a number in decimal, as "%d" does.
Text Decimal(std::uint32_t dwValue) {
  Text digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + dwValue % 10));
    dwValue /= 10;
  } while (dwValue != 0);
  return digits;
}

// The highest entry number i in 1..dwCount that the list has a key "i" for, or 1 when it has
// none, so that a list without entries still reports its first missing name.
std::uint32_t LastEntry(const std::vector<Text>& keys, std::uint32_t dwCount) {
  std::uint32_t dwLast = 1;
  for (const Text& key : keys) {
    // Only the key "%d" makes of a number names that entry: digits, no leading zero.
    if (key.empty() || key.size() > 10 || key[0] == u'0') continue;
    std::uint64_t qwValue = 0;
    bool bDigits = true;
    for (char16_t c : key) {
      if (!IsDigit(c)) {
        bDigits = false;
        break;
      }
      qwValue = qwValue * 10 + static_cast<std::uint64_t>(c - u'0');
    }
    if (bDigits && qwValue <= dwCount && qwValue > dwLast) {
      dwLast = static_cast<std::uint32_t>(qwValue);
    }
  }
  return dwLast;
}

// Shows a message in the platform's message box.
void Say(Platform& platform, std::u16string_view text) {
  platform.MessageBox(Text(text));
}

}  // namespace

std::optional<std::int32_t> ParseTenths(std::u16string_view text) {
  // Copy the longest prefix that reads as a number, in ASCII, checking its syntax here
  // rather than trusting the two platforms' C libraries to agree (they do not on hexadecimal,
  // infinity and not-a-number texts, which Windows does not read).
  std::size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  bool bNegative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
    bNegative = text[i] == u'-';
    ++i;
  }
  std::string number;
  int iIntDigits = 0;     // integer digits after leading zeros
  int iLeadingZeros = 0;  // zeros right after the point before the first other digit
  bool bNonZero = false;
  std::size_t nDigits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i, ++nDigits) {
    number += static_cast<char>(text[i]);
    if (text[i] != u'0') bNonZero = true;
    if (bNonZero) ++iIntDigits;
  }
  if (i < text.size() && text[i] == u'.') {
    number += '.';
    for (++i; i < text.size() && IsDigit(text[i]); ++i, ++nDigits) {
      number += static_cast<char>(text[i]);
      if (text[i] != u'0') bNonZero = true;
      if (!bNonZero) ++iLeadingZeros;
    }
  }
  if (nDigits == 0) return 0;  // no number at all
  long long llExponent = 0;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    std::size_t j = i + 1;
    bool bExpNegative = false;
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) {
      bExpNegative = text[j] == u'-';
      ++j;
    }
    if (j < text.size() && IsDigit(text[j])) {
      number += bExpNegative ? "e-" : "e";
      for (; j < text.size() && IsDigit(text[j]); ++j) {
        number += static_cast<char>(text[j]);
        if (llExponent < 100000) llExponent = llExponent * 10 + (text[j] - u'0');
      }
      if (bExpNegative) llExponent = -llExponent;
    }
  }

  double dValue = 0.0;
  auto result = std::from_chars(number.data(), number.data() + number.size(), dValue);
  if (result.ec == std::errc::result_out_of_range) {
    // Too large, or too small to be anything but zero: tell them apart by the magnitude.
    long long llMagnitude =
        iIntDigits > 0 ? iIntDigits - 1 + llExponent : -iLeadingZeros - 1 + llExponent;
    if (llMagnitude > 0) return std::nullopt;
    dValue = 0.0;
  }
  if (bNegative) dValue = -dValue;

  // The record holds the length in thousandths, a signed 32-bit value.
  double dTenths = std::trunc(dValue * 10.0);
  double dThousandths = dTenths * 100.0;
  if (!(dThousandths >= std::numeric_limits<std::int32_t>::min() &&
        dThousandths <= std::numeric_limits<std::int32_t>::max())) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(dTenths);
}

FormInfo MakeFormInfo(const FormSize& size, const Text& name) {
  FormInfo form;
  form.dwFlags = kFormUser;
  form.name = name;
  form.lWidth = size.width * 100;
  form.lHeight = size.height * 100;
  form.lLeft = 0;
  form.lTop = 0;
  form.lRight = form.lWidth;
  form.lBottom = form.lHeight;
  return form;
}

Text FillMessage(std::u16string_view pattern, std::u16string_view arg) {
  Text text(pattern);
  std::size_t pos = text.find(u"%s");
  if (pos != Text::npos) text.replace(pos, 2, arg);
  return text;
}

std::uint32_t ClampCount(std::uint32_t dwRead) {
  // The platform returns a negative number as its 32-bit two's complement.
  return dwRead > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max()) ? 0 : dwRead;
}

int FindForm(Platform& platform, Handle hPrinter, const Text& name) {
  std::uint32_t dwSize = platform.FormListSize(hPrinter);
  if (dwSize == 0) return -1;
  std::optional<std::vector<Text>> names = platform.EnumForms(hPrinter, dwSize);
  if (!names) return -1;
  for (std::size_t i = 0; i < names->size(); ++i) {
    // Exact comparison of the UTF-16 code units: case-sensitive, nothing ignored.
    if ((*names)[i] == name) return static_cast<int>(i + 1);
  }
  return 0;
}

bool InstallForm(Platform& platform, const FormSize& size, const Text& name, Handle hPrinter,
                 bool bReplace) {
  if (bReplace && !platform.DeleteForm(hPrinter, name)) return false;
  return platform.AddForm(hPrinter, MakeFormInfo(size, name));
}

std::uint32_t StopCompatibilityService(Platform& platform) {
  Handle hManager = platform.OpenSCManager(kGenericExecute);
  if (hManager == kNoHandle) return 0;
  Handle hService = platform.OpenService(hManager, Text(kServiceName), kServiceAccess);
  if (hService == kNoHandle) return 0;
  std::optional<ServiceStatus> status = platform.QueryServiceStatus(hService);
  if (!status || status->dwCurrentState != kServiceRunning) return 0;
  if (!platform.ControlService(hService, kServiceControlStop)) return 0;
  status = platform.QueryServiceStatus(hService);
  while (status) {
    platform.Sleep(status->dwWaitHint);
    if (status->dwCurrentState == kServiceStopped) {
      platform.OutputDebugString(Text(kStopSuccess));
      return 0;
    }
    status = platform.QueryServiceStatus(hService);
  }
  return 0;
}

int RunPellarin(Platform& platform) {
  if (platform.CreateSemaphore(Text(kSemaphoreName)) == kErrorAlreadyExists) {
    Say(platform, kMsgAlreadyRunning);
    return 0;
  }
  platform.StartServiceThread();

  Text path = platform.ModuleFileName();
  std::size_t cut = path.rfind(u'\\');
  path.resize(cut == Text::npos ? 0 : cut + 1);
  path += kFormListFile;

  Text model = platform.ProfileString(Text(kDriverSection), Text(kModelKey), path);
  if (model.empty()) return 0;
  Handle hPrinter = platform.OpenPrinter(model);
  if (hPrinter == kNoHandle) {
    Say(platform, kMsgNoPrinter);
    return 0;
  }
  std::uint32_t dwCount =
      ClampCount(platform.ProfileInt(Text(kFormsSection), Text(kCountKey), 0, path));
  if (dwCount == 0) {
    Say(platform, kMsgNoForms);
    return 0;
  }

  // The count may be far larger than the list: the loop ends after its highest entry.
  const std::uint32_t dwLast = LastEntry(platform.ProfileKeys(Text(kFormsSection), path), dwCount);
  for (std::uint32_t i = 1; i <= dwLast; ++i) {
    Text key = Decimal(i);
    Text name = platform.ProfileString(Text(kFormsSection), key, path);
    if (name.empty()) {
      Say(platform, FillMessage(kMsgNoName, key));
      continue;
    }
    // A width or height too large for the form record, or not above zero, is reported like a
    // missing one.
    std::optional<std::int32_t> width;
    Text text = platform.ProfileString(name, Text(kWidthKey), path);
    if (!text.empty()) width = ParseTenths(text);
    if (!width || *width <= 0) {
      Say(platform, FillMessage(kMsgNoWidth, name));
      continue;
    }
    std::optional<std::int32_t> height;
    text = platform.ProfileString(name, Text(kHeightKey), path);
    if (!text.empty()) height = ParseTenths(text);
    if (!height || *height <= 0) {
      Say(platform, FillMessage(kMsgNoHeight, name));
      continue;
    }
    int iFound = FindForm(platform, hPrinter, name);
    if (iFound < 0) {
      Say(platform, kMsgNoFormList);
      continue;
    }
    if (!InstallForm(platform, FormSize{*width, *height}, name, hPrinter, iFound > 0)) {
      Say(platform, FillMessage(kMsgAddFailed, name));
    }
  }
  return 0;
}

}  // namespace pellarin
