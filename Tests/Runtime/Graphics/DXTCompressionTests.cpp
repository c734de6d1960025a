/*
 * Checks the DXT encoder and decoder through CompressImageDXT and DecompressDXTImage, against
 * hand-worked block bytes, libsquish and a slow per-pixel reference decoder. Most tests build an
 * RGBA image, or random block bytes, from a fixed seed, pass it through Compress or Decode and
 * compare the bytes, so a failure repeats on the next run. The reference functions read each
 * pixel's bits straight from the block and share no code with the decoder under test. The
 * single-colour tests also read the encoder's lookup tables from GetDXTEncoderTables and repeat
 * the search that fills them.
 */
#include "Runtime/Graphics/DXTCompression.h"
#include "Runtime/Graphics/TextureFormat.h"

#include <gtest/gtest.h>
#include <squish.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace
{

typedef std::vector<uint8_t> Bytes;

// Assembles the value byte by byte, so neither the host's byte order nor the pointer's alignment
// matters.
uint16_t ReadLE16(const uint8_t* p)
{
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t ReadLE32(const uint8_t* p)
{
  return uint32_t(ReadLE16(p)) | (uint32_t(ReadLE16(p + 2)) << 16);
}

Bytes Compress(int32_t width, int32_t height, const Bytes& rgba, bool alpha, bool dither = false)
{
  // Partial blocks count as whole ones: 7x4 takes (7 + 3) / 4 = 2 blocks across and 1 down, 32
  // bytes with alpha or 16 without. The 0xCD fill gives a byte the encoder leaves unwritten a
  // fixed, recognisable value.
  Bytes out(static_cast<size_t>((width + 3) / 4) * ((height + 3) / 4) * (alpha ? 16 : 8), 0xCD);
  CompressImageDXT(width, height, rgba.data(), out.data(), alpha, dither);
  return out;
}

// Decodes a single 4x4 block to 16 tightly packed RGBA pixels. The block must hold 8 bytes for
// DXT1 and 16 for DXT3 and DXT5. A refusal fails the test but does not stop it.
Bytes Decode(int32_t format, const uint8_t* block)
{
  Bytes pixels(64, 0);
  EXPECT_TRUE(DecompressDXTImage(format, 4, 4, block, 4, pixels.data()));
  return pixels;
}

Bytes Fill(int32_t pixels, std::array<uint8_t, 4> color)
{
  Bytes image;
  for (int32_t i = 0; i < pixels; ++i)
    image.insert(image.end(), color.begin(), color.end());
  return image;
}

// Random images mixing noise, gradients and two-colour blocks, so that both
// the general path and end points that meet are exercised.
Bytes MakeTestImage(int32_t width, int32_t height, uint32_t seed)
{
  std::mt19937 random(seed);
  Bytes image(static_cast<size_t>(width) * height * 4);
  for (int32_t y = 0; y < height; ++y)
  {
    for (int32_t x = 0; x < width; ++x)
    {
      uint8_t* p = &image[(static_cast<size_t>(y) * width + x) * 4];
      // The kind changes per 4x4 block, not per pixel, so a compressed block sees one pattern
      // only. Kind 2 alternates 40 and 41, which fall on the same 5-bit and 6-bit levels (5 and
      // 10), so its end points meet.
      const int kind = (x / 4 + y / 4) % 3;
      for (int ch = 0; ch < 4; ++ch)
      {
        if (kind == 0)
          p[ch] = static_cast<uint8_t>(random());
        else if (kind == 1)
          p[ch] = static_cast<uint8_t>((x * 7 + y * 3 + ch * 50) & 255);
        else
          p[ch] = ((x + y) & 1) ? 40 : 41;
      }
    }
  }
  return image;
}

// DXT3 and DXT5 pixels straight from the layout: every pixel's bits taken
// from the block as one 64-bit little-endian word, palettes recomputed per pixel.
std::array<uint8_t, 4> ReferenceColor(const uint8_t* colorBlock, int pixel, bool forceFourColors)
{
  const uint32_t c[2] = {ReadLE16(colorBlock), ReadLE16(colorBlock + 2)};
  // Two bits a pixel, pixel 0 lowest: an index byte of 0xE4 is 11 10 01 00 in binary and gives a
  // row the indices 0, 1, 2, 3.
  const uint32_t index = (ReadLE32(colorBlock + 4) >> (2 * pixel)) & 3;
  int rgb[2][3];
  for (int k = 0; k < 2; ++k)
  {
    const int r5 = (c[k] >> 11) & 31, g6 = (c[k] >> 5) & 63, b5 = c[k] & 31;
    // Widens by repeating the high bits at the bottom, so that the top level reaches 255: 31 * 8 +
    // 31 / 4 = 248 + 7. A red of 16 becomes 132, a green of 32 becomes 130.
    rgb[k][0] = r5 * 8 + r5 / 4;
    rgb[k][1] = g6 * 4 + g6 / 16;
    rgb[k][2] = b5 * 8 + b5 / 4;
  }
  std::array<uint8_t, 4> out{0, 0, 0, 255};
  for (int ch = 0; ch < 3; ++ch)
  {
    // The raw 16-bit words choose the palette. With c0 > c1, indices 2 and 3 are the thirds
    // between the end points; otherwise index 2 is their average and index 3 is black. The
    // divisions truncate, and the decoder is compared byte for byte, so it has to truncate too.
    int v;
    if (index < 2)
      v = rgb[index][ch];
    else if (forceFourColors || c[0] > c[1])
      v = index == 2 ? (2 * rgb[0][ch] + rgb[1][ch]) / 3 : (rgb[0][ch] + 2 * rgb[1][ch]) / 3;
    else
      v = index == 2 ? (rgb[0][ch] + rgb[1][ch]) / 2 : 0;
    out[ch] = static_cast<uint8_t>(v);
  }
  // Only DXT1 keeps this zero alpha; for DXT3 and DXT5 the caller replaces it with
  // ReferenceAlpha's result.
  if (!forceFourColors && c[0] <= c[1] && index == 3)
    out[3] = 0;
  return out;
}

uint8_t ReferenceAlpha(int32_t format, const uint8_t* block, int pixel)
{
  // Loads from byte 7 down, so byte 0 ends up in the lowest bits and pixel 0's bits come before
  // pixel 1's.
  uint64_t word = 0;
  for (int i = 7; i >= 0; --i)
    word = (word << 8) | block[i];
  // Multiplying by 17 spreads 0..15 exactly over 0..255.
  if (format == kTexFormatDXT3)
    return static_cast<uint8_t>(((word >> (4 * pixel)) & 15) * 17);
  const int a0 = block[0], a1 = block[1];
  // The two end points fill the low 16 bits and the 3-bit indices follow; pixel 15 sits at bit 16
  // + 45 = 61 and just fits in the word.
  const int index = static_cast<int>((word >> (16 + 3 * pixel)) & 7);
  if (index < 2)
    return static_cast<uint8_t>(index == 0 ? a0 : a1);
  // Eight-value palette, with sevenths rounded to nearest by the + 3. For end points 255 and 10,
  // index 2 is (6 * 255 + 10 + 3) / 7 = 220.
  if (a0 > a1)
    return static_cast<uint8_t>(((8 - index) * a0 + (index - 1) * a1 + 3) / 7);
  // With a0 <= a1 only four values are interpolated, in fifths, and the last two indices stand for
  // fully transparent and fully opaque.
  if (index >= 6)
    return index == 6 ? 0 : 255;
  return static_cast<uint8_t>(((6 - index) * a0 + (index - 1) * a1 + 2) / 5);
}

TEST(DXTCompression, EdgeCases)
{
  const DXTEncoderTables& t = GetDXTEncoderTables();
  struct Case
  {
    const char* name;
    std::function<void()> check;
  };
  const Case cases[] = {
    {"a 1x1 image is one constant block of the single-colour pair",
     [&] {
       const std::array<uint8_t, 4> color{200, 100, 50, 255};
       const Bytes block = Compress(1, 1, Fill(1, color), false);
       // Column 0 of the tables is the end point weighted two thirds, column 1 the one weighted
       // one third. Each channel is looked up on its own.
       uint16_t max16 = static_cast<uint16_t>((t.singleColorMatch5[200][0] << 11) |
                                              (t.singleColorMatch6[100][0] << 5) | t.singleColorMatch5[50][0]);
       uint16_t min16 = static_cast<uint16_t>((t.singleColorMatch5[200][1] << 11) |
                                              (t.singleColorMatch6[100][1] << 5) | t.singleColorMatch5[50][1]);
       // Index 2 for all sixteen pixels: two thirds of the first end point and one third of the
       // second.
       uint32_t mask = 0xAAAAAAAAu;
       // The packed words can come out in the wrong order for four-colour mode. Swapping them
       // turns every index 2 into index 3, which gives each end point the weight it had before.
       if (max16 < min16)
       {
         std::swap(max16, min16);
         mask = 0xFFFFFFFFu;
       }
       EXPECT_EQ(ReadLE16(&block[0]), max16);
       EXPECT_EQ(ReadLE16(&block[2]), min16);
       EXPECT_EQ(ReadLE32(&block[4]), mask);
       // A 1x1 image has to be padded with its only pixel, so it must match a full block of that
       // colour.
       EXPECT_EQ(block, Compress(4, 4, Fill(16, color), false));
     }},
    {"in a last block of three columns, pixel 3 repeats pixel 1",
     [] {
       // Seven columns: the second block holds columns 4, 5, 6.
       Bytes image(7 * 4 * 4);
       for (size_t i = 0; i < image.size(); ++i)
         image[i] = static_cast<uint8_t>(i * 37 + (i >> 2) * 11);
       const Bytes blocks = Compress(7, 4, image, true);
       Bytes padded(16 * 4), wrong(16 * 4);
       for (int y = 0; y < 4; ++y)
       {
         // Pixel 3 of the last block is outside the image. It takes column 5, the block's pixel 1;
         // the other table repeats the edge column 6 instead.
         const int source[4] = {4, 5, 6, 5};
         const int other[4] = {4, 5, 6, 6};
         for (int x = 0; x < 4; ++x)
         {
           std::memcpy(&padded[(y * 4 + x) * 4], &image[(y * 7 + source[x]) * 4], 4);
           std::memcpy(&wrong[(y * 4 + x) * 4], &image[(y * 7 + other[x]) * 4], 4);
         }
       }
       const Bytes expected = Compress(4, 4, padded, true);
       EXPECT_EQ(Bytes(blocks.begin() + 16, blocks.end()), expected);
       // The fixture tells the two paddings apart.
       EXPECT_NE(Compress(4, 4, wrong, true), expected);
     }},
    {"a block that differs only in alpha is not constant",
     [] {
       Bytes image = Fill(16, {255, 255, 255, 255});
       // Pixel 7 alone becomes transparent. The output is DXT1 without alpha, yet the
       // constant-block check still has to notice the difference.
       image[7 * 4 + 3] = 0;
       const Bytes block = Compress(4, 4, image, false);
       // The constant path would give the single-colour word 0xAAAAAAAA; the
       // fitted path finds one end point and index word 0.
       EXPECT_EQ(ReadLE16(&block[0]), 0xFFFF);
       EXPECT_EQ(ReadLE16(&block[2]), 0xFFFF);
       EXPECT_EQ(ReadLE32(&block[4]), 0u);
     }},
    {"DXT1 output never uses the three-colour mode",
     [] {
       for (bool dither : {false, true})
       {
         for (uint32_t seed = 1; seed <= 4; ++seed)
         {
           const Bytes blocks = Compress(64, 64, MakeTestImage(64, 64, seed), false, dither);
           for (size_t b = 0; b < blocks.size(); b += 8)
           {
             const uint16_t c0 = ReadLE16(&blocks[b]), c1 = ReadLE16(&blocks[b + 2]);
             const uint32_t mask = ReadLE32(&blocks[b + 4]);
             // A first word below the second would switch a DXT1 decoder to three colours, where
             // index 3 is transparent black.
             ASSERT_GE(c0, c1) << "block " << b / 8;
             if (c0 == c1)
             {
               // Equal end points also select the three-colour palette, but indices 0 and 2 both
               // give the shared colour there, so these two masks decode the same. An index 3
               // would punch a hole.
               ASSERT_TRUE(mask == 0 || mask == 0xAAAAAAAAu) << "block " << b / 8 << " mask " << mask;
             }
           }
         }
       }
     }},
    {"DXT1 with c0 = c1 decodes colour 3 as transparent black",
     [] {
       const uint8_t block[8] = {0x1F, 0x84, 0x1F, 0x84, 0xE4, 0xE4, 0xE4, 0xE4};   // indices 0, 1, 2, 3 per row
       const Bytes pixels = Decode(kTexFormatDXT1, block);
       // 0x841F: r5 16, g6 32, b5 31 -> 132, 130, 255.
       EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 16),
                 (Bytes{132, 130, 255, 255, 132, 130, 255, 255, 132, 130, 255, 255, 0, 0, 0, 0}));
     }},
    {"DXT5 colour end points with c0 <= c1 use the three-colour rule",
     [] {
       // Alpha 77 everywhere (a0 = a1 = 77, indices 0); colours 0x001F (blue) and 0xF800 (red).
       const uint8_t block[16] = {77, 77, 0, 0, 0, 0, 0, 0, 0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xE4, 0xE4, 0xE4};
       const Bytes pixels = Decode(kTexFormatDXT5, block);
       // Blue is the smaller word, so index 2 is the average, (0 + 255) / 2 = 127 in red and blue,
       // and index 3 is black. Its alpha stays 77 because alpha comes from the block's first half.
       EXPECT_EQ(Bytes(pixels.begin(), pixels.begin() + 16),
                 (Bytes{0, 0, 255, 77, 255, 0, 0, 77, 127, 0, 127, 77, 0, 0, 0, 77}));
     }},
    {"a 5x5 image decodes as 2x2 blocks, 8x8 pixels",
     [] {
       const Bytes blocks = Compress(5, 5, MakeTestImage(5, 5, 9), true);
       ASSERT_EQ(blocks.size(), 4u * 16u);
       // The canvas is two pixels wider and taller than the decoded 8x8 area. The 0xEE left in
       // columns and rows 8 and 9 shows that the decoder steps by the given row length and writes
       // whole blocks, but nothing past them.
       Bytes canvas(10 * 10 * 4, 0xEE);
       ASSERT_TRUE(DecompressDXTImage(kTexFormatDXT5, 5, 5, blocks.data(), 10, canvas.data()));
       for (int y = 0; y < 10; ++y)
         for (int x = 0; x < 10; ++x)
         {
           const uint8_t* p = &canvas[(y * 10 + x) * 4];
           const bool untouched = p[0] == 0xEE && p[1] == 0xEE && p[2] == 0xEE && p[3] == 0xEE;
           EXPECT_EQ(untouched, x >= 8 || y >= 8) << x << "," << y;
         }
     }},
    {"a format other than 10-12, or rows shorter than the blocks, are refused untouched",
     [] {
       const uint8_t block[16] = {};
       Bytes canvas(8 * 4 * 4, 0xEE);
       EXPECT_FALSE(DecompressDXTImage(kTexFormatRGBA32, 4, 4, block, 4, canvas.data()));
       // Width 5 needs two blocks, so a row must have room for 8 pixels; 7 is one short. The
       // canvas itself is large enough, so only the row length can cause the refusal.
       EXPECT_FALSE(DecompressDXTImage(kTexFormatDXT1, 5, 4, block, 7, canvas.data()));
       EXPECT_EQ(canvas, Bytes(canvas.size(), 0xEE));
     }},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    c.check();
  }
}

TEST(DXTCompression, ThreadsCompressingFirstShareOneTableBuild)
{
  // Each test runs in a process of its own, so these threads are the first
  // to need the tables: a build that is not guarded races here (ThreadSanitizer).
  const Bytes image = MakeTestImage(32, 32, 5);
  // Sized before the threads start: each one holds a reference to its own element, which a later
  // reallocation would leave dangling.
  std::vector<Bytes> results(4);
  std::vector<std::thread> threads;
  for (Bytes& result : results)
    threads.emplace_back([&image, &result] { result = Compress(32, 32, image, true, true); });
  for (std::thread& thread : threads)
    thread.join();
  for (const Bytes& result : results)
    EXPECT_EQ(result, Compress(32, 32, image, true, true));
}

TEST(DXTCompression, SingleColorTablesAndPureRed)
{
  const DXTEncoderTables& t = GetDXTEncoderTables();
  // (max, min): 0 and 255 are exact at (0, 0) and (top, top). 128 has no exact
  // 5-bit pair; the first at error 1 is 189 + Mul8Bit(8 - 189, 85) = 189 - 60 = 129.
  // In 6 bits, 190 + Mul8Bit(4 - 190, 85) = 190 - 62 = 128.
  const struct
  {
    int value;
    uint8_t five[2];
    uint8_t six[2];
  } rows[] = {{0, {0, 0}, {0, 0}}, {128, {23, 1}, {47, 1}}, {255, {31, 31}, {63, 63}}};
  for (const auto& row : rows)
  {
    SCOPED_TRACE(row.value);
    EXPECT_EQ(t.singleColorMatch5[row.value][0], row.five[0]);
    EXPECT_EQ(t.singleColorMatch5[row.value][1], row.five[1]);
    EXPECT_EQ(t.singleColorMatch6[row.value][0], row.six[0]);
    EXPECT_EQ(t.singleColorMatch6[row.value][1], row.six[1]);
  }
  // Every entry against the exhaustive search as written: pairs in min-major
  // order, a pair kept only when its error is strictly smaller.
  auto mul8 = [](int a, int b) {
    // Rounded a * b / 255 without a division. Products are negative when the first end point is
    // the larger, and the right shifts must then round down: -181 * 85 gives -60.
    const int v = a * b + 128;
    return (v + (v >> 8)) >> 8;
  };
  for (int bits : {5, 6})
  {
    const int size = 1 << bits;
    const uint8_t* expand = bits == 5 ? t.expandTo8From5 : t.expandTo8From6;
    const auto& table = bits == 5 ? t.singleColorMatch5 : t.singleColorMatch6;
    for (int target = 0; target < 256; ++target)
    {
      // No error can exceed 255, so 256 lets the first pair in and the -1 values never survive the
      // search.
      int best = 256, bestMax = -1, bestMin = -1;
      for (int mn = 0; mn < size; ++mn)
        for (int mx = 0; mx < size; ++mx)
        {
          // 85 is a third of 255, so this is the colour at index 2: the first end point moved one
          // third of the way to the second.
          const int error = std::abs(expand[mx] + mul8(expand[mn] - expand[mx], 85) - target);
          if (error < best)
          {
            best = error;
            bestMax = mx;
            bestMin = mn;
          }
        }
      ASSERT_EQ(table[target][0], bestMax) << bits << " bits, target " << target;
      ASSERT_EQ(table[target][1], bestMin) << bits << " bits, target " << target;
    }
  }
  // Pure red: both end points 31:0:0 = 0xF800, every index 2.
  EXPECT_EQ(Compress(4, 4, Fill(16, {255, 0, 0, 255}), false), (Bytes{0x00, 0xF8, 0x00, 0xF8, 0xAA, 0xAA, 0xAA, 0xAA}));
}

TEST(DXTCompression, DXT1DecodingMatchesLibsquish)
{
  std::mt19937 random(70);
  uint8_t block[8];
  uint8_t ours[64], theirs[64];
  for (int n = 0; n < 100000; ++n)
  {
    for (uint8_t& b : block)
      b = static_cast<uint8_t>(random());
    // A quarter of the blocks with equal end points, to reach the three-colour path often.
    if (n % 4 == 0)
      std::memcpy(block + 2, block, 2);
    ASSERT_TRUE(DecompressDXTImage(kTexFormatDXT1, 4, 4, block, 4, ours));
    squish::Decompress(theirs, block, squish::kDxt1);
    // All 64 bytes must agree, alpha included, so rounding and the transparent index 3 are both
    // compared.
    ASSERT_EQ(0, std::memcmp(ours, theirs, sizeof(ours))) << "block " << n;
  }
}

TEST(DXTCompression, DXT3AndDXT5DecodingFollowTheLayout)
{
  std::mt19937 random(71);
  uint8_t block[16];
  for (int32_t format : {kTexFormatDXT3, kTexFormatDXT5})
  {
    for (int n = 0; n < 20000; ++n)
    {
      for (uint8_t& b : block)
        b = static_cast<uint8_t>(random());
      // Random bytes make a0 and a1 equal only about once in 256 blocks. In DXT3 these bytes are
      // plain pixel alphas, so the copy does no harm there.
      if (n % 4 == 0)
        block[1] = block[0];   // the six-value alpha palette at a0 = a1
      const Bytes pixels = Decode(format, block);
      for (int k = 0; k < 16; ++k)
      {
        // The colour half follows the 8 alpha bytes. Passing false lets the end point order choose
        // the palette, as in DXT1.
        std::array<uint8_t, 4> expected = ReferenceColor(block + 8, k, false);
        expected[3] = ReferenceAlpha(format, block, k);
        ASSERT_EQ(0, std::memcmp(&pixels[k * 4], expected.data(), 4)) << "format " << format << " block " << n
                                                                       << " pixel " << k;
      }
    }
  }
}

// Both images are RGBA of the same, nonzero size. With 3 channels the alpha byte is stepped over
// but not counted.
double RootMeanSquareError(const Bytes& a, const Bytes& b, int channels)
{
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); i += 4)
    for (int ch = 0; ch < channels; ++ch)
      sum += (double(a[i + ch]) - b[i + ch]) * (double(a[i + ch]) - b[i + ch]);
  return std::sqrt(sum / (a.size() / 4 * channels));
}

TEST(DXTCompression, EncoderQualityStaysNearLibsquish)
{
  // Smooth colour and alpha ramps with some noise: what textures hold.
  constexpr int32_t kSize = 128;
  std::mt19937 random(72);
  Bytes image(kSize * kSize * 4);
  for (int32_t y = 0; y < kSize; ++y)
    for (int32_t x = 0; x < kSize; ++x)
    {
      uint8_t* p = &image[(y * kSize + x) * 4];
      p[0] = static_cast<uint8_t>(x * 2 + random() % 8);
      p[1] = static_cast<uint8_t>(y * 2 + random() % 8);
      p[2] = static_cast<uint8_t>(255 - x - y / 2);
      p[3] = static_cast<uint8_t>((x * y) & 255);
    }
  for (bool alpha : {false, true})
  {
    SCOPED_TRACE(alpha ? "DXT5" : "DXT1");
    const int32_t format = alpha ? kTexFormatDXT5 : kTexFormatDXT1;
    const int flags = alpha ? squish::kDxt5 : squish::kDxt1;
    const Bytes blocks = Compress(kSize, kSize, image, alpha);
    Bytes ours(image.size()), theirs(image.size());
    ASSERT_TRUE(DecompressDXTImage(format, kSize, kSize, blocks.data(), kSize, ours.data()));
    Bytes squishBlocks(blocks.size());
    // Range fit is libsquish's quick, coarser mode, so the bar is a modest one.
    squish::CompressImage(image.data(), kSize, kSize, squishBlocks.data(), flags | squish::kColourRangeFit);
    squish::DecompressImage(theirs.data(), kSize, kSize, squishBlocks.data(), flags);
    // The DXT1 run leaves alpha out of the error, since Compress was asked for blocks without it.
    const int channels = alpha ? 4 : 3;
    EXPECT_LE(RootMeanSquareError(image, ours, channels), RootMeanSquareError(image, theirs, channels));
  }
}

TEST(DXTCompression, ExactColoursAndAlphaStopsSurviveARoundTrip)
{
  // Two 5:6:5 colours and the eight DXT5 alpha values of end points 255 and 10.
  const std::array<uint8_t, 4> red{255, 0, 0, 0}, blue{0, 0, 255, 0};
  // Listed in index order: 255 and 10 are the end points, and the rest step down by sevenths, from
  // 220 at index 2 to (255 + 6 * 10 + 3) / 7 = 45 at index 7.
  const uint8_t alphas[8] = {255, 10, 220, 185, 150, 115, 80, 45};
  Bytes image;
  for (int i = 0; i < 16; ++i)
  {
    // Six pixels are red and ten blue, and each alpha value occurs twice. Both colours expand
    // exactly from 5:6:5, so the round trip is lossless only if the encoder picks these very end
    // points.
    std::array<uint8_t, 4> p = (i % 3 == 0) ? red : blue;
    p[3] = alphas[i % 8];
    image.insert(image.end(), p.begin(), p.end());
  }
  const Bytes block = Compress(4, 4, image, true);
  EXPECT_EQ(Decode(kTexFormatDXT5, block.data()), image);
}

} // namespace
