// Pellarin's logic against the scripted fake platform: the main sequence and its endings,
// the per-form messages, the add-or-replace rule, the size conversion and the service thread.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "pellarin.h"

namespace pellarin {
namespace {

const Text kPath = u"C:\\Program Files\\Tavro\\FormList.ini";
// The expected call logs hold UTF-8 strings, so the path is needed in that form. It has to lie in
// the folder of the program path that the fake reports when a test sets none.
const std::string kPath8 = "C:\\Program Files\\Tavro\\FormList.ini";
const Text kPrinter = u"Tavro TP-80";

// A platform with the printer installed (three forms) and a FormList.ini naming it.
FakePlatform Standard() {
  // Returned by value, so each caller changes its own copy. No form count is set here: a run on
  // this platform ends with the "no forms" message unless ListForms adds entries.
  FakePlatform platform;
  platform.printers[kPrinter] = {u"Letter", u"A4", u"自定义一"};
  platform.Set(u"驱动程序", u"型号", kPrinter);
  return platform;
}

// Lists forms in FormList.ini: count, then for each (name, width, height) its key and
// section; an empty name leaves its key out.
void ListForms(FakePlatform& platform, const std::vector<std::vector<Text>>& forms) {
  // The count is written as one character, '0' plus the size, so a list may have at most nine
  // forms; a tenth would give ':' instead of a number.
  platform.Set(u"自定义纸型", u"纸型数量", Text(1, static_cast<char16_t>(u'0' + forms.size())));
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const std::vector<Text>& form = forms[i];
    // The skipped entry still counts towards the number of forms and keeps its position, which
    // leaves a gap: with entry 2 unnamed, the keys are 1, 3, 4 and so on.
    if (form[0].empty()) continue;
    platform.Set(u"自定义纸型", Text(1, static_cast<char16_t>(u'1' + i)), form[0]);
    // An empty size leaves the key out altogether instead of storing an empty value. The section
    // that holds the sizes carries the form's own name.
    if (!form[1].empty()) platform.Set(form[0], u"页宽", form[1]);
    if (!form[2].empty()) platform.Set(form[0], u"页高", form[2]);
  }
}

// The messages shown, in UTF-8 for readable failures.
std::vector<std::string> Messages(const FakePlatform& platform) {
  std::vector<std::string> out;
  for (const Text& text : platform.messages) out.push_back(Utf8(text));
  return out;
}

// Names of the forms the spooler accepted, in order.
std::vector<std::string> Added(const FakePlatform& platform) {
  std::vector<std::string> out;
  for (const FormInfo& form : platform.addedForms) out.push_back(Utf8(form.name));
  return out;
}

// Compares the complete call log, so an extra, missing or reordered platform call fails the test,
// as does a message box.
TEST(MainSequence, RunsItsStepsInOrderAndAddsTheWholeSheet) {
  FakePlatform platform = Standard();
  ListForms(platform, {{u"小票", u"210", u"297"}});

  EXPECT_EQ(RunPellarin(platform), 0);

  // The list of the printer's three forms is 126 bytes; the second call gets that size.
  std::vector<std::string> expected = {
      "CreateSemaphore Pellarin",
      "StartServiceThread",
      "ModuleFileName",
      "ProfileString 驱动程序 型号 " + kPath8,
      "OpenPrinter Tavro TP-80",
      "ProfileInt 自定义纸型 纸型数量 0 " + kPath8,
      "ProfileKeys 自定义纸型 " + kPath8,
      "ProfileString 自定义纸型 1 " + kPath8,
      "ProfileString 小票 页宽 " + kPath8,
      "ProfileString 小票 页高 " + kPath8,
      "FormListSize 1",
      "EnumForms 1 126",
      "AddForm 1 小票",
  };
  EXPECT_EQ(platform.calls, expected);
  EXPECT_TRUE(platform.messages.empty());
  ASSERT_EQ(platform.addedForms.size(), 1u);
  // 210 mm is read as 2100 tenths and stored as 210000 thousandths. Left and top stay 0 while
  // right and bottom equal width and height, which makes the whole sheet imageable.
  EXPECT_EQ(platform.addedForms[0], (FormInfo{0, u"小票", 210000, 297000, 0, 0, 210000, 297000}));
}

// The folder must be cut at the last backslash: the dot in "b.c" must not end it early, and the
// root "C:\" must keep its backslash.
TEST(MainSequence, ListFileIsNextToTheProgram) {
  struct Case {
    Text module;
    std::string path;
  } cases[] = {
      {u"D:\\a\\b.c\\Pellarin.exe", "D:\\a\\b.c\\FormList.ini"},
      {u"\\\\server\\share\\Pellarin.exe", "\\\\server\\share\\FormList.ini"},
      {u"C:\\Pellarin.exe", "C:\\FormList.ini"},
  };
  for (const Case& c : cases) {
    FakePlatform platform;
    platform.moduleFileName = c.module;
    RunPellarin(platform);
    // This bare platform has no printer name, so the run stops after semaphore, service thread,
    // module name and the printer lookup. The fourth call is the first one that shows the derived
    // path.
    ASSERT_EQ(platform.calls.size(), 4u);
    EXPECT_EQ(platform.calls[3], "ProfileString 驱动程序 型号 " + c.path);
  }
}

TEST(MainSequence, EndsEarlyWithItsMessage) {
  struct Case {
    const char* why;
    std::function<void(FakePlatform&)> setUp;
    std::string lastCall;
    std::string message;
  } cases[] = {
      {"another copy holds the semaphore", [](FakePlatform& p) { p.dwSemaphoreError = 183; },
       "CreateSemaphore Pellarin", "程序已经在运行！"},
      {"the printer is not installed",
       [](FakePlatform& p) { p.Set(u"驱动程序", u"型号", u"Tavro TP-58"); },
       "OpenPrinter Tavro TP-58",
       "系统尚未安装指定型号驱动程序，请先安装驱动后再重新运行添加自定义纸型程序！"},
      {"no count", [](FakePlatform&) {}, "ProfileInt 自定义纸型 纸型数量 0 " + kPath8,
       "当前未设定任何新增自定义纸型！"},
      {"count 0", [](FakePlatform& p) { p.Set(u"自定义纸型", u"纸型数量", u"0"); },
       "ProfileInt 自定义纸型 纸型数量 0 " + kPath8, "当前未设定任何新增自定义纸型！"},
      {"negative count, read by the platform as a huge number",
       [](FakePlatform& p) {
         // The platform returns the count unsigned, so -3 arrives as 4294967293 and ClampCount has
         // to turn it into 0. Key "1" is present so that a loop entered by mistake would show up
         // as further profile calls.
         p.Set(u"自定义纸型", u"纸型数量", u"-3");
         p.Set(u"自定义纸型", u"1", u"A5");
       },
       "ProfileInt 自定义纸型 纸型数量 0 " + kPath8, "当前未设定任何新增自定义纸型！"},
      {"count not a number", [](FakePlatform& p) { p.Set(u"自定义纸型", u"纸型数量", u"abc"); },
       "ProfileInt 自定义纸型 纸型数量 0 " + kPath8, "当前未设定任何新增自定义纸型！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakePlatform platform = Standard();
    c.setUp(platform);
    EXPECT_EQ(RunPellarin(platform), 0);
    // Guards the unsigned subtraction below, which would wrap around on a log with fewer than two
    // calls.
    ASSERT_GE(platform.calls.size(), 2u);
    // The message box is the last call, so the call before it tells at which step the program gave
    // up.
    EXPECT_EQ(platform.calls[platform.calls.size() - 2], c.lastCall);
    EXPECT_EQ(platform.calls.back(), "MessageBox " + c.message);
    EXPECT_EQ(Messages(platform), std::vector<std::string>{c.message});
  }
}

TEST(MainSequence, OnlyAnExistingSemaphoreStopsTheProgram) {
  FakePlatform platform = Standard();
  platform.dwSemaphoreError = 5;  // access denied: not another copy
  ListForms(platform, {{u"小票", u"80", u"200"}});
  RunPellarin(platform);
  // The service thread starts directly after the semaphore check, before the list file is looked
  // for.
  EXPECT_EQ(platform.calls[1], "StartServiceThread");
  EXPECT_EQ(Added(platform), std::vector<std::string>{"小票"});
}

TEST(MainSequence, EndsSilentlyWithoutPrinterName) {
  struct Case {
    const char* why;
    std::function<void(FakePlatform&)> setUp;
  } cases[] = {
      {"no section", [](FakePlatform& p) { p.profile.clear(); }},
      {"no key, other keys present",
       [](FakePlatform& p) {
         p.profile.clear();
         // A key that merely begins with the wanted name must not be taken for it, even though its
         // value is an installed printer.
         p.Set(u"驱动程序", u"型号2", kPrinter);
       }},
      {"empty value", [](FakePlatform& p) { p.Set(u"驱动程序", u"型号", u""); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakePlatform platform = Standard();
    // A valid form is listed, so what ends the run in the empty-value case is the printer name and
    // not a missing form. The two other cases clear the list again.
    ListForms(platform, {{u"小票", u"80", u"200"}});
    c.setUp(platform);
    EXPECT_EQ(RunPellarin(platform), 0);
    // With the profile lookup as the last call, neither OpenPrinter nor a message box can have
    // followed.
    EXPECT_EQ(platform.calls.back(), "ProfileString 驱动程序 型号 " + kPath8);
    EXPECT_TRUE(platform.messages.empty());
  }
}

TEST(FormLoop, ReportsEachBadFormByKeyOrNameAndGoesOn) {
  FakePlatform platform = Standard();
  // Key "2" is missing; the others each lack or spoil one value, except the good ones.
  ListForms(platform, {{u"好一", u"100", u"150"},
                       {u"", u"", u""},
                       {u"无宽", u"", u"150"},
                       {u"无高", u"100", u""},
                       {u"太宽", u"3000000", u"150"},
                       {u"太高", u"100", u"-2147483.7"},
                       {u"%s百分", u"abc", u"150"},
                       {u"好二", u"2147483.6", u"2147483.6"},
                       {u"负高", u"100", u"-2147483.6"}});

  // Lengths must fit 32 bits in thousandths: 3000000 mm would be 3000000000 and -2147483.7 mm
  // would be -2147483700, so neither can be read. -2147483.6 mm does fit, but is refused because
  // it is not above zero.
  EXPECT_EQ(RunPellarin(platform), 0);

  std::vector<std::string> expected = {
      "获取自定义纸型2的名称失败！请检查自定义内容是否有误！",
      "获取自定义纸型无宽的页宽失败！请检查自定义内容是否有误！",
      "获取自定义纸型无高的页长失败！请检查自定义内容是否有误！",
      "获取自定义纸型太宽的页宽失败！请检查自定义内容是否有误！",
      "获取自定义纸型太高的页长失败！请检查自定义内容是否有误！",
      "获取自定义纸型%s百分的页宽失败！请检查自定义内容是否有误！",
      "获取自定义纸型负高的页长失败！请检查自定义内容是否有误！",
  };
  // A missing name is reported by its key, "2", and a bad size by the form's name. The "%s" inside
  // a name must come out unchanged, since the marker is filled once.
  EXPECT_EQ(Messages(platform), expected);
  // The eighth entry is still added after six bad ones, so an error ends the work on its own form
  // and not the loop.
  EXPECT_EQ(Added(platform), (std::vector<std::string>{"好一", "好二"}));
  EXPECT_EQ(platform.addedForms[1],
            (FormInfo{0, u"好二", 2147483600, 2147483600, 0, 0, 2147483600, 2147483600}));
}

TEST(FormLoop, SizesNotAboveZeroAreReportedLikeMissingOnes) {
  // Each text gives zero or less in tenths: "abc" has no number, "1e-400" is too small for a
  // double, and "0.05" is half a tenth, cut to 0. -210 gives -2100, which can be read but is no
  // usable size.
  for (const char16_t* bad : {u"abc", u"1e-400", u"-210", u"0", u"0.05", u"-0"}) {
    SCOPED_TRACE(Utf8(bad));
    FakePlatform platform = Standard();
    // One form has the bad text as width and the other as height, so both checks are reached; the
    // width is checked first.
    ListForms(platform, {{u"宽", Text(bad), u"150"}, {u"高", u"100", Text(bad)}});
    RunPellarin(platform);
    EXPECT_EQ(Messages(platform),
              (std::vector<std::string>{"获取自定义纸型宽的页宽失败！请检查自定义内容是否有误！",
                                        "获取自定义纸型高的页长失败！请检查自定义内容是否有误！"}));
    EXPECT_TRUE(platform.addedForms.empty());
  }
}

// The count alone must not drive the loop. It runs to the highest listed key within the count, and
// at least once, so gaps below that key are reported and missing entries above it are not.
TEST(FormLoop, EndsAfterTheHighestEntryTheListHas) {
  struct Case {
    Text count;
    std::vector<Text> keys;  // each names a good form
    std::vector<std::string> messages;
    std::vector<std::string> added;
  } cases[] = {
      // A huge count: entries 1 and 3 are installed, 2 is reported, and the loop ends.
      {u"2147483647",
       {u"1", u"3"},
       {"获取自定义纸型2的名称失败！请检查自定义内容是否有误！"},
       {"F1", "F3"}},
      // Keys that are not how "%d" writes a number, or lie beyond the count, end nothing later.
      {u"4",
       {u"2", u"03", u"x", u"5", u"4294967298"},
       {"获取自定义纸型1的名称失败！请检查自定义内容是否有误！"},
       {"F2"}},
      // No entry at all: the first is reported missing.
      {u"99999", {}, {"获取自定义纸型1的名称失败！请检查自定义内容是否有误！"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.count));
    FakePlatform platform = Standard();
    platform.Set(u"自定义纸型", u"纸型数量", c.count);
    for (const Text& key : c.keys) {
      // Even keys that must be ignored name a complete form. Taking "5" in the second case would
      // therefore show, as an added form or as reports for the missing 3 and 4. 4294967298 is 2^32
      // + 2, which would wrap to 2 in 32 bits.
      platform.Set(u"自定义纸型", key, u"F" + key);
      platform.Set(u"F" + key, u"页宽", u"10");
      platform.Set(u"F" + key, u"页高", u"20");
    }
    EXPECT_EQ(RunPellarin(platform), 0);
    EXPECT_EQ(Messages(platform), c.messages);
    EXPECT_EQ(Added(platform), c.added);
    // A loop that followed a count of 99999 or 2147483647 would make far more calls than this.
    EXPECT_LT(platform.calls.size(), 40u);
  }
}

TEST(FormLoop, AddsNewFormsAndReplacesThoseOfExactlyTheSameName) {
  FakePlatform platform = Standard();
  platform.printers[kPrinter] = {u"Letter", u"A4", u"自定义一"};
  // Marks a form that the fake refuses to delete, which is how a replacement gets to fail here.
  platform.builtInForms = {u"Letter"};
  ListForms(platform, {{u"A4", u"210", u"297"},
                       {u"a4", u"210", u"297"},
                       {u"Letter", u"216", u"279"},
                       {u"自定义一", u"70", u"50"},
                       {u"自定义二", u"60", u"40"}});

  RunPellarin(platform);

  std::vector<std::string> formCalls;
  for (const std::string& call : platform.calls) {
    // rfind with position 0 can match just at the start, so this tests for a prefix.
    if (call.rfind("DeleteForm", 0) == 0 || call.rfind("AddForm", 0) == 0) {
      formCalls.push_back(call);
    }
  }
  std::vector<std::string> expected = {
      "DeleteForm 1 A4",       "AddForm 1 A4",        // replaced
      "AddForm 1 a4",                                 // differs in case: added, and refused
      "DeleteForm 1 Letter",                          // built in: no addition follows
      "DeleteForm 1 自定义一", "AddForm 1 自定义一",  // replaced
      "AddForm 1 自定义二",                           // new
  };
  EXPECT_EQ(formCalls, expected);
  EXPECT_EQ(Messages(platform),
            (std::vector<std::string>{"新增a4纸型失败！", "新增Letter纸型失败！"}));
  // Replacing moves a form to the end: A4 goes behind 自定义一, then 自定义一 goes behind A4, and the old
  // order returns before 自定义二 is appended. Letter keeps its place because its deletion failed.
  EXPECT_EQ(platform.printers[kPrinter],
            (std::vector<Text>{u"Letter", u"A4", u"自定义一", u"自定义二"}));
}

TEST(FormLoop, UnreadableFormListIsReportedForEachForm) {
  // Reading the list takes two calls, one for the size and one for the names. Each round breaks
  // one of them, and both must lead to the same message.
  for (bool bSizeFails : {true, false}) {
    SCOPED_TRACE(bSizeFails ? "no size" : "second call fails");
    FakePlatform platform = Standard();
    platform.bFormListSizeFails = bSizeFails;
    platform.bEnumFormsFails = !bSizeFails;
    ListForms(platform, {{u"甲", u"10", u"10"}, {u"乙", u"20", u"20"}});
    RunPellarin(platform);
    const std::string kMessage = "获取当前指定驱动程序中的纸型列表信息失败！";
    EXPECT_EQ(Messages(platform), (std::vector<std::string>{kMessage, kMessage}));
    EXPECT_TRUE(platform.addedForms.empty());
    int nEnumCalls = 0;
    for (const std::string& call : platform.calls) nEnumCalls += call.rfind("EnumForms", 0) == 0;
    // The list is read again for each form, hence two calls for two forms. Without a size there is
    // nothing to allocate, so EnumForms must not be called.
    EXPECT_EQ(nEnumCalls, bSizeFails ? 0 : 2);
  }
}

// Names must match in full and in case: a trailing blank, a shorter name or another case gives 0.
// With duplicates the first position counts, so Letter, A4, A4 gives 2 for A4.
TEST(FindForm, GivesThePositionOfTheFirstExactMatch) {
  struct Case {
    std::vector<Text> forms;
    Text name;
    int expected;
  } cases[] = {
      {{u"Letter", u"A4", u"A4"}, u"A4", 2},
      {{u"Letter", u"A4"}, u"Letter", 1},
      {{u"Letter", u"A4"}, u"a4", 0},
      {{u"Letter", u"A4"}, u"A4 ", 0},
      {{u"Letter", u"A4"}, u"A", 0},
      {{u"自定义一", u"自定义二"}, u"自定义二", 2},
      {{}, u"A4", -1},  // an empty list asks for no size
  };
  for (const Case& c : cases) {
    FakePlatform platform = Standard();
    platform.printers[kPrinter] = c.forms;
    Handle hPrinter = platform.OpenPrinter(kPrinter);
    EXPECT_EQ(FindForm(platform, hPrinter, c.name), c.expected) << Utf8(c.name);
  }
}

// Calls InstallForm directly, without the lookup that normally decides bReplace, so it can also be
// told to replace a form that does not exist.
TEST(InstallForm, DeletesFirstWhenReplacingAndStopsWhenThatFails) {
  FakePlatform platform = Standard();
  platform.builtInForms = {u"Letter"};
  Handle hPrinter = platform.OpenPrinter(kPrinter);

  EXPECT_TRUE(InstallForm(platform, FormSize{2100, 2970}, u"A4", hPrinter, true));
  EXPECT_FALSE(InstallForm(platform, FormSize{2159, 2794}, u"Letter", hPrinter, true));
  // Deleting an unknown form fails, and that must prevent the addition just as it does for a
  // built-in form.
  EXPECT_FALSE(InstallForm(platform, FormSize{1, 1}, u"不存在", hPrinter, true));
  EXPECT_TRUE(InstallForm(platform, FormSize{1, 2}, u"新的", hPrinter, false));

  std::vector<std::string> expected = {
      "OpenPrinter Tavro TP-80", "DeleteForm 1 A4",     "AddForm 1 A4",
      "DeleteForm 1 Letter",     "DeleteForm 1 不存在", "AddForm 1 新的"};
  // The exact log also shows that InstallForm opens no message box; reporting a failure is left to
  // its caller.
  EXPECT_EQ(platform.calls, expected);
  ASSERT_EQ(platform.addedForms.size(), 2u);
  EXPECT_EQ(platform.addedForms[0], (FormInfo{0, u"A4", 210000, 297000, 0, 0, 210000, 297000}));
  // Sizes are passed in tenths and stored in thousandths, a factor of 100: 1 by 2 becomes 100 by
  // 200.
  EXPECT_EQ(platform.addedForms[1], (FormInfo{0, u"新的", 100, 200, 0, 0, 100, 200}));
}

TEST(ParseTenths, ReadsMillimetresAsTheCLibraryDoesAndTruncates) {
  // The expected value keeps "no number", which is 0, apart from "does not fit", which is no
  // value. 2147483.7 mm is 21474837 tenths and would fit 32 bits, but it is refused because its
  // thousandths would not.
  struct Case {
    Text text;
    std::optional<std::int32_t> tenths;
  } cases[] = {
      {u"210", 2100},
      {u"210.07", 2100},  // hundredths dropped, not rounded
      {u"297.05", 2970},
      {u"0.29", 2},
      {u"2.3", 23},  // 22.999... in more than double precision
      {u"abc", 0},
      {u"", 0},
      {u" \t12.5mm", 125},  // leading blanks skipped, the rest ignored
      {u"+4", 40},
      {u"-3.99", -39},  // toward zero
      {u".5", 5},
      {u"5.", 50},
      {u".", 0},
      {u"-", 0},
      {u"1e2", 1000},
      {u"1E+1", 100},
      {u"25e-1", 25},
      {u"7e", 70},  // an exponent without digits is not read
      {u"7e+x", 70},
      {u"0x10", 0},  // no hexadecimal
      {u"inf", 0},
      {u"nan", 0},
      {u"２１０", 0},  // full-width digits are not digits
      {u"1e-999", 0},
      {u"0.000000001", 0},
      {u"2147483.6", 21474836},  // 2147483600 thousandths: the largest that fits
      {u"-2147483.6", -21474836},
      {u"2147483.7", std::nullopt},  // 2147483700 thousandths overflow 32 bits
      {u"-2147483.7", std::nullopt},
      {u"3000000", std::nullopt},
      {u"1e999", std::nullopt},
      {u"-1e400", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseTenths(c.text), c.tenths) << Utf8(c.text);
  }
}

TEST(FillMessage, PutsTheTextInPlaceOfTheMarkerOnce) {
  EXPECT_EQ(FillMessage(u"新增%s纸型失败！", u"A4"), u"新增A4纸型失败！");
  // The inserted text is not searched again, so markers within a form's name stay as they are.
  EXPECT_EQ(FillMessage(u"新增%s纸型失败！", u"%s%d"), u"新增%s%d纸型失败！");
  // A pattern without the marker comes back unchanged and the argument is dropped.
  EXPECT_EQ(FillMessage(u"程序已经在运行！", u"x"), u"程序已经在运行！");
}

// Calls the thread's function directly, because the fake's StartServiceThread just records the
// call. The scripted statuses are handed out one per query, and a query beyond the script fails.
TEST(ServiceThread, StopsTheRunningServiceAndWaitsUntilItStopped) {
  // 0x5c and 0x5e are the fake's handles for the manager and the service. Their places in the log
  // prove that the service is opened through the manager and queried through its own handle.
  const std::vector<std::string> kOpen = {
      "OpenSCManager 0x20000000", "OpenService 0x5c PcaSvc 0x34", "QueryServiceStatus 0x5e"};
  struct Case {
    const char* why;
    std::function<void(FakePlatform&)> setUp;
    std::vector<std::string> after;  // calls after the first status query
  } cases[] = {
      {"stops after two waits",
       [](FakePlatform& p) {
         // State 4 leads to the stop request. Each later query is followed by a sleep of that
         // status's wait hint, 500, 700 and then 0, and the state is tested after the sleep.
         p.serviceStatuses = {ServiceStatus{4, 0}, ServiceStatus{3, 500}, ServiceStatus{3, 700},
                              ServiceStatus{1, 0}};
       },
       {"ControlService 0x5e 1", "QueryServiceStatus 0x5e", "Sleep 500", "QueryServiceStatus 0x5e",
        "Sleep 700", "QueryServiceStatus 0x5e", "Sleep 0", "OutputDebugString stop success。"}},
      {"stopped at once",
       [](FakePlatform& p) {
         // The service has already stopped at the second query, yet the 250 ms hint is slept
         // before the success text is written.
         p.serviceStatuses = {ServiceStatus{4, 0}, ServiceStatus{1, 250}};
       },
       {"ControlService 0x5e 1", "QueryServiceStatus 0x5e", "Sleep 250",
        "OutputDebugString stop success。"}},
      {"a query in the wait fails",
       [](FakePlatform& p) {
         // A failed query gives no hint to sleep on, so the wait ends there without the success
         // text.
         p.serviceStatuses = {ServiceStatus{4, 0}, ServiceStatus{3, 100}, std::nullopt};
       },
       {"ControlService 0x5e 1", "QueryServiceStatus 0x5e", "Sleep 100",
        "QueryServiceStatus 0x5e"}},
      {"the query after the stop fails",
       [](FakePlatform& p) {
         p.serviceStatuses = {ServiceStatus{4, 0}, std::nullopt};
       },
       {"ControlService 0x5e 1", "QueryServiceStatus 0x5e"}},
      {"the stop fails",
       [](FakePlatform& p) {
         // When the stop request is refused, no further query is made, so the thread cannot wait
         // for a stop that will not come.
         p.serviceStatuses = {ServiceStatus{4, 0}};
         p.bControlSucceeds = false;
       },
       {"ControlService 0x5e 1"}},
      {"not running",
       [](FakePlatform& p) {
         p.serviceStatuses = {ServiceStatus{1, 0}};
       },
       {}},
      {"stop pending is not running",
       [](FakePlatform& p) {
         // Just state 4 counts as running. A service that is already stopping gets no second
         // request and is not waited for.
         p.serviceStatuses = {ServiceStatus{3, 0}};
       },
       {}},
      {"the first query fails", [](FakePlatform&) {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    FakePlatform platform;
    c.setUp(platform);
    // The result is 0 on each of these paths, so it tells nothing about whether the service was
    // stopped.
    EXPECT_EQ(StopCompatibilityService(platform), 0u);
    std::vector<std::string> expected = kOpen;
    expected.insert(expected.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(platform.calls, expected);
    EXPECT_TRUE(platform.messages.empty());
  }
}

// Each open depends on the handle from the step before, so a missing handle must end the sequence
// at once; the logs stop at the open that failed.
TEST(ServiceThread, EndsWhenTheManagerOrTheServiceCannotBeOpened) {
  FakePlatform noManager;
  noManager.bManagerOpens = false;
  EXPECT_EQ(StopCompatibilityService(noManager), 0u);
  EXPECT_EQ(noManager.calls, std::vector<std::string>{"OpenSCManager 0x20000000"});

  FakePlatform noService;
  noService.bServiceOpens = false;
  EXPECT_EQ(StopCompatibilityService(noService), 0u);
  EXPECT_EQ(noService.calls,
            (std::vector<std::string>{"OpenSCManager 0x20000000", "OpenService 0x5c PcaSvc 0x34"}));
}

}  // namespace
}  // namespace pellarin
