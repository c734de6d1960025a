#pragma once
// Converting a decoded Y'CbCr 4:2:0 frame into a bottom-up ARGB32 frame
// buffer with the BT.601 studio-range integer terms. The vector paths and the
// plain loop give the same bytes; the plain one is kept as the reference the
// others are checked against.

#include <cstddef>
#include <cstdint>

struct YuvFrame;

// Where a frame lands: rows of rowPixels ARGB32 pixels, row 0 at the bottom,
// and row −1 (one row before buffer) the spare row an odd height writes.
// Pixels width .. paddedWidth − 1 of a row get the last column repeated.
struct YuvToRgbTarget
{
  uint32_t* buffer = nullptr;
  ptrdiff_t rowPixels = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t paddedWidth = 0;
};

// The ways to convert: the table loop, SSE2 blocks of 16 columns, and AVX2
// blocks of 32 on processors that have it. All write bytes 1-3 (R, G, B) of
// each pixel, keep byte 0 (alpha) and give the same bytes.
enum class YuvToRgbPath
{
  kPlain,
  kSse2,
  kAvx2
};
bool YuvToRgbPathAvailable(YuvToRgbPath path);
// An unavailable path converts through the table loop.
void YuvToRgbWith(YuvToRgbPath path, const YuvFrame& frame, const YuvToRgbTarget& target);
// The fastest path this processor has.
void YuvToRgbFast(const YuvFrame& frame, const YuvToRgbTarget& target);
