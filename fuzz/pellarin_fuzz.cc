// Fuzz target: one FormList.ini through Pellarin's list reading, against the fake platform. The
// file is read the way the Windows profile functions read it: UTF-16 after a byte-order mark,
// else one character per byte; "[section]" lines, "key=value" lines, names compared without
// regard to case, values stripped of surrounding blanks and quotes.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fake_platform.h"
#include "pellarin.h"

namespace {

using pellarin::Text;

// The file's characters.
Text Characters(const uint8_t* data, size_t size) {
  Text text;
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    for (size_t i = 2; i + 1 < size; i += 2) {
      text += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    }
  } else {
    for (size_t i = 0; i < size; ++i) text += static_cast<char16_t>(data[i]);
  }
  return text;
}

// The text without blanks at either end.
Text Trim(const Text& text) {
  const auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r'; };
  size_t from = 0, to = text.size();
  while (from < to && blank(text[from])) ++from;
  while (to > from && blank(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// ASCII letters in lower case: how the profile functions compare names.
Text Folded(Text text) {
  for (char16_t& c : text) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  return text;
}

// The fake platform with the profile functions' way of matching names.
class ProfilePlatform : public pellarin::FakePlatform {
 public:
  Text ProfileString(const Text& section, const Text& key, const Text& path) override {
    return FakePlatform::ProfileString(Folded(section), Folded(key), path);
  }
  std::uint32_t ProfileInt(const Text& section, const Text& key, std::int32_t iDefault,
                           const Text& path) override {
    return FakePlatform::ProfileInt(Folded(section), Folded(key), iDefault, path);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ProfilePlatform platform;
  const Text file = Characters(data, size);
  Text section;
  size_t at = 0;
  while (at <= file.size()) {
    size_t end = file.find(u'\n', at);
    if (end == Text::npos) end = file.size();
    const Text line = Trim(file.substr(at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == u';') continue;
    if (line[0] == u'[') {
      const size_t close = line.find(u']');
      section = Folded(Trim(line.substr(1, close == Text::npos ? Text::npos : close - 1)));
      continue;
    }
    const size_t equals = line.find(u'=');
    if (equals == Text::npos) continue;
    Text value = Trim(line.substr(equals + 1));
    if (value.size() >= 2 && value.front() == u'"' && value.back() == u'"') {
      value = value.substr(1, value.size() - 2);
    }
    // The first of two equal keys in a section counts.
    platform.profile.emplace(std::make_pair(section, Folded(Trim(line.substr(0, equals)))), value);
  }
  // The printer the shipped lists name, with two built-in forms that cannot be replaced.
  platform.printers[u"Tavro 24-pin"] = {u"A4", u"Letter"};
  platform.builtInForms = {u"A4", u"Letter"};
  pellarin::RunPellarin(platform);
  return 0;
}
