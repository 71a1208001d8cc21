// tavro-preview: draws the pages of a printer stream made by any of the five Tavro filters as
// PNG pictures, so that a label or a receipt can be checked without printing it.
//
//   tavro-preview [--language zpl|cpcl|escpos|24poki|24pokiz] STREAM|- [PREFIX]
//
// Writes PREFIX-1.png, PREFIX-2.png, ... (PREFIX defaults to STREAM without its extension, or
// "preview" for a stream read from standard input) and prints each file name as the page is
// written. The language is recognised from the stream unless it is given. What the decoders
// draw is bounded (decode.h): a stream that asks for more is refused like a broken one.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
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
  usage += "] STREAM|- [PREFIX]\n";
  return usage;
}

constexpr char kHelp[] =
    "Draws each page of a Tavro filter's printer stream as a PNG picture.\n"
    "\n"
    "  STREAM      the printer stream; - reads it from standard input\n"
    "  PREFIX      pictures are written to PREFIX-1.png, PREFIX-2.png, ...; by default STREAM\n"
    "              without its extension, or \"preview\" for standard input\n"
    "  --language  the stream's printer language, when it cannot be recognised\n"
    "  --help      shows this text\n"
    "  --version   shows the version\n"
    "\n"
    "The name of each picture is printed when it is written. Exit status: 0 when every page\n"
    "was drawn, 1 when the stream cannot be read or drawn, 2 on a usage error.\n";

// Reads a whole file, or standard input for "-"; false when it cannot be read.
bool ReadStream(const std::string& path, std::vector<uint8_t>& bytes) {
  if (path == "-") {
    uint8_t chunk[1 << 16];
    for (;;) {
      const ssize_t n = read(STDIN_FILENO, chunk, sizeof chunk);
      if (n == 0) return true;
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
  }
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
  if (path == "-") return "preview";
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    return path.substr(0, dot);
  }
  return path;
}

// Ends the run with status 1 once its message is written.
struct Failed {};

// Writes one picture per page as the decoder hands the pages over; returns the exit status.
int Preview(const std::string& streamPath, const std::string& prefix,
            std::optional<tavro::decode::Language> language) {
  using namespace tavro;
  const std::string shownPath = streamPath == "-" ? "standard input" : streamPath;
  std::vector<uint8_t> stream;
  if (!ReadStream(streamPath, stream)) {
    std::fprintf(stderr, "tavro-preview: cannot read %s: %s\n", shownPath.c_str(),
                 std::strerror(errno));
    return 1;
  }
  if (!language) language = decode::DetectLanguage(stream);
  if (!language) {
    std::fprintf(stderr,
                 "tavro-preview: %s is not a printer stream of a Tavro filter; name its "
                 "language with --language\n",
                 shownPath.c_str());
    return 1;
  }

  size_t pages = 0;
  try {
    decode::ForEachPrintedPage(*language, stream, [&](const decode::PrintedPage& page) {
      ++pages;
      const std::vector<uint8_t> png = preview::PagePng(page);
      if (png.empty()) {
        std::fprintf(stderr, "tavro-preview: page %zu of %s is empty; no picture written\n", pages,
                     shownPath.c_str());
        return;
      }
      const std::string name = prefix + "-" + std::to_string(pages) + ".png";
      if (!WriteFile(name, png)) {
        std::fprintf(stderr, "tavro-preview: cannot write %s: %s\n", name.c_str(),
                     std::strerror(errno));
        throw Failed{};
      }
      std::printf("%s\n", name.c_str());
      std::fflush(stdout);
    });
  } catch (const decode::DecodeError& e) {
    std::fprintf(stderr, "tavro-preview: %s stream %s, byte %zu: %s\n",
                 decode::LanguageName(*language), shownPath.c_str(), e.offset, e.reason.c_str());
    return 1;
  } catch (const Failed&) {
    return 1;
  }
  if (pages == 0) {
    std::fprintf(stderr, "tavro-preview: %s holds no page\n", shownPath.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

// Reads the options, then draws the stream's pages.
int main(int argc, char* argv[]) {
  using namespace tavro;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help") {
      std::fputs(Usage().c_str(), stdout);
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::puts("tavro-preview " TAVRO_VERSION);
      return 0;
    }
  }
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
  if (!args.empty() && args[0] == "--") args.erase(args.begin());
  if (args.empty() || args.size() > 2 || args[0].empty() || (args[0][0] == '-' && args[0] != "-")) {
    std::fputs(Usage().c_str(), stderr);
    return 2;
  }
  const std::string& streamPath = args[0];
  const std::string prefix = args.size() == 2 ? args[1] : DefaultPrefix(streamPath);
  try {
    return Preview(streamPath, prefix, language);
  } catch (const std::bad_alloc&) {
    std::fputs("tavro-preview: out of memory\n", stderr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavro-preview: %s\n", e.what());
  }
  return 1;
}
