// Decodes arbitrary DXT1, DXT3 and DXT5 blocks of images up to 64×64 and reads
// them back through the pixel API: rectangles (GetImagePixelBlock) and
// bilinear samples (GetImagePixelBilinear) at positions and coordinates taken
// from the input, NaN and infinities included. The blocks sit in a buffer of
// exactly the image's block size and the decoded pixels in one of exactly the
// block-rounded size, so a read or write past either is a sanitizer report.
// The decoded pixels are then compressed again, and DXT1 output must keep its
// four-colour mode.

#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Reads the input front to back; zeros once it runs out.
struct InputReader
{
  const uint8_t* data;
  size_t size;
  size_t offset = 0;

  uint8_t Byte() { return offset < size ? data[offset++] : 0; }
  int32_t Int32()
  {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
      v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }
  float Float()
  {
    const uint32_t bits = static_cast<uint32_t>(Int32());
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  InputReader in{data, size};
  const int32_t format = kTexFormatDXT1 + in.Byte() % 3;
  const int32_t width = 1 + in.Byte() % 64;
  const int32_t height = 1 + in.Byte() % 64;
  const int32_t paddedWidth = (width + 3) / 4 * 4, paddedHeight = (height + 3) / 4 * 4;

  // Probes first, blocks from the rest of the input.
  struct Rectangle
  {
    int32_t x, y, w, h;
  } rectangles[2];
  for (Rectangle& r : rectangles)
    r = {int8_t(in.Byte()), int8_t(in.Byte()), int8_t(in.Byte()), int8_t(in.Byte())};
  float coordinates[4];
  for (float& c : coordinates)
    c = in.Float();
  const int32_t wrapMode = in.Byte() & 1;

  std::vector<uint8_t> blocks(static_cast<size_t>(paddedWidth / 4) * (paddedHeight / 4) * GetDXTBlockBytes(format));
  for (uint8_t& b : blocks)
    b = in.Byte();
  std::vector<uint8_t> pixels(static_cast<size_t>(paddedWidth) * paddedHeight * 4);
  if (!DecompressDXTImage(blocks.data(), width, height, format, pixels.data(), paddedWidth))
    abort();

  for (const Rectangle& r : rectangles)
  {
    std::vector<ColorRGBAf> colors(static_cast<size_t>(std::abs(r.w) * std::abs(r.h)) + 1);
    if (GetImagePixelBlock(blocks.data(), width, height, format, r.x, r.y, r.w, r.h, colors.data()))
    {
      // Every colour read must be the decoded pixel.
      for (int32_t j = 0; j < r.h; ++j)
        for (int32_t i = 0; i < r.w; ++i)
        {
          const ColorRGBA32 read(colors[static_cast<size_t>(j) * r.w + i]);
          if (std::memcmp(&read, &pixels[(static_cast<size_t>(r.y + j) * paddedWidth + r.x + i) * 4], 4) != 0)
            abort();
        }
    }
  }
  for (int i = 0; i < 4; i += 2)
  {
    const ColorRGBAf c = GetImagePixelBilinear(blocks.data(), width, height, format, wrapMode, coordinates[i],
                                               coordinates[i + 1]);
    // Lerps of values in 0 … 1 stay there, give or take a rounding.
    if (!(c.r >= 0.0f && c.r <= 1.0001f && c.a >= 0.0f && c.a <= 1.0001f))
      abort();
  }

  std::vector<uint8_t> recompressed(blocks.size() / GetDXTBlockBytes(format) * 8);
  CompressImageDXT(paddedWidth, paddedHeight, pixels.data(), recompressed.data(), false, (size & 1) != 0);
  for (size_t b = 0; b < recompressed.size(); b += 8)
  {
    const int c0 = recompressed[b] | (recompressed[b + 1] << 8);
    const int c1 = recompressed[b + 2] | (recompressed[b + 3] << 8);
    if (c0 < c1)
      abort();
  }
  return 0;
}
