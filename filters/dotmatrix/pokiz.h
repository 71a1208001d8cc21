// Back end of Rastertotavro24pokiz, the filter for single-colour 24-pin dot-matrix printers
// that take the second command set: CAN, ESC %, ESC 6 / ESC F; every band one black pass.
#pragma once

#include <cstdint>

#include "pin_backend.h"

namespace pokiz {

// The job-start commands: CAN, then the print direction of the PrintQuality choice index.
ByteBuffer JobStartCommands(int iPrintQuality);

// The page-length commands of a page: ESC 6, ESC F with the two digits of n as raw bytes.
ByteBuffer PageLengthCommands(const PageFormat& page);
// The longest page ESC F carries, in lines: the tens of n go in one byte (past 9 for pages of
// 100 lines and more), the units in another, so 255 tens and 9. The back end refuses a longer
// page (PageLengthCommands would send the low 8 bits of its tens).
inline constexpr long kMaxPageLengthLines = 255 * 10 + 9;

// An advance of f/180 inch plus the iOwed/360 inch that earlier advances of the page fell
// short of, in 1/120 inch units, truncated; iOwed becomes what this one falls short of (0 to 2).
int AdvanceUnits(int f, int& iOwed);

// Appends the advance over f/180 inch (and what is owed): ESC % 5 255 as often as needed, then
// always ESC % 5 with the rest.
void AppendSkip(int f, int& iOwed, ByteBuffer& out);

// Appends to *pPrintData the pass of a bit band: bit image, CR, and ESC % 5 16 unless it is the
// page's last.
void Remix24RowsPrnData(const dotmatrix::BitBand& band, ByteBuffer* pPrintData,
                        bool bLastDataBlock);

// Composes one RGB band (read only): the whole band halftoned as one black layer, one pass.
void RemixBandPrnData(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                      ByteBuffer* pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iThreshold, dotmatrix::BandWorkspace& workspace);

// The job's options. The defaults are what a queue without these options gets.
struct PokizSettings {
  int printQuality = -1;  // PrintQuality: 1 one direction, 2 both (ESC %)
  int iThreshold = 1;     // threshold offset of the halftoning (Threshold index - 127)
};

// Reads the back end's options.
PokizSettings ReadPokizSettings(const OptionSource& options);

// The back end's hooks; the page hooks are the 24-pin ones (PinBackend).
class PokizBackend final : public dotmatrix::PinBackend {
 public:
  PokizBackend();
  explicit PokizBackend(const PokizSettings& settings);
  const char* Name() const override { return "Rastertotavro24pokiz"; }
  void ReadSettings(const OptionSource& options) override {
    settings_ = ReadPokizSettings(options);
  }
  const PokizSettings& settings() const { return settings_; }
  std::span<const char* const> OptionsRead() const override;
  // CAN and the print direction.
  void StartJob(ByteSink& out) override;

 private:
  // The threshold.
  dotmatrix::BandSettings PageBandSettings() const override;
  // The band as one black pass.
  void AppendBand(const dotmatrix::Band& band, const dotmatrix::BandSettings& bandSettings,
                  dotmatrix::BandWorkspace& workspace, ByteBuffer& out) const override;

  PokizSettings settings_;
};

}  // namespace pokiz
