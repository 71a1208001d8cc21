// The ESC/POS back end of the receipt filter: cash-drawer pulse, raster bands of up to 24 rows,
// feeds over blank rows, cut.
#pragma once

#include "mono_page.h"

namespace escpos {

// Writes one raster band (GS 8 L header, the band's image bytes, GS ( L print) into the output
// buffer *pPrintData at lPos, growing it as needed, and returns the position after it.
long RemixEPOSPrnData(const uint8_t* pBmpData, int bytesPerRow, int iRowsHeight,
                      ByteBuffer* pPrintData, long lPos);

// Encodes a 1-bit page of `height` rows of `bytesPerRow` bytes into `out`: motion units,
// bands and feeds in row order, and the cut when asked.
void EncodeEscPosPage(const uint8_t* bmp, int bytesPerRow, int height, bool autoCut,
                      ByteBuffer& out);

// The job's options. The defaults are what a queue without these options gets.
struct EscPosSettings {
  LabelSettings label;
  bool moneyBox = false;  // MoneyBox index 1: open the cash drawer at job start
  bool autoCut = false;   // AutoCut index 1: cut after each page
};

// Reads the ESC/POS back end's options.
EscPosSettings ReadEscPosSettings(const OptionSource& options);

class EscPosBackend final : public MonoBackend {
 public:
  EscPosBackend() = default;
  explicit EscPosBackend(const EscPosSettings& settings) : settings_(settings) {}
  const char* Name() const override { return "Rastertotavroescpos"; }
  void ReadSettings(const OptionSource& options) override {
    settings_ = ReadEscPosSettings(options);
  }
  const EscPosSettings& settings() const { return settings_; }
  std::span<const char* const> OptionsRead() const override;
  bool HalvesPage(const PageFormat& page) const override { return ScaleFor(page).halve; }
  // The cash-drawer pulse.
  void StartJob(ByteSink& out) override;

 protected:
  const LabelSettings& labelSettings() const override { return settings_.label; }
  // Pages at 406 dpi are halved to 203.
  PageScale ScaleFor(const PageFormat& page) const override {
    return {page.hwResolution[0] == 406, 203};
  }
  // The widest page a band's width field carries. A receipt's length has no limit of its own.
  int MaxDots() const override;
  // Motion units, bands, feeds and the cut.
  void EncodePage(const MonoImage& page, ByteBuffer& out) override;

 private:
  EscPosSettings settings_;
};

}  // namespace escpos
