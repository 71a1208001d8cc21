// PNG and JPEG decoding with limits. libpng and libjpeg report errors by longjmp; the
// functions that set the jump point (ReadPng, ReadJpeg) hold only plain locals, and every
// buffer lives in the caller, so that nothing is skipped when the jump is taken.
#include "image_input.h"

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <new>

namespace tavro::app {

namespace {

// libjpeg-turbo decodes a progressive JPEG scan by scan; a file of a few kilobytes can ask for
// thousands of scans, each a pass over the whole image. Real images have about ten.
constexpr int kMaxJpegScans = 500;

// The grey level of an sRGB pixel: its luminance, weights in 1/32768 (0.2126, 0.7152, 0.0722).
uint8_t Grey(int r, int g, int b) {
  return static_cast<uint8_t>((r * 6966 + g * 23436 + b * 2366 + 16384) >> 15);
}

// A channel composited over white by its alpha.
int OverWhite(int c, int a) {
  return (c * a + 255 * (255 - a) + 127) / 255;
}

// Converts one row of RGBA pixels to the image's depth, over white.
void FromRgba(const uint8_t* in, int width, int depth, uint8_t* out) {
  for (int x = 0; x < width; ++x, in += 4) {
    const int r = OverWhite(in[0], in[3]);
    const int g = OverWhite(in[1], in[3]);
    const int b = OverWhite(in[2], in[3]);
    if (depth == 1) {
      *out++ = Grey(r, g, b);
    } else {
      *out++ = static_cast<uint8_t>(r);
      *out++ = static_cast<uint8_t>(g);
      *out++ = static_cast<uint8_t>(b);
    }
  }
}

// Converts one row of `channels`-byte pixels (1 grey, 3 RGB) to the image's depth.
void FromPixels(const uint8_t* in, int width, int channels, int depth, uint8_t* out) {
  for (int x = 0; x < width; ++x, in += channels) {
    if (channels == depth) {
      for (int c = 0; c < depth; ++c) *out++ = in[c];
    } else if (depth == 1) {
      *out++ = Grey(in[0], in[1], in[2]);
    } else {
      *out++ = in[0];
      *out++ = in[0];
      *out++ = in[0];
    }
  }
}

// The checks common to both formats once the size is known: the depth asked for and the
// limits. Fills `message` and returns false when the image is refused.
ImageStatus CheckSize(const ImageInfo& info, const ImageLimits& limits, int depth,
                      size_t extraPerPixel, char* message, size_t messageSize) {
  if (info.width < 1 || info.height < 1) {
    std::snprintf(message, messageSize, "The image has no pixels (%d x %d).", info.width,
                  info.height);
    return ImageStatus::kDamaged;
  }
  const size_t pixels = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
  const size_t perPixel = static_cast<size_t>(depth) + extraPerPixel;
  if (info.width > limits.maxWidth || info.height > limits.maxHeight ||
      pixels > limits.maxBytes / perPixel) {
    std::snprintf(message, messageSize,
                  "The image is too large to print: %d x %d pixels (at most %d x %d, %zu MB).",
                  info.width, info.height, limits.maxWidth, limits.maxHeight,
                  limits.maxBytes / (1024 * 1024));
    return ImageStatus::kTooLarge;
  }
  return ImageStatus::kOk;
}

// ---- PNG ----

struct PngState {
  char message[256] = "";
};

void PngError(png_structp pp, png_const_charp text) {
  auto* state = static_cast<PngState*>(png_get_error_ptr(pp));
  std::snprintf(state->message, sizeof state->message,
                "The PNG image is damaged or incomplete (%s).", text);
  png_longjmp(pp, 1);
}

void PngWarning(png_structp /*pp*/, png_const_charp /*text*/) {}

// The buffers of a PNG decoding: one RGBA row, or every row of an interlaced image.
struct PngBuffers {
  std::vector<uint8_t> rgba;
  std::vector<png_bytep> rows;
};

ImageStatus ReadPng(png_structp pp, png_infop info, std::FILE* file, const ImageLimits& limits,
                    const ImageDepth& chooseDepth, const ImageCancelled& cancelled, Image& image,
                    PngBuffers& buffers, PngState& state) {
  if (setjmp(png_jmpbuf(pp))) return ImageStatus::kDamaged;
  png_init_io(pp, file);
#if defined(PNG_SKIP_sRGB_CHECK_PROFILE) && defined(PNG_SET_OPTION_SUPPORTED)
  // Profiles that some programs write are refused by libpng's check; the pixels are good.
  png_set_option(pp, PNG_SKIP_sRGB_CHECK_PROFILE, PNG_OPTION_ON);
#endif
  png_read_info(pp, info);
  const ImageInfo header{static_cast<int>(png_get_image_width(pp, info)),
                         static_cast<int>(png_get_image_height(pp, info)),
                         (png_get_color_type(pp, info) & PNG_COLOR_MASK_COLOR) != 0};
  const bool interlaced = png_get_interlace_type(pp, info) != PNG_INTERLACE_NONE;
  const int depth = chooseDepth(header);
  // An interlaced image is decoded whole, 4 bytes a pixel, before it is converted.
  const ImageStatus size =
      CheckSize(header, limits, depth, interlaced ? 4 : 0, state.message, sizeof state.message);
  if (size != ImageStatus::kOk) return size;
  const png_uint_32 xppi = png_get_x_pixels_per_inch(pp, info);
  image.ppi =
      xppi == png_get_y_pixels_per_inch(pp, info) && xppi <= 100000 ? static_cast<int>(xppi) : 0;

  // Every PNG becomes 8-bit RGBA rows.
  png_set_expand(pp);
  png_set_scale_16(pp);
  png_set_gray_to_rgb(pp);
  png_set_add_alpha(pp, 0xFF, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(pp);
  png_read_update_info(pp, info);

  image.width = header.width;
  image.height = header.height;
  image.depth = depth;
  const size_t rowBytes = static_cast<size_t>(header.width) * 4;
  image.pixels.resize(static_cast<size_t>(header.width) * header.height * depth);
  buffers.rgba.resize(interlaced ? rowBytes * header.height : rowBytes);
  if (interlaced) {
    buffers.rows.resize(header.height);
    for (int y = 0; y < header.height; ++y) buffers.rows[y] = &buffers.rgba[rowBytes * y];
  }
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < header.height; ++y) {
      if (cancelled()) return ImageStatus::kCancelled;
      png_bytep row = interlaced ? buffers.rows[y] : buffers.rgba.data();
      png_read_row(pp, row, nullptr);
      if (!interlaced) {
        FromRgba(row, header.width, depth,
                 &image.pixels[static_cast<size_t>(y) * header.width * depth]);
      }
    }
  }
  if (interlaced) {
    for (int y = 0; y < header.height; ++y) {
      FromRgba(buffers.rows[y], header.width, depth,
               &image.pixels[static_cast<size_t>(y) * header.width * depth]);
    }
  }
  // The chunks after the image data are not read: the pixels are all there.
  return ImageStatus::kOk;
}

ImageResult DecodePng(std::FILE* file, const ImageLimits& limits, const ImageDepth& depth,
                      const ImageCancelled& cancelled, Image& image) {
  PngState state;
  png_structp pp = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, PngError, PngWarning);
  png_infop info = pp ? png_create_info_struct(pp) : nullptr;
  if (!info) {
    png_destroy_read_struct(&pp, nullptr, nullptr);
    return {ImageStatus::kTooLarge, "Unable to allocate memory for the image."};
  }
  PngBuffers buffers;
  ImageStatus status;
  try {
    status = ReadPng(pp, info, file, limits, depth, cancelled, image, buffers, state);
  } catch (const std::bad_alloc&) {
    std::snprintf(state.message, sizeof state.message, "Unable to allocate memory for the image.");
    status = ImageStatus::kTooLarge;
  }
  png_destroy_read_struct(&pp, &info, nullptr);
  if (status == ImageStatus::kOk || status == ImageStatus::kCancelled) return {status, ""};
  return {status, state.message};
}

// ---- JPEG ----

struct JpegErrors {
  jpeg_error_mgr mgr;
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 64] = "";
  const ImageCancelled* cancelled = nullptr;
  bool wasCancelled = false;
};

JpegErrors& ErrorsOf(j_common_ptr cinfo) {
  return *reinterpret_cast<JpegErrors*>(cinfo->err);
}

[[noreturn]] void JpegFail(j_common_ptr cinfo) {
  JpegErrors& errors = ErrorsOf(cinfo);
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::snprintf(errors.message, sizeof errors.message,
                "The JPEG image is damaged or incomplete (%s).", text);
  std::longjmp(errors.jump, 1);
}

// Warnings are data the library had to make up (a file that ends early, corrupt data): the
// image would print damaged, so they end the decoding as errors do.
void JpegMessage(j_common_ptr cinfo, int level) {
  if (level < 0) JpegFail(cinfo);
}

void JpegProgress(j_common_ptr cinfo) {
  JpegErrors& errors = ErrorsOf(cinfo);
  if (cinfo->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > kMaxJpegScans) {
    std::snprintf(errors.message, sizeof errors.message,
                  "The JPEG image is damaged (more than %d scans).", kMaxJpegScans);
    std::longjmp(errors.jump, 1);
  }
  if ((*errors.cancelled)()) {
    errors.wasCancelled = true;
    std::longjmp(errors.jump, 1);
  }
}

ImageStatus ReadJpeg(jpeg_decompress_struct* dinfo, JpegErrors& errors, std::FILE* file,
                     const ImageLimits& limits, const ImageDepth& chooseDepth,
                     const ImageCancelled& cancelled, Image& image, std::vector<uint8_t>& row) {
  if (setjmp(errors.jump)) {
    return errors.wasCancelled ? ImageStatus::kCancelled : ImageStatus::kDamaged;
  }
  jpeg_create_decompress(dinfo);
  dinfo->mem->max_memory_to_use = static_cast<long>(limits.maxBytes);
  dinfo->progress = &errors.progress;
  jpeg_stdio_src(dinfo, file);
  jpeg_read_header(dinfo, TRUE);
  const ImageInfo header{static_cast<int>(dinfo->image_width),
                         static_cast<int>(dinfo->image_height), dinfo->num_components > 1};
  const int depth = chooseDepth(header);
  const ImageStatus size =
      CheckSize(header, limits, depth, 0, errors.message, sizeof errors.message);
  if (size != ImageStatus::kOk) return size;
  if (dinfo->density_unit == 1 || dinfo->density_unit == 2) {
    const int x = dinfo->density_unit == 1 ? dinfo->X_density : dinfo->X_density * 254 / 100;
    const int y = dinfo->density_unit == 1 ? dinfo->Y_density : dinfo->Y_density * 254 / 100;
    image.ppi = x == y ? x : 0;
  }

  // Grey images decode as grey, every other as RGB; the row is then converted to the depth.
  const int channels = header.colour ? 3 : 1;
  dinfo->out_color_space = header.colour ? JCS_RGB : JCS_GRAYSCALE;
  dinfo->quantize_colors = FALSE;
  jpeg_start_decompress(dinfo);
  if (static_cast<int>(dinfo->output_width) != header.width ||
      static_cast<int>(dinfo->output_height) != header.height ||
      dinfo->output_components != channels) {
    std::snprintf(errors.message, sizeof errors.message,
                  "The JPEG image has a layout that cannot be printed.");
    return ImageStatus::kDamaged;
  }
  image.width = header.width;
  image.height = header.height;
  image.depth = depth;
  image.pixels.resize(static_cast<size_t>(header.width) * header.height * depth);
  row.resize(static_cast<size_t>(header.width) * channels);
  while (dinfo->output_scanline < dinfo->output_height) {
    if (cancelled()) return ImageStatus::kCancelled;
    const int y = static_cast<int>(dinfo->output_scanline);
    JSAMPROW rows[1] = {row.data()};
    if (jpeg_read_scanlines(dinfo, rows, 1) != 1) {
      std::snprintf(errors.message, sizeof errors.message,
                    "The JPEG image is damaged or incomplete (row %d).", y);
      return ImageStatus::kDamaged;
    }
    FromPixels(row.data(), header.width, channels, depth,
               &image.pixels[static_cast<size_t>(y) * header.width * depth]);
  }
  jpeg_finish_decompress(dinfo);
  return ImageStatus::kOk;
}

ImageResult DecodeJpeg(std::FILE* file, const ImageLimits& limits, const ImageDepth& depth,
                       const ImageCancelled& cancelled, Image& image) {
  jpeg_decompress_struct dinfo{};
  JpegErrors errors;
  dinfo.err = jpeg_std_error(&errors.mgr);
  errors.mgr.error_exit = JpegFail;
  errors.mgr.emit_message = JpegMessage;
  errors.progress.progress_monitor = JpegProgress;
  errors.cancelled = &cancelled;
  std::vector<uint8_t> row;
  ImageStatus status;
  try {
    status = ReadJpeg(&dinfo, errors, file, limits, depth, cancelled, image, row);
  } catch (const std::bad_alloc&) {
    std::snprintf(errors.message, sizeof errors.message,
                  "Unable to allocate memory for the image.");
    status = ImageStatus::kTooLarge;
  }
  jpeg_destroy_decompress(&dinfo);
  if (status == ImageStatus::kOk || status == ImageStatus::kCancelled) return {status, ""};
  return {status, errors.message};
}

}  // namespace

ImageResult DecodeImage(ImageFormat format, std::FILE* file, const ImageLimits& limits,
                        const ImageDepth& depth, const ImageCancelled& cancelled, Image& image) {
  image = Image{};
  ImageResult result = format == ImageFormat::kPng
                           ? DecodePng(file, limits, depth, cancelled, image)
                           : DecodeJpeg(file, limits, depth, cancelled, image);
  if (result.status != ImageStatus::kOk) image = Image{};
  return result;
}

}  // namespace tavro::app
