// PNG encoding: signature, IHDR, PLTE, one IDAT with the zlib stream of the filtered rows, IEND.
#include "png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

namespace tavro::preview {
namespace {

// The eight bytes every PNG file starts with.
constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Colour type 3: palette indexes.
constexpr uint8_t kColourTypePalette = 3;
// Filter type 0 (none) in front of every row.
constexpr uint8_t kRowFilterNone = 0;

// Appends a 32-bit big-endian number.
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

// Appends one chunk: length, type, data and the CRC of type and data.
void PutChunk(std::vector<uint8_t>& out, const char (&type)[5], std::span<const uint8_t> data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  const size_t typeAt = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + typeAt, static_cast<uInt>(4 + data.size()));
  PutU32(out, static_cast<uint32_t>(crc));
}

}  // namespace

std::vector<uint8_t> EncodePng(const IndexedImage& image, std::span<const Rgb> palette) {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() != static_cast<size_t>(image.width) * image.height) {
    throw std::runtime_error("empty or inconsistent image");
  }
  return EncodePng(image.width, image.height, palette, [&image](int y, uint8_t* pixels) {
    const auto row = image.pixels.begin() + static_cast<size_t>(y) * image.width;
    std::copy(row, row + image.width, pixels);
  });
}

// Rows are stored unfiltered: the pictures are mostly runs of one colour, which deflate
// packs well as they are. They are compressed as they are painted, at zlib's default level:
// the best level searches so long on the scattered dots of a dithered page (a byte per dot,
// two values) that it takes 25 times as long for a file 4 % smaller.
std::vector<uint8_t> EncodePng(int width, int height, std::span<const Rgb> palette,
                               const RowPainter& paintRow) {
  if (width <= 0 || height <= 0) throw std::runtime_error("empty image");
  if (palette.empty() || palette.size() > 256) throw std::runtime_error("bad palette size");

  std::vector<uint8_t> header;
  PutU32(header, static_cast<uint32_t>(width));
  PutU32(header, static_cast<uint32_t>(height));
  header.push_back(8);  // bit depth
  header.push_back(kColourTypePalette);
  header.push_back(0);  // compression: deflate
  header.push_back(0);  // filter method 0
  header.push_back(0);  // no interlace

  std::vector<uint8_t> colours;
  for (const Rgb& c : palette) colours.insert(colours.end(), c.begin(), c.end());

  z_stream zs{};
  if (deflateInit(&zs, Z_DEFAULT_COMPRESSION) != Z_OK) throw std::runtime_error("zlib error");
  std::vector<uint8_t> packed;
  std::vector<uint8_t> row(static_cast<size_t>(width) + 1);
  uint8_t chunk[1 << 16];
  // Compresses what zs holds as input; `flush` is Z_FINISH after the last row.
  const auto pack = [&](int flush) {
    int rc;
    do {
      zs.next_out = chunk;
      zs.avail_out = sizeof chunk;
      rc = deflate(&zs, flush);
      if (rc == Z_STREAM_ERROR) throw std::runtime_error("zlib error");
      packed.insert(packed.end(), chunk, chunk + (sizeof chunk - zs.avail_out));
    } while (zs.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
  };
  try {
    for (int y = 0; y < height; ++y) {
      row[0] = kRowFilterNone;
      paintRow(y, row.data() + 1);
      zs.next_in = row.data();
      zs.avail_in = static_cast<uInt>(row.size());
      pack(Z_NO_FLUSH);
    }
    pack(Z_FINISH);
  } catch (...) {
    deflateEnd(&zs);
    throw;
  }
  deflateEnd(&zs);

  std::vector<uint8_t> png(std::begin(kSignature), std::end(kSignature));
  PutChunk(png, "IHDR", header);
  PutChunk(png, "PLTE", colours);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", {});
  return png;
}

}  // namespace tavro::preview
