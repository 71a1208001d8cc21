// Image toolkit shared by every filter: grey level, Floyd-Steinberg halftoning to one bit
// per pixel, 2:1 reduction, page edge detection and content shifting.
//
// A 1-bit image is rows of width / 8 bytes, most significant bit = leftmost pixel, a set
// bit prints a dot. Widths passed in are always multiples of 8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

using ByteBuffer = std::vector<uint8_t>;

// Grey level of an RGB pixel: trunc((R * 0.299 + G * 0.587) + B * 0.114) in double precision,
// two products added, then the third.
int GreyLevel(uint8_t r, uint8_t g, uint8_t b);

// Packs pixels that are already pure black or white: a bit is set when red < nThreshold.
ByteBuffer color2mono(int width, int height, const uint8_t* data24, int nThreshold);

// Halftones the RGB image in place by error diffusion (threshold = iOffsetThreshold + 127)
// and returns its packed 1-bit image.
ByteBuffer FloydSteinberg(int width, int height, uint8_t* data24, int iOffsetThreshold);

// Width of the halved image: half the width rounded up, then up to a multiple of 8.
int HalvedWidth(int width);
// Height of the halved image: half the height rounded up.
int HalvedHeight(int height);
// Halves a 1-bit image 2:1 each way; a result pixel is black when any of its four is.
ByteBuffer resize_image_bw(const uint8_t* input, int width, int height);

// Measures the blank margins around the content; false when the page has no black pixel.
bool GetPageEdge(const uint8_t* pBmpData, int bytePerLine, int bmpWidth, int bmpHeight,
                 int& iLeftEdge, int& iRightEdge, int& iTopEdge, int& iBottomEdge);
// Brings val into [min, max].
int LimitOffset(int min, int max, int val);
// The offsets to apply: limited to the margins when protect is set.
void ComputeOffset(int leftMargin, int rightMargin, int topMargin, int bottomMargin, int offsetX,
                   int offsetY, bool protect, int& pActOffsetX, int& pActOffsetY);
// Copies each pixel of a row iOffsetX columns over, dropping what falls off either end.
void ShiftRowData(const uint8_t* pSrcData, uint8_t* pDstData, int iImgWidth, int iOffsetX);
// A shifted copy of the page, or an empty buffer when there is nothing to shift.
ByteBuffer MovePageData(const uint8_t* bmpData, size_t dataSize, int bytesPerLine, int imgWidth,
                        int imgHeight, int leftMargin, int rightMargin, int topMargin,
                        int bottomMargin, int offsetX, int offsetY, bool protect);
// A label offset choice index (index * 5 - 120 mm) in dots at dpi, truncated toward zero.
int LabelOffsetDots(int index, int dpi);
