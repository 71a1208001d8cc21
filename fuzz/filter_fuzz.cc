// Fuzz target: one raster job through a filter program's entry point, RunFilter with the
// back end named by the build. The first byte of the input picks one of a few small PPDs (or
// none); the rest is the raster, read from a named file as CUPS may hand it over.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include FUZZ_BACKEND_HEADER
#include "frame.h"

namespace {

// PPDs in the shape the filters expect: options named by number. The last ones carry
// choices no shipped PPD has (huge, negative, words) and non-default offsets.
constexpr const char* kPpdOptions[] = {
    "",
    "Threshold:128 LabelLeft:24 LabelTop:24 AutoCut:1 MoneyBox:1 MediaType:1 Darkness:7 "
    "PrintQuality:2 MinRed:128 InputSlot:0 OutputMode:0",
    "Threshold:48 LabelLeft:30 LabelTop:10 AutoCut:0 MoneyBox:0 MediaType:2 Darkness:13 "
    "PrintQuality:1 MinRed:0 InputSlot:1 OutputMode:1",
    "Threshold:99999999999 LabelLeft:-7 LabelTop:2147483647 AutoCut:True MediaType:3 "
    "Darkness:-1 PrintQuality:0 MinRed:256",
    "Threshold:-99999999999 LabelLeft:0 LabelTop:48 MediaType:9 Darkness:0 MinRed:-5",
};

// The text of a PPD offering each "Keyword:Choice" of `options` as its only, default choice.
std::string PpdText(const std::string& options) {
  std::string ppd =
      "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n"
      "*LanguageVersion: English\n*LanguageEncoding: ISOLatin1\n*PCFileName: \"FUZZ.PPD\"\n"
      "*Manufacturer: \"Tavro\"\n*Product: \"(Fuzz)\"\n*ModelName: \"Tavro Fuzz\"\n"
      "*ShortNickName: \"Tavro Fuzz\"\n*NickName: \"Tavro Fuzz\"\n*PSVersion: \"(3010.000) 0\"\n"
      "*ColorDevice: True\n*DefaultColorSpace: RGB\n";
  size_t at = 0;
  while (at < options.size()) {
    size_t end = options.find(' ', at);
    if (end == std::string::npos) end = options.size();
    const std::string item = options.substr(at, end - at);
    const size_t colon = item.find(':');
    const std::string key = item.substr(0, colon), choice = item.substr(colon + 1);
    ppd += "*OpenUI *" + key + "/" + key + ": PickOne\n*Default" + key + ": " + choice + "\n*" +
           key + " " + choice + "/" + choice + ": \"\"\n*CloseUI: *" + key + "\n";
    at = end + 1;
  }
  return ppd;
}

// A file in memory holding the bytes, and its path.
struct MemoryFile {
  int fd = -1;
  std::string path;
  MemoryFile(const char* name, const void* data, size_t size) {
    fd = memfd_create(name, 0);
    if (fd < 0) std::abort();
    const auto* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
      const ssize_t n = write(fd, p, size);
      if (n <= 0) std::abort();
      p += n;
      size -= static_cast<size_t>(n);
    }
    path = "/proc/self/fd/" + std::to_string(fd);
  }
  ~MemoryFile() { close(fd); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The printer bytes go nowhere.
  const int null = open("/dev/null", O_WRONLY);
  if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
  close(null);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  constexpr size_t kPpds = sizeof kPpdOptions / sizeof kPpdOptions[0];
  const size_t choice = data[0] % (kPpds + 1);
  MemoryFile raster("raster", data + 1, size - 1);
  std::string ppdText;
  if (choice < kPpds) ppdText = PpdText(kPpdOptions[choice]);
  MemoryFile ppd("ppd", ppdText.data(), ppdText.size());
  if (choice < kPpds) {
    setenv("PPD", ppd.path.c_str(), 1);
  } else {
    unsetenv("PPD");
  }
  std::string args[] = {"filter", "1", "user", "title", "1", "", raster.path};
  char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(),
                  args[4].data(), args[5].data(), args[6].data(), nullptr};
  FUZZ_BACKEND backend;
  RunFilter(7, argv, backend);
  return 0;
}
