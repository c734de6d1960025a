#pragma once
// Blitter: the row function chosen once per blit of integer pixels, and what
// it needs. Copies, conversions and nearest or bilinear scaling all run one
// destination row at a time through a function that takes the Blitter and a
// BlitRow, so the per-pixel loops never branch on format.
//
// A Blitter is refused (left without a row function) for a format wider than
// 32 bits or narrower than one byte per pixel, for operation bits other than
// 1, 2, 3 and 5, and for a bilinear scale between two different formats.
// Row functions trust the BlitRow they are given: the caller keeps `count`
// pixels (and, scaling, every source column `u` reaches) inside its rows.

#include "External/ProphecySDK/src/prcore/PixelFormat.h"

#include <cstdint>

namespace prcore
{

// Places one channel of a source pixel value: ((p >> right) << left) & mask.
struct ChannelShift
{
  int left = 0;
  int right = 0;
  uint32_t mask = 0;

  constexpr uint32_t Apply(uint32_t pixel) const { return ((pixel >> right) << left) & mask; }
};

// Maps source channel mask `source` onto destination mask `dest`, aligned on
// their top bits (zero-filled below when widening, truncated when narrowing).
constexpr ChannelShift MakeChannelShift(uint32_t source, uint32_t dest)
{
  ChannelShift shift;
  if (source == 0 || dest == 0)
    return shift;
  const int k = HighestBit(dest) - HighestBit(source);
  if (k > 0)
  {
    shift.left = k;
    shift.mask = dest & (source << k);
  }
  else
  {
    shift.right = -k;
    shift.mask = dest & (source >> -k);
  }
  return shift;
}

// Operation bits.
constexpr int kBlitScale = 1;
constexpr int kBlitConvert = 2;
constexpr int kBlitBilinear = 4;

// One row function call.
struct BlitRow
{
  uint8_t* dest = nullptr;        // first destination pixel
  const uint8_t* src0 = nullptr;  // source row (upper row for bilinear)
  const uint8_t* src1 = nullptr;  // lower source row (bilinear only)
  int count = 0;                  // destination pixels to write
  uint32_t u = 0;                 // 16.16 source position of the first pixel (scaling)
  uint32_t du = 0;                // 16.16 source step per destination pixel (scaling)
  uint32_t v = 0;                 // fraction 0-65535 from src0 toward src1 (bilinear)
};

struct Blitter;
using RowFunction = void (*)(const Blitter& blitter, const BlitRow& row);

struct Blitter
{
  ChannelShift red;
  ChannelShift green;
  ChannelShift blue;
  ChannelShift alpha;
  ChannelShift intensity;
  uint32_t alphaFill = 0;
  PixelFormat dest;
  PixelFormat source;
  int operation = 0;
  RowFunction rowFunction = nullptr;

  // Chooses the row function for `operation` from `source` to `destFormat`;
  // false (no row function) when the pair or the operation is refused.
  bool Setup(const PixelFormat& destFormat, const PixelFormat& sourceFormat, int operationBits);

  void Blit(const BlitRow& row) const
  {
    if (rowFunction != nullptr)
      rowFunction(*this, row);
  }
};

// Luminance weights: entry i holds trunc(i × 0.114), trunc(i × 0.587) and
// trunc(i × 0.299) (single precision) for blue, green and red, then 0.
struct LuminanceTable
{
  uint8_t weights[256][4];
};

// Built once per process, on first use, by whichever thread asks first.
const LuminanceTable& GetLuminanceTable();

// Row functions for the special conversions between named positions 2-7
// (unscaled or scaled); null for any other pair. Used by the set-up.
RowFunction GetSpecialConverter(int sourcePosition, int destPosition, bool scaled);
// The bilinear row function for a format (special by position, else generic).
RowFunction GetBilinearFunction(const PixelFormat& format);
// The 8-bit windows the generic bilinear functions read each channel through.
ChannelShift MakeBilinearWindow(uint32_t mask);

} // namespace prcore
