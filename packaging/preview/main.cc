// tavro-preview: draws the pages of a printer stream made by any of the five Tavro filters as
// PNG pictures, so that a label or a receipt can be checked without printing it.
//
//   tavro-preview [--language zpl|cpcl|escpos|24poki|24pokiz] STREAM [PREFIX]
//
// Writes PREFIX-1.png, PREFIX-2.png, ... (PREFIX defaults to STREAM without its extension) and
// prints each file name. The language is recognised from the stream unless it is given.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "preview.h"
#include "stream_decode.h"
#include "tavro_languages.h"

namespace {

using tavro::kLanguages;

// The usage line, with the languages of filters/languages.txt. Appended part by part: GCC 12
// at -O3 warns (-Wrestrict) about a chain of string operator+ that starts with a literal.
std::string Usage() {
  std::string usage = "Usage: tavro-preview [--language ";
  for (size_t i = 0; i < std::size(kLanguages); ++i) {
    if (i > 0) usage += '|';
    usage += kLanguages[i].name;
  }
  usage += "] STREAM [PREFIX]\n";
  return usage;
}

// Reads a whole file; false when it cannot be read.
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes a whole file; false when it cannot be written.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

// The stream's path without its extension (the folder part is kept).
std::string DefaultPrefix(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    return path.substr(0, dot);
  }
  return path;
}

}  // namespace

// Reads the options and the stream, decodes it, and writes one picture per page.
int main(int argc, char* argv[]) {
  using namespace tavro;
  std::vector<std::string> args(argv + 1, argv + argc);
  std::optional<decode::Language> language;
  if (args.size() >= 2 && args[0] == "--language") {
    language = decode::LanguageFromName(args[1]);
    if (!language) {
      std::fprintf(stderr, "tavro-preview: unknown language \"%s\"\n%s", args[1].c_str(),
                   Usage().c_str());
      return 2;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty() || args.size() > 2 || args[0].empty() || args[0][0] == '-') {
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  const std::string& streamPath = args[0];
  const std::string prefix = args.size() == 2 ? args[1] : DefaultPrefix(streamPath);

  std::vector<uint8_t> stream;
  if (!ReadFile(streamPath, stream)) {
    std::fprintf(stderr, "tavro-preview: cannot read %s: %s\n", streamPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!language) language = decode::DetectLanguage(stream);
  if (!language) {
    std::fprintf(stderr,
                 "tavro-preview: %s is not a printer stream of a Tavro filter; name its "
                 "language with --language\n",
                 streamPath.c_str());
    return 1;
  }

  std::vector<decode::PrintedPage> pages;
  try {
    pages = decode::DecodePrinterStream(*language, stream);
  } catch (const decode::DecodeError& e) {
    std::fprintf(stderr, "tavro-preview: %s stream %s, byte %zu: %s\n",
                 decode::LanguageName(*language), streamPath.c_str(), e.offset, e.reason.c_str());
    return 1;
  }
  if (pages.empty()) {
    std::fprintf(stderr, "tavro-preview: %s holds no page\n", streamPath.c_str());
    return 1;
  }

  for (size_t i = 0; i < pages.size(); ++i) {
    const std::string name = prefix + "-" + std::to_string(i + 1) + ".png";
    const preview::IndexedImage image = preview::RenderPage(pages[i]);
    if (image.width == 0 || image.height == 0) {
      std::fprintf(stderr, "tavro-preview: page %zu of %s is empty; no picture written\n", i + 1,
                   streamPath.c_str());
      continue;
    }
    try {
      if (!WriteFile(name, preview::EncodePng(image, preview::kPalette))) {
        std::fprintf(stderr, "tavro-preview: cannot write %s: %s\n", name.c_str(),
                     std::strerror(errno));
        return 1;
      }
    } catch (const std::runtime_error& e) {
      std::fprintf(stderr, "tavro-preview: page %zu: %s\n", i + 1, e.what());
      return 1;
    }
    std::printf("%s\n", name.c_str());
  }
  return 0;
}
