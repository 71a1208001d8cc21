// Fuzz target: one raster job through a filter program's entry point, RunFilter with the
// back end named by the build. The first byte of the input picks one of a few small PPDs (or
// none); the rest is the raster, read from a named file as CUPS may hand it over.
//
// A compressed raster makes libcups allocate a row of the header's cupsBytesPerLine (up to
// 4 GB) when it reads the header, before the frame sees it; the sanitizers' handling of that
// allocation costs seconds. The frame refuses every page whose row is over its page limit, so
// the target walks the raster's pages as the frame reads them and skips an input that reaches
// such a header: the fuzzer's time goes to the filters' code instead.
#include <cups/raster.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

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

// The raster's bytes, read front to back.
class Cursor {
 public:
  Cursor(const uint8_t* data, size_t size) : at_(data), left_(size) {}
  // Copies the next `size` bytes to `to`; false (and at the end) when fewer are left.
  bool Read(void* to, size_t size) {
    if (size > left_) return End();
    std::memcpy(to, at_, size);
    return Skip(size);
  }
  bool Skip(unsigned long long size) {
    if (size > left_) return End();
    at_ += size;
    left_ -= static_cast<size_t>(size);
    return true;
  }

 private:
  bool End() {
    left_ = 0;
    return false;
  }
  const uint8_t* at_;
  size_t left_;
};

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 | bytes[3];
}

// Skips one compressed raster row of `rowBytes` bytes as cupsRasterReadPixels decodes it:
// a run code, then one pixel repeated or a literal run of pixels, each cut at the row's end;
// code 128 blanks the rest of the row. False at the end of the stream.
bool SkipPackedRow(Cursor& in, unsigned long long rowBytes, unsigned pixelBytes) {
  while (rowBytes > 0) {
    uint8_t code;
    if (!in.Read(&code, 1)) return false;
    if (code == 128) return true;
    if (code > 128) {
      const unsigned long long run = std::min<unsigned long long>(
          static_cast<unsigned long long>(257 - code) * pixelBytes, rowBytes);
      if (!in.Skip(run)) return false;
      rowBytes -= run;
    } else {
      const unsigned long long run = std::min<unsigned long long>(
          static_cast<unsigned long long>(code + 1) * pixelBytes, rowBytes);
      if (run < pixelBytes) return true;  // libcups ends the row there
      rowBytes -= run;
      if (!in.Skip(pixelBytes)) return false;
    }
  }
  return true;
}

// The page header libcups makes of an Apple raster page's 32 bytes.
cups_page_header2_t AppleHeader(const uint8_t* bytes) {
  static constexpr unsigned kSpaces[] = {CUPS_CSPACE_SW,       CUPS_CSPACE_SRGB, CUPS_CSPACE_CIELab,
                                         CUPS_CSPACE_ADOBERGB, CUPS_CSPACE_W,    CUPS_CSPACE_RGB,
                                         CUPS_CSPACE_CMYK};
  static constexpr unsigned kColours[] = {1, 3, 3, 3, 1, 3, 4};
  const bool known = bytes[1] < std::size(kSpaces);
  const unsigned space = known ? kSpaces[bytes[1]] : CUPS_CSPACE_DEVICE1;
  cups_page_header2_t header{};
  header.cupsBitsPerPixel = bytes[0];
  header.cupsBitsPerColor = bytes[0] / (known ? kColours[bytes[1]] : 1);
  std::memcpy(&header.cupsColorSpace, &space, sizeof space);
  header.cupsWidth = BigEndian32(bytes + 12);
  header.cupsHeight = BigEndian32(bytes + 16);
  header.HWResolution[0] = header.HWResolution[1] = BigEndian32(bytes + 20);
  header.cupsBytesPerLine = header.cupsWidth * header.cupsBitsPerPixel / 8;
  return header;
}

// Whether reading `raster` as the frame does makes libcups allocate a row over the frame's
// page limit: a compressed raster reaches a page header with such a cupsBytesPerLine. The pages
// before it are walked as the frame reads them: the frame goes on past a page only when it
// prints it (RasterRows says so), and then reads all its rows.
bool AllocatesRowOverLimit(const uint8_t* raster, size_t size) {
  Cursor in(raster, size);
  uint32_t sync;
  if (!in.Read(&sync, sizeof sync)) return false;
  bool swapped = false, apple = false;
  switch (sync) {
    case CUPS_RASTER_REVSYNCv2:
      swapped = true;
      break;
    case CUPS_RASTER_SYNCv2:
      break;
    case CUPS_RASTER_SYNCapple:
    case CUPS_RASTER_REVSYNCapple:
      // Either byte order: the rest of the file header, then big-endian page headers.
      apple = true;
      in.Skip(8);
      break;
    default:
      // An uncompressed raster (libcups holds no row of its own), or none at all.
      return false;
  }
  for (;;) {
    cups_page_header2_t header;
    if (apple) {
      uint8_t bytes[32];
      if (!in.Read(bytes, sizeof bytes)) return false;
      header = AppleHeader(bytes);
    } else {
      if (!in.Read(&header, sizeof header)) return false;
      if (swapped) {
        // libcups swaps the 81 numbers from AdvanceDistance on.
        auto* word = reinterpret_cast<uint8_t*>(&header.AdvanceDistance);
        for (int i = 0; i < 81; ++i, word += 4) {
          std::swap(word[0], word[3]);
          std::swap(word[1], word[2]);
        }
      }
    }
    if (header.cupsBytesPerLine > TAVRO_MAX_PAGE_BYTES) return true;
    const RasterRows rows(header);
    if (!rows.Supported() || !rows.HasPixels() || !rows.Fits()) return false;
    const unsigned pixelBytes = (header.cupsBitsPerPixel + 7) / 8;
    unsigned repeats = 0;  // rows still to come from the last row read
    for (unsigned y = 0; y < header.cupsHeight; ++y) {
      if (repeats == 0) {
        uint8_t count;
        if (!in.Read(&count, 1) || !SkipPackedRow(in, header.cupsBytesPerLine, pixelBytes)) {
          return false;
        }
        repeats = count + 1u;
      }
      --repeats;
    }
  }
}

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
  // Kept out of the corpus too, so that the fuzzer does not grow inputs from it.
  if (AllocatesRowOverLimit(data + 1, size - 1)) return -1;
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
