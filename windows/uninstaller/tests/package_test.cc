// Driver package removal through the batch file: its bytes and the redirection switch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/scourwell.h"
#include "fake/fake_machine.h"

namespace scourwell {
namespace {

using Events = std::vector<std::string>;

// The batch file's path in UTF-8, as the event log writes it; file calls need ToUtf16. It must
// agree with the fake's temporary folder.
const std::string kBatch = "C:\\Users\\A\\AppData\\Local\\Temp\\tempBatchFile.bat";

// One fake serves as every part of the platform, so file, library, process and sleep events share
// a single ordered log.
struct PackageTest : ::testing::Test {
  FakeMachine m;
  Platform platform{m, m, m, m, m, m};
};

TEST_F(PackageTest, BatchFileIsTheFiveLinesInAsciiWithCrLf) {
  RemoveDriverPackage(platform, u"oem12.inf");
  ASSERT_EQ(m.startedBatches.size(), 1u);
  // The file is deleted after the run, so its content is checked through the copy that the fake
  // took when the batch was started.
  const std::vector<std::uint8_t>& bytes = m.startedBatches[0];
  // 11 + 20 + 43 + 29 + 40 = 143 bytes, line ends included. There is no byte order mark and no
  // closing zero.
  EXPECT_EQ(bytes.size(), 143u);
  for (std::uint8_t b : bytes) EXPECT_LT(b, 0x80) << "non-ASCII byte";
  const std::string expected =
      "@echo off\r\n"
      "set DRIVER_NAME=%1\r\n"
      "echo Uninstalling driver %DRIVER_NAME%...\r\n"
      "pnputil -f -d %DRIVER_NAME%\r\n"
      "echo Driver %DRIVER_NAME% uninstalled.\r\n";
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST_F(PackageTest, OldBatchFileIsReplacedAndDeletedAfterTheRun) {
  // The old file has 21 + 11 + 300 = 332 bytes, more than the new 143. Overwriting without
  // truncating would leave its tail in place as further commands.
  m.AddFile(ToUtf16(kBatch), "pnputil -d oem1.inf\r\nformat c:\r\n" + std::string(300, 'x'));
  RemoveDriverPackage(platform, u"oem2.inf");
  ASSERT_EQ(m.startedBatches.size(), 1u);
  EXPECT_EQ(m.startedBatches[0].size(), kBatchFileSize);
  EXPECT_FALSE(m.ReadFile(ToUtf16(kBatch)).has_value());
}

TEST_F(PackageTest, RedirectionIsOffExactlyAroundTheStart) {
  struct Case {
    const char* why;
    std::optional<bool> wow64;
    bool hasRevert;
    bool hasDisable;
    bool disableFails;
    Events expected;
  };
  // Both switch functions must be found even where redirection needs no switching: with revert
  // missing, nothing runs although wow64 is false. If switching off fails, the start is skipped
  // too. An unknown wow64 counts as false and runs without switching. The first sleep belongs to a
  // start; the second, before the delete, comes in each of these cases.
  const std::vector<Case> cases = {
      {"32-bit process on 64-bit Windows",
       true,
       true,
       true,
       false,
       {"WriteFile " + kBatch, "LoadKernel32", "DisableRedirection",
        "Run " + kBatch + " OEM7.INF (redirection off)", "RevertRedirection", "Sleep 1000",
        "FreeKernel32", "Sleep 1000", "DeleteFile " + kBatch}},
      {"32-bit Windows or native process",
       false,
       true,
       true,
       false,
       {"WriteFile " + kBatch, "LoadKernel32", "Run " + kBatch + " OEM7.INF", "Sleep 1000",
        "FreeKernel32", "Sleep 1000", "DeleteFile " + kBatch}},
      {"IsWow64Process missing or failing",
       std::nullopt,
       true,
       true,
       false,
       {"WriteFile " + kBatch, "LoadKernel32", "Run " + kBatch + " OEM7.INF", "Sleep 1000",
        "FreeKernel32", "Sleep 1000", "DeleteFile " + kBatch}},
      {"switching redirection off fails",
       true,
       true,
       true,
       true,
       {"WriteFile " + kBatch, "LoadKernel32", "FreeKernel32", "Sleep 1000",
        "DeleteFile " + kBatch}},
      {"disable function missing",
       true,
       true,
       false,
       false,
       {"WriteFile " + kBatch, "LoadKernel32", "FreeKernel32", "Sleep 1000",
        "DeleteFile " + kBatch}},
      {"revert function missing",
       false,
       false,
       true,
       false,
       {"WriteFile " + kBatch, "LoadKernel32", "FreeKernel32", "Sleep 1000",
        "DeleteFile " + kBatch}},
  };
  for (const Case& c : cases) {
    // A new machine per case keeps the logs apart, so that each one can be compared whole.
    FakeMachine machine;
    machine.wow64 = c.wow64;
    machine.hasRevert = c.hasRevert;
    machine.hasDisable = c.hasDisable;
    machine.disableFails = c.disableFails;
    Platform p{machine, machine, machine, machine, machine, machine};
    RemoveDriverPackage(p, u"OEM7.INF");
    EXPECT_EQ(machine.events, c.expected) << c.why;
    // Redirection must be back on whichever way the step ended.
    EXPECT_FALSE(machine.redirectionOff) << c.why;
  }
}

TEST_F(PackageTest, Kernel32MissingLeavesTheBatchFileAndRunsNothing) {
  // A failed load ends the step right after the write, before the sleep and the delete, which is
  // why the file is still there.
  m.kernel32Loads = false;
  RemoveDriverPackage(platform, u"oem3.inf");
  EXPECT_EQ(m.events, (Events{"WriteFile " + kBatch}));
  EXPECT_TRUE(m.ReadFile(ToUtf16(kBatch)).has_value());
}

TEST_F(PackageTest, UnwritableTempFolderReportsOncePerMatchingFile) {
  m.tempWritable = false;
  m.AddFile(u"C:\\Windows\\INF\\oem1.inf", "\"T\"");
  m.AddFile(u"C:\\Windows\\INF\\oem2.inf", "\"T\"");
  // A failed write does not end the search: the second matching file is still visited and reports
  // again, giving two messages.
  FindDriverInfFiles(platform, u"C:\\Windows\\INF\\", u"*.inf", u"\"T\"");
  EXPECT_EQ(m.messages, (std::vector<std::u16string>{u"Could not create batch file.",
                                                     u"Could not create batch file."}));
  // Event 0 is the folder search, so the first message is event 1.
  EXPECT_EQ(m.events[1], "MessageBox 16 Could not create batch file.");  // MB_OK | MB_ICONERROR
  EXPECT_TRUE(m.startedBatches.empty());
}

TEST_F(PackageTest, OnlyPlainPublishedNamesReachTheCommandLine) {
  struct Case {
    std::u16string name;
    bool plain;
  };
  // Accepted is "oem", at least one ASCII digit and ".inf", in any letter case, with nothing
  // before or after. The batch file expands the name without quotes, so a space would split it and
  // "&" would begin another command. The full-width digit shows that being a Unicode digit is not
  // enough.
  const std::vector<Case> cases = {
      {u"oem0.inf", true},    {u"OEM123.INF", true},    {u"Oem45.iNf", true},
      {u"oem.inf", false},    {u"oem1.inf.bak", false}, {u"oem1 & calc.inf", false},
      {u"oem1\".inf", false}, {u"xoem1.inf", false},    {u"oem１.inf", false},
      {u"oem1.inf ", false},  {u"oem-1.inf", false},    {u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsPublishedInfName(c.name), c.plain) << ToUtf8(c.name);
    FakeMachine machine;
    Platform p{machine, machine, machine, machine, machine, machine};
    RemoveDriverPackage(p, c.name);
    // A refused name starts no batch at all; it is not cleaned up and used.
    EXPECT_EQ(machine.startedBatches.size(), c.plain ? 1u : 0u) << ToUtf8(c.name);
  }
}

TEST_F(PackageTest, Wow64IsReportedOnlyWhenTheQuerySaysSo) {
  m.wow64 = true;
  EXPECT_TRUE(IsRunningUnderWow64(m));
  m.wow64 = false;
  EXPECT_FALSE(IsRunningUnderWow64(m));
  // A query that gives no answer is read as "not under WOW64", so the caller leaves redirection
  // alone.
  m.wow64 = std::nullopt;
  EXPECT_FALSE(IsRunningUnderWow64(m));
}

}  // namespace
}  // namespace scourwell
