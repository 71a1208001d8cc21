// A filter program for the frame's tests: its back end reports what the frame hands it.
// Job-level hooks write one letter each (B before Setup, S Setup, A after it, P page start,
// T trailer); a page writes "page W S H iThreshold option" and then the page image as given.
// It says it reads Darkness and AutoCut, and that it halves pages of 406 dpi across.
#include <cstdlib>
#include <string>

#include "frame.h"

namespace {

class ProbeBackend : public Backend {
 public:
  const char* Name() const override { return "Rastertotavroprobe"; }
  void BeforeSetup(std::FILE* out) override { std::fputc('B', out); }
  void Setup(ppd_file_t*, std::FILE* out) override {
    std::fputc('S', out);
    std::fputs("DEBUG: probe set up\n", stderr);
  }
  void AfterSetup(ppd_file_t*, std::FILE* out) override { std::fputc('A', out); }
  bool ReadsThresholdPerPage() const override { return std::getenv("PROBE_THRESHOLD_PER_PAGE"); }
  bool ChecksCancelPerRow() const override { return std::getenv("PROBE_CANCEL_PER_ROW"); }
  std::span<const char* const> OptionsRead() const override {
    static constexpr const char* kOptions[] = {"Darkness", "AutoCut"};
    return kOptions;
  }
  bool HalvesPage(const cups_page_header2_t& header) const override {
    return header.HWResolution[0] == 406;
  }
  void StartPage(ppd_file_t*, const cups_page_header2_t&, std::FILE* out) override {
    std::fputc('P', out);
  }
  void PageStep(ppd_file_t* ppd, const cups_page_header2_t&, PageImage& page, int iThreshold,
                ByteBuffer& output) override {
    const char* option = std::getenv("PROBE_OPTION");
    const std::string line = "page " + std::to_string(page.width) + " " +
                             std::to_string(page.bytesPerLine) + " " + std::to_string(page.height) +
                             " " + std::to_string(iThreshold) + " " +
                             std::to_string(option ? GetOptionChoiceIndex(option, ppd) : 0) + "\n";
    output.assign(line.begin(), line.end());
    output.insert(output.end(), page.data.begin(), page.data.end());
  }
  void JobTrailer(ppd_file_t*, std::FILE* out) override { std::fputc('T', out); }
};

}  // namespace

int main(int argc, char* argv[]) {
  ProbeBackend backend;
  return RunFilter(argc, argv, backend);
}
