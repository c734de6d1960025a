#pragma once
// PixelFormat: the image library's description of one uncompressed pixel
// layout. A plain value record (kind bits and bits per pixel, four channel
// masks, and the width and top bit of each mask); two records are equal when
// their type and masks are, whatever their derived bytes say. Eight layouts
// are known by position, and the converters pick their special paths by those
// positions. An all-zero record means "no pixel format".
//
// Nothing here allocates, locks or logs; the named formats are compile-time
// constants, so any thread may use them.

#include "Runtime/Utilities/BitUtility.h"

#include <cstdint>

namespace prcore
{

// Kind bits of PixelFormat::type.
constexpr uint32_t PF_INTEGER = 0x80000000u;
constexpr uint32_t PF_HALF = 0x40000000u;
constexpr uint32_t PF_FLOAT = 0x20000000u;
constexpr uint32_t PF_RGB = 0x10000000u;
constexpr uint32_t PF_INTENSITY = 0x08000000u;

// Indices into channelBits and channelTop.
enum PixelChannel : int
{
  kChannelBlue = 0,
  kChannelGreen = 1,
  kChannelRed = 2,
  kChannelAlpha = 3
};

struct PixelFormat
{
  uint32_t type = 0;
  uint32_t rmask = 0;
  uint32_t gmask = 0;
  uint32_t bmask = 0;
  uint32_t amask = 0;
  uint8_t channelBits[4] = {0, 0, 0, 0};
  uint8_t channelTop[4] = {0, 0, 0, 0};

  constexpr PixelFormat() = default;

  // RGB layout: type = bits | kind | PF_RGB.
  constexpr PixelFormat(uint32_t bits, uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha, uint32_t kind)
    : type(bits | kind | PF_RGB), rmask(red), gmask(green), bmask(blue), amask(alpha)
  {
    SetChannel(kChannelBlue, blue);
    SetChannel(kChannelGreen, green);
    SetChannel(kChannelRed, red);
    SetChannel(kChannelAlpha, alpha);
  }

  // Intensity layout: the intensity lives in bmask; red and green are absent
  // and their derived bytes stay 0.
  constexpr PixelFormat(uint32_t bits, uint32_t intensity, uint32_t alpha, uint32_t kind)
    : type(bits | kind | PF_INTENSITY), bmask(intensity), amask(alpha)
  {
    SetChannel(kChannelBlue, intensity);
    SetChannel(kChannelAlpha, alpha);
  }

  constexpr uint32_t GetBits() const { return type & 0xffff; }
  constexpr int32_t GetBytes() const { return int32_t((type >> 3) & 0x1fff); }
  constexpr bool IsInteger() const { return (type & PF_INTEGER) != 0; }
  constexpr bool IsHalf() const { return (type & PF_HALF) != 0; }
  constexpr bool IsFloat() const { return (type & PF_FLOAT) != 0; }
  constexpr bool IsRGB() const { return (type & PF_RGB) != 0; }
  constexpr bool IsIntensity() const { return (type & PF_INTENSITY) != 0; }
  constexpr bool IsNone() const { return type == 0 && rmask == 0 && gmask == 0 && bmask == 0 && amask == 0; }

  friend constexpr bool operator==(const PixelFormat& a, const PixelFormat& b)
  {
    return a.type == b.type && a.rmask == b.rmask && a.gmask == b.gmask && a.bmask == b.bmask && a.amask == b.amask;
  }

private:
  constexpr void SetChannel(int channel, uint32_t mask)
  {
    // An empty mask has width 0 and top 255 (-1 as a byte).
    channelBits[channel] = mask == 0 ? 0 : uint8_t(HighestBit(mask) - LowestBit(mask) + 1);
    channelTop[channel] = uint8_t(HighestBit(mask));
  }
};

// The named formats. Intensity8 is listed twice, so it always resolves to 0.
inline constexpr PixelFormat Intensity8(8, 0xff, 0, PF_INTEGER);
inline constexpr PixelFormat RGB332(8, 0xe0, 0x1c, 0x03, 0, PF_INTEGER);
inline constexpr PixelFormat RGB565(16, 0xf800, 0x07e0, 0x001f, 0, PF_INTEGER);
inline constexpr PixelFormat RGB888(24, 0xff0000, 0xff00, 0xff, 0, PF_INTEGER);
inline constexpr PixelFormat ARGB1555(16, 0x7c00, 0x03e0, 0x001f, 0x8000, PF_INTEGER);
inline constexpr PixelFormat ARGB4444(16, 0x0f00, 0x00f0, 0x000f, 0xf000, PF_INTEGER);
inline constexpr PixelFormat ARGB8888(32, 0xff0000, 0xff00, 0xff, 0xff000000, PF_INTEGER);

constexpr int kNamedFormatCount = 8;
inline constexpr PixelFormat kNamedFormats[kNamedFormatCount] = {
  Intensity8, Intensity8, RGB332, RGB565, RGB888, ARGB1555, ARGB4444, ARGB8888,
};

// Position of the first named format equal to `format`; -1 when none is.
constexpr int FindNamedFormat(const PixelFormat& format)
{
  for (int i = 0; i < kNamedFormatCount; ++i)
  {
    if (kNamedFormats[i] == format)
      return i;
  }
  return -1;
}

} // namespace prcore

// The pixel format the engine converts texture data of `textureFormat` through;
// an all-zero record for compressed and unknown formats.
void TextureFormatToPixelFormat(prcore::PixelFormat& format, int32_t textureFormat);
