// Format facts of the reference device: sizes, names, and how a clear colour
// or depth value is stored in a pixel.
#include <algorithm>
#include <cmath>
#include <cstring>
#include "Platform/Direct3D9/D3D9ReferenceInternal.h"

namespace d3d9ref
{
namespace
{
// Integer colour layouts: bits and shift of each channel (0 bits: absent).
struct ChannelLayout
{
  D3DFORMAT format;
  // PackColor writes this many bytes, lowest byte of the packed value first.
  uint8_t bytes;
  uint8_t rBits, rShift, gBits, gShift, bBits, bShift, aBits, aShift;
  // When set, the red slot holds a grey value mixed from all three colours, and the green and blue
  // slots stay at 0 bits.
  bool luminance;
};
// PackColor searches this table first. Formats with 16-bit colour channels or float channels have
// no row and are packed by its switch instead, so a new integer format needs either a row here or
// a case there.
constexpr ChannelLayout kLayouts[] = {
  {D3DFMT_R8G8B8, 3, 8, 16, 8, 8, 8, 0, 0, 0, false},
  {D3DFMT_A8R8G8B8, 4, 8, 16, 8, 8, 8, 0, 8, 24, false},
  {D3DFMT_X8R8G8B8, 4, 8, 16, 8, 8, 8, 0, 0, 0, false},
  {D3DFMT_R5G6B5, 2, 5, 11, 6, 5, 5, 0, 0, 0, false},
  {D3DFMT_X1R5G5B5, 2, 5, 10, 5, 5, 5, 0, 0, 0, false},
  {D3DFMT_A1R5G5B5, 2, 5, 10, 5, 5, 5, 0, 1, 15, false},
  {D3DFMT_A4R4G4B4, 2, 4, 8, 4, 4, 4, 0, 4, 12, false},
  {D3DFMT_X4R4G4B4, 2, 4, 8, 4, 4, 4, 0, 0, 0, false},
  {D3DFMT_A8, 1, 0, 0, 0, 0, 0, 0, 8, 0, false},
  {D3DFMT_A2B10G10R10, 4, 10, 0, 10, 10, 10, 20, 2, 30, false},
  {D3DFMT_A8B8G8R8, 4, 8, 0, 8, 8, 8, 16, 8, 24, false},
  {D3DFMT_A2R10G10B10, 4, 10, 20, 10, 10, 10, 0, 2, 30, false},
  {D3DFMT_L8, 1, 8, 0, 0, 0, 0, 0, 0, 0, true},
  {D3DFMT_A8L8, 2, 8, 0, 0, 0, 0, 0, 8, 8, true},
  {D3DFMT_L16, 2, 16, 0, 0, 0, 0, 0, 0, 0, true},
};

// Maps 0..255 onto the full range of a channel, rounding to nearest through the added 127. For 5
// bits, 128 gives (128 * 31 + 127) / 255 = 16 and 255 gives 31. An absent channel yields 0, so it
// adds nothing when PackColor ORs the channels together.
uint64_t Scale(uint32_t byte, uint32_t bits)
{
  return bits == 0 ? 0 : (static_cast<uint64_t>(byte) * ((1ull << bits) - 1) + 127) / 255;
}

uint16_t FloatToHalf(float value)
{
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  uint32_t sign = (bits >> 16) & 0x8000u;
  // Swaps the float exponent bias of 127 for the half bias of 15: 1.0 has a stored exponent of
  // 127, which becomes 15 and gives 0x3C00. The smallest nonzero clear value, 1/255, still gets
  // exponent 7, well above the cut-off below.
  int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127 + 15;
  uint32_t mantissa = bits & 0x7FFFFFu;
  if (exponent <= 0)
    return static_cast<uint16_t>(sign);  // clear colours are 0..1: no subnormals worth keeping
  if (exponent >= 31)
    return static_cast<uint16_t>(sign | 0x7C00u);
  return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | ((mantissa + 0x1000u) >> 13));
}
}

// The number after each name is the size in bytes of one pixel, or of one 4x4 block for the DXT
// formats. PackDepthStencil derives its bit layout from the size and stencil bits given here, so
// the two must change together.
FormatInfo GetFormatInfo(D3DFORMAT format)
{
  switch (format)
  {
    case D3DFMT_R8G8B8: return {"R8G8B8", 3};
    case D3DFMT_A8R8G8B8: return {"A8R8G8B8", 4};
    case D3DFMT_X8R8G8B8: return {"X8R8G8B8", 4};
    case D3DFMT_R5G6B5: return {"R5G6B5", 2};
    case D3DFMT_X1R5G5B5: return {"X1R5G5B5", 2};
    case D3DFMT_A1R5G5B5: return {"A1R5G5B5", 2};
    case D3DFMT_A4R4G4B4: return {"A4R4G4B4", 2};
    case D3DFMT_A8: return {"A8", 1};
    case D3DFMT_X4R4G4B4: return {"X4R4G4B4", 2};
    case D3DFMT_A2B10G10R10: return {"A2B10G10R10", 4};
    case D3DFMT_A8B8G8R8: return {"A8B8G8R8", 4};
    case D3DFMT_A2R10G10B10: return {"A2R10G10B10", 4};
    case D3DFMT_A16B16G16R16: return {"A16B16G16R16", 8};
    case D3DFMT_L8: return {"L8", 1};
    case D3DFMT_A8L8: return {"A8L8", 2};
    case D3DFMT_L16: return {"L16", 2};
    case D3DFMT_R16F: return {"R16F", 2};
    case D3DFMT_G16R16F: return {"G16R16F", 4};
    case D3DFMT_A16B16G16R16F: return {"A16B16G16R16F", 8};
    case D3DFMT_R32F: return {"R32F", 4};
    case D3DFMT_G32R32F: return {"G32R32F", 8};
    case D3DFMT_A32B32G32R32F: return {"A32B32G32R32F", 16};
    case D3DFMT_DXT1: return {"DXT1", 8, true};
    case D3DFMT_DXT3: return {"DXT3", 16, true};
    case D3DFMT_DXT5: return {"DXT5", 16, true};
    case D3DFMT_D16_LOCKABLE: return {"D16_LOCKABLE", 2, false, true, 0};
    case D3DFMT_D16: return {"D16", 2, false, true, 0};
    case D3DFMT_D32: return {"D32", 4, false, true, 0};
    case D3DFMT_D15S1: return {"D15S1", 2, false, true, 1};
    case D3DFMT_D24S8: return {"D24S8", 4, false, true, 8};
    case D3DFMT_D24X8: return {"D24X8", 4, false, true, 0};
    case D3DFMT_D24X4S4: return {"D24X4S4", 4, false, true, 4};
    case kD3DFmtINTZ: return {"INTZ", 4, false, true, 8};
    case kD3DFmtDF24: return {"DF24", 4, false, true, 0};
    case kD3DFmtDF16: return {"DF16", 2, false, true, 0};
    case kD3DFmtRAWZ: return {"RAWZ", 4, false, true, 8};
    // Zero bytes per pixel makes RowPitch return 0 for any width.
    case kD3DFmtNULL: return {"NULL", 0};
    default: return {};
  }
}

// Compressed widths round up to whole blocks: a DXT1 row 5 pixels wide takes (5 + 3) / 4 = 2
// blocks, or 16 bytes. Uncompressed rows get no padding, so 5 pixels of R8G8B8 take 15 bytes.
uint32_t RowPitch(D3DFORMAT format, uint32_t width)
{
  FormatInfo info = GetFormatInfo(format);
  return info.compressed ? std::max(1u, (width + 3) / 4) * info.blockBytes : width * info.blockBytes;
}

// Counts rows of blocks for compressed formats, matching the unit of RowPitch: a DXT height of 6
// gives 2 rows, and heights of 1 or 2 still give one.
uint32_t RowCount(D3DFORMAT format, uint32_t height)
{
  return GetFormatInfo(format).compressed ? std::max(1u, (height + 3) / 4) : height;
}

// The caller must provide room for one whole pixel of the format. A format that has neither a
// table row nor a case below returns false and leaves the output untouched.
bool PackColor(D3DFORMAT format, D3DCOLOR color, uint8_t* out)
{
  uint32_t a = color >> 24, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
  for (const ChannelLayout& layout : kLayouts)
  {
    if (layout.format != format)
      continue;
    // The weights 77, 150 and 29 add up to 256, so the shift by 8 keeps white at 255; pure green
    // becomes (255 * 150 + 128) >> 8 = 149.
    uint64_t red = layout.luminance ? Scale((r * 77 + g * 150 + b * 29 + 128) >> 8, layout.rBits)
                                    : Scale(r, layout.rBits);
    uint64_t pixel = (red << layout.rShift) | (Scale(g, layout.gBits) << layout.gShift) |
                     (Scale(b, layout.bBits) << layout.bShift) | (Scale(a, layout.aBits) << layout.aShift);
    // Stores the low byte first whatever the host byte order. Opaque red in R5G6B5 packs to 0xF800
    // and is written as 00 F8.
    for (uint32_t i = 0; i < layout.bytes; ++i)
      out[i] = static_cast<uint8_t>(pixel >> (8 * i));
    return true;
  }
  float channels[4] = {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};  // R, G, B, A in memory order
  switch (format)
  {
    case D3DFMT_A16B16G16R16:
      for (int i = 0; i < 4; ++i)
      {
        // The shifts run 16, 8, 0, 24, which picks R, G, B, A out of the ARGB colour. Scaling to
        // 16 bits multiplies the byte by 257, so 128 becomes 32896.
        uint16_t value = static_cast<uint16_t>(Scale((color >> (i == 3 ? 24 : 16 - 8 * i)) & 0xFF, 16));
        std::memcpy(out + 2 * i, &value, 2);
      }
      return true;
    case D3DFMT_R16F:
    case D3DFMT_G16R16F:
    case D3DFMT_A16B16G16R16F:
    {
      int count = format == D3DFMT_R16F ? 1 : format == D3DFMT_G16R16F ? 2 : 4;
      for (int i = 0; i < count; ++i)
      {
        uint16_t half = FloatToHalf(channels[i]);
        std::memcpy(out + 2 * i, &half, 2);
      }
      return true;
    }
    case D3DFMT_R32F:
    case D3DFMT_G32R32F:
    case D3DFMT_A32B32G32R32F:
    {
      int count = format == D3DFMT_R32F ? 1 : format == D3DFMT_G32R32F ? 2 : 4;
      // The one- and two-channel formats are prefixes of the R, G, B, A array, so the count alone
      // selects the channels.
      std::memcpy(out, channels, 4 * count);
      return true;
    }
    default:
      return false;
  }
}

// Updates one pixel in place, so a depth-only or stencil-only clear keeps the other part. The
// pixel must therefore already hold its current value. Formats that are not depth formats return
// false and change nothing.
bool PackDepthStencil(D3DFORMAT format, bool writeDepth, float z, bool writeStencil, uint32_t stencil,
                      uint8_t* pixel)
{
  // fmax returns the other operand when one is NaN, so a NaN depth becomes 0 before it reaches the
  // integer conversions.
  z = std::fmin(std::fmax(z, 0.0f), 1.0f);
  FormatInfo info = GetFormatInfo(format);
  if (!info.depth)
    return false;
  if (info.blockBytes == 2)
  {
    uint16_t value;
    std::memcpy(&value, pixel, 2);
    // D15S1 leaves 15 depth bits above one stencil bit, while the other 2-byte formats use all 16
    // for depth. A depth of 0.5 in D15S1 rounds from 16383.5 to 16384 and is stored shifted left
    // by one.
    uint32_t depthBits = 16 - info.stencilBits;
    uint32_t depthMax = (1u << depthBits) - 1;
    if (writeDepth)
      value = static_cast<uint16_t>((value & ~(depthMax << info.stencilBits)) |
                                    (static_cast<uint32_t>(std::lround(z * depthMax)) << info.stencilBits));
    if (writeStencil && info.stencilBits != 0)
      value = static_cast<uint16_t>((value & ~((1u << info.stencilBits) - 1)) | (stencil & ((1u << info.stencilBits) - 1)));
    std::memcpy(pixel, &value, 2);
    return true;
  }
  uint32_t value;
  std::memcpy(&value, pixel, 4);
  if (format == D3DFMT_D32)
  {
    // Double is needed because a float cannot hold 4294967295: it would round up to 2^32, which
    // does not fit the 32-bit result for a depth of 1.0.
    if (writeDepth)
      value = static_cast<uint32_t>(std::llround(static_cast<double>(z) * 4294967295.0));
  }
  else
  {
    // 24 depth bits above 8 stencil (or unused) bits.
    if (writeDepth)
      value = (value & 0xFFu) | (static_cast<uint32_t>(std::lround(z * 16777215.0f)) << 8);
    // Only the format's own stencil bits are replaced. In D24X4S4 a stencil of 0x1F stores 0xF,
    // and the four unused bits above it keep their value.
    if (writeStencil && info.stencilBits != 0)
      value = (value & ~((1u << info.stencilBits) - 1)) | (stencil & ((1u << info.stencilBits) - 1));
  }
  std::memcpy(pixel, &value, 4);
  return true;
}
}
