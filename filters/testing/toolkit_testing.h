// Whole-image forms of the toolkit's row-by-row work, and a sink that keeps a back end's bytes in
// memory. No filter program uses them: the tests compare the row-by-row paths with these whole
// images, and drive back ends into a BufferSink.
#pragma once

#include <cstdint>
#include <span>

#include "backend.h"
#include "toolkit.h"

// A sink that collects the bytes in memory, for callers that pass them on themselves.
class BufferSink final : public ByteSink {
 public:
  void Write(std::span<const uint8_t> bytes) override {
    bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  }
  void Flush() override { ++flushes_; }
  const ByteBuffer& bytes() const { return bytes_; }
  int flushes() const { return flushes_; }

 private:
  ByteBuffer bytes_;
  int flushes_ = 0;
};

// Packs pixels that are already pure black or white: a bit is set when red < nThreshold.
ByteBuffer color2mono(int width, int height, const uint8_t* data24, int nThreshold);

// Halftones the RGB image in place by error diffusion (threshold = iOffsetThreshold + 127),
// row by row through RowDitherer, and returns its packed 1-bit image.
ByteBuffer FloydSteinberg(int width, int height, uint8_t* data24, int iOffsetThreshold);

// Halves a 1-bit image 2:1 each way through HalveRowPair; a result pixel is black when any of
// its four is.
ByteBuffer resize_image_bw(const uint8_t* input, int width, int height);
