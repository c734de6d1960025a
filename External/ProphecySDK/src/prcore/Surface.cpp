/*
 * Copies, scales, clears and flips pixel blocks, and allocates them for Bitmap. BlitImage reduces
 * a request to operation bits, then picks a route: a byte copy, the floating-point path when
 * either side is not integer, or a Blitter set up once and called for each destination row.
 * BlitImageAt clips first and hands BlitImage two sub-surfaces of equal size. The scale helpers
 * supply the start and step that the row loop accumulates. Sub-surfaces share their parent's
 * pixels, and only a Bitmap frees them.
 */
#include "External/ProphecySDK/src/prcore/Surface.h"

#include "External/ProphecySDK/src/prcore/Blitter.h"
#include "External/ProphecySDK/src/prcore/PixelAccess.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace prcore
{
namespace
{

// Integer, float or half: a format the library can touch at all.
bool HasKnownKind(const PixelFormat& f)
{
  return (f.type & (PF_INTEGER | PF_FLOAT | PF_HALF)) != 0 && f.GetBytes() > 0;
}

// Integer pixels of 1-4 bytes, the only ones the integer paths handle.
int IntegerPixelBytes(const PixelFormat& f)
{
  const int bytes = f.GetBytes();
  return f.IsInteger() && bytes >= 1 && bytes <= 4 ? bytes : 0;
}

// `value` must have no bits outside `mask`, because it is ORed over the pixel bits that the mask
// leaves in place.
template <int Bytes>
void ClearRows(const Surface& s, uint32_t value, uint32_t mask)
{
  for (int y = 0; y < s.height; ++y)
  {
    uint8_t* p = s.Row(y);
    for (int x = 0; x < s.width; ++x, p += Bytes)
      WritePixel<Bytes>(p, value | (ReadPixel<Bytes>(p) & ~mask));
  }
}

} // namespace

bool Rect::Intersect(Rect& result, const Rect& a, const Rect& b)
{
  // Edges are inclusive: x 5 with width 3 ends at 7.
  const int64_t aRight = int64_t(a.x) + a.width - 1, aBottom = int64_t(a.y) + a.height - 1;
  const int64_t bRight = int64_t(b.x) + b.width - 1, bBottom = int64_t(b.y) + b.height - 1;
  if (aRight < b.x || aBottom < b.y || bRight < a.x || bBottom < a.y)
    return false;
  const int64_t x = std::max(a.x, b.x), y = std::max(a.y, b.y);
  const int64_t right = std::min(aRight, bRight), bottom = std::min(aBottom, bBottom);
  // Catches empty rectangles that pass the test above: x 5 with width 0 has right edge 4, which
  // still overlaps a rectangle spanning 0 to 9.
  if (right < x || bottom < y)
    return false;
  // Both edges lie within a and b, so the sizes fit an int again.
  result = Rect{int(x), int(y), int(right - x + 1), int(bottom - y + 1)};
  return true;
}

Surface::Surface(int w, int h, int rowPitch, const PixelFormat& pixelFormat, void* pixels)
  : width(w), height(h), pitch(rowPitch), format(pixelFormat), image(static_cast<uint8_t*>(pixels))
{
  // The assertion only reports; the members keep the bad sizes, and HasPixels turns later
  // operations away.
  if (width <= 0 || height <= 0)
    AssertString("width <= 0 || height <= 0");
}

Surface Surface::SubSurface(int x, int y, int w, int h) const
{
  Surface sub;
  sub.width = w;
  sub.height = h;
  sub.pitch = pitch;
  sub.format = format;
  // The parent's pitch is kept, so stepping a row skips the pixels outside the rectangle. The
  // result must not outlive the parent's pixels.
  sub.image = image + int64_t(y) * pitch + int64_t(x) * format.GetBytes();
  return sub;
}

ScaleStep NearestScaleStep(int source, int dest)
{
  // 64-bit: (source << 16) overflows an int from 32768 pixels on.
  const uint32_t step = uint32_t((int64_t(source) << 16) / dest);
  // Starting half a step in samples the middle of each source span: 4 pixels onto 2 give step
  // 0x20000 and start 0x10000, so columns 1 and 3 are read.
  return {step >> 1, step};
}

ScaleStep BilinearScaleStep(int source, int dest)
{
  if (dest < source)
  {
    const uint32_t step = uint32_t((int64_t(source) << 16) / dest);
    // Shrinking centres the two-pixel blend: 4 onto 2 starts at 0x8000, halfway between pixels 0
    // and 1. The step is at least 0x10000 here, so the subtraction cannot wrap.
    return {(step >> 1) - 0x8000, step};
  }
  // Enlarging pins the first and last pixels of both axes together: 2 onto 5 steps by 0x4000,
  // ending exactly on source pixel 1. A single destination pixel would otherwise divide by zero.
  const int64_t span = dest - 1 == 0 ? 1 : dest - 1;
  return {0, uint32_t(((int64_t(source) << 16) - 0x10000) / span)};
}

bool CheckScaleAxis(int source, int dest)
{
  if (source < 65536 && dest < 65536)
    return true;
  ErrorString("Image too large to scale: 16.16 positions need fewer than 65536 pixels per axis");
  return false;
}

void Surface::BlitImage(const Surface& source, int mode)
{
  if (!HasPixels() || !source.HasPixels() || !HasKnownKind(format) || !HasKnownKind(source.format))
    return;
  const bool scale = width != source.width || height != source.height;
  const bool convert = !(format == source.format);
  int operation = convert ? kBlitConvert : 0;
  if (scale && mode == BLIT_SCALE)
    operation |= kBlitScale;
  else if (scale && mode == BLIT_BILINEAR_SCALE)
    operation |= kBlitScale | kBlitBilinear;

  const int rows = std::min(height, source.height);
  // Also reached when sizes differ under BLIT_COPY, in which case just the shared top-left area is
  // copied. Testing this before the integer check lets equal float formats be copied as plain
  // bytes.
  if (operation == 0)
  {
    const size_t bytes = size_t(format.GetBytes()) * size_t(std::min(width, source.width));
    for (int y = 0; y < rows; ++y)
      std::memmove(Row(y), source.Row(y), bytes);
    return;
  }
  if (!format.IsInteger() || !source.format.IsInteger())
  {
    BlitImageFloat(source, mode);
    return;
  }
  // Blitter refuses bilinear scaling between different formats, so dropping the bit falls back to
  // nearest scaling with conversion.
  if (convert)
    operation &= ~kBlitBilinear;
  Blitter blitter;
  if (!blitter.Setup(format, source.format, operation))
    return;

  BlitRow row;
  if ((operation & kBlitScale) == 0)
  {
    row.count = std::min(width, source.width);
    for (int y = 0; y < rows; ++y)
    {
      row.dest = Row(y);
      row.src0 = source.Row(y);
      blitter.Blit(row);
    }
    return;
  }

  if (!CheckScaleAxis(source.width, width) || !CheckScaleAxis(source.height, height))
    return;
  const bool bilinear = (operation & kBlitBilinear) != 0;
  const ScaleStep u = bilinear ? BilinearScaleStep(source.width, width) : NearestScaleStep(source.width, width);
  const ScaleStep v = bilinear ? BilinearScaleStep(source.height, height) : NearestScaleStep(source.height, height);
  row.u = u.start;
  row.du = u.step;
  row.count = width;
  uint32_t position = v.start;
  for (int y = 0; y < height; ++y, position += v.step)
  {
    const int sourceRow = int(position >> 16);
    row.dest = Row(y);
    row.src0 = source.Row(sourceRow);
    // The last source row has no lower neighbour, so it is blended with itself instead of reading
    // past the image.
    row.src1 = sourceRow + 1 < source.height ? source.Row(sourceRow + 1) : row.src0;
    row.v = position & 0xffff;
    blitter.Blit(row);
  }
}

void Surface::BlitImageAt(int x, int y, const Surface& source)
{
  if (image == nullptr || source.image == nullptr)
  {
    AssertString("!image || !source.image");
    return;
  }
  Rect common;
  if (!Rect::Intersect(common, Rect{x, y, source.width, source.height}, Rect{0, 0, width, height}))
    return;
  // Both views get the clipped size, so the blit below converts if needed but never scales. With x
  // = -3, the destination starts at column 0 and the source at column 3.
  Surface dest = SubSurface(common.x, common.y, common.width, common.height);
  const Surface from =
      source.SubSurface(int(int64_t(common.x) - x), int(int64_t(common.y) - y), common.width, common.height);
  dest.BlitImage(from, BLIT_COPY);
}

void Surface::Clear(uint32_t color, int flags)
{
  if (!HasPixels() || !HasKnownKind(format))
    return;
  if (!format.IsInteger())
  {
    ClearFloat(color, flags);
    return;
  }
  uint32_t value = 0, mask = 0;
  if (format.IsIntensity())
  {
    const LuminanceTable& table = GetLuminanceTable();
    // Each weight is truncated, so white gives 76 + 149 + 29 = 254 and the sum always fits eight
    // bits.
    const uint32_t lum = uint32_t(table.weights[(color >> 16) & 0xff][kChannelRed]) +
                         table.weights[(color >> 8) & 0xff][kChannelGreen] + table.weights[color & 0xff][kChannelBlue];
    value = MakeChannelShift(0xff, format.bmask).Apply(lum) | MakeChannelShift(0xff000000u, format.amask).Apply(color);
    mask = ((flags & kClearColor) ? format.bmask : 0) | ((flags & kClearAlpha) ? format.amask : 0);
  }
  else
  {
    // For RGB565, 0xFFFF8040 becomes 0xF800 | 0x0400 | 0x0008 = 0xFC08; the empty alpha mask
    // contributes nothing.
    value = MakeChannelShift(0xff0000, format.rmask).Apply(color) | MakeChannelShift(0xff00, format.gmask).Apply(color) |
            MakeChannelShift(0xff, format.bmask).Apply(color) | MakeChannelShift(0xff000000u, format.amask).Apply(color);
    mask = ((flags & kClearColor) ? format.rmask | format.gmask | format.bmask : 0) |
           ((flags & kClearAlpha) ? format.amask : 0);
  }
  // Removes channels whose flag is not set, as ClearRows requires.
  value &= mask;
  switch (IntegerPixelBytes(format))
  {
  case 1: ClearRows<1>(*this, value, mask); break;
  case 2: ClearRows<2>(*this, value, mask); break;
  case 3: ClearRows<3>(*this, value, mask); break;
  case 4: ClearRows<4>(*this, value, mask); break;
  default: break; // wider integer pixels are left unchanged
  }
}

void Surface::FlipVertical()
{
  if (!HasPixels() || !HasKnownKind(format))
    return;
  if (format.IsInteger() && IntegerPixelBytes(format) == 0)
    return;
  const size_t bytes = size_t(width) * size_t(format.GetBytes());
  // The middle row of an odd height stays where it is, and padding between the row's pixels and
  // the pitch is not swapped.
  for (int top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(Row(top), Row(top) + bytes, Row(bottom));
}

Bitmap::Bitmap(int w, int h, const PixelFormat& pixelFormat)
{
  width = w;
  height = h;
  format = pixelFormat;
  if (w <= 0 || h <= 0)
  {
    AssertString("w <= 0 || h <= 0");
    return;
  }
  const int64_t rowBytes = int64_t(w) * pixelFormat.GetBytes();
  // The pitch is an int, so longer rows are refused, as are formats of zero bytes per pixel.
  // `image` then stays null while the size and format remain set.
  if (rowBytes <= 0 || rowBytes > INT32_MAX)
    return;
  pitch = int(rowBytes);
  // One pixel more than the rows: row functions may touch one pixel past the end.
  const uint64_t size = uint64_t(h) * uint64_t(rowBytes) + uint64_t(pixelFormat.GetBytes());
  image = static_cast<uint8_t*>(BRIMO_MALLOC_NULL(kMemTexture, size, kDefaultMemoryAlignment));
}

Bitmap::~Bitmap()
{
  // Frees whatever `image` holds, so it must not be repointed. Surface has no virtual destructor,
  // so a Bitmap must be destroyed as a Bitmap.
  if (image != nullptr)
    BRIMO_FREE(kMemTexture, image);
}

} // namespace prcore
