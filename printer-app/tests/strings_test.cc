// The UI texts as PAPPL loads them: every English text has its Chinese one, every Chinese text is
// for a key the English pages know, and a Chinese text takes the same printf arguments as the
// English one (the pages format numbers and names into them).
#include <gtest/gtest.h>
#include <pappl/pappl.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "app_testing.h"
#include "models.h"

namespace tavro::app::testing {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads one quoted string of a strings file at `at`, with its escapes; false when malformed.
bool ReadQuoted(const std::string& line, size_t& at, std::string* out) {
  if (at >= line.size() || line[at] != '"') return false;
  out->clear();
  for (++at; at < line.size(); ++at) {
    if (line[at] == '"') {
      ++at;
      return true;
    }
    if (line[at] == '\\' && at + 1 < line.size()) ++at;
    out->push_back(line[at]);
  }
  return false;
}

// The key and text pairs of a strings file, one `"key" = "text";` a line, blank lines skipped.
// A line of any other form fails the test, a comment too: PAPPL 1.3.1 stops reading a strings
// file at its first comment.
Pairs ParseStrings(const char* data) {
  Pairs pairs;
  const std::string text = data;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (line.empty()) continue;
    size_t at = 0;
    std::string key, value;
    const bool ok = ReadQuoted(line, at, &key) && line.compare(at, 3, " = ") == 0 &&
                    ReadQuoted(line, at += 3, &value) && line.substr(at) == ";";
    EXPECT_TRUE(ok) << "malformed line: " << line;
    if (ok) pairs.emplace_back(key, value);
  }
  return pairs;
}

// The printf conversions of a text in their order ("%d", "%s", ...), "%%" left out.
std::vector<std::string> Conversions(const std::string& text) {
  std::vector<std::string> found;
  for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
    size_t end = at + 1;
    while (end < text.size() && std::string("-+ #0123456789.").find(text[end]) != std::string::npos)
      ++end;
    if (end < text.size() && text[end] != '%') found.push_back(text.substr(at, end + 1 - at));
    at = end + 1;
  }
  return found;
}

class UiTextsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A folder of this process: each test runs in a process of its own, side by side.
    dir_ = std::string(WORK_DIR) + "/ui-texts-" + std::to_string(getpid());
    const std::string& dir = dir_;
    Shell("rm -rf " + Q(dir) + " && mkdir -p " + Q(dir));
    system_ = papplSystemCreate(PAPPL_SOPTIONS_NONE, "UI texts", 0, nullptr, dir.c_str(),
                                (dir + "/log").c_str(), PAPPL_LOGLEVEL_ERROR, nullptr, false);
    ASSERT_NE(system_, nullptr);
    AddStrings(system_);
  }
  static void TearDownTestSuite() {
    if (system_) papplSystemDelete(system_);
    system_ = nullptr;
    Shell("rm -rf " + Q(dir_));
  }

  // The language's text of the key, or nullptr when the language has none.
  static const char* Text(const char* language, const std::string& key) {
    pappl_loc_t* loc = papplSystemFindLoc(system_, language);
    const char* text = papplLocGetString(loc, key.c_str());
    return loc && text != key.c_str() ? text : nullptr;
  }

  static std::string dir_;
  static pappl_system_t* system_;
};

std::string UiTextsTest::dir_;
pappl_system_t* UiTextsTest::system_ = nullptr;

TEST_F(UiTextsTest, EveryEnglishTextHasItsChineseOne) {
  const Pairs english = ParseStrings(kStringsEn);
  ASSERT_FALSE(english.empty());
  for (const auto& [key, text] : english) {
    // PAPPL's own English text of a key, where it has one, comes first.
    EXPECT_NE(Text("en", key), nullptr) << key;
    EXPECT_FALSE(text.empty()) << key;
    for (const char* language : {"zh", "zh_CN"}) {
      const char* chinese = Text(language, key);
      EXPECT_TRUE(chinese && *chinese) << "no " << language << " text for \"" << key << "\"";
    }
  }
}

TEST_F(UiTextsTest, EveryChineseTextIsLoadedForAKeyTheEnglishPagesKnow) {
  const Pairs chinese = ParseStrings(kStringsZhCn);
  ASSERT_FALSE(chinese.empty());
  for (const auto& [key, text] : chinese) {
    // Loaded as written: a syntax error would end PAPPL's reading of the file there.
    const char* loaded = Text("zh", key);
    ASSERT_NE(loaded, nullptr) << key;
    EXPECT_EQ(loaded, text) << key;
    EXPECT_FALSE(text.empty()) << key;
    // A key English does not know is a key no page asks for (a misspelt one, say).
    const char* english = Text("en", key);
    if (english == nullptr) {
      ADD_FAILURE() << "Chinese text for \"" << key << "\", which has no English text";
      continue;
    }
    EXPECT_EQ(Conversions(text), Conversions(english))
        << "\"" << key << "\": \"" << text << "\" takes other arguments than \"" << english << "\"";
  }
}

TEST(UiTextsParsing, ConversionsAreFoundInOrder) {
  const std::pair<const char*, std::vector<std::string>> cases[] = {
      {"%d x %dmm", {"%d", "%d"}},
      {"%s (%s%s) from %s", {"%s", "%s", "%s", "%s"}},
      {"100%% %-3.1f done", {"%-3.1f"}},
      {"no arguments", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Conversions(text), expected) << text;
}

}  // namespace
}  // namespace tavro::app::testing
