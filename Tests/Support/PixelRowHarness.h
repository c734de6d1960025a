#pragma once
// Drives the image library's row functions the way a surface blit does: one
// Blitter per image, one BlitRow per destination row, with the blit's 16.16
// stepping for nearest and bilinear scaling. Every source row is its own
// allocation, so a row function that reads past its row trips AddressSanitizer.

#include "External/ProphecySDK/src/prcore/Blitter.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pixeltest
{

struct Image
{
  int width = 0;
  int height = 0;
  int bytes = 0;
  std::vector<std::vector<uint8_t>> rows;

  Image(int w, int h, int bytesPerPixel) : width(w), height(h), bytes(bytesPerPixel), rows(size_t(h), std::vector<uint8_t>(size_t(w * bytesPerPixel)))
  {
  }
  uint8_t* Pixel(int x, int y) { return rows[size_t(y)].data() + size_t(x * bytes); }
  uint32_t Get(int x, int y) const
  {
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
      v |= uint32_t(rows[size_t(y)][size_t(x * bytes + i)]) << (8 * i);
    return v;
  }
  void Set(int x, int y, uint32_t v)
  {
    for (int i = 0; i < bytes; ++i)
      rows[size_t(y)][size_t(x * bytes + i)] = uint8_t(v >> (8 * i));
  }
};

// The image library's pixel format of an engine texture format.
inline prcore::PixelFormat Tex(int32_t textureFormat)
{
  prcore::PixelFormat format;
  TextureFormatToPixelFormat(format, textureFormat);
  return format;
}

// The 16.16 start and step along one axis.
struct AxisStep
{
  uint32_t start;
  uint32_t step;
};

inline AxisStep NearestStep(int source, int dest)
{
  const uint32_t step = uint32_t((uint64_t(source) << 16) / uint64_t(dest));
  return {step >> 1, step};
}

// Shrinking samples at the destination pixel's centre; growing spans the
// source's first pixel to its last.
inline AxisStep BilinearStep(int source, int dest)
{
  if (dest < source)
  {
    const uint32_t step = uint32_t((uint64_t(source) << 16) / uint64_t(dest));
    return {(step >> 1) - 0x8000, step};
  }
  const uint64_t span = dest - 1 == 0 ? 1 : uint64_t(dest - 1);
  return {0, uint32_t(((uint64_t(source) << 16) - 0x10000) / span)};
}

// Runs a set-up Blitter over a whole destination: unscaled, nearest or
// bilinear by its operation bits. destRow(y) and sourceRow(y) give row pointers.
template <typename DestRow, typename SourceRow>
void RunRows(const prcore::Blitter& blitter, int destWidth, int destHeight, DestRow destRow, int sourceWidth,
             int sourceHeight, SourceRow sourceRow)
{
  const int op = blitter.operation;
  if ((op & prcore::kBlitScale) == 0)
  {
    for (int y = 0; y < destHeight && y < sourceHeight; ++y)
    {
      prcore::BlitRow row;
      row.dest = destRow(y);
      row.src0 = sourceRow(y);
      row.count = destWidth < sourceWidth ? destWidth : sourceWidth;
      blitter.Blit(row);
    }
    return;
  }
  const bool bilinear = (op & prcore::kBlitBilinear) != 0;
  const AxisStep h = bilinear ? BilinearStep(sourceWidth, destWidth) : NearestStep(sourceWidth, destWidth);
  const AxisStep vAxis = bilinear ? BilinearStep(sourceHeight, destHeight) : NearestStep(sourceHeight, destHeight);
  for (int y = 0; y < destHeight; ++y)
  {
    const uint32_t v = vAxis.start + uint32_t(y) * vAxis.step;
    const int sy = int(v >> 16);
    prcore::BlitRow row;
    row.dest = destRow(y);
    row.src0 = sourceRow(sy);
    row.src1 = sy + 1 < sourceHeight ? sourceRow(sy + 1) : row.src0;
    row.v = v & 0xffff;
    row.u = h.start;
    row.du = h.step;
    row.count = destWidth;
    blitter.Blit(row);
  }
}

inline void RunRows(const prcore::Blitter& blitter, Image& dest, Image& source)
{
  RunRows(
      blitter, dest.width, dest.height, [&](int y) { return dest.Pixel(0, y); }, source.width, source.height,
      [&](int y) { return static_cast<const uint8_t*>(source.Pixel(0, y)); });
}

} // namespace pixeltest
