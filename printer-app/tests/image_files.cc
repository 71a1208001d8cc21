// PNG and JPEG writing for the tests.
#include "image_files.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>
#include <stdexcept>

namespace tavro::app::testing {

namespace {

// The write callback libpng calls many times per image, with a piece of the file each time. The
// I/O pointer is the vector given to png_set_write_fn, so the pieces join up in order.
void AppendPng(png_structp pp, png_bytep data, png_size_t size) {
  auto* out = static_cast<ImageBytes*>(png_get_io_ptr(pp));
  out->insert(out->end(), data, data + size);
}

// Nothing is buffered here, but a null flush callback would make libpng fall back to its own,
// which treats the I/O pointer as a FILE.
void FlushPng(png_structp /*pp*/) {}

}  // namespace

ImageBytes EncodePng(const PngSpec& spec) {
  ImageBytes out;
  png_structp pp = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(pp);
  // With no error handler given, libpng reports an error by jumping back here, where the structs
  // are freed before the throw.
  if (setjmp(png_jmpbuf(pp))) {
    png_destroy_write_struct(&pp, &info);
    throw std::runtime_error("libpng could not write the test image");
  }
  png_set_write_fn(pp, &out, AppendPng, FlushPng);
  png_set_IHDR(pp, info, spec.width, spec.height, spec.bitDepth, spec.colorType,
               spec.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec.palette.empty()) {
    png_set_PLTE(pp, info, reinterpret_cast<png_const_colorp>(spec.palette.data()),
                 static_cast<int>(spec.palette.size() / 3));
  }
  if (!spec.transparency.empty()) {
    png_set_tRNS(pp, info, spec.transparency.data(), static_cast<int>(spec.transparency.size()),
                 nullptr);
  }
  if (spec.ppi > 0) {
    // Pixels per inch to pixels per metre, rounded: 300 gives 3000127 / 254 = 11811.
    const auto ppm = static_cast<png_uint_32>((spec.ppi * 10000 + 127) / 254);
    png_set_pHYs(pp, info, ppm, ppm, PNG_RESOLUTION_METER);
  }
  png_write_info(pp, info);
  // The row length comes from the data, so it holds for any packing: 8 one-bit pixels make 1 byte,
  // 2 sixteen-bit grey ones 4. The height must not be 0.
  const size_t rowBytes = spec.rows.size() / static_cast<size_t>(spec.height);
  std::vector<png_bytep> rows(spec.height);
  for (int y = 0; y < spec.height; ++y) {
    rows[y] = const_cast<png_bytep>(&spec.rows[rowBytes * y]);
  }
  // Writes all seven passes itself when the image is interlaced, so the rows are whole image rows
  // either way.
  png_write_image(pp, rows.data());
  png_write_end(pp, info);
  png_destroy_write_struct(&pp, &info);
  return out;
}

ImageBytes ShortPng(int width, int height) {
  PngSpec one;
  one.width = width;
  one.rows.assign(width, 0x80);
  ImageBytes bytes = EncodePng(one);
  // IHDR's height is the big-endian word at byte 20; the chunk's CRC (over its type and 13
  // bytes of data) follows at byte 29.
  for (int i = 0; i < 4; ++i) bytes[20 + i] = static_cast<uint8_t>(height >> (24 - 8 * i));
  // Byte 12 follows the 8-byte signature and the chunk's 4-byte length. With the CRC renewed, the
  // header passes its check and the decoder meets the missing rows instead.
  const uLong crc = crc32(0, &bytes[12], 17);
  for (int i = 0; i < 4; ++i) bytes[29 + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
  return bytes;
}

ImageBytes EncodeJpeg(int width, int height, int components, const ImageBytes& pixels, int ppi,
                      int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr jerr{};
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // Starting from a null buffer, the library allocates the memory itself.
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = static_cast<JDIMENSION>(width);
  cinfo.image_height = static_cast<JDIMENSION>(height);
  cinfo.input_components = components;
  cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  // Needs the input colour space set, and resets quality and density, so those follow it.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  if (ppi > 0) {
    cinfo.density_unit = 1;
    cinfo.X_density = cinfo.Y_density = static_cast<UINT16>(ppi);
  }
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        &pixels[static_cast<size_t>(cinfo.next_scanline) * width * components]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // The buffer and size are final only after jpeg_finish_compress; destroying the compressor
  // leaves the buffer to the caller to free.
  ImageBytes out(buffer, buffer + size);
  std::free(buffer);
  return out;
}

}  // namespace tavro::app::testing
