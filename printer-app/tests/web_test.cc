// The web interface in a headless browser: the printer's settings page is drawn (the picture is
// kept in the build folder), shows the printer's own options in Chinese to a Chinese browser,
// and a setting changed there (the darkness) reaches the printer bytes. The pages a user goes
// through show words, in Chinese or in English, never the attribute keywords behind them.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <ostream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app_testing.h"

namespace tavro::app::testing {
namespace {

// The text a reader sees in a page as the browser holds it: the text between the tags, the
// words on buttons, with the usual entities decoded. Scripts and styles are left out, and
// preformatted text: the log, which is what it is.
std::string VisibleText(const std::string& dom) {
  std::string text;
  size_t at = 0;
  while (at < dom.size()) {
    if (dom[at] != '<') {
      const size_t end = dom.find('<', at);
      text += dom.substr(at, end == std::string::npos ? std::string::npos : end - at);
      at = end;
      continue;
    }
    size_t end = dom.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = dom.substr(at, end + 1 - at);
    for (const char* hidden : {"<script", "<style", "<pre"}) {
      if (tag.rfind(hidden, 0) == 0) {
        const size_t close = dom.find(std::string("</") + (hidden + 1), end);
        end = close == std::string::npos ? dom.size() : dom.find('>', close);
      }
    }
    static const std::regex button(
        R"re(^<input[^>]*type="(?:submit|button)"[^>]*value="([^"]*)")re");
    std::smatch match;
    if (std::regex_search(tag, match, button)) text += " " + match[1].str() + " ";
    text += ' ';
    at = end == std::string::npos ? dom.size() : end + 1;
  }
  const std::pair<const char*, const char*> entities[] = {{"&nbsp;", " "}, {"&lt;", "<"},
                                                          {"&gt;", ">"},   {"&quot;", "\""},
                                                          {"&#39;", "'"},  {"&amp;", "&"}};
  for (const auto& [entity, character] : entities) {
    for (size_t pos = text.find(entity); pos != std::string::npos; pos = text.find(entity, pos + 1))
      text.replace(pos, std::strlen(entity), character);
  }
  return text;
}

// The words of Latin letters in a text, of two letters or more.
std::set<std::string> LatinWords(const std::string& text) {
  std::set<std::string> words;
  static const std::regex word("[A-Za-z]{2,}");
  for (std::sregex_iterator it(text.begin(), text.end(), word), end; it != end; ++it)
    words.insert(it->str());
  return words;
}

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<AppServer>(WORK_DIR "/web-" + CurrentTestName());
    ASSERT_TRUE(app_->Started()) << ReadText(app_->dir() + "/stderr");
    ASSERT_TRUE(app_->AddPrinter("labels", "tavro_zpl_203"));
  }

  // Runs headless Chromium with a fresh profile on a page of the server, with more arguments;
  // `out` receives what it writes on its standard output (the page with --dump-dom).
  int Chromium(const std::string& page, const std::string& args, std::string* out) {
    const std::string profile = app_->dir() + "/chromium-profile";
    Shell("rm -rf " + Q(profile));
    return Shell(
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
        "--no-first-run --disable-background-networking --disable-component-update "
        "--disable-sync --user-data-dir=" +
            Q(profile) + " " + args + " " +
            Q("http://127.0.0.1:" + std::to_string(app_->port()) + page) + " 2>/dev/null",
        out, false);
  }

  // Prints one label and returns the printer's bytes.
  std::string PrintLabel(const std::string& job) {
    const std::string doc = app_->dir() + "/label.pwg";
    WriteBytes(doc, RasterStream({BoxPage("oe_2x1-label_2x1in")}, true));
    const std::string out =
        app_->PrintFile("labels", job, doc, "ATTR keyword media oe_2x1-label_2x1in");
    EXPECT_NE(out.find("job-state (enum) = completed"), std::string::npos) << out;
    return ReadText(app_->OutputDir("labels") + "/" + job + ".bin");
  }

  std::unique_ptr<AppServer> app_;
};

TEST_F(WebTest, SettingsPageChangesTheDarkness) {
  // The settings page as the browser draws it.
  const std::string picture = std::string(BUILD_DIR) + "/web-printer-settings.png";
  Shell("rm -f " + Q(picture));
  std::string out;
  ASSERT_EQ(
      Chromium("/labels/printing", "--window-size=1024,1400 --screenshot=" + Q(picture), &out), 0)
      << out;
  const Bytes png = ReadBytes(picture);
  ASSERT_GT(png.size(), 10000u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");

  // In Chinese for a Chinese browser.
  std::string dom;
  ASSERT_EQ(Chromium("/labels/printing", "--lang=zh-CN --accept-lang=zh-CN --dump-dom", &dom), 0)
      << dom;
  EXPECT_NE(dom.find("灰度深浅"), std::string::npos) << dom;
  EXPECT_NE(dom.find("每页后切纸"), std::string::npos);

  // Before: the printer's darkness is 50 %, ~SD15.
  EXPECT_EQ(PrintLabel("before").rfind("^XA~SD15^PON^JUS^XZ", 0), 0u);

  // The form as the browser holds it, sent back with the darkness at 100 %.
  ASSERT_EQ(Chromium("/labels/printing", "--dump-dom", &dom), 0) << dom;
  const std::string key = "name=\"session\" value=\"";
  const size_t at = dom.find(key);
  ASSERT_NE(at, std::string::npos) << dom;
  const std::string session =
      dom.substr(at + key.size(), dom.find('"', at + key.size()) - at - key.size());
  ASSERT_NE(dom.find("name=\"print-darkness\""), std::string::npos) << dom;
  ASSERT_EQ(
      Shell("curl -s -f -o /dev/null -d " + Q("session=" + session + "&print-darkness=100") + " " +
                Q("http://127.0.0.1:" + std::to_string(app_->port()) + "/labels/printing"),
            &out),
      0)
      << out;

  // After: ~SD30 reaches the printer.
  EXPECT_EQ(PrintLabel("after").rfind("^XA~SD30^PON^JUS^XZ", 0), 0u);
}

// The pages a user goes through, each with words it must show in either language.
struct PageWords {
  const char* page;
  std::vector<std::string> chinese;
  std::vector<std::string> english;
};
void PrintTo(const PageWords& page, std::ostream* out) {
  *out << page.page;
}

const PageWords kPages[] = {
    {"/", {"打印机", "空闲"}, {"Printers", "Idle"}},
    {"/labels",
     {"空闲", "作业", "介质", "打印默认设置", "暂停打印"},
     {"Idle", "Jobs", "Media", "Printing Defaults", "Pause Printing"}},
    {"/labels/printing",
     {"介质", "打印浓度", "打印速度", "打印质量", "草稿", "缩放", "灰度深浅", "切刀", "每页后切纸",
      "保存更改"},
     {"Media", "Print Darkness", "Print Speed", "Print Quality", "Draft", "Scaling", "Grey shading",
      "Cutter", "Cut after each page", "Save Changes"}},
    {"/labels/media",
     {"主卷纸", "2 x 1 英寸", "标签，热敏", "间隙", "保存更改"},
     {"Main roll", "2 x 1 in", "Labels, direct thermal", "Gap", "Save Changes"}},
    {"/labels/jobs", {"作业", "所有者", "完成"}, {"Jobs", "Owner", "Completed at"}},
    {"/receipt/printing",
     {"钱箱", "打印前打开", "80 毫米卷纸，长 200 毫米"},
     {"Cash drawer", "Open before printing", "80 mm roll, 200 mm long"}},
    {"/dotmatrix/printing",
     {"用红色打印", "明显的红色", "彩色", "A4"},
     {"Red ink for", "Clear reds", "Color", "A4"}},
    {"/dotmatrix/media",
     {"拖纸器介质", "欧洲连续纸", "连续纸 241 x 93 毫米（三等分）"},
     {"Tractor Media", "European Fanfold", "Fanfold 241 x 93 mm (one third)"}},
    {"/addprinter",
     {"添加打印机", "驱动程序名称", "Tavro 24针红黑双色打印机"},
     {"Add Printer", "Driver Name", "Select Driver"}},
    {"/logs", {"日志级别"}, {"Log Level"}},
    {"/security", {"设置访问密码"}, {"Set Access Password"}},
};

// The names a page shows as they are in every language: the system's, the printers' makes and
// models, and the footer the application sets.
std::string WithoutNames(std::string text) {
  for (const std::string name :
       {"tavro-printer-app", "Tavro ZPL Label 203dpi", "Tavro ESC/POS Receipt 80mm",
        "Tavro 24-Pin Red and Black", "Tavro printer application"}) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at))
      text.erase(at, name.size());
  }
  return text;
}

// What no page may show in either language: an attribute's keyword as its label, a vendor
// option's keyword, a printer state as its number.
void ExpectNoKeywords(const std::string& page, const std::string& text) {
  for (const char* keyword :
       {"media", "media-type", "media-source", "media-tracking", "print-darkness", "print-speed",
        "print-quality", "orientation-requested", "print-color-mode", "print-scaling",
        "print-content-optimize", "printer-resolution", "sides", "output-bin"}) {
    EXPECT_EQ(text.find(std::string(keyword) + ":"), std::string::npos)
        << page << " shows " << keyword << ":\n"
        << text;
  }
  EXPECT_EQ(text.find("tavro-"), std::string::npos) << page << ":\n" << text;
  // The state comes first in the printer's status line, before the count of its jobs.
  static const std::regex state_number("(^|[^0-9.])[345], [0-9]");
  EXPECT_FALSE(std::regex_search(text, state_number)) << page << ":\n" << text;
}

// One page in Chinese and in English, on a server with a printer of each kind and a job done.
class WebPageTest : public WebTest, public ::testing::WithParamInterface<PageWords> {};

TEST_P(WebPageTest, ShowsWordsNotKeywords) {
  const PageWords& page = GetParam();
  PrintLabel("shipping");
  ASSERT_TRUE(app_->AddPrinter("receipt", "tavro_escpos_80"));
  ASSERT_TRUE(app_->AddPrinter("dotmatrix", "tavro_24pin_red_black"));

  std::string dom;
  ASSERT_EQ(Chromium(page.page, "--lang=zh-CN --accept-lang=zh-CN --dump-dom", &dom), 0) << dom;
  const std::string chinese = WithoutNames(VisibleText(dom));
  ExpectNoKeywords(page.page, chinese);
  for (const std::string& word : page.chinese)
    EXPECT_NE(chinese.find(word), std::string::npos) << "no " << word << " in:\n" << chinese;
  // The Latin words a Chinese page keeps besides the names: the printers', the job's and its
  // owner's, the brand and the printer languages in the drivers' names, dpi and IP, and what
  // PAPPL writes without its localisation (the "in" and "mm" of a custom size).
  const std::set<std::string> latin = {"labels", "receipt", "dotmatrix", "shipping", "tester",
                                       "Tavro",  "ZPL",     "CPCL",      "ESC",      "POS",
                                       "dpi",    "IP",      "in",        "mm"};
  for (const std::string& word : LatinWords(chinese))
    EXPECT_TRUE(latin.count(word)) << "\"" << word << "\" in:\n" << chinese;

  ASSERT_EQ(Chromium(page.page, "--lang=en-US --accept-lang=en-US --dump-dom", &dom), 0) << dom;
  const std::string english = WithoutNames(VisibleText(dom));
  ExpectNoKeywords(page.page, english);
  for (const std::string& word : page.english)
    EXPECT_NE(english.find(word), std::string::npos) << "no " << word << " in:\n" << english;
}

// A page is named after its path: "main" for "/", "labels_printing" for "/labels/printing".
std::string PageName(const ::testing::TestParamInfo<PageWords>& info) {
  std::string name = info.param.page + 1;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name.empty() ? "main" : name;
}

INSTANTIATE_TEST_SUITE_P(Pages, WebPageTest, ::testing::ValuesIn(kPages), PageName);

}  // namespace
}  // namespace tavro::app::testing
