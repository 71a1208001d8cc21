// The server as a service: printers added and deleted while it runs, the saved state (written
// whole, a damaged file set aside), jobs restored after a crash, device lists without
// avahi-daemon, and administration only for those who may.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "app_testing.h"
#include "state.h"

namespace tavro::app::testing {
namespace {

// The folder of a test's server.
std::string TestDir(const std::string& name) {
  return WORK_DIR "/service-" + name + "-" + std::to_string(getpid());
}

// The tests' server setup, keeping what the folder holds.
ServerSetup KeepFolder() {
  ServerSetup setup;
  setup.keepFolder = true;
  return setup;
}

// The tests' server setup with these server options in place of theirs.
ServerSetup WithOptions(const std::vector<std::string>& options) {
  ServerSetup setup;
  setup.options = options;
  return setup;
}

std::string StatePath(const AppServer& server) {
  return server.dir() + "/state/tavro-printer-app.state";
}

// The printer-id a printer reports.
int PrinterId(const AppServer& server, const std::string& printer) {
  std::string out;
  Shell("ipptool -tv " + Q(server.PrinterUri(printer)) +
            " get-printer-attributes.test 2>&1 | grep 'printer-id (integer)'",
        &out);
  std::smatch match;
  return std::regex_search(out, match, std::regex(R"(printer-id \(integer\) = (\d+))"))
             ? std::stoi(match[1])
             : -1;
}

// Deletes a printer with the `delete` sub-command, which looks its printer-id up.
int DeletePrinter(const AppServer& server, const std::string& printer, std::string* out) {
  return Shell(AppCommandLine() + " delete -u " + Q(server.PrinterUri(printer)), out);
}

// Asks the server something, which makes it save a changed state, and reads the state file.
std::string SavedState(const AppServer& server) {
  server.Command("status");
  return ReadText(StatePath(server));
}

// Whether the server has the printer (the `printers` sub-command asks the server on the
// domain socket, which is not this test's alone).
bool HasPrinter(const AppServer& server, const std::string& printer) {
  return Shell("ipptool -q " + Q(server.PrinterUri(printer)) + " get-printer-attributes.test") == 0;
}

// A printer added while the server runs reports its own id (not 0), and the `delete`
// sub-command, which looks the id up, deletes it. After a restart the ids stay and a new
// printer gets an id no printer has had.
TEST(ServiceTest, PrinterAddedWhileRunningHasItsIdAndCanBeDeleted) {
  const std::string dir = TestDir("ids");
  {
    AppServer server(dir);
    ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
    ASSERT_TRUE(server.AddPrinter("first", "tavro_zpl_203"));
    ASSERT_TRUE(server.AddPrinter("second", "tavro_escpos_58"));
    EXPECT_EQ(PrinterId(server, "first"), 1);
    EXPECT_EQ(PrinterId(server, "second"), 2);
    std::string out;
    EXPECT_EQ(DeletePrinter(server, "first", &out), 0) << out;
    EXPECT_FALSE(HasPrinter(server, "first"));
    EXPECT_TRUE(HasPrinter(server, "second"));
  }
  AppServer server(dir, KeepFolder());
  ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
  EXPECT_EQ(PrinterId(server, "second"), 2);
  ASSERT_TRUE(server.AddPrinter("third", "tavro_cpcl_203"));
  EXPECT_EQ(PrinterId(server, "third"), 3);
  std::string out;
  EXPECT_EQ(DeletePrinter(server, "third", &out), 0) << out;
  EXPECT_FALSE(HasPrinter(server, "third"));
  if (!::testing::Test::HasFailure()) Shell("rm -rf " + Q(dir));
}

// The check of a state file's text: PAPPL's own layout is whole; every way a file can be cut
// short or damaged is named.
TEST(StateFileTest, NamesWhatIsWrong) {
  const std::string whole =
      "DefaultPrinterID 1\nMaxImageSize 0 0 0\nNextPrinterID 3\nUUID urn:uuid:1\n"
      "<Printer id=1 name=labels did=\"\" uri=socket://127.0.0.1 driver=tavro_zpl_203>\n"
      "MaxActiveJobs 0\nJob id=1 name=a username=u format=image/pwg-raster state=3\n"
      "</Printer>\n";
  EXPECT_EQ(StateFileProblem(whole), "");
  EXPECT_EQ(StateFileProblem("DefaultPrinterID 0\nNextPrinterID 1\nUUID urn:uuid:1\n"), "");
  const struct {
    std::string text;
    std::string problem;
  } kCases[] = {
      {"", "it is empty"},
      {whole.substr(0, whole.size() - 4), "its last line is cut short"},
      {whole.substr(0, whole.find("MaxActiveJobs")), "the printer \"labels\" has no end"},
      {whole.substr(0, whole.find("Job id")) + "\n" + whole.substr(whole.find("Job id")),
       "line 7 is empty"},
      {std::string("DefaultPrinterID 1\n\0\n", 21) + whole, "it holds NUL bytes"},
      {"\x89PNG garbage\n" + whole, "line 1 is not a setting of the server"},
      {"UUID urn:uuid:1\nNextPrinterID 2\n<Printer id=1 name=labels>\n</Printer>\n",
       "the printer on line 3 is incomplete"},
      {"UUID urn:uuid:1\nNextPrinterID 2\n</Printer>\n", "line 3 ends a printer"},
      {"DefaultPrinterID 1\nNextPrinterID 1\n", "it lacks the server's identity"},
      {"UUID urn:uuid:1\nNextPrinterID 2\n<Printer id=1 name=a did=\"\" uri=x driver=y>\n"
       "Job name=a\n</Printer>\n",
       "the job on line 4 has no id"},
  };
  for (const auto& c : kCases) {
    EXPECT_TRUE(StateFileProblem(c.text).starts_with(c.problem))
        << "text:\n"
        << c.text << "\nproblem: " << StateFileProblem(c.text);
  }
}

// A damaged state file is set aside (kept as .damaged) and said on standard error and in the
// log; the previous good state is loaded in its place, or, with none, the server starts empty.
struct Damage {
  const char* name;
  std::function<std::string(const std::string&)> damage;
  bool previous;  // whether a previous good state is there
};

void PrintTo(const Damage& d, std::ostream* os) {
  *os << d.name;
}

class DamagedStateTest : public ::testing::TestWithParam<Damage> {};

TEST_P(DamagedStateTest, IsSetAsideAndSaid) {
  const Damage& d = GetParam();
  const std::string dir = TestDir(std::string("damaged-") + d.name);
  {
    AppServer server(dir);
    ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
    ASSERT_TRUE(server.AddPrinter("labels", "tavro_zpl_203"));
    ASSERT_TRUE(server.AddPrinter("receipts", "tavro_escpos_80"));
    // Each change is saved whole: the state names both printers, nothing half-written is left.
    ASSERT_TRUE(PollUntil(std::chrono::seconds(30), std::chrono::milliseconds(100), [&] {
      return SavedState(server).find("name=\"receipts\"") != std::string::npos;
    }));
    EXPECT_EQ(StateFileProblem(ReadText(StatePath(server))), "");
    EXPECT_EQ(access((StatePath(server) + ".new").c_str(), F_OK), -1);
  }
  const std::string state = dir + "/state/tavro-printer-app.state";
  const std::string previous = ReadText(state + ".previous");
  ASSERT_NE(previous.find("name=\"labels\""), std::string::npos) << previous;
  if (!d.previous) Shell("rm " + Q(state + ".previous"));
  const std::string damaged = d.damage(ReadText(state));
  WriteBytes(state, Bytes(damaged.begin(), damaged.end()));

  AppServer server(dir, KeepFolder());
  ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
  const std::string message = "The state file " + state + " is damaged";
  EXPECT_NE(ReadText(dir + "/stderr").find(message), std::string::npos)
      << ReadText(dir + "/stderr");
  EXPECT_NE(server.Log().find(message), std::string::npos);
  EXPECT_EQ(ReadText(state + ".damaged"), damaged);
  if (d.previous) {
    EXPECT_TRUE(HasPrinter(server, "labels"));
    EXPECT_EQ(HasPrinter(server, "receipts"),
              previous.find("name=\"receipts\"") != std::string::npos);
  } else {
    EXPECT_NE(ReadText(dir + "/stderr").find("the server starts with no printers"),
              std::string::npos);
    EXPECT_FALSE(HasPrinter(server, "labels"));
  }
  // The next save writes a whole state and leaves the damaged file alone.
  ASSERT_TRUE(server.AddPrinter("more", "tavro_cpcl_203"));
  ASSERT_TRUE(PollUntil(std::chrono::seconds(30), std::chrono::milliseconds(100), [&] {
    return SavedState(server).find("name=\"more\"") != std::string::npos;
  }));
  EXPECT_EQ(StateFileProblem(ReadText(state)), "");
  EXPECT_EQ(ReadText(state + ".damaged"), damaged);
  if (!::testing::Test::HasFailure()) Shell("rm -rf " + Q(dir));
}

const Damage kDamages[] = {
    {"CutInHalf", [](const std::string& s) { return s.substr(0, s.size() / 2); }, true},
    {"Empty", [](const std::string&) { return std::string(); }, true},
    {"Garbage", [](const std::string& s) { return s.substr(0, 40) + "\x01\xff\xfe garbage"; },
     true},
    {"CutWithoutPrevious", [](const std::string& s) { return s.substr(0, s.size() - 12); }, false},
};

INSTANTIATE_TEST_SUITE_P(States, DamagedStateTest, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs one IPP operation on the printer with ipptool; the operation's lines after its printer-uri.
int PrinterOperation(const AppServer& server, const std::string& printer,
                     const std::string& operation, const std::string& lines,
                     std::string* out = nullptr) {
  const std::string test = server.dir() + "/" + operation + ".test";
  std::ofstream(test) << "{\n  OPERATION " << operation
                      << "\n  GROUP operation-attributes-tag\n"
                         "  ATTR charset attributes-charset utf-8\n"
                         "  ATTR naturalLanguage attributes-natural-language en\n"
                         "  ATTR uri printer-uri $uri\n"
                         "  ATTR name requesting-user-name tester\n"
                      << lines << "\n  STATUS successful-ok\n}\n";
  return Shell("ipptool -t " + Q(server.PrinterUri(printer)) + " " + Q(test), out);
}

// A grey PNG picture of w x h pixels with a black square in its middle (PNG jobs are spooled
// and wait in the queue; PWG raster jobs are printed as they arrive).
Bytes SquarePng(uint32_t w, uint32_t h) {
  Bytes rows;
  for (uint32_t y = 0; y < h; ++y) {
    rows.push_back(0);  // filter type None
    for (uint32_t x = 0; x < w; ++x) {
      const bool ink = x > w / 4 && x < w * 3 / 4 && y > h / 4 && y < h * 3 / 4;
      rows.push_back(ink ? 0 : 255);
    }
  }
  uLongf size = compressBound(rows.size());
  Bytes deflated(size);
  compress(deflated.data(), &size, rows.data(), rows.size());
  deflated.resize(size);
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const auto chunk = [&png](const char* type, const Bytes& data) {
    const auto be32 = [&png](uint32_t v) {
      for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
    };
    be32(static_cast<uint32_t>(data.size()));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    be32(
        static_cast<uint32_t>(crc32(0, png.data() + start, static_cast<uInt>(png.size() - start))));
  };
  Bytes header;
  for (uint32_t v : {w, h}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(v >> shift));
  }
  header.insert(header.end(), {8, 0, 0, 0, 0});  // 8-bit grey, no interlace
  chunk("IHDR", header);
  chunk("IDAT", deflated);
  chunk("IEND", {});
  return png;
}

// Jobs that were waiting when the server was killed print by themselves after the restart,
// without a new job to wake the printer.
TEST(ServiceTest, RestoredPendingJobsPrintByThemselves) {
  const std::string dir = TestDir("restart");
  std::string out;
  {
    AppServer server(dir);
    ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
    ASSERT_TRUE(server.AddPrinter("labels", "tavro_zpl_203"));
    ASSERT_EQ(PrinterOperation(server, "labels", "Pause-Printer", "", &out), 0) << out;
    const std::string doc = dir + "/label.png";
    WriteBytes(doc, SquarePng(200, 100));
    for (const char* job : {"waiting-1", "waiting-2"}) {
      ASSERT_EQ(PrinterOperation(server, "labels", "Print-Job",
                                 std::string("  ATTR name job-name ") + job +
                                     "\n  ATTR mimeMediaType document-format image/png\n"
                                     "  FILE " +
                                     doc,
                                 &out),
                0)
          << out;
    }
    // Killed once the saved state holds both jobs.
    ASSERT_TRUE(PollUntil(std::chrono::seconds(30), std::chrono::milliseconds(100), [&] {
      return SavedState(server).find("name=\"waiting-2\"") != std::string::npos;
    })) << ReadText(StatePath(server));
    server.Kill();
  }
  AppServer server(dir, KeepFolder());
  ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
  // Both jobs complete, with no other request than these questions.
  std::string jobs;
  EXPECT_TRUE(
      PollUntil(std::chrono::seconds(60), std::chrono::milliseconds(200),
                [&] {
                  Shell(AppCommandLine() + " jobs -u " + Q(server.PrinterUri("labels")), &jobs);
                  return std::regex_search(jobs, std::regex("completed +\\S+ +waiting-1")) &&
                         std::regex_search(jobs, std::regex("completed +\\S+ +waiting-2"));
                }))
      << jobs << server.Log();
  for (const char* job : {"waiting-1", "waiting-2"}) {
    EXPECT_GT(ReadBytes(server.OutputDir("labels") + "/" + job + ".bin").size(), 100u) << job;
  }
  if (!::testing::Test::HasFailure()) Shell("rm -rf " + Q(dir));
}

// Without avahi-daemon (here: no system bus at all) a search for network printers (the search
// behind `devices` and the "Add Printer" page, here for DNS-SD printers only, so that nothing
// is sent beyond this machine) leaves DNS-SD out with one line that says so; the server stays
// up.
TEST(ServiceTest, DeviceSearchWithoutAvahi) {
  const std::string dir = TestDir("no-avahi");
  ServerSetup setup;
  setup.environment = {{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir + "/no-bus"}};
  AppServer server(dir, setup);
  ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
  const std::string test = dir + "/find-devices.test";
  std::ofstream(test) << "{\n  OPERATION 0x402B\n  GROUP operation-attributes-tag\n"
                         "  ATTR charset attributes-charset utf-8\n"
                         "  ATTR naturalLanguage attributes-natural-language en\n"
                         "  ATTR uri system-uri $uri\n"
                         "  ATTR keyword smi55357-device-type dns-sd\n"
                         "  STATUS client-error-not-found\n}\n";
  std::string out;
  EXPECT_EQ(Shell("ipptool -t " + Q(server.SystemUri()) + " " + Q(test), &out), 0) << out;
  EXPECT_EQ(server.Command("status", &out), 0) << out;
  EXPECT_NE(server.Log().find("DNS-SD is not available (avahi-daemon is not running)"),
            std::string::npos)
      << server.Log();
  if (!::testing::Test::HasFailure()) Shell("rm -rf " + Q(dir));
}

// Without the server option file-devices=allow no printer gets a file:// device (it would
// write wherever the server may); other devices are added as before.
TEST(SecurityTest, FileDevicesOnlyWithTheOption) {
  const std::string dir = TestDir("file-devices");
  AppServer server(dir, WithOptions({"auth-service=none"}));
  ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
  std::string out;
  EXPECT_NE(server.Command("add -d files -m tavro_zpl_203 -v " + Q("file://" + dir + "/out"), &out),
            0)
      << out;
  EXPECT_FALSE(HasPrinter(server, "files"));
  EXPECT_NE(server.Log().find("file devices (file://" + dir + "/out) are only allowed"),
            std::string::npos);
  EXPECT_EQ(server.Command("add -d network -m tavro_zpl_203 -v socket://127.0.0.1:9", &out), 0)
      << out;
  EXPECT_TRUE(HasPrinter(server, "network"));
  if (!::testing::Test::HasFailure()) Shell("rm -rf " + Q(dir));
}

// With the default login (PAM), nobody creates printers over 127.0.0.1 without logging in: not
// a local user other than root, not root itself over the network. The log and settings pages
// ask for the login.
TEST(SecurityTest, AdministrationNeedsLogin) {
  const std::string dir = TestDir("login");
  AppServer server(dir, WithOptions({}));
  ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
  const std::string add = " add -u " +
                          Q("ipp://127.0.0.1:" + std::to_string(server.port()) + "/ipp/system") +
                          " -d intruder -m tavro_zpl_203 -v socket://127.0.0.1:9";
  std::string out;
  // No terminal to ask a password on: the request goes without one.
  EXPECT_NE(Shell("setsid -w " + AppCommandLine() + add + " </dev/null", &out), 0) << out;
  if (getuid() == 0) {
    EXPECT_NE(Shell("setsid -w setpriv --reuid=nobody --regid=nogroup --clear-groups " +
                        AppCommandLine() + add + " </dev/null",
                    &out),
              0)
        << out;
  }
  EXPECT_FALSE(HasPrinter(server, "intruder"));
  for (const char* page : {"/logs", "/logfile.txt", "/security", "/addprinter"}) {
    Shell("curl -s -o /dev/null -w '%{http_code}' --max-time 30 " +
              Q("http://127.0.0.1:" + std::to_string(server.port()) + page),
          &out);
    EXPECT_EQ(out, "401") << page;
  }
  if (!::testing::Test::HasFailure()) Shell("rm -rf " + Q(dir));
}

// With the login on, anyone may print, as CUPS lets anyone print: a client on 127.0.0.1 submits
// a job, adds its documents and follows it without logging in (CUPS's driverless queues print
// this way). Pausing the printer, and cancelling a job, still ask for the login.
TEST(SecurityTest, PrintingNeedsNoLogin) {
  const std::string dir = TestDir("print-without-login");
  {
    // The printer is added by a server without the login, which keeps it in its state.
    AppServer setup(dir);
    ASSERT_TRUE(setup.Started()) << ReadText(dir + "/stderr");
    ASSERT_TRUE(setup.AddPrinter("labels", "tavro_zpl_203"));
    ASSERT_TRUE(setup.Stop(std::chrono::seconds(30)));
  }
  ServerSetup login = WithOptions({"file-devices=allow"});
  login.keepFolder = true;
  AppServer server(dir, login);
  ASSERT_TRUE(server.Started()) << ReadText(dir + "/stderr");
  ASSERT_TRUE(HasPrinter(server, "labels"));
  const std::string zpl = "^XA^FO10,10^GB100,100,100^FS^XZ";
  WriteBytes(dir + "/label.zpl", std::vector<uint8_t>(zpl.begin(), zpl.end()));
  int status = 0;
  std::string out = server.PrintFile("labels", "label", dir + "/label.zpl", "", &status,
                                     "application/vnd.zebra-zpl");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
  EXPECT_EQ(ReadText(server.OutputDir("labels") + "/label.bin"), zpl);

  // Create-Job and Send-Document by the job's submitter.
  out = server.IppTest("labels", R"({
  OPERATION Create-Job
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name tester
  ATTR name job-name second
  STATUS successful-ok
  EXPECT job-id OF-TYPE integer
}
{
  OPERATION Send-Document
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR integer job-id $job-id
  ATTR name requesting-user-name tester
  ATTR mimeMediaType document-format application/vnd.zebra-zpl
  ATTR boolean last-document true
  FILE )" + Q(dir + "/label.zpl") + R"(
  STATUS successful-ok
}
)",
                       &status);
  EXPECT_EQ(status, 0) << out;

  for (const char* operation : {"Pause-Printer", "Cancel-Jobs"}) {
    out = server.IppTest("labels", std::string("{\n  OPERATION ") + operation + R"(
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri $uri
  ATTR name requesting-user-name tester
  STATUS successful-ok
}
)",
                         &status);
    EXPECT_NE(status, 0) << operation << ": " << out;
  }
  EXPECT_EQ(server.PrinterStatus("labels").find("stopped"), std::string::npos);
  if (!::testing::Test::HasFailure()) Shell("rm -rf " + Q(dir));
}

// The installed service runs as its own user, the one the package makes, with administration
// behind a login and no file:// devices.
TEST(ServiceUnitTest, RunsAsTheUserThePackageMakes) {
  const std::string unit = ReadText(UNIT_FILE);
  std::smatch match;
  ASSERT_TRUE(std::regex_search(unit, match, std::regex(R"(\nUser=(\S+)\n)"))) << unit;
  const std::string user = match[1];
  EXPECT_NE(user, "root");
  EXPECT_NE(ReadText(POSTINST).find("\nuser=" + user + "\n"), std::string::npos);
  ASSERT_TRUE(std::regex_search(unit, match, std::regex(R"(\nExecStart=([^\n]+))")));
  const std::string start = match[1];
  EXPECT_NE(start.find("-o auth-service=tavro-printer-app"), std::string::npos) << start;
  EXPECT_NE(start.find("-o admin-group=lpadmin"), std::string::npos) << start;
  EXPECT_EQ(start.find("file-devices"), std::string::npos) << start;
  EXPECT_NE(unit.find("\nUMask=0077\n"), std::string::npos);
  EXPECT_NE(unit.find("\nSupplementaryGroups=lp"), std::string::npos);
}

}  // namespace
}  // namespace tavro::app::testing
