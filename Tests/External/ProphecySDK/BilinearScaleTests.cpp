/*
 * Checks same-format bilinear scaling by Blitter against two separate models of the arithmetic.
 * GenericReference blends 8-bit windows with 16-bit weights, SpecialReference blends raw fields
 * with a few weight bits, and Reference picks one by the format's position among the named
 * formats. Some tests scale a whole image through Scale and compare it with ExpectedRow or with
 * values worked out by hand; others fill a BlitRow and call Blit directly, to choose position,
 * step and weight freely. Positions are 16.16 fixed point: the high half selects the source column
 * and the low half is the weight of the next one.
 */
#include "External/ProphecySDK/src/prcore/Blitter.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Support/PixelRowHarness.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

using namespace prcore;
using pixeltest::Tex;
using RowImage = pixeltest::Image;

namespace
{

// Scans upward, so the last hit is the highest set bit: 0xf800 gives 15. A zero mask gives -1,
// which is why GenericReference skips empty masks before it computes a shift.
int Top(uint32_t m)
{
  int t = -1;
  for (int i = 0; i < 32; ++i)
    if (m & (1u << i))
      t = i;
  return t;
}

// The generic formula: each channel through the 8 bits whose top is the
// channel's top bit, 16-bit weights, written back under the channel's mask.
uint32_t GenericReference(const PixelFormat& f, uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint32_t u,
                          uint32_t v)
{
  // Callers pass the full position in u, so the column number in the high half has to be cut off
  // before u can serve as a weight.
  const uint64_t fu = u & 0xffff;
  uint32_t out = 0;
  const uint32_t masks[4] = {f.IsIntensity() ? 0 : f.rmask, f.IsIntensity() ? 0 : f.gmask, f.bmask, f.amask};
  for (uint32_t m : masks)
  {
    if (m == 0)
      continue;
    // Red of 565 (0xf800) tops at bit 15 and shifts right by 8; blue (0x1f) tops at bit 4 and
    // shifts left by 3, which the negative value expresses.
    const int shift = Top(m) - 7; // window bit 7 is the channel's top bit
    auto window = [&](uint32_t p) -> uint64_t { return (shift >= 0 ? p >> shift : p << -shift) & 0xff; };
    // The two weights add up to 65536, so equal samples come back unchanged. The shift truncates
    // here and again in the vertical blend, and the order of the two blends matters for the last
    // bit.
    const uint64_t top = (window(c00) * (65536 - fu) + window(c01) * fu) >> 16;
    const uint64_t bottom = (window(c10) * (65536 - fu) + window(c11) * fu) >> 16;
    const uint32_t r = uint32_t((top * (65536 - v) + bottom * v) >> 16);
    // For a channel narrower than 8 bits the window also holds bits from below it. They take part
    // in the blend, and the mask removes them only now.
    out |= (shift >= 0 ? r << shift : r >> -shift) & m;
  }
  return out;
}

// The special formula: raw field values, n weight levels, truncated twice.
uint32_t SpecialReference(const PixelFormat& f, uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint32_t u,
                          uint32_t v)
{
  // Counts weight bits, not steps: 8 bits give 256 steps, 5 give 32 and 4 give 16.
  int levels = 0;
  if (f == ARGB8888 || f == RGB888)
    levels = 8;
  else if (f == RGB565 || f == ARGB1555)
    levels = 5;
  else
    levels = 4;
  const uint32_t n = 1u << levels;
  // With 5 bits, u = 0x8000 gives 16 of 32, half way. The mask drops the column number from u; v
  // has no such mask and must stay below 0x10000.
  const uint32_t h = (u >> (16 - levels)) & (n - 1);
  const uint32_t g = v >> (16 - levels);
  uint32_t out = 0;
  const bool alphaFromCorner = f == ARGB1555;
  for (uint32_t m : {f.rmask, f.gmask, f.bmask, f.amask})
  {
    if (m == 0)
      continue;
    if (alphaFromCorner && m == f.amask)
    {
      out |= c00 & m;
      continue;
    }
    // Ends only because empty masks were skipped above.
    int low = 0;
    while (((m >> low) & 1) == 0)
      ++low;
    auto field = [&](uint32_t p) { return (p & m) >> low; };
    // Truncation keeps a blend below the brighter sample: 0 and 31 at weight 31 of 32 give 961 /
    // 32 = 30.
    const uint32_t top = (field(c00) * (n - h) + field(c01) * h) / n;
    const uint32_t bottom = (field(c10) * (n - h) + field(c11) * h) / n;
    out |= ((top * (n - g) + bottom * g) / n) << low;
  }
  return out;
}

bool IsSpecial(const PixelFormat& f)
{
  // RGB332 is a named format but is scaled by the generic formula, so the limit is 3 here, while
  // the reference for conversions starts its special formats at 2.
  const int p = FindNamedFormat(f);
  return p >= 3;
}

uint32_t Reference(const PixelFormat& f, uint32_t c00, uint32_t c01, uint32_t c10, uint32_t c11, uint32_t u, uint32_t v)
{
  return IsSpecial(f) ? SpecialReference(f, c00, c01, c10, c11, u, v) : GenericReference(f, c00, c01, c10, c11, u, v);
}

RowImage Scale(const PixelFormat& f, RowImage& source, int width, int height)
{
  RowImage dest(width, height, f.GetBytes());
  Blitter b;
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value.
  EXPECT_TRUE(b.Setup(f, f, kBlitScale | kBlitBilinear));
  pixeltest::RunRows(b, dest, source);
  return dest;
}

// Expected row of a one-row source scaled to `width` with the blit's stepping.
std::vector<uint32_t> ExpectedRow(const PixelFormat& f, const RowImage& source, int width)
{
  const pixeltest::AxisStep step = pixeltest::BilinearStep(source.width, width);
  std::vector<uint32_t> out;
  for (int i = 0; i < width; ++i)
  {
    const uint32_t u = step.start + uint32_t(i) * step.step;
    const int x = int(u >> 16);
    // With a zero fraction the right-hand sample has no weight. Using x again keeps the lookup
    // inside the row when the position falls exactly on the last pixel.
    const int x1 = (u & 0xffff) != 0 ? x + 1 : x;
    // The single row serves as both upper and lower row, so the vertical blend changes nothing and
    // v can be 0.
    out.push_back(Reference(f, source.Get(x, 0), source.Get(x1, 0), source.Get(x, 0), source.Get(x1, 0), u, 0));
  }
  return out;
}

std::vector<uint32_t> Row(const RowImage& image, int y)
{
  std::vector<uint32_t> out;
  for (int x = 0; x < image.width; ++x)
    out.push_back(image.Get(x, y));
  return out;
}

} // namespace

TEST(BilinearScale, WindowsTakeEightBitsUnderTheChannelTop)
{
  // 0xe0 already tops at bit 7 and needs no shift, 0x1f has to move up by 3 and 0xf800 down by 8.
  // The mask stays the channel's own, in its place in the pixel.
  const ChannelShift red332 = MakeBilinearWindow(0xe0);
  EXPECT_EQ(0, red332.left);
  EXPECT_EQ(0, red332.right);
  EXPECT_EQ(0xe0u, red332.mask);
  const ChannelShift blue565 = MakeBilinearWindow(0x1f);
  EXPECT_EQ(3, blue565.left);
  EXPECT_EQ(0x1fu, blue565.mask);
  const ChannelShift red565 = MakeBilinearWindow(0xf800);
  EXPECT_EQ(8, red565.right);
  EXPECT_EQ(0xf800u, red565.mask);
  EXPECT_EQ(0u, MakeBilinearWindow(0).mask);
}

TEST(BilinearScale, TwoPixelRowUpscales)
{
  // Black to white over 64 pixels. 565 has 32 weight levels, so neighbours
  // share values; RGB24 (generic, 16-bit weights) changes at every pixel.
  auto upscale = [](const PixelFormat& f, uint32_t white) {
    RowImage source(2, 1, f.GetBytes());
    source.Set(1, 0, white);
    const std::vector<uint32_t> values = Row(Scale(f, source, 64, 1), 0);
    EXPECT_EQ(ExpectedRow(f, source, 64), values);
    return values;
  };
  const std::vector<uint32_t> values565 = upscale(RGB565, 0xffff);
  // The 32 weights give up to 32 blends, and an unblended second pixel would be one more.
  EXPECT_LE(std::set<uint32_t>(values565.begin(), values565.end()).size(), 33u);
  // The last pixel stops short of the source's last by du's truncation.
  EXPECT_EQ(0xf7beu, values565.back());
  const std::vector<uint32_t> values24 = upscale(Tex(kTexFormatRGB24), 0xffffff);
  EXPECT_EQ(64u, std::set<uint32_t>(values24.begin(), values24.end()).size());
}

TEST(BilinearScale, RGB332RedCarriesFromTheBitsBelow)
{
  // Red 1 (low bits 0x1f) and red 2 (low bits 0x1f), half way: the red field
  // alone gives 1, the whole byte 0x3f..0x5f gives 0x4f, red 2.
  RowImage source(2, 1, 1);
  source.Set(0, 0, 0x3f);
  source.Set(1, 0, 0x5f);
  Blitter b;
  ASSERT_TRUE(b.Setup(RGB332, RGB332, kBlitScale | kBlitBilinear));
  uint8_t out = 0;
  BlitRow row;
  row.dest = &out;
  // One row on both sides makes the result independent of the vertical weight.
  row.src0 = row.src1 = source.Pixel(0, 0);
  row.u = 0x8000;
  row.count = 1;
  b.Blit(row);
  EXPECT_EQ(0x40u, out & 0xe0u);
  EXPECT_EQ(GenericReference(RGB332, 0x3f, 0x5f, 0x3f, 0x5f, 0x8000, 0), out);
}

TEST(BilinearScale, ARGB1555AlphaComesFromTheUpperLeftSample)
{
  RowImage source(2, 2, 2);
  source.Set(0, 0, 0x0000);
  source.Set(1, 0, 0xffff);
  source.Set(0, 1, 0xffff);
  source.Set(1, 1, 0xffff);
  const RowImage dest = Scale(ARGB1555, source, 8, 8);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
    {
      const pixeltest::AxisStep s = pixeltest::BilinearStep(2, 8);
      // The integer parts of the position name the upper left sample. Its alpha bit is expected
      // unblended, even where the three opaque neighbours carry most of the weight.
      const int sx = int((s.start + uint32_t(x) * s.step) >> 16), sy = int((s.start + uint32_t(y) * s.step) >> 16);
      EXPECT_EQ(source.Get(sx, sy) & 0x8000, dest.Get(x, y) & 0x8000) << x << ',' << y;
    }
  EXPECT_EQ(0u, dest.Get(0, 0));
}

TEST(BilinearScale, OnePixelSourceRepeats)
{
  // Each source row is its own allocation: reading past the pixel trips ASan.
  for (const PixelFormat& f : {ARGB8888, RGB888, RGB565, ARGB1555, ARGB4444, RGB332, Tex(kTexFormatRGB24), Intensity8})
  {
    RowImage source(1, 1, f.GetBytes());
    // Trims the pattern to the pixel size. Four bytes need their own case because shifting a
    // 32-bit value by 32 is undefined.
    source.Set(0, 0, 0xa5c3e7f1u & (f.GetBytes() == 4 ? 0xffffffffu : (1u << (8 * f.GetBytes())) - 1));
    const RowImage dest = Scale(f, source, 5, 3);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 5; ++x)
        EXPECT_EQ(Reference(f, source.Get(0, 0), source.Get(0, 0), source.Get(0, 0), source.Get(0, 0), 0, 0),
                  dest.Get(x, y))
            << std::hex << f.type;
  }
}

TEST(BilinearScale, RandomRowsMatchTheFormula)
{
  // The five special functions and the generic ones (RGB332, intensity, the
  // engine's byte-order formats), at random positions and weights.
  std::mt19937 rng(225);
  const PixelFormat formats[] = {ARGB8888, RGB888, RGB565, ARGB1555, ARGB4444, RGB332, Intensity8,
                                 Tex(kTexFormatAlpha8), Tex(kTexFormatRGB24), Tex(kTexFormatRGBA32), Tex(kTexFormatARGB32)};
  // At most 16 pixels with a step below 2 and a start below 1 reach column 30, so the right-hand
  // sample is at most column 31.
  constexpr int kWidth = 33;
  for (const PixelFormat& f : formats)
  {
    SCOPED_TRACE(testing::Message() << std::hex << f.type << ' ' << f.rmask << ' ' << f.amask);
    const int bytes = f.GetBytes();
    const uint32_t all = bytes == 4 ? 0xffffffffu : (1u << (8 * bytes)) - 1;
    RowImage source(kWidth, 2, bytes);
    Blitter b;
    ASSERT_TRUE(b.Setup(f, f, kBlitScale | kBlitBilinear));
    for (int trial = 0; trial < 200; ++trial)
    {
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < kWidth; ++x)
          source.Set(x, y, rng() & all);
      const int count = 1 + trial % 16; // odd and even lengths
      // Stay inside the row: the last sample's column is below kWidth - 1.
      const uint32_t du = rng() % 0x20000;
      const uint32_t u0 = rng() % 0x10000;
      const uint32_t v = rng() & 0xffff;
      // Sized for exactly count pixels, so a write beyond the row leaves the allocation.
      std::vector<uint8_t> out(size_t(count * bytes));
      BlitRow row;
      row.dest = out.data();
      row.src0 = source.Pixel(0, 0);
      row.src1 = source.Pixel(0, 1);
      row.u = u0;
      row.du = du;
      row.v = v;
      row.count = count;
      b.Blit(row);
      for (int i = 0; i < count; ++i)
      {
        const uint32_t u = u0 + uint32_t(i) * du;
        const int x = int(u >> 16);
        const uint32_t expected =
            Reference(f, source.Get(x, 0), source.Get(x + 1, 0), source.Get(x, 1), source.Get(x + 1, 1), u, v);
        uint32_t got = 0;
        for (int k = 0; k < bytes; ++k)
          got |= uint32_t(out[size_t(i * bytes + k)]) << (8 * k);
        ASSERT_EQ(expected, got) << "trial " << trial << " pixel " << i;
      }
    }
  }
}

TEST(BilinearScale, ShrinkAveragesNeighbours)
{
  // 4 -> 2 samples at 0.5 and 2.5.
  RowImage source(4, 1, 4);
  for (int x = 0; x < 4; ++x)
    source.Set(x, 0, 0x40404040u * uint32_t(x));
  const RowImage dest = Scale(ARGB8888, source, 2, 1);
  // The source bytes are 0x00, 0x40, 0x80 and 0xc0. Half way between the first two lies 0x20,
  // between the last two 0xa0.
  EXPECT_EQ(0x20202020u, dest.Get(0, 0));
  EXPECT_EQ(0xa0a0a0a0u, dest.Get(1, 0));
}
