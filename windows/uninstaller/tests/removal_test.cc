// The removal procedure against the scripted machine: order of effects, job check, INF search.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/scourwell.h"
#include "fake/fake_machine.h"

namespace scourwell {
namespace {

using Events = std::vector<std::string>;

// A machine with one printer named like its driver, listed in the main dialog.
struct RemovalTest : ::testing::Test {
  // Shared by the platform and the controls below, which puts printer, service, file and dialog
  // effects into one sequence.
  FakeMachine m;
  Platform platform{m, m, m, m, m, m};
  MainControls controls{m, m};

  // The events without the folder searches, which only show how the search walked.
  Events Effects() const {
    Events out;
    for (const std::string& e : m.events) {
      // With position 0, rfind tests the prefix alone and does not search the rest of the event.
      if (e.rfind("FindFiles", 0) != 0) out.push_back(e);
    }
    return out;
  }
};

TEST_F(RemovalTest, EffectsComeInOrderJobsPrinterPackagesSpoolerDriverList) {
  m.printers = {{u"Tavro ZPL", {{7, u"label.pdf"}, {9, u"receipt"}}, {}}};
  m.drivers = std::vector<std::u16string>{u"Tavro ZPL"};
  m.AddFile(u"C:\\Windows\\INF\\oem12.inf", "[Strings]\r\nName=\"Tavro ZPL\"\r\n");
  m.entries = {u"Other", u"Tavro ZPL"};
  m.Select(u"Tavro ZPL");

  UninstallDriver(platform, controls, u"Tavro ZPL");

  const std::string batch = "C:\\Users\\A\\AppData\\Local\\Temp\\tempBatchFile.bat";
  // Jobs go before their printer, and the spooler is restarted between the package and the driver.
  // The list entry goes last, so it stays visible while the work lasts. Handle 1 is the service
  // manager, 2 and 3 are the spooler service opened for the stop and for the start; the service is
  // closed before its manager.
  EXPECT_EQ(Effects(), (Events{
                           "CancelJob 7",
                           "CancelJob 9",
                           "DeletePrinter Tavro ZPL",
                           "ClosePrinter Tavro ZPL",
                           "WriteFile " + batch,
                           "LoadKernel32",
                           "Run " + batch + " oem12.inf",
                           "Sleep 1000",
                           "FreeKernel32",
                           "Sleep 1000",
                           "DeleteFile " + batch,
                           "StopSpooler",
                           "CloseService 2",
                           "CloseService 1",
                           "Sleep 1500",
                           "StartSpooler",
                           "CloseService 3",
                           "CloseService 1",
                           "Sleep 1500",
                           "DeleteDriver Tavro ZPL",
                           "DeleteString Tavro ZPL",
                           "Button off",
                       }));
  EXPECT_EQ(m.entries, std::vector<std::u16string>{u"Other"});
  // Deleting the selected entry leaves no selection, hence the "Button off" that ends the log.
  EXPECT_EQ(m.selection, -1);
}

TEST_F(RemovalTest, SearchesTheInfFolderForTheQuotedName) {
  UninstallDriver(platform, controls, u"Tavro ZPL");
  ASSERT_FALSE(m.events.empty());
  // There is no printer here, so the search is the first event. Its path is the Windows folder,
  // "\INF\" and the pattern.
  EXPECT_EQ(m.events.front(), "FindFiles C:\\Windows\\INF\\*.inf");
}

TEST_F(RemovalTest, EveryStepRunsWhenNothingCanBeRemoved) {
  // A driver's entry: no printer of that name, no service manager, no INF file.
  m.managerFails = true;
  m.entries = {u"Tavro Driver"};
  // Three spellings of one name are in play. The list lookup ignores case and logs the entry's own
  // "Tavro Driver", while the driver deletion receives the caller's "tavro driver" unchanged.
  m.Select(u"TAVRO DRIVER");

  UninstallDriver(platform, controls, u"tavro driver");

  // Both waits take place even though the spooler was neither stopped nor started, and the later
  // steps do not depend on the earlier ones having worked.
  EXPECT_EQ(Effects(), (Events{"Sleep 1500", "Sleep 1500", "DeleteDriver tavro driver",
                               "DeleteString Tavro Driver", "Button off"}));
}

TEST_F(RemovalTest, NoWindowsFolderSkipsOnlyTheInfSearch) {
  m.windowsDirectory.clear();
  // This is the path that joining an empty Windows folder with "\INF\" would give, so a search
  // that went ahead regardless would find a match.
  m.AddFile(u"\\INF\\oem1.inf", "\"X\"");
  UninstallDriver(platform, controls, u"X");
  for (const std::string& e : m.events) EXPECT_EQ(e.rfind("FindFiles", 0), std::string::npos) << e;
  EXPECT_EQ(m.events.back(), "Button off");
}

TEST_F(RemovalTest, CancelsOnlyJobsWhoseDocumentIsStillTheListedOne) {
  FakePrinter p{u"P", {}, {}};
  p.jobs = {
      {1, u"a.txt"},       // unchanged: cancelled
      {2, u"Report.PDF"},  // same name in other letter case: cancelled
      {3, u"old"},         // identifier now belongs to another document
      {4, std::nullopt},   // never had a document name
      {5, u"gone"},        // ended before the query
      {6, u""},            // listed without a name, now has one
  };
  // queried holds what the second look at a job returns; a job without an entry there answers as
  // listed. An identifier may have passed to another document since the listing, so the cancel
  // depends on the name still being the same: job 3 was "old" and is now "new", so it stays.
  p.queried[2] = JobInfo{2, u"report.pdf"};
  p.queried[3] = JobInfo{3, u"new"};
  p.queried[5] = std::nullopt;
  p.queried[6] = JobInfo{6, u"late"};
  m.printers = {p};

  Handle h = m.OpenPrinterByName(u"P");
  // Jobs left alone are not failures: the result is true although four of the six remain.
  EXPECT_TRUE(CancelPrinterJobs(m, h));
  EXPECT_EQ(m.events, (Events{"CancelJob 1", "CancelJob 2"}));
}

TEST_F(RemovalTest, JobBufferFailureCancelsNothingAndStillDeletesThePrinter) {
  m.printers = {{u"P", {{1, u"a"}}, {}}};
  m.jobBufferFails = true;
  // Without the job list the function reports false and touches no job. UninstallDriver carries on
  // regardless, so the printer deletion is its first effect.
  EXPECT_FALSE(CancelPrinterJobs(m, m.OpenPrinterByName(u"P")));
  m.events.clear();
  UninstallDriver(platform, controls, u"P");
  EXPECT_EQ(Effects()[0], "DeletePrinter P");
}

TEST_F(RemovalTest, InfSearchMatchesQuotedNameInAnsiTextOfOemFiles) {
  const std::u16string inf = u"C:\\Windows\\INF\\";
  const std::string needle = "x=\"Tavro ZPL\"\r\n";
  struct Case {
    std::u16string name;
    std::string bytes;
    bool removed;
    const char* why;
  };
  // The quotes are part of the needle, so "Tavro ZPL" does not match inside a longer name such as
  // "Tavro ZPL 2". The text ends at the first zero byte: in oem7 that is after "x", in the UTF-16
  // file after FF FE and the opening quote. Strings with zero bytes are built with a length,
  // because a plain literal would be cut there too.
  const std::vector<Case> cases = {
      {u"oem1.inf", needle, true, "quoted name"},
      {u"OEM2.INF", needle, true, "prefix and extension in capitals"},
      {u"Oem3.Inf", "[Version]\r\n" + needle, true, "needle in the middle"},
      {u"oem4.inf", "x=Tavro ZPL\r\n", false, "name without quotes"},
      {u"oem5.inf", "x=\"tavro zpl\"\r\n", false, "other letter case"},
      {u"prnms001.inf", needle, false, "not an OEM file"},
      {u"oemsetup.inf", needle, false, "not a plain published name"},
      {u"oem6.inf", "", false, "zero-length file"},
      {u"oem7.inf", std::string("x\0", 2) + needle, false, "needle after a zero byte"},
      {u"oem8.inf", std::string("\xFF\xFE\"\0T\0a\0v\0r\0o\0 \0Z\0P\0L\0\"\0", 24), false,
       "UTF-16 file"},
      {u"oem9.txt", needle, false, "not matching the pattern"},
  };
  for (const Case& c : cases) m.AddFile(inf + c.name, c.bytes);
  // Kept out of cases, so its name is missing from the expected list; a file that cannot be read
  // must neither start a batch nor stop the search.
  m.AddFile(inf + u"oem10.inf", needle, /*readable=*/false);

  FindDriverInfFiles(platform, inf, u"*.inf", u"\"Tavro ZPL\"");

  std::vector<std::string> started;
  for (const std::string& e : m.events) {
    // The event reads "Run", the batch path, then the INF name, so the text after the last space
    // is the name. This holds while no redirection note follows it, as on this machine.
    if (e.rfind("Run ", 0) == 0) started.push_back(e.substr(e.rfind(' ') + 1));
  }
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.removed) expected.push_back(ToUtf8(c.name));
  }
  // Compares order and spelling as well: "OEM2.INF" reaches the batch in capitals, just as the
  // folder lists it.
  EXPECT_EQ(started, expected);
  for (const Case& c : cases) {
    bool ran = std::ranges::find(started, ToUtf8(c.name)) != started.end();
    EXPECT_EQ(ran, c.removed) << c.why;
  }
}

TEST_F(RemovalTest, InfSearchEntersOnlyFoldersMatchingThePattern) {
  const std::string needle = "\"Tavro\"";
  // The one pattern filters folders and files alike. "pack.inf" and, inside it, "deeper.INF" match
  // *.inf and are entered; "en-US" does not, so oem22.inf stays unseen despite its matching text.
  m.AddFolder(u"C:\\Windows\\INF\\pack.inf");
  m.AddFile(u"C:\\Windows\\INF\\pack.inf\\oem20.inf", needle);
  m.AddFolder(u"C:\\Windows\\INF\\pack.inf\\deeper.INF");
  m.AddFile(u"C:\\Windows\\INF\\pack.inf\\deeper.INF\\oem21.inf", needle);
  m.AddFolder(u"C:\\Windows\\INF\\en-US");
  m.AddFile(u"C:\\Windows\\INF\\en-US\\oem22.inf", needle);

  FindDriverInfFiles(platform, u"C:\\Windows\\INF\\", u"*.inf", u"\"Tavro\"");

  std::vector<std::string> started;
  for (const std::string& e : m.events) {
    if (e.rfind("Run ", 0) == 0) started.push_back(e.substr(e.rfind(' ') + 1));
  }
  EXPECT_EQ(started, (std::vector<std::string>{"oem20.inf", "oem21.inf"}));
}

TEST_F(RemovalTest, InfTextIsConvertedFromTheAnsiCodePage) {
  // The fake's ANSI code page is Latin-1, so byte E9 is the letter e with acute accent.
  m.AddFile(u"C:\\Windows\\INF\\oem30.inf", "n=\"Caf\xE9 Printer\"");
  // The needle is UTF-16 and the file has one byte per letter, so a match needs E9 converted to é.
  // Read as UTF-8, E9 followed by a space would be invalid and nothing would match.
  FindDriverInfFiles(platform, u"C:\\Windows\\INF\\", u"*.inf", u"\"Café Printer\"");
  EXPECT_EQ(m.startedBatches.size(), 1u);
}

TEST_F(RemovalTest, StopSpoolerOpensWithStopRightsAndReportsOpenFailures) {
  EXPECT_TRUE(StopSpooler(m));
  EXPECT_EQ(m.events, (Events{"StopSpooler", "CloseService 2", "CloseService 1"}));

  m.events.clear();
  // The manager was opened before the service failed, so it still has to be closed.
  m.serviceFails = true;
  EXPECT_FALSE(StopSpooler(m));
  EXPECT_EQ(m.events, (Events{"CloseService 1"}));

  m.events.clear();
  // With no manager handle there is nothing to close, so the log stays empty.
  m.managerFails = true;
  EXPECT_FALSE(StopSpooler(m));
  EXPECT_TRUE(m.events.empty());
}

}  // namespace
}  // namespace scourwell
