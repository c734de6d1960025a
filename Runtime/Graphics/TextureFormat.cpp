/*
 * Answers questions about texture formats by id and works out how many bytes images and mip chains
 * take. The size of one image is the base: mip offsets add up image sizes, and the size of a chain
 * is the offset just past its last level. Sums and products are done in 64 bits and stick at a
 * maximum instead of wrapping, so an oversized request cannot come out as a small number.
 */
#include "Runtime/Graphics/TextureFormat.h"
#include <algorithm>
#include <initializer_list>

namespace
{
// Ids 0-20; the compressed ids in it count 0.
const int32_t kBytesPerPixel[21] = {0, 1, 2, 3, 4, 4, 16, 2, 3, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// Size in pixels of the smallest unit a tiled format stores, with its bit depth. Entries are
// indexed by format - 13, so IsTiledFormat must hold before a lookup.
struct TileInfo
{
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  bool alpha;
};

// Tiled formats 13-20.
const TileInfo kTiles[8] = {
  {8, 8, 4, false}, {8, 4, 8, false}, {8, 4, 8, true}, {4, 4, 16, true},
  {4, 4, 16, false}, {4, 4, 16, true}, {4, 4, 32, true}, {8, 8, 4, true},
};

bool IsTiledFormat(int32_t format)
{
  return format >= 13 && format <= 20;
}

constexpr int64_t kSaturated = INT64_MAX;

// Products of non-negative sizes; one past the 64-bit range gives
// kSaturated, which no caller can have the data for.
int64_t Multiply(std::initializer_list<int64_t> factors)
{
  // Stops at the first overflow, because the builtin leaves a wrapped value in product.
  int64_t product = 1;
  for (int64_t factor : factors)
    if (__builtin_mul_overflow(product, factor, &product))
      return kSaturated;
  return product;
}

int64_t Add(int64_t a, int64_t b)
{
  int64_t sum;
  return __builtin_add_overflow(a, b, &sum) ? kSaturated : sum;
}

int64_t RoundUp(int64_t value, int64_t multiple)
{
  return (value + multiple - 1) / multiple * multiple;
}

// Part blocks count as whole ones: 5 x 5 at 8 bytes a block is 2 x 2 blocks, 32 bytes, and 1 x 1
// still takes 8.
int64_t BlockImageSize(int64_t width, int64_t height, int64_t depth, int64_t blockBytes)
{
  return Multiply({(width + 3) / 4, (height + 3) / 4, depth, blockBytes});
}

// Whole bytes for a bit count, rounding up.
int64_t BitsToBytes(int64_t bits)
{
  // Adding 7 before dividing could overflow near the top of the range, so the remainder is tested
  // instead.
  return bits == kSaturated ? kSaturated : bits / 8 + (bits % 8 != 0 ? 1 : 0);
}

// At least minWidth × minHeight pixels at bitsPerPixel.
int64_t MinimumSizeImage(int64_t width, int64_t height, int64_t minWidth, int64_t minHeight, int64_t bitsPerPixel)
{
  return BitsToBytes(Multiply({std::max(width, minWidth), std::max(height, minHeight), bitsPerPixel}));
}
}

// Ids outside the table, and compressed ids, give 0, which callers must not divide by.
int32_t GetBytesFromTextureFormat(int32_t format)
{
  if (format == kTexFormatBGRA32)
    return 4;
  return format >= 0 && format <= 20 ? kBytesPerPixel[format] : 0;
}

int64_t GetRowBytesFromWidthAndFormat(int32_t width, int32_t format)
{
  return width > 0 ? Multiply({width, GetBytesFromTextureFormat(format)}) : 0;
}

// One pixel's worth of bytes for uncompressed formats, none for compressed ones.
int32_t GetTextureFormatAllocationSlack(int32_t format)
{
  return IsAnyCompressedTextureFormat(format) ? 0 : GetBytesFromTextureFormat(format);
}

bool IsValidTextureFormat(int32_t format)
{
  return (format >= 1 && format <= 20) || (format >= 30 && format <= 40);
}

// Id 37 falls between the ranges on purpose of the test: it is valid but not compressed.
bool IsAnyCompressedTextureFormat(int32_t format)
{
  return (format >= 10 && format <= 20) || (format >= 30 && format <= 36) || IsTextureFormat38To40(format);
}

bool IsATCTextureFormat(int32_t format)
{
  return format == kTexFormatATC_RGB4 || format == kTexFormatATC_RGBA8;
}

bool IsTextureFormat38To40(int32_t format)
{
  return format >= 38 && format <= 40;
}

bool HasAlphaTextureFormat(int32_t format)
{
  if (IsTiledFormat(format))
    return kTiles[format - 13].alpha;
  switch (format)
  {
    case 1: case 2: case 4: case 5: case 6: case 9: case 11: case 12:
    case 31: case 33: case 36: case 37: case 39:
      return true;
    default:
      return false;
  }
}

// The side, in pixels, to which ReadMipAsRGBA32 pads a level before decoding; 1 means no padding.
int32_t GetTextureFormatMinDecompressSize(int32_t format)
{
  switch (format)
  {
    case 30: case 31:
      return 16;
    case 32: case 33:
      return 8;
    case 10: case 11: case 12: case 20: case 34: case 35: case 36:
      return 4;
    default:
      return 1;
  }
}

void GetTiledFormatPaddedSize(int32_t format, int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight)
{
  outWidth = width;
  outHeight = height;
  if (!IsTiledFormat(format))
    return;
  const TileInfo& tile = kTiles[format - 13];
  // The cap is the largest multiple of the tile side that fits 32 bits, 2147483640 for a side of
  // 8, so the result stays whole tiles.
  outWidth = int32_t(std::min<int64_t>(RoundUp(width, tile.width), INT32_MAX - tile.width + 1));
  outHeight = int32_t(std::min<int64_t>(RoundUp(height, tile.height), INT32_MAX - tile.height + 1));
}

int32_t GetTiledFormatBitsPerPixel(int32_t format)
{
  return IsTiledFormat(format) ? kTiles[format - 13].bitsPerPixel : 0;
}

// Takes a render texture format id, which is a different numbering from the texture format ids
// used elsewhere here.
bool IsDepthRenderTextureFormat(int32_t renderTextureFormat)
{
  return renderTextureFormat == 1 || renderTextureFormat == 3;
}

int64_t CalculateImageSize(int32_t width, int32_t height, int32_t format, int32_t depth)
{
  if (width < 0 || height < 0 || depth < 0)
    return 0;
  const int64_t w = width;
  const int64_t h = height;
  switch (format)
  {
    case kTexFormatDXT1:
    case kTexFormatATC_RGB4:
      return BlockImageSize(w, h, depth, 8);
    case kTexFormatDXT3:
    case kTexFormatDXT5:
    case kTexFormatATC_RGBA8:
      return BlockImageSize(w, h, depth, 16);
    case kTexFormatPVRTC_RGB2:
    case kTexFormatPVRTC_RGBA2:
      // Small levels are charged at the minimum size: 4 x 4 counts as 16 x 8 at 2 bits, 32 bytes.
      return MinimumSizeImage(w, h, 16, 8, 2);
    case kTexFormatPVRTC_RGB4:
    case kTexFormatPVRTC_RGBA4:
      return MinimumSizeImage(w, h, 8, 8, 4);
    case kTexFormatETC_RGB4:
      return MinimumSizeImage(w, h, 4, 4, 4);
    case kTexFormatCompressedFormat38:
    case kTexFormatCompressedFormat39:
    case kTexFormatCompressedFormat40:
      return 0;
    default:
      break;
  }
  if (IsTiledFormat(format))
  {
    // For format 13, 5 x 5 pads to 8 x 8 at 4 bits, 32 bytes.
    const TileInfo& tile = kTiles[format - 13];
    // Whole tiles are whole bytes.
    return BitsToBytes(Multiply({RoundUp(w, tile.width), RoundUp(h, tile.height), tile.bitsPerPixel, depth}));
  }
  return Multiply({GetRowBytesFromWidthAndFormat(width, format), h});
}

// Sums the sizes of all levels before the given one. At 4 bytes a pixel, level 2 of a 4 x 4 image
// starts at 64 + 16 = 80. Level 0 and empty sizes give 0.
int64_t CalculateMipMapOffset(int32_t width, int32_t height, int32_t format, int32_t level)
{
  if (width <= 0 || height <= 0 || level < 1)
    return 0;
  int64_t offset = 0;
  // Past level 31 every level is 1×1; the cap keeps the shifts defined.
  const int32_t levels = std::min(level, 64);
  for (int32_t i = 0; i < levels; ++i)
  {
    // Shifting a 32-bit value by 32 or more is undefined, so the shift stops at 31.
    const int32_t shift = std::min(i, 31);
    offset = Add(offset, CalculateImageSize(std::max(width >> shift, 1), std::max(height >> shift, 1), format, 1));
  }
  return offset;
}

int64_t CalculateImageMipMapSize(int32_t width, int32_t height, int32_t format)
{
  // The offset of the level after the last is the whole chain: 64 + 16 + 4 = 84 bytes for 4 x 4 at
  // 4 bytes a pixel.
  return CalculateMipMapOffset(width, height, format, CalculateMipMapCount3D(width, height, 1));
}

int32_t CalculateMipMapCount3D(int32_t width, int32_t height, int32_t depth)
{
  // The longest side sets the count: 8 x 2 x 1 has 4 levels, down to 1 x 1. Negative sides become
  // 0 first, since cast to unsigned they would look huge.
  const int32_t highest = std::max({HighestBit(uint32_t(std::max(width, 0))), HighestBit(uint32_t(std::max(height, 0))),
                                    HighestBit(uint32_t(std::max(depth, 0)))});
  return highest + 1;
}
