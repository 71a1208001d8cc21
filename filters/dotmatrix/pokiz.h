// Back end of Rastertotavro24pokiz, the filter for single-colour 24-pin dot-matrix printers
// that take the second command set: CAN, ESC %, ESC 6 / ESC F; every band one black pass.
#pragma once

#include <cups/raster.h>

#include <cstdint>

#include "pin_band.h"

namespace pokiz {

// The job-start commands: CAN, then the print direction of the PrintQuality choice index.
ByteBuffer JobStartCommands(int iPrintQuality);

// The page-length commands of a page: ESC 6, ESC F with the two digits of n as raw bytes.
ByteBuffer PageLengthCommands(const PageFormat& page);
ByteBuffer PageLengthCommands(const cups_page_header2_t& header);

// An advance of f/180 inch plus the iOwed/360 inch that earlier advances of the page fell
// short of, in 1/120 inch units, truncated; iOwed becomes what this one falls short of (0 to 2).
int AdvanceUnits(int f, int& iOwed);

// Appends the advance over f/180 inch (and what is owed): ESC % 5 255 as often as needed, then
// always ESC % 5 with the rest.
void AppendSkip(int f, int& iOwed, ByteBuffer& out);

// Appends the pass of a bit band: bit image, CR, and ESC % 5 16 unless it is the page's last.
void Remix24RowsPrnData(const dotmatrix::BitBand& band, ByteBuffer& pPrintData,
                        bool bLastDataBlock);

// Composes one RGB band (read only): the whole band halftoned as one black layer, one pass.
void RemixBandPrnData(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                      ByteBuffer& pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iThreshold, dotmatrix::BandWorkspace& workspace);
// As above, with buffers of its own.
void RemixBandPrnData(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                      ByteBuffer& pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iThreshold);

// The job's options. The defaults are what a queue without these options gets.
struct PokizSettings {
  int printQuality = -1;  // PrintQuality: 1 one direction, 2 both (ESC %)
  int iThreshold = 1;     // threshold offset of the halftoning (Threshold index - 127)
};

// Reads the back end's options.
PokizSettings ReadPokizSettings(const OptionSource& options);

// The back end's hooks.
class PokizBackend final : public Backend {
 public:
  PokizBackend();
  explicit PokizBackend(const PokizSettings& settings);
  PokizBackend(const PokizBackend&) = delete;
  PokizBackend& operator=(const PokizBackend&) = delete;
  const char* Name() const override { return "Rastertotavro24pokiz"; }
  void ReadSettings(const OptionSource& options) override {
    settings_ = ReadPokizSettings(options);
  }
  const PokizSettings& settings() const { return settings_; }
  std::span<const char* const> OptionsRead() const override;
  // Pages at 360 x 360 dpi are halved to 180 x 180 dpi.
  bool HalvesPage(const PageFormat& page) const override;
  bool StopsPageOnCancel() const override { return true; }
  // CAN and the print direction.
  void StartJob(ByteSink& out) override;
  // The page-length commands; the page's resolution mode.
  void StartPage(const PageFormat& page, ByteSink& out) override;
  void WriteRow(ColourRow row) override;
  // The page's bands and the form feed.
  void EndPage(ByteSink& out) override;

 private:
  PokizSettings settings_;
  // Resolution mode, carried over to pages of an unknown resolution.
  dotmatrix::ResolutionMode mode_ = dotmatrix::ResolutionMode::k90;
  dotmatrix::BandWorkspace workspace_;
  dotmatrix::BandedPage page_;
};

}  // namespace pokiz
