// The compiled PPDs as the filters read them: every choice of every option keeps the number the
// filters have always read for it, and no page, custom sizes included, is wider than the
// model's print head at any of its resolutions.
#include <cups/ppd.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "filter_testing.h"
#include "frame.h"
#include "stream_decode.h"
#include "tavro_languages.h"

namespace {

using tavro::decode::DecodePrinterStream;
using tavro::decode::LanguageFromName;
using tavro::testing::FilterResult;
using tavro::testing::FilterRun;
using tavro::testing::RasterBytes;
using tavro::testing::RasterPage;
using tavro::testing::RunFilterProgram;

// An option as the PPDs offered it when its choices were named by their numbers alone: the
// numbers in the PPD's order, and the default's.
struct OldOption {
  const char* keyword;
  std::vector<int> numbers;
  int defaultNumber;
};

std::vector<int> Numbers(int first, int last) {
  std::vector<int> numbers;
  for (int n = first; n <= last; ++n) numbers.push_back(n);
  return numbers;
}

std::vector<int> Joined(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

const OldOption kThreshold = {"Threshold", {48, 68, 88, 108, 128, 148, 168, 188, 208}, 128};
const OldOption kLabelLeft = {"LabelLeft", Numbers(18, 30), 24};
const OldOption kLabelTop = {"LabelTop", Numbers(18, 30), 24};
const std::vector<OldOption> kZpl = {kThreshold,
                                     kLabelLeft,
                                     kLabelTop,
                                     {"InputSlot", {0, 1, 2}, 0},
                                     {"MediaType", {0, 1, 2, 3}, 0},
                                     {"OutputMode", Numbers(0, 7), 0},
                                     {"Darkness", Joined({99}, Numbers(0, 30)), 99},
                                     {"AutoCut", {0, 1}, 0}};
const std::vector<OldOption> kCpcl = {kThreshold,
                                      kLabelLeft,
                                      kLabelTop,
                                      {"MediaType", {3, 1, 2}, 3},
                                      {"Darkness", Numbers(0, 13), 0}};
const std::vector<OldOption> kEscPos = {
    kThreshold, kLabelLeft, kLabelTop, {"AutoCut", {0, 1}, 1}, {"MoneyBox", {0, 1}, 0}};
const OldOption kPrintQuality = {"PrintQuality", {0, 1, 2}, 0};
const std::vector<OldOption> kPoki = {
    kThreshold, kPrintQuality, {"MinRed", {64, 96, 128, 160, 192}, 128}};
const std::vector<OldOption> kPokiz = {kThreshold, kPrintQuality};

// A model: its PPD, the options the filters read, and the width its print head prints in dots
// at the head's density. The dot-matrix printers' head travels across the paper: their width
// is the widest form the carriage feeds, 9.5 in (241 mm).
struct PpdModel {
  const char* ppd;
  const std::vector<OldOption>* options;
  int headDots;
  int headDpi;
};

const PpdModel kPpdModels[] = {{"tavrozpl203.ppd", &kZpl, 832, 203},       // 104 mm
                               {"tavrozpl300.ppd", &kZpl, 1248, 300},      // 106 mm
                               {"tavrocpcl203.ppd", &kCpcl, 832, 203},     // 104 mm
                               {"tavroescpos58.ppd", &kEscPos, 384, 203},  // 48 mm on 58 mm paper
                               {"tavroescpos80.ppd", &kEscPos, 576, 203},  // 72 mm on 80 mm paper
                               {"tavro24poki.ppd", &kPoki, 1710, 180},     // 9.5 in
                               {"tavro24pokiz.ppd", &kPokiz, 1710, 180}};  // 9.5 in

// The table holds every PPD of the language table.
TEST(PpdModels, AreTheLanguageTablesPpds) {
  std::set<std::string> table, tested;
  for (const tavro::LanguageEntry& language : tavro::kLanguages) {
    std::string_view ppds = language.ppds;
    while (!ppds.empty()) {
      const size_t comma = ppds.find(',');
      table.insert(std::string(ppds.substr(0, comma)));
      ppds = comma == std::string_view::npos ? std::string_view() : ppds.substr(comma + 1);
    }
  }
  for (const PpdModel& m : kPpdModels) tested.insert(m.ppd);
  EXPECT_EQ(tested, table);
}

void PrintTo(const PpdModel& m, std::ostream* os) {
  *os << m.ppd;
}

std::string PpdPath(const PpdModel& m) {
  return std::string(PPD_BUILD_DIR) + "/" + m.ppd;
}

// The filter program and the language of a PPD, from the language table.
struct LanguageOf {
  std::string program;
  std::string name;
};
LanguageOf LanguageOfPpd(std::string_view ppd) {
  for (const tavro::LanguageEntry& language : tavro::kLanguages) {
    std::string_view ppds = language.ppds;
    while (!ppds.empty()) {
      const size_t comma = ppds.find(',');
      if (ppds.substr(0, comma) == ppd) return {language.program, language.name};
      ppds = comma == std::string_view::npos ? std::string_view() : ppds.substr(comma + 1);
    }
  }
  return {};
}

// A choice name that says something and is a keyword CUPS takes everywhere (lpoptions, IPP,
// lpadmin): the number, a letter, then only letters and digits.
bool Readable(std::string_view name) {
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  size_t i = name.starts_with('-') ? 1 : 0;
  const size_t digits = i;
  while (i < name.size() && digit(name[i])) ++i;
  if (i == digits || i == name.size() || !letter(name[i])) return false;
  return std::all_of(name.begin() + i, name.end(), [&](char c) { return digit(c) || letter(c); });
}

struct PpdCloser {
  void operator()(ppd_file_t* ppd) const { ppdClose(ppd); }
};
using PpdHandle = std::unique_ptr<ppd_file_t, PpdCloser>;

class PpdTest : public ::testing::TestWithParam<PpdModel> {
 protected:
  void SetUp() override {
    ppd_.reset(ppdOpenFile(PpdPath(GetParam()).c_str()));
    ASSERT_TRUE(ppd_) << PpdPath(GetParam()) << ": " << ppdErrorString(ppdLastError(nullptr));
  }

  // The options the user picks from, besides the page size and resolution CUPS renders with.
  std::set<std::string> OfferedOptions() const {
    std::set<std::string> keywords;
    for (ppd_option_t* o = ppdFirstOption(ppd_.get()); o; o = ppdNextOption(ppd_.get())) {
      keywords.insert(o->keyword);
    }
    for (const char* rendering : {"PageSize", "PageRegion", "Resolution"}) {
      EXPECT_EQ(keywords.erase(rendering), 1u) << rendering;
    }
    return keywords;
  }

  PpdHandle ppd_;
};

// Every choice of every option reads, as the filters read it, as the number it had when the
// choices were named by number alone, in the same order and with the same default: a job with
// any choice prints the bytes it printed before. Each name says what it does (the number,
// then words, as `lpoptions -l` lists it), is a PPD keyword, and is also taken by its number
// alone, as jobs written for the old names give it.
TEST_P(PpdTest, ChoicesKeepTheirNumbersAndSayWhatTheyDo) {
  const PpdModel& m = GetParam();
  ppd_file_t* ppd = ppd_.get();
  std::set<std::string> expected;
  for (const OldOption& old : *m.options) expected.insert(old.keyword);
  EXPECT_EQ(OfferedOptions(), expected);

  for (const OldOption& old : *m.options) {
    SCOPED_TRACE(old.keyword);
    ppd_option_t* option = ppdFindOption(ppd, old.keyword);
    ASSERT_NE(option, nullptr);
    ASSERT_EQ(option->num_choices, static_cast<int>(old.numbers.size()));
    ppdMarkDefaults(ppd);
    EXPECT_EQ(GetOptionChoiceIndex(old.keyword, ppd), old.defaultNumber) << "default";
    for (int i = 0; i < option->num_choices; ++i) {
      const char* name = option->choices[i].choice;
      SCOPED_TRACE(name);
      EXPECT_TRUE(Readable(name));
      EXPECT_LE(std::string_view(name).size(), 40u);

      ppdMarkDefaults(ppd);
      ASSERT_EQ(ppdMarkOption(ppd, old.keyword, name), 0);
      EXPECT_EQ(GetOptionChoiceIndex(old.keyword, ppd), old.numbers[i]);

      // The number alone, as a job option: the same choice.
      ppdMarkDefaults(ppd);
      cups_option_t* options = nullptr;
      const int count =
          cupsAddOption(old.keyword, std::to_string(old.numbers[i]).c_str(), 0, &options);
      cupsMarkOptions(ppd, count, options);
      MarkNumberedChoices(ppd, count, options);
      cupsFreeOptions(count, options);
      EXPECT_EQ(ppdFindMarkedChoice(ppd, old.keyword), &option->choices[i]);
    }
  }
}

// The widest page the PPD lets a job ask for, custom sizes and named ones: no wider than the
// head at any resolution. The page is rendered the way CUPS renders it (its custom margins
// taken off, rounded to whole dots), printed black by the model's filter and read back: the
// rows the printer gets are no wider than the head (in whole bytes: the filters pad each row
// with white to whole bytes), and reach its edge, so that no width the head prints is refused.
TEST_P(PpdTest, WidestPageFitsTheHeadAtEveryResolution) {
  const PpdModel& m = GetParam();
  ppd_file_t* ppd = ppd_.get();
  ASSERT_TRUE(ppd->variable_sizes);
  float widest = ppd->custom_max[0];
  for (const char* attr : {"MaxMediaWidth", "ParamCustomPageSize"}) {
    ppd_attr_t* a =
        ppdFindAttr(ppd, attr, std::string_view(attr) == "MaxMediaWidth" ? nullptr : "Width");
    ASSERT_TRUE(a && a->value) << attr;
    // "295" or "1 points 36 295": the last number is the largest width.
    const std::string value = a->value;
    widest =
        std::max(widest, std::strtof(value.substr(value.find_last_of(' ') + 1).c_str(), nullptr));
  }
  for (int i = 0; i < ppd->num_sizes; ++i) widest = std::max(widest, ppd->sizes[i].width);

  const LanguageOf language = LanguageOfPpd(m.ppd);
  const auto decoderLanguage = LanguageFromName(language.name);
  ASSERT_TRUE(decoderLanguage) << m.ppd;
  ppd_option_t* resolutions = ppdFindOption(ppd, "Resolution");
  ASSERT_NE(resolutions, nullptr);
  for (int r = 0; r < resolutions->num_choices; ++r) {
    const char* resolution = resolutions->choices[r].choice;
    SCOPED_TRACE(resolution);
    ppdMarkDefaults(ppd);
    char size[64];
    std::snprintf(size, sizeof size, "Custom.%gx%g", widest, ppd->custom_min[1]);
    ppdMarkOption(ppd, "PageSize", size);
    ppdMarkOption(ppd, "Resolution", resolution);
    RasterPage page{};
    ASSERT_EQ(cupsRasterInterpretPPD(&page.header, ppd, 0, nullptr, nullptr), 0);
    ASSERT_EQ(page.header.cupsColorSpace, CUPS_CSPACE_RGB);
    page.rows.assign(static_cast<size_t>(page.header.cupsBytesPerLine) * page.header.cupsHeight, 0);

    FilterRun run;
    run.ppd = PpdPath(m);
    run.input = RasterBytes({page});
    const FilterResult result = RunFilterProgram(language.program, run);
    ASSERT_EQ(result.status, 0) << result.err;
    const auto printed = DecodePrinterStream(*decoderLanguage, result.out);
    ASSERT_EQ(printed.size(), 1u);
    const int dpi = printed[0].xDpi ? printed[0].xDpi : m.headDpi;
    const int head = (m.headDots * dpi / m.headDpi + 7) / 8 * 8;
    const int rows = printed[0].black.width;
    EXPECT_LE(rows, head) << widest << " points at " << page.header.HWResolution[0]
                          << " dpi: " << page.header.cupsWidth << " dots";
    EXPECT_GT(rows, head - 8) << widest << " points leave the head's edge unused";
  }
}

std::string ModelName(const ::testing::TestParamInfo<PpdModel>& info) {
  std::string name = info.param.ppd;
  return name.substr(0, name.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Models, PpdTest, ::testing::ValuesIn(kPpdModels), ModelName);

}  // namespace
