// Back end of Rastertotavro24poki, the filter for 24-pin dot-matrix printers with a red and
// black ribbon: ESC/P commands, each band sorted into a red and a black layer.
#pragma once

#include <cstdint>
#include <optional>

#include "pin_backend.h"

namespace poki {

// The layer a band pixel goes to.
enum class PixelLayer { kWhite, kBlack, kRed };

// Sorts a pixel: pure white goes nowhere; red when iMinR <= r <= iMaxR and green and blue are
// both below red; black otherwise.
PixelLayer SortPixel(uint8_t r, uint8_t g, uint8_t b, int iMinR, int iMaxR);

// The print-direction command of a PrintQuality choice index (empty for none).
ByteBuffer PrintDirectionCommand(int iPrintQuality);

// The page-length commands of a page: ESC 2, ESC C n.
ByteBuffer PageLengthCommands(const PageFormat& page);
// The longest page ESC C n carries, in lines: n is one byte. The back end refuses a longer page
// (PageLengthCommands would send the length's low 8 bits).
inline constexpr long kMaxPageLengthLines = 255;

// Appends the advance over f/180 inch: ESC J 255 as often as needed, then ESC J with the rest.
void AppendSkip(int f, ByteBuffer& out);

// Appends to *pPrintData one pass of a bit band: colour, bit image, CR, and ESC J 24 when asked for
// and the band is not the page's last.
void Remix24RowsPrnData(const dotmatrix::BitBand& band, ByteBuffer* pPrintData, bool bLastDataBlock,
                        bool bRedDataBlock, bool bSendMoveCmd);

// Composes one RGB band: sorts red from black, halftones each layer that received a pixel and
// appends its pass; the last pass carries the advance to the next band. The band is read only;
// the layers and bit bands are the workspace's. `hasRed`, when known (Band::hasRed, found with
// the same iMinR and iMaxR), spares the scan for a red pixel.
void RemixBandPrnData(const uint8_t* pBmpData, int bytesPerRow, int bmpWidth, int iRowsHeight,
                      ByteBuffer* pPrintData, bool bLastDataBlock, dotmatrix::ResolutionMode mode,
                      int iMinR, int iMaxR, int iThreshold, dotmatrix::BandWorkspace& workspace,
                      std::optional<bool> hasRed = std::nullopt);

// The job's options. The defaults are what a queue without these options gets.
struct PokiSettings {
  int printQuality = -1;  // PrintQuality: 1 one direction, 2 both (ESC U)
  int minRed = -1;        // MinRed: the smallest red component printed red
  int iThreshold = 1;     // threshold offset of the halftoning (Threshold index - 127)
};

// Reads the two-colour back end's options.
PokiSettings ReadPokiSettings(const OptionSource& options);

// The back end's hooks; the page hooks are the 24-pin ones (PinBackend).
class PokiBackend final : public dotmatrix::PinBackend {
 public:
  PokiBackend();
  explicit PokiBackend(const PokiSettings& settings);
  const char* Name() const override { return "Rastertotavro24poki"; }
  void ReadSettings(const OptionSource& options) override { settings_ = ReadPokiSettings(options); }
  const PokiSettings& settings() const { return settings_; }
  std::span<const char* const> OptionsRead() const override;
  // The job-start block and the print direction.
  void StartJob(ByteSink& out) override;
  // The job-end command.
  void EndJob(ByteSink& out) override;

 private:
  // MinRed and the threshold.
  dotmatrix::BandSettings PageBandSettings() const override;
  // The band sorted into its red and black passes.
  void AppendBand(const dotmatrix::Band& band, const dotmatrix::BandSettings& bandSettings,
                  dotmatrix::BandWorkspace& workspace, ByteBuffer& out) const override;

  PokiSettings settings_;
};

}  // namespace poki
