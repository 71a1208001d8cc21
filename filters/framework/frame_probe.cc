// A filter program for the frame's tests: its back end reports what the frame hands it.
// Job-level hooks write one letter each (B, S, A at job start, P page start, T job end); a
// page writes "page W S H iThreshold option" and then the page's rows as handed in.
// It says it reads Darkness and AutoCut, and that it halves pages of 406 dpi across.
#include <cstdlib>
#include <string>

#include "frame.h"

namespace {

class ProbeBackend : public Backend {
 public:
  const char* Name() const override { return "Rastertotavroprobe"; }
  void ReadSettings(const OptionSource& options) override {
    iThreshold_ = ThresholdOffset(options);
    const char* option = std::getenv("PROBE_OPTION");
    option_ = option ? options.ChoiceIndex(option) : 0;
  }
  std::span<const char* const> OptionsRead() const override {
    static constexpr const char* kOptions[] = {"Darkness", "AutoCut"};
    return kOptions;
  }
  bool HalvesPage(const PageFormat& page) const override { return page.hwResolution[0] == 406; }
  bool StopsPageOnCancel() const override { return std::getenv("PROBE_CANCEL_PER_ROW"); }
  void StartJob(ByteSink& out) override {
    AppendBytes(letters_, "BSA");
    out.Write(letters_);
    letters_.clear();
    std::fputs("DEBUG: probe set up\n", stderr);
  }
  void StartPage(const PageFormat& page, ByteSink& out) override {
    format_ = page;
    rows_.clear();
    out.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("P"), 1));
  }
  void WriteRow(ColourRow row) override {
    rows_.insert(rows_.end(), row.rgb, row.rgb + row.bytes());
  }
  void EndPage(ByteSink& out) override {
    ByteBuffer page;
    AppendBytes(page, "page " + std::to_string(format_.width) + " " +
                          std::to_string(format_.width * 3) + " " + std::to_string(format_.height) +
                          " " + std::to_string(iThreshold_) + " " + std::to_string(option_) + "\n");
    AppendBytes(page, rows_);
    out.Write(page);
  }
  void EndJob(ByteSink& out) override {
    out.Write(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>("T"), 1));
  }

 private:
  int iThreshold_ = 0;
  int option_ = 0;
  PageFormat format_;
  ByteBuffer rows_;
  ByteBuffer letters_;
};

}  // namespace

int main(int argc, char* argv[]) {
  ProbeBackend backend;
  return RunFilter(argc, argv, backend);
}
