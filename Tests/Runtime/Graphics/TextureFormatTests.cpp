/*
 * Holds the texture format helpers to worked values: the size of one image, mip chain sizes and
 * offsets, bit scans, and the sorting of formats by number into families. The helpers are called
 * as free functions on plain numbers, so the tests share no state and can run in any order.
 * Several expectations depend on each other, such as the padded tile size and the image size
 * computed from it.
 */
#include <gtest/gtest.h>
#include <cstdint>
#include "Runtime/Graphics/TextureFormat.h"

TEST(TextureFormat, ImageSizes)
{
  struct Case
  {
    int32_t width, height, format, depth;
    // Zero means no size. It is expected for a zero or negative dimension, for unknown formats
    // such as 0 and 25, and for 38 to 40, which count as valid formats all the same.
    int64_t bytes;
  };
  // Depth is ignored for uncompressed formats too: 3 x 2 in RGB24 at depth 5 is 3 × 2 × 3 = 18
  // bytes.
  const Case cases[] = {
    {1, 1, kTexFormatDXT1, 1, 8},
    {5, 5, kTexFormatDXT5, 1, 64},         // 2×2 blocks of 16 bytes
    {8, 8, kTexFormatDXT1, 3, 96},         // block formats count every slice
    {1, 1, kTexFormatATC_RGBA8, 1, 16},
    {1, 1, kTexFormatPVRTC_RGB2, 1, 32},   // at least 16×8 at 2 bits
    {1, 1, kTexFormatPVRTC_RGBA4, 1, 32},  // at least 8×8 at 4 bits
    {1, 1, kTexFormatETC_RGB4, 1, 8},      // at least 4×4 at 4 bits
    {32, 32, kTexFormatPVRTC_RGB4, 4, 512}, // depth is not applied
    {3, 3, 13, 1, 32},                     // one 8×8 tile at 4 bits
    {3, 3, 19, 1, 64},                     // one 4×4 tile at 32 bits
    {9, 5, 14, 2, 256},                    // 16×8 padded, 8 bits, two slices
    {100, 100, 38, 1, 0},
    {100, 100, 39, 1, 0},
    {100, 100, 40, 1, 0},
    {3, 2, kTexFormatRGB24, 5, 18},
    {3, 2, kTexFormatBGRA32, 1, 24},
    {2, 2, kTexFormatARGBFloat, 1, 64},
    {0, 5, kTexFormatRGBA32, 1, 0},
    {-4, 4, kTexFormatRGBA32, 1, 0},
    {4, -4, kTexFormatDXT1, 1, 0},
    {4, 4, kTexFormatDXT1, -1, 0},
    {4, 4, 0, 1, 0},
    {4, 4, 25, 1, 0},
    // 64-bit arithmetic: none of these wrap.
    {16384, 16384, kTexFormatARGBFloat, 1, int64_t(16384) * 16384 * 16},
    {16384, 16384, kTexFormatDXT5, 16, int64_t(4096) * 4096 * 16 * 16},
    {INT32_MAX, INT32_MAX, kTexFormatRGBA32, 1, INT64_MAX},
    {INT32_MAX, INT32_MAX, kTexFormatPVRTC_RGB4, 1, INT64_MAX},
  };
  // The two INT32_MAX rows clamp to INT64_MAX. In RGBA32 about 2^62 pixels of 4 bytes come to
  // about 2^64 bytes. At 4 bits a pixel the bytes would fit, at about 2^61, but the same size
  // counted in bits is again about 2^64.
  for (const Case& c : cases)
    EXPECT_EQ(c.bytes, CalculateImageSize(c.width, c.height, c.format, c.depth))
        << c.width << "x" << c.height << "x" << c.depth << " format " << c.format;
}

TEST(TextureFormat, MipChains)
{
  // Levels 4×4, 2×2 and 1×1 each take a whole 8-byte block, so 3 × 8 = 24.
  EXPECT_EQ(24, CalculateImageMipMapSize(4, 4, kTexFormatDXT1));
  // 4×2, 2×1 and 1×1 pixels of 4 bytes: 32 + 8 + 4 = 44.
  EXPECT_EQ(44, CalculateImageMipMapSize(4, 2, kTexFormatRGBA32));
  EXPECT_EQ(0, CalculateMipMapOffset(4, 4, kTexFormatRGBA32, 0));
  EXPECT_EQ(64 + 16, CalculateMipMapOffset(4, 4, kTexFormatRGBA32, 2));
  EXPECT_EQ(0, CalculateMipMapOffset(0, 4, kTexFormatRGBA32, 2));
  // Levels past 1×1 stay 1×1.
  EXPECT_EQ(8 * 4, CalculateMipMapOffset(1, 1, kTexFormatDXT1, 4));
  EXPECT_EQ(9, CalculateMipMapCount3D(256, 64, 1));
  EXPECT_EQ(1, CalculateMipMapCount3D(1, 1, 1));
  // The largest dimension decides, depth included: 16, 8, 4, 2, 1 makes five levels.
  EXPECT_EQ(5, CalculateMipMapCount3D(2, 2, 16));
  EXPECT_EQ(31, CalculateMipMapCount3D(INT32_MAX, 1, 1));
  // With no bit set, both scans answer -1, which cannot be mistaken for bit 0.
  EXPECT_EQ(-1, HighestBit(0));
  EXPECT_EQ(0, HighestBit(1));
  EXPECT_EQ(31, HighestBit(0x80000000u));
  EXPECT_EQ(-1, LowestBit(0));
  EXPECT_EQ(5, LowestBit(0xE0u));
  EXPECT_EQ(31, LowestBit(0x80000000u));
}

TEST(TextureFormat, Families)
{
  // The loop goes past both ends and through the gap from 21 to 29, so unknown numbers are checked
  // as well.
  for (int32_t format = -1; format <= 42; ++format)
  {
    const bool valid = (format >= 1 && format <= 20) || (format >= 30 && format <= 40);
    // The last term has no upper bound and takes in 41 and 42; the check below masks them with
    // valid.
    const bool compressed = (format >= 10 && format <= 20) || (format >= 30 && format <= 36) || format >= 38;
    EXPECT_EQ(valid, IsValidTextureFormat(format)) << format;
    EXPECT_EQ(valid && compressed, IsAnyCompressedTextureFormat(format)) << format;
  }
  // Together the two lists name each of the 31 valid formats once, so a new format needs a place
  // in one of them.
  for (int32_t alpha : {1, 2, 4, 5, 6, 9, 11, 12, 15, 16, 18, 19, 20, 31, 33, 36, 37, 39})
    EXPECT_TRUE(HasAlphaTextureFormat(alpha)) << alpha;
  for (int32_t opaque : {3, 7, 8, 10, 13, 14, 17, 30, 32, 34, 35, 38, 40})
    EXPECT_FALSE(HasAlphaTextureFormat(opaque)) << opaque;
  EXPECT_TRUE(IsATCTextureFormat(35));
  EXPECT_FALSE(IsATCTextureFormat(34));
  EXPECT_TRUE(IsTextureFormat38To40(39));
  EXPECT_EQ(16, GetTextureFormatMinDecompressSize(31));
  EXPECT_EQ(8, GetTextureFormatMinDecompressSize(32));
  EXPECT_EQ(4, GetTextureFormatMinDecompressSize(20));
  EXPECT_EQ(1, GetTextureFormatMinDecompressSize(39));
  EXPECT_EQ(4, GetBytesFromTextureFormat(kTexFormatBGRA32));
  EXPECT_EQ(0, GetBytesFromTextureFormat(kTexFormatDXT1));
  EXPECT_EQ(0, GetBytesFromTextureFormat(41));
  EXPECT_EQ(0, GetTextureFormatAllocationSlack(kTexFormatDXT5));
  EXPECT_EQ(3, GetTextureFormatAllocationSlack(kTexFormatRGB24));
  int32_t w = 0, h = 0;
  // Width 9 pads to 16 and height 5 to 8, the padding behind the 256 bytes in the size table: 16 ×
  // 8 × 2 slices.
  GetTiledFormatPaddedSize(14, 9, 5, w, h);
  EXPECT_EQ(16, w);
  EXPECT_EQ(8, h);
  EXPECT_EQ(32, GetTiledFormatBitsPerPixel(19));
  EXPECT_TRUE(IsDepthRenderTextureFormat(3));
  EXPECT_FALSE(IsDepthRenderTextureFormat(2));
}
