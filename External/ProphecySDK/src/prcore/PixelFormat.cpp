/*
 * Translates an engine texture format into channel masks for pixels read as little-endian values,
 * so a mask of 0xff names the first byte in memory. Values without a case give the record for
 * which IsNone is true.
 */
#include "External/ProphecySDK/src/prcore/PixelFormat.h"

#include "Runtime/Graphics/TextureFormat.h"

using namespace prcore;

void TextureFormatToPixelFormat(PixelFormat& format, int32_t textureFormat)
{
  switch (textureFormat)
  {
  // This constructor builds an intensity layout; the intensity mask is empty, so the pixel's whole
  // byte is alpha.
  case kTexFormatAlpha8: format = PixelFormat(8, 0, 0xff, PF_INTEGER); break;
  case kTexFormatARGB4444: format = PixelFormat(16, 0x0f00, 0x00f0, 0x000f, 0xf000, PF_INTEGER); break;
  case kTexFormatRGB24:
  case kTexFormatRGB24Alternate: format = PixelFormat(24, 0xff, 0xff00, 0xff0000, 0, PF_INTEGER); break;
  case kTexFormatRGBA32: format = PixelFormat(32, 0xff, 0xff00, 0xff0000, 0xff000000, PF_INTEGER); break;
  case kTexFormatARGB32: format = PixelFormat(32, 0xff00, 0xff0000, 0xff000000, 0xff, PF_INTEGER); break;
  // Four floats, in memory alpha, red, green, blue: each mask is its component's index bit.
  case kTexFormatARGBFloat: format = PixelFormat(128, 2, 4, 8, 1, PF_FLOAT); break;
  case kTexFormatRGB565: format = PixelFormat(16, 0xf800, 0x07e0, 0x001f, 0, PF_INTEGER); break;
  case kTexFormatBGRA32: format = PixelFormat(32, 0xff0000, 0xff00, 0xff, 0xff000000, PF_INTEGER); break;
  default: format = PixelFormat(); break;
  }
}
