// The CPCL back end of Rastertotavrocpcl: the printers' media command at job start, then per
// page the whole-page path and one CPCL label from its "!" line to PRINT.
#pragma once

#include <span>

#include "mono_page.h"

namespace cpcl {

// The media command for a MediaType index; empty when nothing is written.
std::span<const uint8_t> MediaCommand(int mediaType);

// The TONE value for a Darkness index, or -1 when no TONE command is written.
int ToneValue(int darkness);

// Appends one CPCL label for the 1-bit image of bmpHeight rows of bytesPerRow bytes to the
// output buffer *pCPCLPrnData (written after what it holds, never replaced): the "!" line, TONE
// for the Darkness index iThickness (or an empty line), a CG graphic for every run of non-blank
// rows, FORM and PRINT. iThickness is the name the printers' software gives the Darkness index.
// Returns the number of bytes appended.
long RemixPrnDataToCPCL(std::span<const uint8_t> pBmpData, int bytesPerRow, int bmpHeight,
                        ByteBuffer* pCPCLPrnData, int iThickness);

// The job's options. The defaults are what a queue without these options gets.
struct CpclSettings {
  LabelSettings label;
  int mediaType = -1;  // MediaType: the media command at job start (3 sends none)
  int darkness = -1;   // Darkness: TONE 1 to 13
};

// Reads the CPCL back end's options.
CpclSettings ReadCpclSettings(const OptionSource& options);

class CpclBackend final : public MonoBackend {
 public:
  CpclBackend() = default;
  explicit CpclBackend(const CpclSettings& settings) : settings_(settings) {}
  const char* Name() const override { return "Rastertotavrocpcl"; }
  void ReadSettings(const OptionSource& options) override { settings_ = ReadCpclSettings(options); }
  const CpclSettings& settings() const { return settings_; }
  std::span<const char* const> OptionsRead() const override;
  // Writes and flushes the media command.
  void StartJob(ByteSink& out) override;

 protected:
  const LabelSettings& labelSettings() const override { return settings_.label; }
  // Printed at 203 dots per inch, never scaled.
  PageScale ScaleFor(const PageFormat& /*page*/) const override { return {false, 203}; }
  // The longest label the "!" line's height is taken for.
  int MaxRows() const override;
  // One label.
  void EncodePage(const MonoImage& page, ByteBuffer& out) override;

 private:
  CpclSettings settings_;
};

}  // namespace cpcl
