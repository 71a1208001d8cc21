// The web interface in a headless browser: the printer's settings page is drawn (the picture is
// kept in the build folder), shows the printer's own options in Chinese to a Chinese browser,
// and a setting changed there (the darkness) reaches the printer bytes.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app_testing.h"

namespace tavro::app::testing {
namespace {

class WebTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = std::make_unique<AppServer>(WORK_DIR "/web");
    ASSERT_TRUE(app_->Started()) << ReadText(app_->dir() + "/stderr");
    ASSERT_TRUE(app_->AddPrinter("labels", "tavro_zpl_203"));
  }

  // Runs headless Chromium with a fresh profile on a page of the server, with more arguments.
  int Chromium(const std::string& page, const std::string& args, std::string* out) {
    const std::string profile = app_->dir() + "/chromium-profile";
    Shell("rm -rf " + Q(profile));
    return Shell(
        "timeout 120 chromium --headless --no-sandbox --disable-gpu --disable-quic "
        "--no-first-run --disable-background-networking --disable-component-update "
        "--disable-sync --user-data-dir=" +
            Q(profile) + " " + args + " " +
            Q("http://localhost:" + std::to_string(app_->port()) + page) + " 2>/dev/null",
        out);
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
                Q("http://localhost:" + std::to_string(app_->port()) + "/labels/printing"),
            &out),
      0)
      << out;

  // After: ~SD30 reaches the printer.
  EXPECT_EQ(PrintLabel("after").rfind("^XA~SD30^PON^JUS^XZ", 0), 0u);
}

}  // namespace
}  // namespace tavro::app::testing
