// The program's command line and the option values it and the server take: --help names every
// sub-command and option that works, `options` lists the printers' own options with their
// values, `modify` refuses a value the printer does not list (naming the valid ones) and
// stores nothing, and the server refuses or ignores such values from any IPP client.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "app_testing.h"

namespace tavro::app::testing {
namespace {

// Opens the operation group of the requests the tests write as ipptool files; ipptool itself
// replaces $uri with the URI it is given. The charset and language come first, as IPP demands. The
// group is still open at the end, so a test can append further operation attributes (job-id,
// which-jobs, document-format) before it starts another GROUP.
constexpr char kOperationHead[] =
    "  GROUP operation-attributes-tag\n"
    "  ATTR charset attributes-charset utf-8\n"
    "  ATTR naturalLanguage attributes-natural-language en\n"
    "  ATTR uri printer-uri $uri\n"
    "  ATTR name requesting-user-name tester\n";

// One server with three printers serves the whole suite, so what a test stores stays for the tests
// after it. The options test expects the initial defaults of "escpos", which
// ModifyStoresValidValues changes, so it has to run first, as it does in order of definition.
// Tests that compare a printer's state before and after take their own snapshot instead of relying
// on initial values.
class CliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id in the name keeps runs at the same time out of each other's directory.
    server_ = new AppServer(WORK_DIR "/cli-" + std::to_string(getpid()));
    ASSERT_TRUE(server_->Started()) << ReadText(server_->dir() + "/stderr");
    // Three models whose options differ: the label printer has offsets and a cutter but no cash
    // drawer, the receipt printer has both cutter and drawer, and the red and black one has
    // tavro-min-red but no cutter. The tests address the printers by these names.
    ASSERT_TRUE(server_->AddPrinter("zpl", "tavro_zpl_203"));
    ASSERT_TRUE(server_->AddPrinter("escpos", "tavro_escpos_58"));
    ASSERT_TRUE(server_->AddPrinter("redblack", "tavro_24pin_red_black"));
  }
  static void TearDownTestSuite() {
    // Copied before the delete, as the path is needed once the server object is gone.
    const std::string dir = server_->dir();
    delete server_;
    // The count covers the whole test program, not just this suite: a failure anywhere before this
    // point keeps the directory, with the server's stderr, for examination.
    if (::testing::UnitTest::GetInstance()->failed_test_count() == 0) Shell("rm -rf " + Q(dir));
    server_ = nullptr;
  }

  // Runs a sub-command against the printer (by its URI); returns the exit status.
  static int OnPrinter(const std::string& sub, const std::string& printer, const std::string& rest,
                       std::string* out) {
    // The URI is quoted here, but rest goes to the shell as it is, so that it can hold several
    // arguments; callers quote the values in it themselves.
    return server_->Command(sub + " -u " + Q(server_->PrinterUri(printer)) + " " + rest, out);
  }

  // The printer's stored defaults and settings, as ipptool shows them.
  static std::string Defaults(const std::string& printer) {
    // Tests compare this text as a whole to show that nothing was stored. A setting without a
    // DISPLAY line here does not take part in that comparison, so a new option needs one.
    const std::string out = server_->IppTest(
        printer, std::string("{\n  OPERATION Get-Printer-Attributes\n") + kOperationHead +
                     "  STATUS successful-ok\n"
                     "  DISPLAY tavro-threshold-default\n  DISPLAY tavro-label-left-default\n"
                     "  DISPLAY tavro-label-top-default\n  DISPLAY tavro-cutter-default\n"
                     "  DISPLAY media-default\n  DISPLAY media-col-default\n"
                     "  DISPLAY print-darkness-default\n  DISPLAY print-quality-default\n"
                     "  DISPLAY print-color-mode-default\n  DISPLAY printer-resolution-default\n"
                     "  DISPLAY printer-darkness-configured\n  DISPLAY printer-location\n}\n");
    // The values, after the line that names the test file and its result.
    const size_t pass = out.find("[PASS]\n");
    // An ASSERT can't be used in a function that returns a value. Without the marker the whole
    // output is returned, because substr would throw on npos.
    EXPECT_NE(pass, std::string::npos) << out;
    return pass == std::string::npos ? out : out.substr(pass);
  }

  // Set by SetUpTestSuite and null again after TearDownTestSuite. It is static because gtest makes
  // a new fixture object for each test, while the server has to outlive them.
  static AppServer* server_;
};
AppServer* CliTest::server_ = nullptr;

TEST_F(CliTest, HelpNamesEverySubCommandAndOption) {
  std::string help;
  ASSERT_EQ(Shell(AppCommandLine() + " --help", &help), 0) << help;
  // Every sub-command PAPPL's main loop runs, each on a line of its own.
  for (const char* sub :
       {"add", "cancel", "default", "delete", "devices", "drivers", "jobs", "modify", "options",
        "pause", "printers", "resume", "server", "shutdown", "status", "submit"}) {
    // The line break and two spaces before the name and the space after it make this match a whole
    // word at the start of a line: "add" is not found in a line for "autoadd", nor "print" in one
    // for "printers".
    EXPECT_NE(help.find("\n  " + std::string(sub) + " "), std::string::npos) << sub << "\n" << help;
  }
  // "-a " ends in a space because it is followed by no value name; the options with a value are
  // looked up together with the placeholder that the help shows for it.
  for (const char* option :
       {"-a ", "-d PRINTER", "-h HOST", "-j JOB-ID", "-m DRIVER", "-n COPIES", "-o NAME=VALUE",
        "-t TITLE", "-u URI", "-v DEVICE-URI", "--help", "--version"}) {
    EXPECT_NE(help.find("\n  " + std::string(option)), std::string::npos) << option;
  }
  // autoadd needs an auto-add callback, which the program has none of: it is not offered.
  EXPECT_EQ(help.find("autoadd"), std::string::npos);
  // Being left out of the help is not enough: running the sub-command must also fail, and with a
  // message that says why.
  std::string out;
  EXPECT_NE(Shell(AppCommandLine() + " autoadd", &out), 0);
  EXPECT_NE(out.find("not supported"), std::string::npos) << out;
}

// Checks each model for lines it must write and for option names it must not. An option with a
// range gets separate lines for its default and its bounds, as tavro-label-left does with "0
// (default)" and "-30 to 30".
TEST_F(CliTest, OptionsListThePrintersOwnOptionsWithTheirValues) {
  struct Case {
    const char* printer;
    std::vector<const char*> lines;   // lines `options` writes
    std::vector<const char*> absent;  // options the model does not have
  };
  const Case cases[] = {
      {"zpl",
       {"-o tavro-threshold=normal (default)", "-o tavro-threshold=much-lighter",
        "-o tavro-threshold=much-darker", "-o tavro-label-left=0 (default)",
        "-o tavro-label-left=-30 to 30", "-o tavro-label-top=-30 to 30",
        "-o tavro-cutter=no-cut (default)", "-o tavro-cutter=cut-after-each-page",
        "-o print-darkness=-100 to 100", "-o printer-darkness-configured=0 to 100"},
       {"tavro-cash-drawer", "tavro-min-red"}},
      {"escpos",
       {"-o tavro-cutter=cut-after-each-page (default)", "-o tavro-cutter=no-cut",
        "-o tavro-cash-drawer=keep-closed (default)", "-o tavro-cash-drawer=open-before-printing"},
       {"tavro-min-red"}},
      {"redblack",
       {"-o tavro-min-red=clear-reds (default)", "-o tavro-min-red=any-reddish",
        "-o tavro-min-red=brightest-reds", "-o print-color-mode=color (default)",
        "-o media=SIZE (a custom size from 2x2in to 9.5x22in, as custom_NAME_WIDTHxLENGTHin)"},
       {"tavro-cutter", "tavro-label-left"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.printer);
    std::string out;
    ASSERT_EQ(OnPrinter("options", c.printer, "", &out), 0) << out;
    for (const char* line : c.lines) {
      // The closing line break makes the end of the line count as well. An entry without
      // "(default)" therefore also checks that the value is not marked as the default:
      // "tavro-threshold=much-lighter (default)" would not match "tavro-threshold=much-lighter".
      EXPECT_NE(out.find(std::string("  ") + line + "\n"), std::string::npos) << line << "\n"
                                                                              << out;
    }
    // The bare name is searched for, so it may not turn up anywhere in the output, not even within
    // a longer name.
    for (const char* name : c.absent) EXPECT_EQ(out.find(name), std::string::npos) << name;
  }
}

// Gives `modify` one bad option string at a time and checks three things: the exit status, the
// message with the valid values, and that the stored defaults are as they were.
TEST_F(CliTest, ModifyRefusesInvalidValuesNamingTheValidOnesAndStoresNothing) {
  struct Case {
    const char* option;
    const char* message;  // part of the message
  };
  // The list of media is long, so its start and its end are checked by two cases with the same
  // option. The width limit of 104.11 mm is what rules out custom_wide_5x5in: 5 in is 127 mm, too
  // wide, though well within the length of 1016 mm. For media-ready, a list with commas, the
  // message names just the bad entry.
  const Case cases[] = {
      {"tavro-threshold=160",
       "the values are: much-lighter, lighter-3, lighter-2, lighter-1, normal, darker-1, "
       "darker-2, darker-3, much-darker."},
      {"tavro-threshold-default=160", "the values are: much-lighter,"},
      {"tavro-label-left=31", "tavro-label-left=31 is not supported; the values are: -30 to 30."},
      {"tavro-label-top=1.5", "the values are: -30 to 30."},
      {"tavro-cutter=sometimes", "the values are: no-cut, cut-after-each-page."},
      // An option of another model.
      {"tavro-cash-drawer=keep-closed", "\"tavro-cash-drawer\" is not an option of this printer"},
      {"no-such-option=1", "\"no-such-option\" is not an option of this printer"},
      {"media=no-such-size",
       "media=no-such-size is not supported; the values are: oe_1x0-5-label_1x0.5in, "},
      {"media=no-such-size",
       ", om_102x152-label_102x152mm, or a custom size from 0.5x0.5in to "
       "104.11x1016mm, as custom_NAME_WIDTHxLENGTHmm."},
      // The bounds of the custom range are no size; a size beyond it is none of the printer's.
      {"media=custom_max_104.11x1016mm", "is not supported"},
      {"media=na_letter_8.5x11in", "is not supported"},
      {"media=custom_wide_5x5in", "is not supported"},
      {"media-ready=oe_3x2-label_3x2in,no-such-size", "media=no-such-size is not supported"},
      {"media-type=paper",
       "the values are: labels, labels-direct-thermal, labels-thermal-transfer."},
      {"print-darkness=101", "the values are: -100 to 100."},
      {"printer-darkness-configured=-1", "the values are: 0 to 100."},
      {"print-quality=best", "the values are: draft, normal, high."},
      {"print-color-mode=color", "the values are: monochrome."},
      {"printer-resolution=300dpi", "the values are: 203dpi, 406dpi."},
      {"print-speed=9in", "the values are: 2in to 8in."},
      {"printer-geo-location=here", "geo:LATITUDE,LONGITUDE"},
      // One bad value among good ones: none is stored.
      {"tavro-threshold=darker-3 tavro-cutter=never", "the values are: no-cut,"},
  };
  // Taken once and not renewed: if a case did store something, the cases after it would fail too,
  // so the first failing trace is the one to look at.
  const std::string before = Defaults("zpl");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::string out;
    EXPECT_NE(OnPrinter("modify", "zpl", "-o " + Q(c.option), &out), 0) << out;
    // The program's own name in front shows that the message comes from the program and not from
    // the shell.
    EXPECT_NE(out.find(std::string("tavro-printer-app: ")), std::string::npos) << out;
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(Defaults("zpl"), before);
  }
}

// Covers the ways to write options: two in one -o, several -o, names with and without "-default",
// a negative number, a custom size and a quoted text with a space. The values are then read back
// over IPP, not through the command line.
TEST_F(CliTest, ModifyStoresValidValues) {
  std::string out;
  // The single quotes are for the shell, so that the double quotes around Back office reach the
  // program, which needs them to tell the space in the value from one between options.
  ASSERT_EQ(OnPrinter("modify", "escpos",
                      "-o 'tavro-cutter=no-cut tavro-cash-drawer-default=open-before-printing' "
                      "-o tavro-label-left=-10 -o media=custom_ticket_40x100mm "
                      "-o print-quality=high -o 'printer-location=\"Back office\"'",
                      &out),
            0)
      << out;
  // ipptool does the comparing, and [PASS] means that all the EXPECT lines held. Print quality is
  // an enum in IPP, in which high is 5.
  out = server_->IppTest("escpos",
                         std::string("{\n  OPERATION Get-Printer-Attributes\n") + kOperationHead +
                             "  STATUS successful-ok\n"
                             "  EXPECT tavro-cutter-default WITH-VALUE no-cut\n"
                             "  EXPECT tavro-cash-drawer-default WITH-VALUE open-before-printing\n"
                             "  EXPECT tavro-label-left-default WITH-VALUE -10\n"
                             "  EXPECT media-default WITH-VALUE custom_ticket_40x100mm\n"
                             "  EXPECT print-quality-default WITH-VALUE 5\n"
                             "  EXPECT printer-location WITH-VALUE \"Back office\"\n}\n");
  EXPECT_NE(out.find("[PASS]"), std::string::npos) << out;
}

TEST_F(CliTest, AddWithAnInvalidValueAddsNoPrinter) {
  // The directory is made first so that a missing one can't be the reason for the refusal.
  Shell("mkdir -p " + Q(server_->OutputDir("refused")));
  std::string out;
  EXPECT_NE(server_->Command("add -d refused -m tavro_escpos_80 -v " +
                                 Q("file://" + server_->OutputDir("refused") + "?ext=bin") +
                                 " -o print-scaling=stretch",
                             &out),
            0);
  // A failing exit status could have other causes; the list of scaling values ties it to
  // print-scaling=stretch.
  EXPECT_NE(out.find("the values are: auto, auto-fit, fill, fit, none."), std::string::npos) << out;
  // Here [PASS] means the server answered "not found" for the printer's URI, so no half-made
  // printer is left behind.
  const std::string status =
      server_->IppTest("refused", std::string("{\n  OPERATION Get-Printer-Attributes\n") +
                                      kOperationHead + "  STATUS client-error-not-found\n}\n");
  EXPECT_NE(status.find("[PASS]"), std::string::npos) << status;
}

// Sends the values straight to the server, past the checks of `modify`. The cases cover unknown
// keywords, numbers out of range, a wrong syntax (an integer for a keyword and the reverse), two
// values where one is allowed, and bad members within media-col.
TEST_F(CliTest, ServerRefusesInvalidPrinterDefaultsFromAnyClient) {
  // Set-Printer-Attributes values (ipptool ATTR lines) the printer does not take; the media-col
  // case crashed PAPPL.
  const char* const cases[] = {
      "ATTR keyword tavro-threshold-default 160",
      "ATTR integer tavro-threshold-default 3",
      "ATTR integer tavro-label-left-default 99",
      "ATTR keyword tavro-label-left-default abc",
      "ATTR keyword tavro-cutter-default no-cut,cut-after-each-page",
      "ATTR keyword media-default no-such-size",
      "ATTR collection media-col-default { MEMBER keyword media-size-name \"no-such-size\" }",
      "ATTR collection media-col-default { MEMBER keyword media-type \"paper\" }",
      "ATTR enum print-quality-default 9",
      "ATTR integer print-darkness-default 101",
      "ATTR keyword print-scaling-default stretch",
  };
  const std::string before = Defaults("zpl");
  for (const char* attr : cases) {
    SCOPED_TRACE(attr);
    // The attribute goes into a printer group of its own after the operation group. The slashes
    // around the expected message make ipptool treat it as a regular expression, so the list of
    // values may stand anywhere in the text.
    const std::string out = server_->IppTest(
        "zpl", std::string("{\n  OPERATION Set-Printer-Attributes\n") + kOperationHead +
                   "  GROUP printer-attributes-tag\n  " + attr +
                   "\n  STATUS client-error-attributes-or-values-not-supported\n"
                   "  EXPECT status-message WITH-VALUE \"/the values are: /\"\n}\n");
    EXPECT_NE(out.find("[PASS]"), std::string::npos) << out;
    EXPECT_EQ(Defaults("zpl"), before);
  }
}

TEST_F(CliTest, JobValuesThePrinterDoesNotListAreIgnoredOrRefused) {
  const std::string document = server_->dir() + "/document.bin";
  // The temporary stream is destroyed at the end of the statement, which writes and closes the
  // file before ipptool reads it.
  std::ofstream(document) << "raw";
  struct Case {
    const char* operation;
    const char* attributes;  // ipptool ATTR lines of the job
    const char* status;
  };
  const Case cases[] = {
      {"Print-Job", "ATTR keyword tavro-threshold darker-1", "successful-ok"},
      // Without fidelity the job prints without the value, which the response names.
      {"Print-Job", "ATTR keyword tavro-threshold 160",
       "successful-ok-ignored-or-substituted-attributes"},
      {"Print-Job", "ATTR integer tavro-label-left 31",
       "successful-ok-ignored-or-substituted-attributes"},
      // With fidelity, for Validate-Job and for a value of the wrong syntax it is refused.
      {"Print-Job", "ATTR keyword tavro-threshold 160\nATTR boolean ipp-attribute-fidelity true",
       "client-error-attributes-or-values-not-supported"},
      {"Validate-Job", "ATTR keyword tavro-cutter sometimes",
       "client-error-attributes-or-values-not-supported"},
      {"Print-Job", "ATTR integer tavro-threshold 160",
       "client-error-attributes-or-values-not-supported"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.attributes);
    // "successful-ok-ignored-or-substituted-attributes" counts as success here: the job is
    // accepted, so no message with the valid values is expected.
    const bool ok = !std::string(c.status).starts_with("client-error");
    const bool print = std::string(c.operation) == "Print-Job";
    // Validate-Job sends no document, so FILE is written just for Print-Job. The Validate-Job case
    // with tavro-cutter thus becomes the job attribute, the client-error STATUS and the EXPECT for
    // the message, with no FILE line.
    const std::string out = server_->IppTest(
        "zpl", std::string("{\n  OPERATION ") + c.operation + "\n" + kOperationHead +
                   "  ATTR mimeMediaType document-format application/octet-stream\n"
                   "  GROUP job-attributes-tag\n  " +
                   c.attributes + "\n" + (print ? "  FILE " + document + "\n" : "") + "  STATUS " +
                   c.status + "\n" +
                   (ok ? "" : "  EXPECT status-message WITH-VALUE \"/the values are: /\"\n") +
                   "}\n");
    EXPECT_NE(out.find("[PASS]"), std::string::npos) << out;
  }
}

TEST_F(CliTest, SubmitTakesCopiesFromDashN) {
  const std::string document = server_->dir() + "/copies.bin";
  std::ofstream(document) << "raw";
  std::string out;
  ASSERT_EQ(OnPrinter("submit", "zpl",
                      "-n 3 -o document-format=application/octet-stream " + Q(document), &out),
            0)
      << out;
  // The job's id is the line submit writes (standard error, here with it, may add others).
  int jobId = 0;
  // Takes the output line by line and keeps the last line made of digits alone. For "12\n" the
  // first pass has end 2 and line "12", so jobId is 12; start is then 3, the size, and the loop
  // ends.
  for (size_t start = 0; start < out.size();) {
    size_t end = out.find('\n', start);
    // A last line without a line break runs to the end of the text.
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(start, end - start);
    // The test for empty is needed, as find_first_not_of gives npos for an empty line too.
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) {
      jobId = std::atoi(line.c_str());
    }
    start = end + 1;
  }
  // Still 0 if no line held an id; job ids in IPP start at 1.
  ASSERT_GT(jobId, 0) << out;
  // Asks the server for the job itself, which shows that -n 3 arrived as its copies attribute.
  out =
      server_->IppTest("zpl", std::string("{\n  OPERATION Get-Job-Attributes\n") + kOperationHead +
                                  "  ATTR integer job-id " + std::to_string(jobId) +
                                  "\n  STATUS successful-ok\n  EXPECT copies WITH-VALUE 3\n}\n");
  EXPECT_NE(out.find("[PASS]"), std::string::npos) << out;
}

TEST_F(CliTest, SubmitRefusesInvalidJobValuesAndMakesNoJob) {
  const std::string document = server_->dir() + "/refused.bin";
  std::ofstream(document) << "raw";
  // Asks for all jobs, finished ones included, so that a job made by mistake shows even if it is
  // already done. The other tests submit no jobs to "redblack", so its list changes through this
  // test alone.
  const auto jobs = [] {
    return server_->IppTest("redblack", std::string("{\n  OPERATION Get-Jobs\n") + kOperationHead +
                                            "  ATTR keyword which-jobs all\n"
                                            "  STATUS successful-ok\n  DISPLAY job-id\n}\n");
  };
  const std::string before = jobs();
  struct Case {
    const char* option;
    const char* message;
  };
  // Both the model's own options and standard ones are tried; 1000 copies is one more than the
  // highest valid number.
  const Case cases[] = {
      {"tavro-min-red=pink", "the values are: any-reddish, reddish, clear-reds, bright-reds,"},
      {"tavro-threshold=160", "the values are: much-lighter,"},
      {"copies=1000", "copies=1000 is not supported; the values are: 1 to 999."},
      {"media=no-such-size", "the values are: oe_fanfold-9-5x11_9.5x11in,"},
      {"print-quality=best", "the values are: draft, normal, high."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    std::string out;
    EXPECT_NE(OnPrinter("submit", "redblack", "-o " + Q(c.option) + " " + Q(document), &out), 0);
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  // The same jobs as before, after the line that names the test file.
  const std::string after = jobs();
  // Both texts must contain [PASS]: substr throws for npos, which gtest reports as a failure. The
  // lists are compared once, after all the cases, so a difference does not tell which case made a
  // job.
  EXPECT_EQ(after.substr(after.find("[PASS]")), before.substr(before.find("[PASS]")));
}

// Needs no server: `drivers` is run without a URI. The cases show that the short and long key
// names both work, that the maker's case doesn't matter, and that neither a maker with an unknown
// model nor a command set alone is enough for a match.
TEST_F(CliTest, DriversFindsTheDriverOfADeviceId) {
  struct Case {
    const char* id;
    const char* line;  // the driver line, or null when none matches
  };
  const Case cases[] = {
      {"MFG:Tavro;MDL:ESC/POS Receipt 80mm;CMD:ESC/POS;",
       "tavro_escpos_80 \"Tavro ESC/POS Receipt 80mm\""},
      {"MANUFACTURER:tavro;MODEL:ZPL Label 300dpi;", "tavro_zpl_300 \"Tavro ZPL Label 300dpi\""},
      {"MFG:Tavro;MDL:Something Else;", nullptr},
      {"CMD:ZPL;", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    std::string out;
    // Quoted twice: the inner single quotes keep the ID, with its spaces and semicolons, one
    // option value for the program, and Q does the same for the shell.
    const int status =
        Shell(AppCommandLine() + " drivers -o " + Q(std::string("device-id='") + c.id + "'"), &out);
    if (c.line) {
      EXPECT_EQ(status, 0) << out;
      // rfind with position 0 tests for a prefix. It also catches empty output, which the next
      // check would let through, since both of its sides would then be npos.
      EXPECT_EQ(out.rfind(c.line, 0), 0u) << out;
      // The first line break is the last character, so exactly one driver is listed.
      EXPECT_EQ(out.find('\n'), out.size() - 1) << out;
    } else {
      // Exactly 1, so that a crash or a shell that can't find the program doesn't pass for "no
      // match".
      EXPECT_EQ(status, 1) << out;
      EXPECT_NE(out.find("No driver for the device ID"), std::string::npos) << out;
    }
  }
}

// `printers` and `shutdown` talk to the server -u names (a printer's URI or the system's), not
// to the user's local one: of two servers, the one named lists its printers and stops, the
// other goes on. (Run as root, both servers listen on the system's local socket too, the later
// one taking it.) The commands write into files and have a time limit: one that talks to the
// local server may start one, which would hold a pipe open.
TEST(CliServerTest, PrintersAndShutdownTalkToTheServerOfTheUri) {
  // Uses servers of its own instead of the fixture's, since one of them is shut down during the
  // test.
  AppServer named(WORK_DIR "/cli-named-" + std::to_string(getpid()));
  ASSERT_TRUE(named.Started()) << ReadText(named.dir() + "/stderr");
  ASSERT_TRUE(named.AddPrinter("alpha", "tavro_zpl_203"));
  ASSERT_TRUE(named.AddPrinter("beta", "tavro_escpos_80"));
  AppServer other(WORK_DIR "/cli-other-" + std::to_string(getpid()));
  ASSERT_TRUE(other.Started()) << ReadText(other.dir() + "/stderr");
  ASSERT_TRUE(other.AddPrinter("gamma", "tavro_cpcl_203"));
  const std::string file = named.dir() + "/command-output";
  std::string out, err;
  // Leaves what the command wrote in out and err, which the checks after each call read; the next
  // call overwrites both. The streams are kept apart so that out can be compared exactly. If the
  // time limit is hit, timeout returns 124 and the check for 0 fails instead of the test hanging.
  const auto run = [&](const std::string& args) {
    const int status = Shell(
        "timeout 30 " + AppCommandLine() + " " + args + " > " + Q(file) + " 2> " + Q(file + ".err"),
        nullptr, false);
    out = ReadText(file);
    err = ReadText(file + ".err");
    return status;
  };
  ASSERT_EQ(run("printers -u " + Q(named.SystemUri())), 0) << err;
  EXPECT_EQ(out, "alpha\nbeta\n");
  // A printer's URI stands for its whole server: alpha is listed as well, not just beta.
  ASSERT_EQ(run("printers -u " + Q(named.PrinterUri("beta"))), 0) << err;
  EXPECT_EQ(out, "alpha\nbeta\n");

  ASSERT_EQ(run("shutdown -u " + Q(named.PrinterUri("alpha"))), 0) << err;
  std::string how;
  // The command may return before the server process has ended, so this waits up to 20 seconds for
  // it.
  EXPECT_TRUE(named.Ended(std::chrono::seconds(20), &how)) << how << "\n" << named.Log();
  // The second server must still answer and still have its own printer.
  ASSERT_EQ(run("printers -u " + Q(other.SystemUri())), 0) << err;
  EXPECT_EQ(out, "gamma\n");
}

}  // namespace
}  // namespace tavro::app::testing
