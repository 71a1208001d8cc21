// A job's IPP attributes as the settings its model's back end gets: the print speed, darkness,
// media type and tracking, print-quality and vendor options become the numbers the PPD choices
// give the filters, with the printer's defaults where the job names none or an unknown keyword.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "model_facts.h"
#include "models.h"

namespace tavro::app::testing {
namespace {

// The job attributes a case sets; the others are PAPPL's zero values.
struct Job {
  int printSpeed = 0;
  int darknessConfigured = 0;
  int printDarkness = 0;
  const char* mediaType = "";
  pappl_media_tracking_t tracking = 0;
  ipp_quality_t quality = IPP_QUALITY_NORMAL;
  std::vector<std::pair<const char*, const char*>> vendor = {};
};

// The settings of `job` on the model of `driver`, of the language's settings type.
template <typename Settings>
Settings SettingsOf(const char* driver, const Job& job) {
  const Model* model = FindModel(driver);
  EXPECT_NE(model, nullptr) << driver;
  if (!model) return Settings();
  pappl_pr_options_t options{};
  options.print_speed = job.printSpeed;
  options.darkness_configured = job.darknessConfigured;
  options.print_darkness = job.printDarkness;
  std::snprintf(options.media.type, sizeof options.media.type, "%s", job.mediaType);
  options.media.tracking = job.tracking;
  options.print_quality = job.quality;
  for (const auto& [name, value] : job.vendor) {
    options.num_vendor = cupsAddOption(name, value, options.num_vendor, &options.vendor);
  }
  const JobSettings settings = SettingsFor(*model, options);
  cupsFreeOptions(options.num_vendor, options.vendor);
  const Settings* typed = std::get_if<Settings>(&settings);
  EXPECT_NE(typed, nullptr) << driver << ": settings of another language";
  return typed ? *typed : Settings();
}

TEST(JobSettingsTest, ZplTakesSpeedDarknessMethodTrackingAndVendorOptions) {
  struct Case {
    const char* name;
    const char* driver;
    Job job;
    zpl::ZplSettings want;
  };
  // Offsets: choice 24 + mm / 5, truncated toward zero and clamped to +-30 mm; threshold choice
  // minus 127; speed rounded to whole inches per second, 2 to 8, as choices 1 to 7.
  const Case cases[] = {
      {"everything set",
       "tavro_zpl_203",
       {.printSpeed = 6 * 2540,
        .darknessConfigured = 50,
        .printDarkness = 20,
        .mediaType = "labels-thermal-transfer",
        .tracking = PAPPL_MEDIA_TRACKING_GAP | PAPPL_MEDIA_TRACKING_MARK,
        .vendor = {{"tavro-cutter", "cut-after-each-page"},
                   {"tavro-label-left", "-7"},
                   {"tavro-label-top", "100"},
                   {"tavro-threshold", "darker-2"}}},
       {.label = {.iThreshold = 41, .labelLeft = 23, .labelTop = 30},
        .inputSlot = 2,
        .outputMode = 5,
        .darkness = 21,
        .mediaType = 3,
        .autoCut = true}},
      {"nothing set: the printer's own settings",
       "tavro_zpl_300",
       {},
       {.label = {.iThreshold = 1, .labelLeft = 24, .labelTop = 24},
        .inputSlot = 0,
        .outputMode = 0,
        .darkness = 0,
        .mediaType = 0,
        .autoCut = false}},
      {"slowest, darkest, mark, unknown keywords",
       "tavro_zpl_300",
       {.printSpeed = 1,
        .darknessConfigured = 90,
        .printDarkness = 50,
        .mediaType = "plain",
        .tracking = PAPPL_MEDIA_TRACKING_MARK | PAPPL_MEDIA_TRACKING_CONTINUOUS,
        .vendor = {{"tavro-cutter", "sometimes"}, {"tavro-threshold", "darkest"}}},
       {.label = {.iThreshold = 1, .labelLeft = 24, .labelTop = 24},
        .inputSlot = 0,
        .outputMode = 1,
        .darkness = 30,
        .mediaType = 2,
        .autoCut = false}},
      {"fastest, lightest, continuous",
       "tavro_zpl_203",
       {.printSpeed = 100000,
        .darknessConfigured = 10,
        .printDarkness = -100,
        .mediaType = "labels-direct-thermal",
        .tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS,
        .vendor = {{"tavro-label-left", "-30"}, {"tavro-label-top", "4"}}},
       {.label = {.iThreshold = 1, .labelLeft = 18, .labelTop = 24},
        .inputSlot = 1,
        .outputMode = 7,
        .darkness = 0,
        .mediaType = 1,
        .autoCut = false}},
  };
  for (const Case& c : cases) {
    const zpl::ZplSettings got = SettingsOf<zpl::ZplSettings>(c.driver, c.job);
    EXPECT_EQ(got.label.iThreshold, c.want.label.iThreshold) << c.name;
    EXPECT_EQ(got.label.labelLeft, c.want.label.labelLeft) << c.name;
    EXPECT_EQ(got.label.labelTop, c.want.label.labelTop) << c.name;
    EXPECT_EQ(got.inputSlot, c.want.inputSlot) << c.name;
    EXPECT_EQ(got.outputMode, c.want.outputMode) << c.name;
    EXPECT_EQ(got.darkness, c.want.darkness) << c.name;
    EXPECT_EQ(got.mediaType, c.want.mediaType) << c.name;
    EXPECT_EQ(got.autoCut, c.want.autoCut) << c.name;
  }
}

TEST(JobSettingsTest, CpclTakesTrackingDarknessAndOffsets) {
  struct Case {
    Job job;
    cpcl::CpclSettings want;
  };
  // Media command: 1 gap (or web), 2 continuous, 3 none; TONE step 1 to 13.
  const Case cases[] = {
      {{},
       {.label = {.iThreshold = 1, .labelLeft = 24, .labelTop = 24},
        .mediaType = 3,
        .darkness = 1}},
      {{.darknessConfigured = 50,
        .tracking = PAPPL_MEDIA_TRACKING_CONTINUOUS,
        .vendor = {{"tavro-label-left", "12"}, {"tavro-threshold", "much-lighter"}}},
       {.label = {.iThreshold = -79, .labelLeft = 26, .labelTop = 24},
        .mediaType = 2,
        .darkness = 7}},
      {{.darknessConfigured = 100,
        .printDarkness = 100,
        .tracking = PAPPL_MEDIA_TRACKING_WEB | PAPPL_MEDIA_TRACKING_CONTINUOUS},
       {.label = {.iThreshold = 1, .labelLeft = 24, .labelTop = 24},
        .mediaType = 1,
        .darkness = 13}},
  };
  for (const Case& c : cases) {
    const cpcl::CpclSettings got = SettingsOf<cpcl::CpclSettings>("tavro_cpcl_203", c.job);
    EXPECT_EQ(got.label.iThreshold, c.want.label.iThreshold);
    EXPECT_EQ(got.label.labelLeft, c.want.label.labelLeft);
    EXPECT_EQ(got.label.labelTop, c.want.label.labelTop);
    EXPECT_EQ(got.mediaType, c.want.mediaType);
    EXPECT_EQ(got.darkness, c.want.darkness);
  }
}

TEST(JobSettingsTest, ReceiptsCutByDefaultAndOpenTheDrawerOnlyWhenAsked) {
  struct Case {
    const char* driver;
    Job job;
    bool autoCut;
    bool moneyBox;
  };
  const Case cases[] = {
      {"tavro_escpos_58", {}, true, false},
      {"tavro_escpos_80",
       {.vendor = {{"tavro-cutter", "no-cut"}, {"tavro-cash-drawer", "open-before-printing"}}},
       false,
       true},
      {"tavro_escpos_80",
       {.vendor = {{"tavro-cutter", "sometimes"}, {"tavro-cash-drawer", "slam"}}},
       true,
       false},
  };
  for (const Case& c : cases) {
    const escpos::EscPosSettings got = SettingsOf<escpos::EscPosSettings>(c.driver, c.job);
    EXPECT_EQ(got.autoCut, c.autoCut) << c.driver;
    EXPECT_EQ(got.moneyBox, c.moneyBox) << c.driver;
    EXPECT_EQ(got.label.labelLeft, 24) << c.driver;
  }
}

TEST(JobSettingsTest, PinPrintersTakePrintQualityThresholdAndMinRed) {
  // print-quality high prints in one direction (1), draft in both (2), normal as the printer
  // is set (0).
  const poki::PokiSettings high = SettingsOf<poki::PokiSettings>(
      "tavro_24pin_red_black",
      {.quality = IPP_QUALITY_HIGH,
       .vendor = {{"tavro-min-red", "bright-reds"}, {"tavro-threshold", "lighter-1"}}});
  EXPECT_EQ(high.printQuality, 1);
  EXPECT_EQ(high.minRed, 160);
  EXPECT_EQ(high.iThreshold, -19);
  const poki::PokiSettings plain =
      SettingsOf<poki::PokiSettings>("tavro_24pin_red_black", {.quality = IPP_QUALITY_NORMAL});
  EXPECT_EQ(plain.printQuality, 0);
  EXPECT_EQ(plain.minRed, 128);
  EXPECT_EQ(plain.iThreshold, 1);

  const pokiz::PokizSettings draft = SettingsOf<pokiz::PokizSettings>(
      "tavro_24pin_second_set",
      {.quality = IPP_QUALITY_DRAFT, .vendor = {{"tavro-threshold", "much-darker"}}});
  EXPECT_EQ(draft.printQuality, 2);
  EXPECT_EQ(draft.iThreshold, 81);
}

// Every model's settings make the back end of its printer language, holding those settings.
TEST(JobSettingsTest, EveryModelGetsTheBackEndOfItsLanguage) {
  ASSERT_EQ(Models().size(), AllModelFacts().size());
  for (const ModelFacts& facts : AllModelFacts()) {
    const char* driver = facts.driver;
    const char* backendName = facts.program;
    const Model* model = FindModel(driver);
    ASSERT_NE(model, nullptr) << driver;
    pappl_pr_options_t options{};
    options.darkness_configured = 100;
    options.print_speed = 8 * 2540;
    const std::unique_ptr<Backend> backend = NewBackend(SettingsFor(*model, options));
    ASSERT_NE(backend, nullptr) << driver;
    EXPECT_STREQ(backend->Name(), backendName) << driver;
  }
  // The settings reach the back end as they are.
  pappl_pr_options_t options{};
  options.darkness_configured = 100;
  options.print_speed = 8 * 2540;
  const std::unique_ptr<Backend> backend =
      NewBackend(SettingsFor(*FindModel("tavro_zpl_203"), options));
  const auto* zplBackend = dynamic_cast<const zpl::ZplBackend*>(backend.get());
  ASSERT_NE(zplBackend, nullptr);
  EXPECT_EQ(zplBackend->settings().darkness, 30);
  EXPECT_EQ(zplBackend->settings().outputMode, 7);
}

// The manual page and the driverless guide list the drivers by hand: each must name every model.
TEST(ModelsTest, TheManualAndTheDriverlessGuideNameEveryModel) {
  for (const char* path : {APP_MANUAL, DRIVERLESS_GUIDE}) {
    std::ifstream file(path);
    ASSERT_TRUE(file) << path;
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    for (const Model& model : Models()) {
      EXPECT_NE(text.find(model.driver), std::string::npos)
          << path << " does not name " << model.driver;
    }
  }
}

// The tests' model facts name exactly the application's models, in the order of its drivers
// list: a model added to the application without facts for its tests fails here.
TEST(ModelFactsTest, NameExactlyTheApplicationsModels) {
  std::vector<std::string> drivers;
  for (const Model& model : Models()) drivers.emplace_back(model.driver);
  std::vector<std::string> facts;
  for (const ModelFacts& model : AllModelFacts()) facts.emplace_back(model.driver);
  EXPECT_EQ(facts, drivers);
}

}  // namespace
}  // namespace tavro::app::testing
