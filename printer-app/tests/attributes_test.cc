// The printer attributes stay as they are however often they are asked for: no attribute
// appears twice and none grows, over Get-Printer-Attributes and Get-Printers alike; the UI texts
// are still served and shown in the user's language; Identify-Printer sounds the beeper.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <string>

#include "app_testing.h"

namespace tavro::app::testing {
namespace {

// The attributes of one group of a response: name and number of values, in order.
using Attributes = std::vector<std::pair<std::string, int>>;

class AttributesTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new AppServer(WORK_DIR "/attributes-" + std::to_string(getpid()));
    ASSERT_TRUE(server_->Started()) << ReadText(server_->dir() + "/stderr");
    ASSERT_TRUE(server_->AddPrinter("zpl", "tavro_zpl_203"));
    ASSERT_TRUE(server_->AddPrinter("redblack", "tavro_24pin_red_black"));
    ASSERT_TRUE(server_->AddPrinter("escpos", "tavro_escpos_58"));
    ASSERT_TRUE(server_->AddPrinter("cpcl", "tavro_cpcl_203"));
  }
  static void TearDownTestSuite() {
    const std::string dir = server_->dir();
    delete server_;
    if (::testing::UnitTest::GetInstance()->failed_test_count() == 0) Shell("rm -rf " + Q(dir));
    server_ = nullptr;
  }

  // Sends the request (all attributes) to `resource`; returns the attributes of every group of
  // `group` in the response, one list per group, and fails the test on an error.
  static std::vector<Attributes> Ask(ipp_op_t op, const std::string& uriAttribute,
                                     const std::string& uri, const std::string& resource,
                                     ipp_tag_t group) {
    http_t* http = httpConnect2("127.0.0.1", server_->port(), nullptr, AF_INET,
                                HTTP_ENCRYPTION_NEVER, 1, 30000, nullptr);
    EXPECT_NE(http, nullptr);
    if (!http) return {};
    ipp_t* request = ippNewRequest(op);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, uriAttribute.c_str(), nullptr,
                 uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr,
                 "all");
    ipp_t* response = cupsDoRequest(http, request, resource.c_str());
    std::vector<Attributes> groups;
    EXPECT_EQ(cupsLastError(), IPP_STATUS_OK) << cupsLastErrorString();
    ipp_tag_t current = IPP_TAG_ZERO;
    for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
      if (!ippGetName(a)) {
        current = IPP_TAG_ZERO;
        continue;
      }
      if (ippGetGroupTag(a) != group) continue;
      if (current != group) groups.emplace_back();
      current = group;
      groups.back().emplace_back(ippGetName(a), ippGetCount(a));
    }
    ippDelete(response);
    httpClose(http);
    return groups;
  }

  // Fails the test for every attribute name that appears twice in the list.
  static void ExpectNoDuplicates(const Attributes& attributes, int round) {
    std::map<std::string, int> seen;
    for (const auto& [name, count] : attributes) {
      EXPECT_EQ(++seen[name], 1) << name << " appears twice in response " << round;
    }
  }

  static AppServer* server_;
};
AppServer* AttributesTest::server_ = nullptr;

// Forty Get-Printer-Attributes, then Get-Printers: every answer has the attributes of the
// second (the first may differ in what PAPPL computes once), each once.
TEST_F(AttributesTest, RepeatedRequestsAnswerTheSame) {
  const std::string uri = server_->PrinterUri("zpl");
  Attributes second;
  for (int round = 1; round <= 40; ++round) {
    const std::vector<Attributes> groups =
        Ask(IPP_OP_GET_PRINTER_ATTRIBUTES, "printer-uri", uri, "/ipp/print/zpl", IPP_TAG_PRINTER);
    ASSERT_EQ(groups.size(), 1u) << "response " << round;
    ExpectNoDuplicates(groups[0], round);
    if (round == 2) second = groups[0];
    if (round > 2) {
      ASSERT_EQ(groups[0], second) << "response " << round;
    }
  }
  for (int round = 1; round <= 5; ++round) {
    const std::vector<Attributes> printers = Ask(
        IPP_OP_GET_PRINTERS, "system-uri", server_->SystemUri(), "/ipp/system", IPP_TAG_PRINTER);
    ASSERT_EQ(printers.size(), 4u);
    for (const Attributes& printer : printers) ExpectNoDuplicates(printer, round);
  }
}

// The strings files are served, and the web pages show the options in the browser's language.
TEST_F(AttributesTest, TextsStayLocalised) {
  const std::string base = "http://127.0.0.1:" + std::to_string(server_->port());
  std::string out;
  ASSERT_EQ(Shell("curl -sf " + Q(base + "/zh.strings"), &out, false), 0);
  EXPECT_NE(out.find("\"tavro-threshold\" = \"灰度深浅\";"), std::string::npos) << out;
  ASSERT_EQ(Shell("curl -sf -H 'Accept-Language: zh-CN' " + Q(base + "/zpl/printing"), &out, false),
            0);
  EXPECT_NE(out.find("灰度深浅"), std::string::npos) << out;
  ASSERT_EQ(Shell("curl -sf -H 'Accept-Language: en' " + Q(base + "/zpl/printing"), &out, false),
            0);
  EXPECT_NE(out.find("Grey shading"), std::string::npos) << out;
}

// A job held until released has job-state-reasons job-hold-until-specified, in the Print-Job
// answer and in Get-Job-Attributes, and prints once released. (A PWG raster is printed while it
// arrives, so the held job is a document in the printer's language.)
TEST_F(AttributesTest, HeldJobsSayWhy) {
  const std::string doc = server_->dir() + "/held.zpl";
  std::ofstream(doc) << "^XA^FO10,10^GB100,50,50^FS^XZ\n";
  constexpr char kHead[] =
      "  GROUP operation-attributes-tag\n"
      "  ATTR charset attributes-charset utf-8\n"
      "  ATTR naturalLanguage attributes-natural-language en\n"
      "  ATTR uri printer-uri $uri\n"
      "  ATTR name requesting-user-name tester\n";
  int status = -1;
  const std::string out = server_->IppTest(
      "zpl",
      std::string("{\n  OPERATION Print-Job\n") + kHead +
          "  ATTR mimeMediaType document-format application/vnd.zebra-zpl\n"
          "  GROUP job-attributes-tag\n"
          "  ATTR keyword job-hold-until indefinite\n"
          "  ATTR keyword media oe_2x1-label_2x1in\n"
          "  FILE " +
          doc +
          "\n"
          "  STATUS successful-ok\n"
          "  EXPECT job-state WITH-VALUE 4\n"
          "  EXPECT job-state-reasons WITH-VALUE job-hold-until-specified\n}\n"
          "{\n  OPERATION Get-Job-Attributes\n" +
          kHead +
          "  ATTR integer job-id $job-id\n"
          "  STATUS successful-ok\n"
          "  EXPECT job-state WITH-VALUE 4\n"
          "  EXPECT job-state-reasons COUNT 1 WITH-VALUE job-hold-until-specified\n}\n"
          "{\n  OPERATION Release-Job\n" +
          kHead +
          "  ATTR integer job-id $job-id\n"
          "  STATUS successful-ok\n}\n"
          "{\n  OPERATION Get-Job-Attributes\n" +
          kHead +
          "  ATTR integer job-id $job-id\n"
          "  STATUS successful-ok\n"
          "  EXPECT job-state WITH-VALUE 9 REPEAT-NO-MATCH REPEAT-LIMIT 60\n"
          "  EXPECT job-state-reasons WITH-VALUE job-completed-successfully\n}\n",
      &status);
  EXPECT_EQ(status, 0) << out;
}

// Identify-Printer sends the beeper command of the printer's language to its device (the file
// PAPPL names "printer"); ZPL has none, so nothing is sent.
TEST_F(AttributesTest, IdentifySoundsTheBeeper) {
  struct Case {
    const char* printer;
    std::string command;
  };
  const Case cases[] = {{"redblack", "\x07"},
                        {"escpos", "\x1b\x42\x02\x02"},
                        {"cpcl", "! UTILITIES\r\nBEEP 2\r\nPRINT\r\n"},
                        {"zpl", ""}};
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(
        Shell("ipptool -t " + Q(server_->PrinterUri(c.printer)) + " identify-printer.test", &out),
        0)
        << out;
    const std::string device = server_->OutputDir(c.printer) + "/printer.bin";
    EXPECT_EQ(ReadText(device), c.command) << c.printer;
    EXPECT_EQ(access(device.c_str(), F_OK) == 0, !c.command.empty()) << c.printer;
  }
}

}  // namespace
}  // namespace tavro::app::testing
