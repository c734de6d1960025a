/*
 * Builds small images in byte vectors, runs the pixel, block, clip, blit, mip and compression
 * functions over them, and compares the resulting bytes with values worked out by hand. Expected
 * failures are checked twice: by the return value or a null data pointer, and, where a message is
 * due, by the text a LogCapture collected. Fill values such as 9 or 0xEE stand in buffers so that
 * a stray or missing write shows up. The DXT reads are instead compared with a full decode of the
 * same random blocks.
 */
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/Image.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace
{

typedef std::vector<uint8_t> Bytes;

// Puts the channels in r, g, b, a order whatever the layout of the image was, so one expected
// vector serves each format and a mismatch prints all four bytes.
Bytes Pixel(const ColorRGBA32& c)
{
  return Bytes{c.r, c.g, c.b, c.a};
}

// A 4×4 RGBA32 image whose pixel (x, y) is (10x, 10y, x + y, 255).
Bytes Ramp4x4()
{
  Bytes image;
  // Rows are the outer loop, so pixel (x, y) starts at byte y × 16 + x × 4; the clip case below
  // relies on that layout for its pointer arithmetic.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
      image.insert(image.end(), {uint8_t(10 * x), uint8_t(10 * y), uint8_t(x + y), 255});
  return image;
}

TEST(ImagePixels, EdgeCases)
{
  struct Case
  {
    const char* name;
    // A failed ASSERT returns only from the function it stands in. With a lambda per case it ends
    // that case, and the loop at the bottom goes on to the next.
    std::function<void()> check;
  };
  const Case cases[] = {
    {"SetImagePixel stores rounded bytes in the format's order",
     [] {
       Bytes argb(4, 0), rgba(4, 0);
       ImageReference argbImage(1, 1, 4, kTexFormatARGB32, argb.data());
       ImageReference rgbaImage(1, 1, 4, kTexFormatRGBA32, rgba.data());
       // Half and quarter values show the rounding: 0.5 × 255 = 127.5 is stored as 128 and 0.25 ×
       // 255 = 63.75 as 64, where truncation would give 127 and 63.
       SetImagePixel(argbImage, 0, 0, kImageWrapRepeat, ColorRGBAf(1.0f, 0.5f, 0.0f, 0.25f));
       SetImagePixel(rgbaImage, 0, 0, kImageWrapRepeat, ColorRGBAf(1.0f, 0.5f, 0.0f, 0.25f));
       EXPECT_EQ(argb, (Bytes{64, 255, 128, 0}));
       EXPECT_EQ(rgba, (Bytes{255, 128, 0, 64}));
     }},
    {"GetImagePixel wraps x = -1 to column 3 and clamps it to column 0",
     [] {
       const Bytes image = Ramp4x4();
       // Column 3 of row 1 is (30, 10, 3 + 1), while clamping gives column 0, (0, 10, 0 + 1); the
       // blue byte confirms that y stayed 1 in both reads.
       EXPECT_EQ(Pixel(GetImagePixel(image.data(), 4, 4, kTexFormatRGBA32, kImageWrapRepeat, -1, 1)),
                 (Bytes{30, 10, 4, 255}));
       EXPECT_EQ(Pixel(GetImagePixel(image.data(), 4, 4, kTexFormatRGBA32, kImageWrapClamp, -1, 1)),
                 (Bytes{0, 10, 1, 255}));
     }},
    {"GetImagePixelBilinear at u = v = 0 is pixel (0, 0) exactly",
     [] {
       Bytes image = Ramp4x4();
       // The neighbours' red values are 0 and 10, so a red of 77 at the origin would change
       // visibly if any of them were blended in.
       image[0] = 77;
       const ColorRGBAf c = GetImagePixelBilinear(image.data(), 4, 4, kTexFormatRGBA32, kImageWrapRepeat, 0, 0);
       EXPECT_EQ(c, ColorRGBAf(77 / 255.0f, 0.0f, 0.0f, 1.0f));
     }},
    {"GetImagePixelBlock reports a negative x with its value",
     [] {
       LogCapture log;
       const Bytes image = Ramp4x4();
       ColorRGBAf colors[16];
       EXPECT_FALSE(GetImagePixelBlock(image.data(), 4, 4, kTexFormatRGBA32, -2, 0, 4, 1, colors));
       const std::vector<std::string> messages = log.Take();
       ASSERT_EQ(messages.size(), 1u);
       // x + width = 2 stays inside, so the "< 0" form is the last one formed.
       EXPECT_NE(messages[0].find("Texture rectangle is out of bounds (-2 < 0)"), std::string::npos) << messages[0];
     }},
    {"GetImagePixelBlock logs only the last of several bounds faults, computed in 64 bits",
     [] {
       LogCapture log;
       const Bytes image = Ramp4x4();
       ColorRGBAf colors[4];
       // Both x = -1 and the bottom edge are at fault, but one message is expected, for y. The sum
       // 2147483646 + 2 = 2147483648 does not fit in 32 signed bits; a wrapped negative sum would
       // slip under the limit of 4.
       EXPECT_FALSE(GetImagePixelBlock(image.data(), 4, 4, kTexFormatRGBA32, -1, INT_MAX - 1, 2, 2, colors));
       const std::vector<std::string> messages = log.Take();
       ASSERT_EQ(messages.size(), 1u);
       EXPECT_NE(messages[0].find("(2147483646 + 2 > 4)"), std::string::npos) << messages[0];
     }},
    {"SetImagePixelBlock with 15 colours for a 4x4 block writes nothing",
     [] {
       LogCapture log;
       Bytes image(4 * 4 * 4, 9);
       std::vector<ColorRGBAf> colors(15, ColorRGBAf(1, 1, 1, 1));
       // The block needs 16 colours and 15 are offered. White would store 255 over the 9s, so even
       // a partial write before the refusal would be seen.
       EXPECT_FALSE(SetImagePixelBlock(image.data(), 4, 4, kTexFormatRGBA32, 0, 0, 4, 4, 15, colors.data()));
       EXPECT_EQ(CountMessagesContaining(log.Take(), "Array size must be at least width*height"), 1u);
       EXPECT_EQ(image, Bytes(image.size(), 9));
       // A product past 32 bits is refused the same way, not wrapped into a small count.
       EXPECT_FALSE(SetImagePixelBlock(image.data(), 4, 4, kTexFormatRGBA32, 0, 0, 65536, 65536, 15, colors.data()));
       EXPECT_EQ(CountMessagesContaining(log.Take(), "Array size must be at least width*height"), 1u);
     }},
    {"SetImagePixelBlock refuses compressed and unwritable formats and rectangles out of bounds",
     [] {
       LogCapture log;
       Bytes image(4 * 4 * 4, 9);
       std::vector<ColorRGBAf> colors(16, ColorRGBAf(1, 1, 1, 1));
       // Each call has one fault and enough colours, so the counts below can be told apart: two
       // format messages, for DXT5 and BGRA32, and one bounds message. BGRA32 can be read but not
       // written.
       EXPECT_FALSE(SetImagePixelBlock(image.data(), 4, 4, kTexFormatDXT5, 0, 0, 4, 4, 16, colors.data()));
       EXPECT_FALSE(SetImagePixelBlock(image.data(), 4, 4, kTexFormatBGRA32, 0, 0, 4, 4, 16, colors.data()));
       // INT_MAX + 2 overflows 32 bits, so the bounds check has to form the sum in a wider type to
       // refuse this rectangle.
       EXPECT_FALSE(SetImagePixelBlock(image.data(), 4, 4, kTexFormatRGBA32, INT_MAX, 0, 2, 2, 16, colors.data()));
       const std::vector<std::string> messages = log.Take();
       EXPECT_EQ(CountMessagesContaining(messages, "needs to be ARGB32, RGBA32, RGB24 or Alpha8"), 2u);
       EXPECT_EQ(CountMessagesContaining(messages, "Texture rectangle is out of bounds"), 1u);
       EXPECT_EQ(image, Bytes(image.size(), 9));
     }},
    {"ClipImage of (-5, -5, 10, 10) on a 4x4 image is the whole image",
     [] {
       Bytes image = Ramp4x4();
       // The corner moves from -5 to 0 and the size of 10 is then cut to 4. Were the size reduced
       // along with the corner, 5 would remain and be cut to 4 as well; the third clip below tells
       // the two rules apart.
       const ImageReference clipped = ImageReference(4, 4, 16, kTexFormatRGBA32, image.data()).ClipImage(-5, -5, 10, 10);
       EXPECT_EQ(clipped.GetImageData(), image.data());
       EXPECT_EQ(clipped.GetWidth(), 4);
       EXPECT_EQ(clipped.GetHeight(), 4);
       // The view starts two rows of 16 bytes and one pixel of 4 bytes in, and its width of 9 is
       // cut to 4 - 1 = 3. It shares the parent's memory, so the row stride must stay 16 and not
       // become 3 × 4.
       const ImageReference inner = ImageReference(4, 4, 16, kTexFormatRGBA32, image.data()).ClipImage(1, 2, 9, 1);
       EXPECT_EQ(inner.GetImageData(), image.data() + 2 * 16 + 4);
       EXPECT_EQ(inner.GetWidth(), 3);
       EXPECT_EQ(inner.GetHeight(), 1);
       EXPECT_EQ(inner.GetRowBytes(), 16);
       // The corner moves in, the size stays until an edge cuts it.
       const ImageReference moved = ImageReference(4, 4, 16, kTexFormatRGBA32, image.data()).ClipImage(-5, 3, 3, -1);
       EXPECT_EQ(moved.GetImageData(), nullptr);
       EXPECT_EQ(moved.GetWidth(), 3);
       EXPECT_EQ(moved.GetHeight(), 0);
     }},
    {"a DXT1 block as DXT5 decodes to the same colours, opaque",
     [] {
       // Opaque four-colour block: the same pixels either way.
       const uint8_t dxt1[8] = {0x1F, 0xF8, 0xE0, 0x07, 0x1B, 0x6C, 0xB1, 0xE4};
       uint8_t dxt5[16];
       ConvertDXT1BlocksToDXT5(dxt1, 4, 4, dxt5, 4);
       Bytes from1(64), from5(64);
       ASSERT_TRUE(DecompressDXTImage(kTexFormatDXT1, 4, 4, dxt1, 4, from1.data()));
       ASSERT_TRUE(DecompressDXTImage(kTexFormatDXT5, 4, 4, dxt5, 4, from5.data()));
       EXPECT_EQ(from1, from5);
       // The two decodes could agree on a wrong alpha, so opacity is checked separately.
       for (int k = 0; k < 16; ++k)
         EXPECT_EQ(from5[k * 4 + 3], 255);
     }},
    {"views over Alpha16 or a compressed format hold nothing and blits pass them by",
     [] {
       Bytes rgba = Ramp4x4(), other(64, 5);
       const ImageReference alpha16(4, 4, 8, kTexFormatAlpha16, other.data());
       const ImageReference dxt(4, 4, 8, kTexFormatDXT1, other.data());
       EXPECT_EQ(alpha16.GetImageData(), nullptr);
       EXPECT_EQ(dxt.GetImageData(), nullptr);
       ImageReference target(4, 4, 16, kTexFormatRGBA32, rgba.data());
       // Blitting from an empty view still returns true, so the return value does not tell whether
       // pixels were copied.
       EXPECT_TRUE(target.BlitImage(dxt, 0));
       // Now the empty view is the destination. Its constructor was given the memory of other, so
       // the unchanged 5s below show that nothing was written through it.
       ImageReference(dxt).BlitImage(target, 0);
       EXPECT_EQ(rgba, Ramp4x4());
       EXPECT_EQ(other, Bytes(64, 5));
     }},
    {"GetImagePixelBilinear reads NaN and infinities as 0 and wraps huge coordinates",
     [] {
       const Bytes image = Ramp4x4();
       const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
       // The coordinates lie inside the image, so the wrap mode passed here has no effect on the
       // result.
       const ColorRGBAf origin = GetImagePixel(image.data(), 4, 4, kTexFormatRGBA32, 0, 0, 0).ToColorRGBAf();
       for (float bad : {nan, inf, -inf})
         EXPECT_EQ(GetImagePixelBilinear(image.data(), 4, 4, kTexFormatRGBA32, kImageWrapRepeat, bad, bad), origin);
       // 1e30 × 4 is a whole multiple of 4 in float, past every 64-bit integer: saturates, wraps, no fraction.
       const ColorRGBAf far = GetImagePixelBilinear(image.data(), 4, 4, kTexFormatRGBA32, kImageWrapClamp, 1e30f, -1e30f);
       EXPECT_EQ(far, GetImagePixel(image.data(), 4, 4, kTexFormatRGBA32, kImageWrapClamp, 3, 0).ToColorRGBAf());
       // 3e38 × 4 exceeds the largest float, about 3.4e38, so a finite coordinate can turn
       // infinite once it is scaled by the image size. The colour must be finite even then.
       EXPECT_TRUE(std::isfinite(
         GetImagePixelBilinear(image.data(), 4, 4, kTexFormatRGBA32, kImageWrapRepeat, 3e38f, -3e38f).r));
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(ImagePixels, WrapTextureCoordinate)
{
  const struct
  {
    int64_t coordinate;
    int32_t size;
    bool clamp;
    int32_t expected;
  } rows[] = {
    {-1, 4, false, 3}, {-4, 4, false, 0}, {-5, 4, false, 3}, {9, 4, false, 1}, {INT64_MIN, 3, false, 1},
    {-1, 4, true, 0},  {9, 4, true, 3},   {2, 4, true, 2},   {7, 0, false, 0}, {7, 0, true, 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(WrapTextureCoordinate(row.coordinate, row.size, row.clamp), row.expected)
      << row.coordinate << " in " << row.size << (row.clamp ? " clamped" : " repeated");
}

TEST(ImagePixels, ReadsEveryFormatAlike)
{
  // One colour (r 10, g 20, b 30, a 40) stored in each readable uncompressed layout.
  const struct
  {
    int32_t format;
    Bytes stored;
    // Channels a layout lacks are filled in on reading: RGB24 gets alpha 255, and Alpha8 reads as
    // white with the stored alpha.
    Bytes read;
  } rows[] = {
    {kTexFormatRGBA32, {10, 20, 30, 40}, {10, 20, 30, 40}}, {kTexFormatARGB32, {40, 10, 20, 30}, {10, 20, 30, 40}},
    {kTexFormatBGRA32, {30, 20, 10, 40}, {10, 20, 30, 40}}, {kTexFormatRGB24, {10, 20, 30}, {10, 20, 30, 255}},
    {kTexFormatAlpha8, {40}, {255, 255, 255, 40}},
  };
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.format);
    EXPECT_EQ(Pixel(GetImagePixel(row.stored.data(), 1, 1, row.format, kImageWrapClamp, 0, 0)), row.read);
    ColorRGBAf block;
    // The block read returns floats; converting them back to bytes must reproduce the single-pixel
    // read, so both paths are held to the same row of the table.
    ASSERT_TRUE(GetImagePixelBlock(row.stored.data(), 1, 1, row.format, 0, 0, 1, 1, &block));
    EXPECT_EQ(Pixel(ColorRGBA32(block)), row.read);
    // BGRA32 has no write path, so the round trip back to the stored bytes is left out for it.
    if (row.format == kTexFormatBGRA32)
      continue;
    Bytes written(row.stored.size(), 0);
    ASSERT_TRUE(SetImagePixelBlock(written.data(), 1, 1, row.format, 0, 0, 1, 1, 1, &block));
    EXPECT_EQ(written, row.stored);
  }
  LogCapture log;
  // Zero bytes would decode to black, so the white result shows the fallback for a format that
  // cannot be read, along with one logged message.
  const Bytes rgb565(2, 0);
  EXPECT_EQ(Pixel(GetImagePixel(rgb565.data(), 1, 1, kTexFormatRGB565, kImageWrapClamp, 0, 0)),
            (Bytes{255, 255, 255, 255}));
  EXPECT_EQ(CountMessagesContaining(log.Take(), "needs to be ARGB32, RGBA32, BGRA32, RGB24, Alpha8 or DXT"), 1u);
}

TEST(ImagePixels, DXTReadsMatchTheDecodedImage)
{
  // 34×19: a partial last block column and row; rectangles cross block edges
  // and one is large enough to decode into a heap buffer.
  constexpr int32_t kWidth = 34, kHeight = 19;
  std::mt19937 random(3);
  Bytes image(kWidth * kHeight * 4);
  for (uint8_t& b : image)
    b = static_cast<uint8_t>(random());
  for (int32_t format : {kTexFormatDXT1, kTexFormatDXT3, kTexFormatDXT5})
  {
    SCOPED_TRACE(format);
    const int32_t paddedWidth = 36, paddedHeight = 20;
    // 34 × 19 pixels round up to 36 × 20, which is 9 × 5 = 45 blocks; partial blocks are stored
    // whole.
    Bytes blocks(static_cast<size_t>(paddedWidth / 4) * (paddedHeight / 4) * GetDXTBlockBytes(format));
    // Seeding with the format gives each one its own blocks, the same on every run, so a failure
    // can be repeated.
    std::mt19937 blockBytes(format);
    for (uint8_t& b : blocks)
      b = static_cast<uint8_t>(blockBytes());
    Bytes decoded(static_cast<size_t>(paddedWidth) * paddedHeight * 4);
    ASSERT_TRUE(DecompressDXTImage(blocks.data(), kWidth, kHeight, format, decoded.data(), paddedWidth));
    // Rows of the decoded buffer are 36 pixels apart, not 34, so the lookup must step by
    // paddedWidth.
    auto expected = [&](int32_t x, int32_t y) {
      const uint8_t* p = &decoded[(static_cast<size_t>(y) * paddedWidth + x) * 4];
      return Bytes(p, p + 4);
    };
    EXPECT_EQ(Pixel(GetImagePixel(blocks.data(), kWidth, kHeight, format, kImageWrapRepeat, 33, 18)), expected(33, 18));
    // Wrapping uses the real size, not the padded one: -1 becomes 33 and 20 becomes 20 - 19 = 1.
    // With 36 × 20 it would be 35 and 0.
    EXPECT_EQ(Pixel(GetImagePixel(blocks.data(), kWidth, kHeight, format, kImageWrapRepeat, -1, 20)), expected(33, 1));

    const struct
    {
      int32_t x, y, w, h;
    } rectangles[] = {{3, 3, 3, 3}, {0, 0, 34, 19}, {31, 16, 3, 3}};
    for (const auto& r : rectangles)
    {
      // The result is packed to the rectangle, so pixel (i, j) is at j × w + i without regard to
      // the image width.
      std::vector<ColorRGBAf> colors(static_cast<size_t>(r.w) * r.h);
      ASSERT_TRUE(GetImagePixelBlock(blocks.data(), kWidth, kHeight, format, r.x, r.y, r.w, r.h, colors.data()));
      for (int32_t j = 0; j < r.h; ++j)
        for (int32_t i = 0; i < r.w; ++i)
          ASSERT_EQ(Pixel(ColorRGBA32(colors[j * r.w + i])), expected(r.x + i, r.y + j)) << i << "," << j;
    }
    // Inside the image the 2×2 block read and the four wrapped reads agree.
    const ColorRGBAf inside =
      GetImagePixelBilinear(blocks.data(), kWidth, kHeight, format, kImageWrapRepeat, 10.5f / kWidth, 6.25f / kHeight);
    auto channel = [&](int32_t x, int32_t y, int ch) { return expected(x, y)[ch] / 255.0f; };
    const float r0 = (1 - 0.5f) * channel(10, 6, 0) + 0.5f * channel(11, 6, 0);
    const float r1 = (1 - 0.5f) * channel(10, 7, 0) + 0.5f * channel(11, 7, 0);
    // A tolerance is needed because dividing by 34 and 19 and scaling back is not exact in float.
    EXPECT_NEAR(inside.r, (1 - 0.25f) * r0 + 0.25f * r1, 1e-5f);
  }
}

TEST(Image, StorageAndSizes)
{
  Image image(3, 2, kTexFormatRGB24);
  ASSERT_NE(image.GetImageData(), nullptr);
  // Rows are packed without padding: 3 pixels × 3 bytes.
  EXPECT_EQ(image.GetRowBytes(), 9);
  uint8_t* const first = image.GetImageData();

  // Smaller (4 + 16 × 1 = 20 against 3 + 9 × 2 = 21): kept when not exact.
  image.SetSizeAndFormat(4, 1, kTexFormatRGBA32, false);
  EXPECT_EQ(image.GetImageData(), first);
  EXPECT_EQ(image.GetRowBytes(), 16);
  // Exact needs the same size: 4 + 4 × 4 = 20 keeps; 4 + 12 × 2 = 28 reallocates.
  image.SetSizeAndFormat(1, 4, kTexFormatARGB32, true);
  EXPECT_EQ(image.GetImageData(), first);
  image.SetSizeAndFormat(3, 2, kTexFormatARGB32, true);
  // The address is not compared with the old one, as an allocator may hand the same block out
  // again.
  ASSERT_NE(image.GetImageData(), nullptr);
  EXPECT_EQ(image.GetWidth(), 3);
  EXPECT_EQ(image.GetRowBytes(), 12);

  // A row past 32 bits, an unsupported format or an empty size: no pixels.
  image.SetSizeAndFormat(1 << 30, 2, kTexFormatRGBA32, false);
  EXPECT_EQ(image.GetImageData(), nullptr);
  EXPECT_EQ(Image(4, 4, kTexFormatDXT5).GetImageData(), nullptr);
  EXPECT_EQ(Image(0, 4, kTexFormatRGBA32).GetImageData(), nullptr);
}

TEST(Image, MipChainAndBorderPadding)
{
  // 4×2 ARGB32 of one colour, then its 2×1 and 1×1 levels, then guard bytes.
  const Bytes color{255, 10, 20, 30};
  Bytes chain;
  for (int i = 0; i < 8; ++i)
    chain.insert(chain.end(), color.begin(), color.end());
  // The 0xEE fill covers the three smaller-level pixels as well as the 4 guard bytes, so a level
  // that is never written fails too.
  chain.resize(chain.size() + (2 + 1) * 4 + 4, 0xEE);
  BuildImageMipChain(chain.data(), 4, 2, 1, kTexFormatARGB32);
  // Pixels 8 and 9 are the 2×1 level and pixel 10 is the 1×1 level. Averaging equal pixels must
  // return the same colour in every channel.
  for (int i = 8; i < 11; ++i)
    EXPECT_EQ(Bytes(chain.begin() + i * 4, chain.begin() + i * 4 + 4), color) << "pixel " << i;
  EXPECT_EQ(Bytes(chain.end() - 4, chain.end()), Bytes(4, 0xEE));

  // Content 2×3 in a 4×4 RGB24 image: the right edge and the top row repeat.
  Bytes pixels(4 * 4 * 3, 0);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 2; ++x)
      for (int ch = 0; ch < 3; ++ch)
        pixels[(y * 4 + x) * 3 + ch] = static_cast<uint8_t>(1 + 10 * y + 3 * x + ch);
  ImageReference image(4, 4, 12, kTexFormatRGB24, pixels.data());
  PadImageBorder(image, 2, 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x)
    {
      // Columns 2 and 3 repeat column 1, and row 3 repeats row 2. The corner (3, 3) takes both and
      // holds the red of (1, 2): 1 + 20 + 3 = 24.
      const int sx = std::min(x, 1), sy = std::min(y, 2);
      EXPECT_EQ(pixels[(y * 4 + x) * 3], 1 + 10 * sy + 3 * sx) << x << "," << y;
    }
}

TEST(Image, CompressedBlockCopiesStayInsideBothImages)
{
  // DXT1 8×8 source (2×2 blocks, bytes 1…32) into a 4×4 destination (1 block)
  // followed by guard bytes: one block copied, nothing past it.
  Bytes source(32);
  for (size_t i = 0; i < source.size(); ++i)
    source[i] = static_cast<uint8_t>(i + 1);
  Bytes small(8 + 8, 0xEE);
  BlitCopyCompressedImage(kTexFormatDXT1, source.data(), 8, 8, small.data(), 4, 4, true);
  EXPECT_EQ(Bytes(small.begin(), small.begin() + 8), Bytes(source.begin(), source.begin() + 8));
  EXPECT_EQ(Bytes(small.begin() + 8, small.end()), Bytes(8, 0xEE));

  // Into 12×12 (3×3 blocks) with zero-fill: the source rows at the start of each row, zeros after.
  Bytes large(9 * 8, 0xEE);
  BlitCopyCompressedImage(kTexFormatDXT1, source.data(), 8, 8, large.data(), 12, 12, true);
  Bytes expected(9 * 8, 0);
  // A source row is 2 × 8 = 16 bytes and a destination row 3 × 8 = 24, so the second source row
  // lands at byte 24. Bytes 16 to 23, 40 to 47 and the whole third row are zero.
  std::memcpy(&expected[0], &source[0], 16);
  std::memcpy(&expected[24], &source[16], 16);
  EXPECT_EQ(large, expected);

  // A 4×4 tile of format 19 holds 32 bits a pixel: 64 bytes move whole.
  Bytes tile(64);
  for (size_t i = 0; i < tile.size(); ++i)
    tile[i] = static_cast<uint8_t>(200 - i);
  Bytes tileCopy(64, 0);
  // The 3×3 source still occupies one full 4×4 tile, which is why all 64 bytes are expected.
  BlitCopyCompressedImage(19, tile.data(), 3, 3, tileCopy.data(), 4, 4, false);
  EXPECT_EQ(tileCopy, tile);

  // DXT1 to DXT5 into a narrower destination row: only the blocks it has.
  Bytes dxt5(16 * 2 + 16, 0xEE);
  ConvertDXT1BlocksToDXT5(source.data(), 8, 8, dxt5.data(), 4);
  // A DXT5 block is 16 bytes with the colour half last, hence the offset of 8. The second output
  // block takes source bytes 16 to 23, the first block of the second source row; the right-hand
  // blocks are dropped.
  EXPECT_EQ(Bytes(dxt5.begin() + 8, dxt5.begin() + 16), Bytes(source.begin(), source.begin() + 8));
  EXPECT_EQ(Bytes(dxt5.begin() + 24, dxt5.begin() + 32), Bytes(source.begin() + 16, source.begin() + 24));
  EXPECT_EQ(Bytes(dxt5.begin() + 32, dxt5.end()), Bytes(16, 0xEE));
}

TEST(Image, ExpandAlphaScaledColors)
{
  // c × alpha × 8 / 510 with alpha 128: 100 → 200, 50 → 100, 255 → 512 capped to 255.
  Bytes rgba{100, 50, 255, 128};
  Bytes argb{128, 100, 50, 255};
  prcore::PixelFormat format;
  TextureFormatToPixelFormat(format, kTexFormatRGBA32);
  // The same pixel goes through in two byte orders, so the alpha position has to come from the
  // format: last here, first in the ARGB call. Alpha itself ends at 255.
  ExpandAlphaScaledColors(1, 1, rgba.data(), 4, format);
  TextureFormatToPixelFormat(format, kTexFormatARGB32);
  ExpandAlphaScaledColors(1, 1, argb.data(), 4, format);
  EXPECT_EQ(rgba, (Bytes{200, 100, 255, 255}));
  EXPECT_EQ(argb, (Bytes{255, 200, 100, 255}));
}

} // namespace
