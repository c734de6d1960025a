/*
 * Expands DXT blocks into RGBA pixels. DecompressDXTImage walks the blocks left to right and top
 * to bottom, and each block first has its colours written, then, for DXT3 and DXT5, its alpha
 * bytes replaced. The block decoders write 4×4 pixels without checking bounds, so the size tests
 * at the start of the walk protect them.
 */
#include "Runtime/Graphics/DXTCompression.h"

#include "Runtime/Graphics/TextureFormat.h"

#include <bit>
#include <cstring>

namespace
{

static_assert(std::endian::native == std::endian::little, "palette words are stored as r, g, b, a bytes");

inline uint32_t PackRGBA(uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
  // Bytes r, g, b, a in memory order on this little-endian target.
  return r | (g << 8) | (b << 16) | (a << 24);
}

// Writes the 16 pixels of one colour block; `rowStride` in bytes.
void DecodeColorBlock(const uint8_t* src, uint8_t* dest, size_t rowStride)
{
  const uint32_t c0 = src[0] | (src[1] << 8);
  const uint32_t c1 = src[2] | (src[3] << 8);
  uint32_t r[2], g[2], b[2];
  const uint32_t ends[2] = {c0, c1};
  for (int k = 0; k < 2; ++k)
  {
    const uint32_t r5 = (ends[k] >> 11) & 31, g6 = (ends[k] >> 5) & 63, b5 = ends[k] & 31;
    // Repeating the top bits in the low ones makes the range reach both ends: 31 gives 248 | 7 =
    // 255, and 16 gives 128 | 4 = 132.
    r[k] = (r5 << 3) | (r5 >> 2);
    g[k] = (g6 << 2) | (g6 >> 4);
    b[k] = (b5 << 3) | (b5 >> 2);
  }
  uint32_t palette[4];
  palette[0] = PackRGBA(r[0], g[0], b[0], 255);
  palette[1] = PackRGBA(r[1], g[1], b[1], 255);
  // The order of the end points selects the palette: c0 above c1 gives two colours at thirds (reds
  // 255 and 0 yield 170 and 85), otherwise one midpoint and a transparent black.
  if (c0 > c1)
  {
    palette[2] = PackRGBA((2 * r[0] + r[1]) / 3, (2 * g[0] + g[1]) / 3, (2 * b[0] + b[1]) / 3, 255);
    palette[3] = PackRGBA((r[0] + 2 * r[1]) / 3, (g[0] + 2 * g[1]) / 3, (b[0] + 2 * b[1]) / 3, 255);
  }
  else
  {
    palette[2] = PackRGBA((r[0] + r[1]) >> 1, (g[0] + g[1]) >> 1, (b[0] + b[1]) >> 1, 255);
    palette[3] = 0;
  }
  for (int y = 0; y < 4; ++y)
  {
    // One byte per row, leftmost pixel in the lowest two bits.
    const uint32_t indices = src[4 + y];
    const uint32_t row[4] = {palette[indices & 3], palette[(indices >> 2) & 3], palette[(indices >> 4) & 3],
                             palette[indices >> 6]};
    std::memcpy(dest + y * rowStride, row, sizeof(row));
  }
}

// Each row is a 16-bit word with four bits per pixel, leftmost lowest. Multiplying by 17 spreads 0
// … 15 over 0 … 255, so 8 becomes 136. Only the alpha byte is written.
void DecodeDXT3Alpha(const uint8_t* src, uint8_t* dest, size_t rowStride)
{
  for (int y = 0; y < 4; ++y)
  {
    const uint32_t word = src[2 * y] | (src[2 * y + 1] << 8);
    uint8_t* row = dest + y * rowStride;
    for (int x = 0; x < 4; ++x)
      row[x * 4 + 3] = static_cast<uint8_t>(((word >> (4 * x)) & 15) * 17);
  }
}

void DecodeDXT5Alpha(const uint8_t* src, uint8_t* dest, size_t rowStride)
{
  const uint32_t a0 = src[0], a1 = src[1];
  uint8_t values[8];
  values[0] = static_cast<uint8_t>(a0);
  values[1] = static_cast<uint8_t>(a1);
  if (a0 > a1)
  {
    // Six steps between the ends, rounded to nearest: with a0 = 255 and a1 = 0, index 2 is (6 *
    // 255 + 3) / 7 = 219.
    for (uint32_t i = 1; i < 7; ++i)
      values[i + 1] = static_cast<uint8_t>(((7 - i) * a0 + i * a1 + 3) / 7);
  }
  else
  {
    // Four steps only, which leaves the last two indices for exact 0 and 255.
    for (uint32_t i = 1; i < 5; ++i)
      values[i + 1] = static_cast<uint8_t>(((5 - i) * a0 + i * a1 + 2) / 5);
    values[6] = 0;
    values[7] = 255;
  }
  for (int half = 0; half < 2; ++half)
  {
    // The 48 index bits are read as two groups of 24, each holding two rows at three bits a pixel.
    // In the second group k = 5 lands on row 3, column 1.
    const uint8_t* group = src + 2 + half * 3;
    const uint32_t bits = group[0] | (group[1] << 8) | (group[2] << 16);
    for (int k = 0; k < 8; ++k)
    {
      const int y = half * 2 + k / 4;
      dest[y * rowStride + (k % 4) * 4 + 3] = values[(bits >> (3 * k)) & 7];
    }
  }
}

} // namespace

int32_t GetDXTBlockBytes(int32_t format)
{
  switch (format)
  {
  case kTexFormatDXT1: return 8;
  case kTexFormatDXT3:
  case kTexFormatDXT5: return 16;
  default: return 0;
  }
}

bool DecompressDXTImage(int32_t format, int32_t width, int32_t height, const uint8_t* sourceBlocks,
                        int32_t destinationRowPixels, uint8_t* destinationRGBA)
{
  const int32_t blockBytes = GetDXTBlockBytes(format);
  if (blockBytes == 0 || width <= 0 || height <= 0 || sourceBlocks == nullptr || destinationRGBA == nullptr)
    return false;
  // Rounded up, so a width of 5 takes two block columns and needs destination rows of at least 8
  // pixels. The 64-bit sum cannot overflow near the largest width.
  const int64_t blockColumns = (int64_t(width) + 3) / 4;
  const int64_t blockRows = (int64_t(height) + 3) / 4;
  // Rows shorter than the whole blocks would make each row's last block spill into the next.
  if (destinationRowPixels < blockColumns * 4)
    return false;

  const size_t rowStride = static_cast<size_t>(destinationRowPixels) * 4;
  const uint8_t* src = sourceBlocks;
  for (int64_t by = 0; by < blockRows; ++by)
  {
    uint8_t* destRow = destinationRGBA + static_cast<size_t>(by) * 4 * rowStride;
    for (int64_t bx = 0; bx < blockColumns; ++bx, src += blockBytes)
    {
      uint8_t* dest = destRow + static_cast<size_t>(bx) * 16;
      if (format == kTexFormatDXT1)
      {
        DecodeColorBlock(src, dest, rowStride);
        continue;
      }
      // The colour half follows the 8 alpha bytes. It must be decoded first because it writes
      // whole pixels, alpha included, and would wipe out alpha written earlier.
      DecodeColorBlock(src + 8, dest, rowStride);
      if (format == kTexFormatDXT3)
        DecodeDXT3Alpha(src, dest, rowStride);
      else
        DecodeDXT5Alpha(src, dest, rowStride);
    }
  }
  return true;
}

bool DecompressDXTImage(const uint8_t* sourceBlocks, int32_t width, int32_t height, int32_t format,
                        uint8_t* destinationRGBA, int32_t destinationRowPixels)
{
  return DecompressDXTImage(format, width, height, sourceBlocks, destinationRowPixels, destinationRGBA);
}
