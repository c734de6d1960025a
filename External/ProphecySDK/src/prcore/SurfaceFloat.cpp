// The floating-point and half-float paths of Surface: conversions between
// integer and float or half pixels, among float and half formats, the bilinear
// scale of four-float RGBA images and the clear of float surfaces. A float or
// half pixel is a run of 4- or 2-byte components; the mask of a channel is
// 1 << its component's index. Integer pixels are exchanged directly only with
// the four formats whose channels are whole bytes; any other goes through a
// temporary ARGB8888 bitmap.

#include "External/ProphecySDK/src/prcore/HalfFloat.h"
#include "External/ProphecySDK/src/prcore/Surface.h"
#include "Runtime/Utilities/LogAssert.h"

#include <algorithm>
#include <cstring>

namespace prcore
{
namespace
{

constexpr char kOnlyRgbaFloat[] = "Bilinear floating-point blitter is only supported for RGBA float formats";
constexpr char kDifferentFormats[] = "Bilinear floating-point blitter is not supported for different pixel formats";

// The reciprocal of 255, so byte 255 becomes 1.0 to within float rounding and byte 51 becomes
// about 0.2.
constexpr float kByteToFloat = 0.003921569f;
// Stands for the offset of a channel the format lacks. It has to be negative because 0 is a real
// offset; readers replace it with full intensity and writers skip it.
constexpr int kMissing = -1;

// Format of texture format 5: bytes alpha, red, green, blue.
constexpr PixelFormat kARGBBytes(32, 0xff00, 0xff0000, 0xff000000, 0xff, PF_INTEGER);

// Byte offsets of the channels of a byte-channel integer format.
struct ByteLayout
{
  int bytes = 0;
  int red = kMissing, green = kMissing, blue = kMissing, alpha = kMissing;
  bool intensity = false;
};

// The mask is tested first, so an absent channel never gets an offset from channelTop. The integer
// division turns bit positions 16 to 23 into byte 2.
int ByteOf(const PixelFormat& f, uint32_t mask, PixelChannel channel)
{
  return mask == 0 ? kMissing : f.channelTop[channel] / 8;
}

// Accepts only the four formats listed. On false the layout keeps its defaults, and the callers
// then go through an ARGB8888 bitmap.
bool GetByteLayout(const PixelFormat& f, ByteLayout& layout)
{
  if (!(f == ARGB8888) && !(f == kARGBBytes) && !(f == RGB888) && !(f == Intensity8))
    return false;
  layout.bytes = f.GetBytes();
  layout.intensity = f.IsIntensity();
  layout.blue = ByteOf(f, f.bmask, kChannelBlue);
  layout.alpha = ByteOf(f, f.amask, kChannelAlpha);
  // An intensity format keeps its single value under the blue mask. Red and green stay kMissing,
  // so code that reads such a pixel has to take blue for all three.
  if (!layout.intensity)
  {
    layout.red = ByteOf(f, f.rmask, kChannelRed);
    layout.green = ByteOf(f, f.gmask, kChannelGreen);
  }
  return true;
}

// Byte offsets of the components of a float or half format.
struct FloatLayout
{
  bool half = false;
  int red = kMissing, green = kMissing, blue = kMissing, alpha = kMissing;
  bool intensity = false;

  explicit FloatLayout(const PixelFormat& f) : half(f.IsHalf()), intensity(f.IsIntensity())
  {
    // The tables are built here, before a half can be converted through this layout. ClearFloat
    // also relies on this when it calls the half conversions directly.
    if (half)
      BuildHalfFloatTables();
    blue = Offset(f.bmask);
    alpha = Offset(f.amask);
    if (!intensity)
    {
      red = Offset(f.rmask);
      green = Offset(f.gmask);
    }
  }

  // Turns a component mask into a byte offset: mask 4 is component 2, at byte 8 in a float pixel
  // and byte 4 in a half pixel.
  int Offset(uint32_t mask) const { return mask == 0 ? kMissing : LowestBit(mask) * (half ? 2 : 4); }

  // A missing channel reads as 1.0, so a source without alpha comes out opaque. The value is
  // copied out with memcpy, which needs no alignment of the pixel pointer.
  float Read(const uint8_t* pixel, int offset) const
  {
    if (offset == kMissing)
      return 1.0f;
    if (half)
    {
      uint16_t h;
      std::memcpy(&h, pixel + offset, 2);
      return HalfToFloat(h);
    }
    float f;
    std::memcpy(&f, pixel + offset, 4);
    return f;
  }

  // A missing channel is dropped silently, which lets the row loops write all four channels
  // without asking what the destination holds.
  void Write(uint8_t* pixel, int offset, float value) const
  {
    if (offset == kMissing)
      return;
    if (half)
    {
      const uint16_t h = FloatToHalf(value);
      std::memcpy(pixel + offset, &h, 2);
    }
    else
      std::memcpy(pixel + offset, &value, 4);
  }
};

// The weights add up to 1, so a grey pixel keeps its value: 0.5 in all three channels gives 0.5,
// to within rounding.
float Luminance(float r, float g, float b)
{
  return 0.299f * r + 0.587f * g + 0.114f * b;
}

uint8_t ToByte(float x)
{
  // NaN fails both comparisons and ends as 0.
  x = x > 0.0f ? x : 0.0f;
  // Without the upper limit, the conversion below could receive a value that does not fit in a
  // byte.
  x = x < 1.0f ? x : 1.0f;
  // Adding 0.5 rounds to the nearest step: 0.5 gives 128.0 and so 128, while 1.0 gives 255.5,
  // which truncates to 255.
  return uint8_t(x * 255.0f + 0.5f);
}

// 255 is the byte counterpart of the 1.0 that FloatLayout::Read gives for a missing channel.
uint8_t ReadByte(const uint8_t* pixel, int offset)
{
  return offset == kMissing ? 255 : pixel[offset];
}

void WriteByte(uint8_t* pixel, int offset, uint8_t value)
{
  if (offset != kMissing)
    pixel[offset] = value;
}

// Integer pixels (a byte-channel format) into float or half pixels, over the
// top-left region common to both.
void IntegerToFloatRows(Surface& dest, const Surface& source, const ByteLayout& in)
{
  const FloatLayout out(dest.format);
  const int w = std::min(dest.width, source.width), h = std::min(dest.height, source.height);
  const int destBytes = dest.format.GetBytes();
  for (int y = 0; y < h; ++y)
  {
    const uint8_t* s = source.Row(y);
    uint8_t* d = dest.Row(y);
    for (int x = 0; x < w; ++x, s += in.bytes, d += destBytes)
    {
      // For an intensity source, ReadByte would return 255 for the missing red and green, so the
      // blue byte is used for them instead.
      const int r = in.intensity ? s[in.blue] : ReadByte(s, in.red);
      const int g = in.intensity ? s[in.blue] : ReadByte(s, in.green);
      const int b = ReadByte(s, in.blue);
      const int a = ReadByte(s, in.alpha);
      // These factors are the Luminance weights already divided by 255, so the bytes are weighted
      // and scaled in one step; three bytes of 255 give about 1.0.
      if (out.intensity)
        out.Write(d, out.blue, float(r) * 0.001172549f + float(g) * 0.0023019607f + float(b) * 0.00044705882f);
      else
      {
        out.Write(d, out.red, float(r) * kByteToFloat);
        out.Write(d, out.green, float(g) * kByteToFloat);
        out.Write(d, out.blue, float(b) * kByteToFloat);
      }
      out.Write(d, out.alpha, float(a) * kByteToFloat);
    }
  }
}

// Converts directly when the source has a byte layout, otherwise through a bitmap of the source's
// size. If that bitmap has no image, the destination is left as it was.
void IntegerToFloat(Surface& dest, const Surface& source)
{
  ByteLayout in;
  if (GetByteLayout(source.format, in))
  {
    IntegerToFloatRows(dest, source, in);
    return;
  }
  Bitmap bytes(source.width, source.height, ARGB8888);
  if (bytes.image == nullptr)
    return;
  bytes.BlitImage(source, BLIT_COPY);
  // The failed call above left the layout at its defaults, so it must be filled for the bitmap's
  // format before the rows are read.
  GetByteLayout(ARGB8888, in);
  IntegerToFloatRows(dest, bytes, in);
}

void FloatToIntegerRows(Surface& dest, const Surface& source, const ByteLayout& out)
{
  const FloatLayout in(source.format);
  const int w = std::min(dest.width, source.width), h = std::min(dest.height, source.height);
  const int sourceBytes = source.format.GetBytes();
  for (int y = 0; y < h; ++y)
  {
    const uint8_t* s = source.Row(y);
    uint8_t* d = dest.Row(y);
    for (int x = 0; x < w; ++x, s += sourceBytes, d += out.bytes)
    {
      const float r = in.Read(s, in.intensity ? in.blue : in.red);
      const float g = in.Read(s, in.intensity ? in.blue : in.green);
      const float b = in.Read(s, in.blue);
      // An intensity source already holds the grey value, so it skips the weighted sum and the
      // rounding that comes with it.
      if (out.intensity)
        d[out.blue] = ToByte(in.intensity ? r : Luminance(r, g, b));
      else
      {
        WriteByte(d, out.red, ToByte(r));
        WriteByte(d, out.green, ToByte(g));
        WriteByte(d, out.blue, ToByte(b));
      }
      // Alpha is handled alike for colour and intensity destinations; a source without it reads
      // 1.0 and stores 255.
      WriteByte(d, out.alpha, ToByte(in.Read(s, in.alpha)));
    }
  }
}

void FloatToInteger(Surface& dest, const Surface& source)
{
  ByteLayout out;
  if (GetByteLayout(dest.format, out))
  {
    FloatToIntegerRows(dest, source, out);
    return;
  }
  // The bitmap covers only the common region, so no uninitialised pixel
  // reaches the destination when the source is the smaller.
  Bitmap bytes(std::min(dest.width, source.width), std::min(dest.height, source.height), ARGB8888);
  if (bytes.image == nullptr)
    return;
  // The layout now describes the temporary bitmap instead of the destination; BlitImage below
  // makes the final step into the destination's own format.
  GetByteLayout(ARGB8888, out);
  FloatToIntegerRows(bytes, source, out);
  dest.BlitImage(bytes, BLIT_COPY);
}

// Float and half formats among each other.
void ConvertComponents(Surface& dest, const Surface& source)
{
  const FloatLayout in(source.format), out(dest.format);
  const int w = std::min(dest.width, source.width), h = std::min(dest.height, source.height);
  const int sourceBytes = source.format.GetBytes(), destBytes = dest.format.GetBytes();
  const bool sameKind = in.half == out.half;
  const int componentBytes = in.half ? 2 : 4;
  // Same kind keeps the bit patterns; a missing source component gives 1.0.
  auto move = [&](uint8_t* d, int to, const uint8_t* s, int from) {
    // This test must come first: kMissing as an offset would make the memcpy write before the
    // pixel.
    if (to == kMissing)
      return;
    // Copying the bytes avoids a trip through float for half to half. A missing source component
    // has no bytes to copy, so it takes the other branch.
    if (sameKind && from != kMissing)
      std::memcpy(d + to, s + from, size_t(componentBytes));
    else
      out.Write(d, to, in.Read(s, from));
  };
  for (int y = 0; y < h; ++y)
  {
    const uint8_t* s = source.Row(y);
    uint8_t* d = dest.Row(y);
    for (int x = 0; x < w; ++x, s += sourceBytes, d += destBytes)
    {
      // With intensity on both sides, red and green are kMissing in the destination, so the first
      // two moves do nothing and only blue is carried over.
      if (in.intensity == out.intensity)
      {
        move(d, out.red, s, in.red);
        move(d, out.green, s, in.green);
        move(d, out.blue, s, in.blue);
      }
      else if (out.intensity)
        out.Write(d, out.blue, Luminance(in.Read(s, in.red), in.Read(s, in.green), in.Read(s, in.blue)));
      else
      {
        const float intensity = in.Read(s, in.blue);
        out.Write(d, out.red, intensity);
        out.Write(d, out.green, intensity);
        out.Write(d, out.blue, intensity);
      }
      // Alpha takes no part in the change between colour and intensity, so it is moved the same
      // way in all three cases.
      move(d, out.alpha, s, in.alpha);
    }
  }
}

// Bilinear scale of one four-float RGBA image onto another; false when refused.
bool ScaleFloat(Surface& dest, const Surface& source)
{
  if (!(dest.format == source.format))
  {
    ErrorString(kDifferentFormats);
    return false;
  }
  // The 16 bytes stand for four 4-byte components, which the inner loop and its stride of 4 floats
  // take for granted.
  if (source.format.GetBytes() != 16 || !source.format.IsFloat())
  {
    ErrorString(kOnlyRgbaFloat);
    return false;
  }
  if (!CheckScaleAxis(source.width, dest.width) || !CheckScaleAxis(source.height, dest.height))
    return false;
  // Positions are 16.16 fixed point, with the source pixel in the high half and the blend fraction
  // in the low half: 0x18000 is pixel 1 with fraction 0.5.
  const ScaleStep su = BilinearScaleStep(source.width, dest.width);
  const ScaleStep sv = BilinearScaleStep(source.height, dest.height);
  uint32_t v = sv.start;
  for (int y = 0; y < dest.height; ++y, v += sv.step)
  {
    const int sy = int(v >> 16);
    const float* row0 = reinterpret_cast<const float*>(source.Row(sy));
    // The last source row has no row below it, so it is blended with itself instead of reading
    // past the image.
    const float* row1 = sy + 1 < source.height ? reinterpret_cast<const float*>(source.Row(sy + 1)) : row0;
    const float a = float(v & 0xffff) / 65536.0f;
    float* out = reinterpret_cast<float*>(dest.Row(y));
    uint32_t u = su.start;
    for (int x = 0; x < dest.width; ++x, u += su.step, out += 4)
    {
      const size_t x0 = size_t(u >> 16) * 4;
      // The right neighbour has no weight at fraction 0 and may lie past the row.
      const size_t x1 = x0 + ((u & 0xffff) != 0 ? 4 : 0);
      const float w = float(u & 0xffff) / 65536.0f;
      for (int c = 0; c < 4; ++c)
      {
        // Blends along x in both rows first, then along y. With w = 0.25, neighbours 2.0 and 6.0
        // give 2.0 * 0.75 + 6.0 * 0.25 = 3.0.
        const float top = row0[x0 + c] * (1.0f - w) + row0[x1 + c] * w;
        const float bottom = row1[x0 + c] * (1.0f - w) + row1[x1 + c] * w;
        out[c] = top * (1.0f - a) + bottom * a;
      }
    }
  }
  return true;
}

} // namespace

// Chooses the path by which side is integer. Scaling is done on float pixels, so an integer source
// is converted before the scale and an integer destination after it.
void Surface::BlitImageFloat(const Surface& source, int mode)
{
  // Differing sizes alone do not scale. A plain copy of 64x64 onto 32x32 converts just the
  // top-left 32x32 pixels.
  const bool scale =
      (width != source.width || height != source.height) && (mode == BLIT_SCALE || mode == BLIT_BILINEAR_SCALE);
  if (source.format.IsInteger())
  {
    if (!scale)
      IntegerToFloat(*this, source);
    else if (format.IsHalf())
      ErrorString(kOnlyRgbaFloat);
    else
    {
      // Has the source's size but the destination's format, so ScaleFloat finds equal formats on
      // both sides.
      Bitmap floats(source.width, source.height, format);
      if (floats.image == nullptr)
        return;
      IntegerToFloat(floats, source);
      ScaleFloat(*this, floats);
    }
    return;
  }
  if (format.IsInteger())
  {
    if (!scale)
      FloatToInteger(*this, source);
    else if (source.format.IsHalf())
      ErrorString(kOnlyRgbaFloat);
    else
    {
      // Has the destination's size but the source's format. When the scale is refused, nothing is
      // written to the destination.
      Bitmap floats(width, height, source.format);
      if (floats.image != nullptr && ScaleFloat(floats, source))
        FloatToInteger(*this, floats);
    }
    return;
  }
  // Without scaling, floats and halves mix freely. A scale with a half on either side is refused
  // here, and the message depends on whether the two formats are equal.
  if (!scale)
    ConvertComponents(*this, source);
  else if (format.IsHalf() || source.format.IsHalf())
    ErrorString(format == source.format ? kOnlyRgbaFloat : kDifferentFormats);
  else
    ScaleFloat(*this, source);
}

void Surface::ClearFloat(uint32_t color, int flags)
{
  const FloatLayout out(format);
  float r = float((color >> 16) & 0xff) * kByteToFloat;
  float g = float((color >> 8) & 0xff) * kByteToFloat;
  float b = float(color & 0xff) * kByteToFloat;
  float a = float(color >> 24) * kByteToFloat;
  // Rounds the components to what a half can hold before the luminance is taken, so the intensity
  // comes from the stored precision.
  if (out.half)
  {
    for (float* c : {&r, &g, &b, &a})
      *c = HalfToFloat(FloatToHalf(*c));
  }
  // The flags select colour and alpha separately; a channel group that is not selected keeps its
  // old contents.
  const bool colour = (flags & kClearColor) != 0, alpha = (flags & kClearAlpha) != 0;
  const float intensity = Luminance(r, g, b);
  const int bytes = format.GetBytes();
  for (int y = 0; y < height; ++y)
  {
    uint8_t* p = Row(y);
    for (int x = 0; x < width; ++x, p += bytes)
    {
      if (colour && out.intensity)
        out.Write(p, out.blue, intensity);
      else if (colour)
      {
        out.Write(p, out.red, r);
        out.Write(p, out.green, g);
        out.Write(p, out.blue, b);
      }
      if (alpha)
        out.Write(p, out.alpha, a);
    }
  }
}

} // namespace prcore
