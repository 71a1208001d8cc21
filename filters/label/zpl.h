// The ZPL II back end of Rastertotavrozpl: the settings format at job start, then per page
// the whole-page path and the compressed graphic download with its label format.
#pragma once

#include <string>

#include "mono_page.h"

namespace zpl {

// The job's options. The defaults are what a queue without these options gets.
struct ZplSettings {
  LabelSettings label;
  int inputSlot = -1;    // InputSlot: 1 direct thermal, 2 thermal transfer (^MT)
  int outputMode = -1;   // OutputMode: 1 to 7 print rates 2 to 8 (^PR)
  int darkness = -1;     // Darkness: 0 to 30 (~SD)
  int mediaType = -1;    // MediaType: 1 continuous, 2 mark, 3 gap (^MN)
  bool autoCut = false;  // AutoCut index 1: cut after each label
};

// Reads the ZPL back end's options.
ZplSettings ReadZplSettings(const OptionSource& options);

// Dot density of the label offsets, and whether the page is halved, for a page resolution:
// 406 and 600 dpi pages are halved to 203 and 300.
PageScale ZplResolutionFor(unsigned int hwResolution);

// The settings format for the job's InputSlot, OutputMode, Darkness and MediaType options.
std::string SettingsFormat(const ZplSettings& settings);

class ZplBackend final : public MonoBackend {
 public:
  ZplBackend() = default;
  explicit ZplBackend(const ZplSettings& settings) : settings_(settings) {}
  const char* Name() const override { return "Rastertotavrozpl"; }
  void ReadSettings(const OptionSource& options) override { settings_ = ReadZplSettings(options); }
  std::span<const char* const> OptionsRead() const override;
  bool HalvesPage(const PageFormat& page) const override { return ScaleFor(page).halve; }
  const ZplSettings& settings() const { return settings_; }
  // Writes the settings format; it reaches the printer with the first page.
  void StartJob(ByteSink& out) override;

 protected:
  const LabelSettings& labelSettings() const override { return settings_.label; }
  PageScale ScaleFor(const PageFormat& page) const override;
  // The longest label ^LL carries.
  int MaxRows() const override;
  // The compressed graphic download and its label format.
  void EncodePage(const MonoImage& page, ByteBuffer& out) override;

 private:
  ZplSettings settings_;
};

}  // namespace zpl
