#pragma once
// Texture formats: the numbers that describe every texel buffer, and the pure
// functions that say what a format is and how many bytes a row, an image or a
// mip chain of it takes. Sizes are 64-bit, so the largest width × height ×
// depth cannot wrap (a size past the 64-bit range answers INT64_MAX, which no
// buffer can hold); a negative width, height or depth gives 0 bytes.
// Nothing here allocates, locks or logs; any thread may call it.

#include "Runtime/Utilities/BitUtility.h"

#include <cstdint>

enum TextureFormat : int32_t
{
  kTexFormatAlpha8 = 1,
  kTexFormatARGB4444 = 2,
  kTexFormatRGB24 = 3,
  kTexFormatRGBA32 = 4,
  kTexFormatARGB32 = 5,
  kTexFormatARGBFloat = 6,
  kTexFormatRGB565 = 7,
  kTexFormatRGB24Alternate = 8,
  kTexFormatAlpha16 = 9,
  kTexFormatDXT1 = 10,
  kTexFormatDXT3 = 11,
  kTexFormatDXT5 = 12,
  kTexFormatTiledFormat13 = 13,
  kTexFormatTiledFormat20 = 20,
  kTexFormatPVRTC_RGB2 = 30,
  kTexFormatPVRTC_RGBA2 = 31,
  kTexFormatPVRTC_RGB4 = 32,
  kTexFormatPVRTC_RGBA4 = 33,
  kTexFormatETC_RGB4 = 34,
  kTexFormatATC_RGB4 = 35,
  kTexFormatATC_RGBA8 = 36,
  kTexFormatBGRA32 = 37,
  kTexFormatCompressedFormat38 = 38,
  kTexFormatCompressedFormat39 = 39,
  kTexFormatCompressedFormat40 = 40
};

// Bytes per pixel of an uncompressed format; 0 for compressed and unknown ids.
int32_t GetBytesFromTextureFormat(int32_t format);
int64_t GetRowBytesFromWidthAndFormat(int32_t width, int32_t format);
// Extra bytes a texture allocates after its pixels.
int32_t GetTextureFormatAllocationSlack(int32_t format);

bool IsValidTextureFormat(int32_t format);
bool IsAnyCompressedTextureFormat(int32_t format);
bool IsATCTextureFormat(int32_t format);
bool IsTextureFormat38To40(int32_t format);
bool HasAlphaTextureFormat(int32_t format);
// The side to which a decompressed mip level is padded.
int32_t GetTextureFormatMinDecompressSize(int32_t format);
// Width and height rounded up to whole tiles of a tiled format (13-20);
// unchanged for any other format.
void GetTiledFormatPaddedSize(int32_t format, int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight);
int32_t GetTiledFormatBitsPerPixel(int32_t format);
bool IsDepthRenderTextureFormat(int32_t renderTextureFormat);

int64_t CalculateImageSize(int32_t width, int32_t height, int32_t format, int32_t depth = 1);
// Byte offset of mip level `level` in a chain of 2D levels.
int64_t CalculateMipMapOffset(int32_t width, int32_t height, int32_t format, int32_t level);
// Bytes of the whole chain down to 1×1.
int64_t CalculateImageMipMapSize(int32_t width, int32_t height, int32_t format);
int32_t CalculateMipMapCount3D(int32_t width, int32_t height, int32_t depth);

