// The images a job may carry (PNG and JPEG), decoded by the application with limits: the
// image's size is checked before any pixel is decoded, pixels are decoded row by row into
// one buffer of the size checked, a damaged or truncated image ends the decoding with a
// reason, and a cancelled job stops it between rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace tavro::app {

enum class ImageFormat { kPng, kJpeg };

// The largest image decoded: its width and height in pixels and the bytes of its pixels
// (and of any whole-image buffer the decoding needs).
struct ImageLimits {
  int maxWidth;
  int maxHeight;
  size_t maxBytes;
};

// What the image's header says.
struct ImageInfo {
  int width;
  int height;
  bool colour;
};

// A decoded image: rows top to bottom, grey (depth 1) or sRGB (depth 3) pixels, transparent
// pixels composited over white.
struct Image {
  int width = 0;
  int height = 0;
  int depth = 0;
  int ppi = 0;  // pixels per inch, 0 when unknown or not the same across and down
  std::vector<uint8_t> pixels;
};

enum class ImageStatus { kOk, kDamaged, kTooLarge, kCancelled };

struct ImageResult {
  ImageStatus status = ImageStatus::kOk;
  std::string message;  // the reason, for the job's message (empty when decoded)
};

// Called once the header is read: the depth wanted (1 or 3) for the image.
using ImageDepth = std::function<int(const ImageInfo&)>;
// Asked between rows: true stops the decoding (the job has been cancelled).
using ImageCancelled = std::function<bool()>;

// Decodes the image in `file` into `image`.
ImageResult DecodeImage(ImageFormat format, std::FILE* file, const ImageLimits& limits,
                        const ImageDepth& depth, const ImageCancelled& cancelled, Image& image);

}  // namespace tavro::app
