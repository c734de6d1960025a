/*
 * Checks half and float pixels on two levels: the scalar conversions HalfToFloat and FloatToHalf,
 * and the Surface operations built for such formats. The surface tests keep pixels in a Block,
 * wrap it with View, call BlitImage or Clear on the view and then read the result straight from
 * the block's vector. Destinations are mostly filled with a marker value first, so that components
 * which must stay untouched can be told from written ones. Refused operations are checked twice,
 * by the unchanged destination and by the message caught in LogCapture.
 */
#include "External/ProphecySDK/src/prcore/HalfFloat.h"
#include "External/ProphecySDK/src/prcore/Surface.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PixelRowHarness.h"
#include "Tests/Support/LogMessages.h"

#include <Imath/half.h>
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace prcore;
using pixeltest::Tex;

namespace
{

// Four halves in the four-float layout: alpha, red, green, blue.
constexpr PixelFormat kARGBHalf(64, 2, 4, 8, 1, PF_HALF);
constexpr PixelFormat kIntensityFloat(32, 1, 0, PF_FLOAT);

// Searched for as part of the logged text, so rewording the message makes the refusal test fail.
const char kOnlyRgba[] = "Bilinear floating-point blitter is only supported for RGBA float formats";

// Tightly packed image of components values of type T per pixel. The block owns the memory and the
// surfaces from View work directly on it, so a block must outlive its views and its vector must
// not be resized meanwhile.
template <typename T>
struct Block
{
  int width, height, components;
  std::vector<T> data;
  Block(int w, int h, int c, T fill = T()) : width(w), height(h), components(c), data(size_t(w * h * c), fill) {}
  Surface View(const PixelFormat& f)
  {
    // The third argument is the row length in bytes: three pixels of four halves give 24. The
    // format has to describe a pixel of components * sizeof(T) bytes, which nothing here checks.
    return Surface(width, height, int(size_t(width * components) * sizeof(T)), f, data.data());
  }
  T* At(int x, int y) { return &data[size_t((y * width + x) * components)]; }
};

// Start-up builds the half-to-float table; these tests read it directly.
class HalfFloat : public ::testing::Test
{
protected:
  // Runs once before the first test of the suite, not before each test.
  static void SetUpTestSuite() { BuildHalfFloatTables(); }
};

TEST_F(HalfFloat, TableMatchesAnExactConversionForEveryPattern)
{
  for (uint32_t bits = 0; bits < 65536; ++bits)
  {
    half reference;
    reference.setBits(uint16_t(bits));
    const float expected = float(reference);
    const float actual = HalfToFloat(uint16_t(bits));
    // NaN compares unequal even to itself, so only being NaN is required here and the payload may
    // differ.
    if (std::isnan(expected))
    {
      ASSERT_TRUE(std::isnan(actual)) << bits;
      continue;
    }
    // Comparing bits also tells -0.0 from +0.0, which compare equal as floats.
    ASSERT_EQ(std::bit_cast<uint32_t>(actual), std::bit_cast<uint32_t>(expected)) << bits;
  }
}

TEST_F(HalfFloat, FloatToHalfCases)
{
  struct Case
  {
    float value;
    uint16_t half;
    bool overflow;
  };
  // 65504 is the largest finite half. 65520 lies half way to the next step, 65536, and so becomes
  // infinity with the overflow flag, while an infinite input raises none. 2^-25 is half the
  // smallest subnormal and rounds up to 0x0001. Negative zero loses its sign, but -2^-24 keeps it.
  const Case cases[] = {
      {65504.0f, 0x7bff, false},          {65520.0f, 0x7c00, true},
      {0.1f, 0x2e66, false},              {std::ldexp(1.0f, -14), 0x0400, false},
      {std::ldexp(1.0f, -24), 0x0001, false}, {std::ldexp(1.0f, -25), 0x0001, false},
      {std::ldexp(1.0f, -26), 0x0000, false}, {-0.0f, 0x0000, false},
      {-std::ldexp(1.0f, -24), 0x8001, false}, {1.0f, 0x3c00, false},
      {-2.0f, 0xc000, false},             {1e10f, 0x7c00, true},
      {-std::numeric_limits<float>::infinity(), 0xfc00, false},
  };
  for (const Case& c : cases)
  {
    // Exception flags are sticky: without the reset, the overflow from 65520 would still be set
    // for the cases after it.
    std::feclearexcept(FE_ALL_EXCEPT);
    EXPECT_EQ(FloatToHalf(c.value), c.half) << c.value;
    EXPECT_EQ(std::fetestexcept(FE_OVERFLOW) != 0, c.overflow) << c.value;
  }
  // NaN stays NaN, also with a payload only in the dropped bits.
  EXPECT_EQ(FloatToHalf(std::bit_cast<float>(0x7fc00000u)), 0x7e00);
  // A half keeps 10 of the 23 mantissa bits. Plain truncation of this NaN would leave an empty
  // mantissa, which means infinity.
  EXPECT_TRUE(std::isnan(HalfToFloat(FloatToHalf(std::bit_cast<float>(0x7f800001u)))));
}

TEST_F(HalfFloat, FloatsBetweenTwoHalvesRoundTiesUp)
{
  // Stops before 0x7bff so that the upper neighbour h + 1 is still finite.
  for (uint32_t h = 0; h < 0x7bff; ++h)
  {
    const float low = HalfToFloat(uint16_t(h)), high = HalfToFloat(uint16_t(h + 1));
    const float middle = (low + high) / 2; // exact: one bit below the half's mantissa
    const float belowMiddle = std::nextafter(middle, low), aboveMiddle = std::nextafter(middle, high);
    // Below 2^-25 everything flushes to +0, so the lowest interval has no lower half.
    if (h != 0)
    {
      ASSERT_EQ(FloatToHalf(belowMiddle), h) << h;
      // Zero is left out here as well, because -0.0f converts to 0x0000 and not to 0x8000.
      ASSERT_EQ(FloatToHalf(-low), h | 0x8000) << h;
    }
    ASSERT_EQ(FloatToHalf(low), h) << h;
    // For h = 0x3c00 the neighbours are 1 and 1 + 2^-10. Their middle, 1 + 2^-11, has to give
    // 0x3c01, where rounding ties to even would give 0x3c00.
    ASSERT_EQ(FloatToHalf(middle), h + 1) << h;
    ASSERT_EQ(FloatToHalf(aboveMiddle), h + 1) << h;
  }
}

TEST(FloatPixels, FloatToIntegerClampsRoundsAndDropsNaN)
{
  Block<float> source(1, 1, 4);
  const float values[4] = {0.5f, 1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN()}; // a, r, g, b
  std::memcpy(source.At(0, 0), values, sizeof(values));
  Block<uint8_t> dest(1, 1, 4, 0x77); // RGBA32: bytes red, green, blue, alpha
  Surface d = dest.View(Tex(kTexFormatRGBA32));
  d.BlitImage(source.View(Tex(kTexFormatARGBFloat)), BLIT_COPY);
  // Red 1.5 clamps to 255, green -0.25 clamps to 0 and the NaN in blue becomes 0. Alpha 0.5 is
  // 127.5 and rounds up to 128; it moves from first place in the source to last.
  EXPECT_EQ(dest.data, (std::vector<uint8_t>{255, 0, 0, 128}));
}

TEST(FloatPixels, IntegerThroughArgb8888IntoFloatsWithOpaqueAlpha)
{
  Block<uint8_t> source(2, 1, 3); // RGB24: bytes red, green, blue
  const uint8_t bytes[6] = {255, 0, 51, 1, 2, 3};
  std::memcpy(source.data.data(), bytes, 6);
  Block<float> dest(2, 1, 4, -1.0f);
  Surface d = dest.View(Tex(kTexFormatARGBFloat));
  d.BlitImage(source.View(Tex(kTexFormatRGB24)), BLIT_COPY);
  // Colours are compared exactly as byte times this factor, so full red is 255 * k, while the
  // alpha filled in for a source without one is a plain 1.0f.
  const float k = 0.003921569f;
  EXPECT_EQ(dest.data, (std::vector<float>{1.0f, 255 * k, 0.0f, 51 * k, 1.0f, 1 * k, 2 * k, 3 * k}));
}

TEST(FloatPixels, HalfScalingIsRefusedAndLeavesTheDestination)
{
  LogCapture log;
  Block<uint8_t> integer(2, 2, 4, 9);
  Block<uint16_t> halves(3, 3, 4, 0x1234);
  Surface h = halves.View(kARGBHalf);
  h.BlitImage(integer.View(ARGB8888), BLIT_SCALE);
  EXPECT_EQ(halves.data, std::vector<uint16_t>(36, 0x1234));
  Surface i = integer.View(ARGB8888);
  i.BlitImage(halves.View(kARGBHalf), BLIT_BILINEAR_SCALE);
  EXPECT_EQ(integer.data, std::vector<uint8_t>(16, 9));
  // One message for each direction, integer to half and half to integer.
  EXPECT_EQ(CountMessagesContaining(log.Take(), kOnlyRgba), 2u);

  // Between float and half formats the message names the formats.
  Block<float> floats(2, 2, 4, 0.5f);
  h.BlitImage(floats.View(Tex(kTexFormatARGBFloat)), BLIT_SCALE);
  EXPECT_EQ(CountMessagesContaining(log.Take(), "not supported for different pixel formats"), 1u);
  EXPECT_EQ(halves.data, std::vector<uint16_t>(36, 0x1234));
}

TEST(FloatPixels, FloatScalingIsBilinear)
{
  Block<float> source(2, 1, 4);
  for (int c = 0; c < 4; ++c)
  {
    source.At(0, 0)[c] = 0.0f;
    source.At(1, 0)[c] = 3.0f + float(c);
  }
  Block<float> dest(4, 1, 4);
  Surface d = dest.View(Tex(kTexFormatARGBFloat));
  d.BlitImage(source.View(Tex(kTexFormatARGBFloat)), BLIT_SCALE);
  // Positions 0, 0x5555, 0xaaaa, 0xffff of the way from the first pixel to the second.
  const uint32_t positions[4] = {0, 0x5555, 0xaaaa, 0xffff};
  for (int x = 0; x < 4; ++x)
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(dest.At(x, 0)[c], (3.0f + float(c)) * float(positions[x]) / 65536.0f, 1e-5f) << x << " " << c;

  // Into an integer image: scaled in a float bitmap, then converted.
  Block<uint8_t> bytes(4, 1, 4);
  for (int x = 0; x < 2; ++x)
    for (int c = 0; c < 4; ++c)
      source.At(x, 0)[c] = float(x);
  Surface b = bytes.View(ARGB8888);
  b.BlitImage(source.View(Tex(kTexFormatARGBFloat)), BLIT_BILINEAR_SCALE);
  EXPECT_EQ(bytes.At(0, 0)[0], 0);
  // 0x5555 / 65536 of 255 is 84.999 and rounds to 85; truncation would give 84. The last pixel
  // reaches 255 from 254.996 in the same way.
  EXPECT_EQ(bytes.At(1, 0)[0], 85);
  EXPECT_EQ(bytes.At(3, 0)[0], 255);
}

TEST(FloatPixels, ComponentConversionsBetweenHalfAndFloat)
{
  // Half RGB into float intensity: 0.299 R + 0.587 G + 0.114 B.
  Block<uint16_t> halves(1, 1, 4);
  // All four values are exact in a half, so the float result can be compared without a tolerance.
  // Alpha 0.25 has no part in the sum.
  const float argb[4] = {0.25f, 1.0f, 0.5f, 0.75f};
  for (int c = 0; c < 4; ++c)
    halves.At(0, 0)[c] = FloatToHalf(argb[c]);
  Block<float> intensity(1, 1, 1, -1.0f);
  Surface i = intensity.View(kIntensityFloat);
  i.BlitImage(halves.View(kARGBHalf), BLIT_COPY);
  EXPECT_EQ(intensity.data[0], 0.299f * 1.0f + 0.587f * 0.5f + 0.114f * 0.75f);

  // Half to half keeps bit patterns, negative zero and NaN payloads included.
  const uint16_t patterns[4] = {0x8000, 0x7d01, 0x0001, 0x3c00};
  std::memcpy(halves.At(0, 0), patterns, sizeof(patterns));
  Block<uint16_t> copy(1, 1, 4);
  Surface c = copy.View(kARGBHalf);
  c.BlitImage(halves.View(kARGBHalf), BLIT_SCALE);
  EXPECT_EQ(copy.data, (std::vector<uint16_t>{0x8000, 0x7d01, 0x0001, 0x3c00}));
}

TEST(FloatPixels, FloatClearWritesTheFlaggedComponents)
{
  Block<float> pixels(2, 2, 4, -1.0f);
  Surface s = pixels.View(Tex(kTexFormatARGBFloat));
  // The clear colour is packed as alpha 0x80, red 0xff, green 0x00, blue 0x33. With the colour
  // flag alone, alpha keeps its marker -1.
  s.Clear(0x80ff0033, kClearColor);
  const float k = 0.003921569f;
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      EXPECT_EQ(std::vector<float>(pixels.At(x, y), pixels.At(x, y) + 4),
                (std::vector<float>{-1.0f, 255 * k, 0.0f, 51 * k}));
  s.Clear(0x80ff0033, kClearAlpha);
  EXPECT_EQ(pixels.At(1, 1)[0], 128 * k);

  Block<uint16_t> halves(1, 1, 4, 0x1111);
  Surface h = halves.View(kARGBHalf);
  h.Clear(0xff000000, kClearAlpha);
  // Alpha 0xff becomes 1.0, which is 0x3c00 as a half; the three colour halves keep the marker.
  EXPECT_EQ(halves.data, (std::vector<uint16_t>{0x3c00, 0x1111, 0x1111, 0x1111}));
}

TEST(FloatPixels, ConversionThroughABitmapWritesOnlyTheCommonRegion)
{
  // Float into RGB565 goes through an ARGB8888 bitmap; a smaller source
  // must not carry the bitmap's unwritten pixels into the destination.
  Block<float> source(1, 1, 4, 1.0f);
  Block<uint16_t> dest(2, 2, 1, 0x1234);
  Surface d = dest.View(RGB565);
  d.BlitImage(source.View(Tex(kTexFormatARGBFloat)), BLIT_COPY);
  // Source and destination share only the upper left pixel, so the other three must keep 0x1234.
  EXPECT_EQ(dest.data, (std::vector<uint16_t>{0xffff, 0x1234, 0x1234, 0x1234}));
}

} // namespace
