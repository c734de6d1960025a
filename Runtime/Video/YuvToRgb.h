#pragma once
// Converting a decoded Y'CbCr 4:2:0 frame into a bottom-up ARGB32 frame
// buffer with the BT.601 studio-range integer terms. The fast path and the
// plain loop give the same bytes; the plain one is kept as the reference the
// fast one is checked against.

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

// Both write bytes 1-3 (R, G, B) of each pixel and keep byte 0 (alpha).
void YuvToRgbPlain(const YuvFrame& frame, const YuvToRgbTarget& target);
void YuvToRgbFast(const YuvFrame& frame, const YuvToRgbTarget& target);
