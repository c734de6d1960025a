/*
 * Pins the numbers that colour conversion, colour arithmetic and gradient evaluation produce. Most
 * checks use exact equality, so a change in rounding or in the precision of an intermediate value
 * shows up as a failure. The gradient tests write keys, 16-bit times and counts straight into the
 * public fields and compare Evaluate with bytes worked out by hand. Each test builds its own
 * values and shares no state with the others.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>
#include <limits>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Gradient.h"

TEST(Color, ByteAndWordConversions)
{
  struct Case { float in; uint8_t byte; };
  // Scaling by 255 and rounding halves up explains the rows: 0.5 gives 127.5 and so 128, 0.499
  // gives 127.2 and so 127. The last two lie on either side of half a step, 0.5 / 255 = 0.0019608.
  const Case cases[] = {{0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {1.0f, 255}, {0.0f, 0}, {0.499f, 127}, {0.0019607f, 0}, {0.00197f, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(NormalizedToByte(c.in), c.byte) << c.in;
  EXPECT_EQ(NormalizedToWord(1.0f), 65535);
  EXPECT_EQ(NormalizedToWord(0.5f), 32768);
  EXPECT_EQ(NormalizedToWord(-3.0f), 0);
  // -1.7 + 0.5 is -1.2, and the expected -1 is that sum cut towards zero; a floor would give -2.
  EXPECT_EQ(RoundToIntHalfUp(-1.7f), -1);
  EXPECT_EQ(RoundToIntHalfUp(2.5f), 3);

  ColorRGBA32 c(ColorRGBAf(0.5f, 1.2f, -0.1f, 1.0f));
  EXPECT_EQ(c, ColorRGBA32(128, 255, 0, 255));
  const ColorRGBAf back = ColorRGBA32(255, 0, 51, 255).ToColorRGBAf();
  EXPECT_EQ(back, ColorRGBAf(1.0f, 0.0f, 51 / 255.0f, 1.0f));
}

// Colours and gradient times come from data and scripts: NaN and values far
// out of range convert to a defined integer instead of an undefined cast.
TEST(Color, NaNAndHugeValuesConvertToDefinedIntegers)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(0, NormalizedToByte(nan));
  EXPECT_EQ(0, NormalizedToByte(-nan));
  EXPECT_EQ(0, NormalizedToWord(nan));
  struct Case { float in; int32_t out; };
  // 2147483520 is the largest float below 2^31, so it must come through unchanged, while 3e9 does
  // not fit an int32_t and saturates.
  const Case cases[] = {{nan, 0}, {-nan, 0}, {inf, INT32_MAX}, {-inf, INT32_MIN}, {3e9f, INT32_MAX},
                        {-3e9f, INT32_MIN}, {2147483520.0f, 2147483520}, {-2147483648.0f, INT32_MIN}};
  for (const Case& c : cases)
    EXPECT_EQ(c.out, RoundToIntHalfUp(c.in)) << c.in;

  EXPECT_EQ(ColorRGBA32(ColorRGBAf(nan, 0.5f, nan, nan)), ColorRGBA32(0, 128, 0, 0));
  GradientNEW gradient;
  EXPECT_EQ(ColorRGBA32(255, 255, 255, 255), gradient.Evaluate(nan));
}

TEST(Color, MultiplyAndLerp)
{
  EXPECT_EQ(MultiplyColorRGBA32({255, 128, 1, 0}, {255, 255, 255, 255}), ColorRGBA32(255, 128, 1, 0));
  // Products are divided by 255 and truncated: 128 * 1 / 255 is 0.50 and gives 0, 10 * 200 / 255
  // is 7.84 and gives 7.
  EXPECT_EQ(MultiplyColorRGBA32({128, 128, 255, 10}, {128, 1, 254, 200}), ColorRGBA32(64, 0, 254, 7));
  EXPECT_EQ(LerpColorRGBAf({0, 1, 0, 1}, {1, 0, 0.5f, 1}, 0.25f), ColorRGBAf(0.25f, 0.75f, 0.125f, 1.0f));
  EXPECT_EQ(LerpColorRGBAf({0, 0, 0, 0}, {1, 1, 1, 1}, 2.0f), ColorRGBAf(2, 2, 2, 2));  // t not clamped
  EXPECT_TRUE(ColorRGBAf(0, 0, 0, 1) != ColorRGBAf(0, 0, 0, 0.5f));
  EXPECT_FALSE(ColorRGBAf(0, 0, 0, 1) != ColorRGBAf(0, 0, 0, 1));
}

TEST(Color, PackedBytesKeepMemoryOrder)
{
  const uint8_t bytes[4] = {10, 20, 30, 40};
  uint32_t word;
  std::memcpy(&word, bytes, 4);
  ColorRGBA32 c;
  c.SetPacked(word);
  EXPECT_EQ(c, ColorRGBA32(10, 20, 30, 40));
  EXPECT_EQ(c.GetPacked(), word);
}

TEST(Color, SrgbCurves)
{
  const double e = static_cast<double>(0.41666f);
  struct Case { float in; float out; };
  // Exact equality ties the curve to float constants widened to double, with one narrowing at the
  // end. 0.002 takes the linear segment, 0.5 the scaled and offset power, and 2.0 a bare power.
  const Case toGamma[] = {
    {0.0f, 0.0f},
    {-1.0f, 0.0f},
    {0.002f, static_cast<float>(0.002f * static_cast<double>(12.92f))},
    {0.5f, static_cast<float>(static_cast<double>(1.055f) * std::pow(0.5, e) - static_cast<double>(0.055f))},
    {2.0f, static_cast<float>(std::pow(2.0, e))},
  };
  for (const Case& c : toGamma)
    EXPECT_EQ(LinearToGammaSpace(c.in), c.out) << c.in;
  EXPECT_NEAR(LinearToGammaSpace(1.0f), 1.0f, 1e-6f);
  // 0.41666 rather than 1/2.4 is part of the result.
  EXPECT_NE(LinearToGammaSpace(2.0f), static_cast<float>(std::pow(2.0, 1.0 / 2.4)));

  // Unlike the other direction, negative input is not cut to 0 but stays on the linear segment,
  // which includes 0.04045 itself.
  const Case toLinear[] = {
    {0.04045f, 0.04045f / 12.92f},
    {-0.5f, -0.5f / 12.92f},
    {0.5f, static_cast<float>(std::pow((0.5 + static_cast<double>(0.055f)) / static_cast<double>(1.055f), static_cast<double>(2.4f)))},
    {2.0f, static_cast<float>(std::pow(2.0, static_cast<double>(2.4f)))},
  };
  for (const Case& c : toLinear)
    EXPECT_EQ(GammaToLinearSpace(c.in), c.out) << c.in;
  EXPECT_NEAR(GammaToLinearSpace(0.5f), 0.2140411f, 1e-6f);
  EXPECT_NEAR(GammaToLinearSpace(LinearToGammaSpace(0.3f)), 0.3f, 1e-4f);
}

namespace
{
GradientNEW TwoKeyGradient(ColorRGBA32 from, ColorRGBA32 to)
{
  GradientNEW g;
  g.m_Keys[0] = from;
  g.m_Keys[1] = to;
  return g;
}
}

TEST(Gradient, DefaultIsOpaqueWhite)
{
  const GradientNEW g;
  for (const float t : {-1.0f, 0.0f, 0.3f, 0.5f, 1.0f, 2.0f})
    EXPECT_EQ(g.Evaluate(t), ColorRGBA32(255, 255, 255, 255)) << t;
  EXPECT_EQ(g.m_NumColorKeys, 2);
  EXPECT_EQ(g.m_ColorTimes[1], 65535);
  EXPECT_EQ(g.m_Keys[2], ColorRGBA32(0, 0, 0, 0));
}

TEST(Gradient, EvaluatesSegments)
{
  const GradientNEW redToBlue = TwoKeyGradient({255, 0, 0, 0}, {0, 0, 255, 255});
  struct Case { float t; ColorRGBA32 expected; };
  // At 0.25 red is 255 * 0.75 = 191.25 and gives 191, while blue and alpha are 63.75 and give 64.
  const Case cases[] = {
    {0.5f, {128, 0, 128, 128}},
    {0.0f, {255, 0, 0, 0}},
    {1.0f, {0, 0, 255, 255}},
    {-5.0f, {255, 0, 0, 0}},
    {0.25f, {191, 0, 64, 64}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(redToBlue.Evaluate(c.t), c.expected) << c.t;

  // Three colour keys; a time on the middle key gives exactly its colour, and
  // a time before the first key gives the first key's colour.
  GradientNEW three;
  three.m_Keys[0] = {255, 0, 0, 255};
  three.m_Keys[1] = {0, 255, 0, 255};
  three.m_Keys[2] = {0, 0, 255, 255};
  // In units of 1/65535 these times lie near 0.25, 0.5 and 0.75, so 0.1 and 0.9 below fall outside
  // the keys.
  three.m_ColorTimes[0] = 16384;
  three.m_ColorTimes[1] = 32768;
  three.m_ColorTimes[2] = 49152;
  three.m_NumColorKeys = 3;
  EXPECT_EQ(three.Evaluate(32768.0f / 65535.0f), ColorRGBA32(0, 255, 0, 255));
  EXPECT_EQ(three.Evaluate(0.1f), ColorRGBA32(255, 0, 0, 255));
  EXPECT_EQ(three.Evaluate(0.9f), ColorRGBA32(0, 0, 255, 255));

  GradientNEW empty;
  empty.m_NumColorKeys = 0;
  empty.m_NumAlphaKeys = 0;
  empty.m_Keys[0] = {1, 2, 3, 4};
  EXPECT_EQ(empty.Evaluate(0.5f), ColorRGBA32(255, 255, 255, 255));
}

TEST(Gradient, CoincidingKeysAndBadCountsAreSafe)
{
  GradientNEW g;
  g.m_Keys[0] = {0, 0, 0, 255};
  g.m_Keys[1] = {255, 255, 255, 255};
  g.m_ColorTimes[0] = 30000;
  g.m_ColorTimes[1] = 30001;  // closer than 0.0001: divides by 0.0001 instead
  // The time is 0.4 units past the first key, so the blend is 0.4 / 65535 / 0.0001 = 0.061 and red
  // comes to about 16.
  const ColorRGBA32 c = g.Evaluate(30000.4f / 65535.0f);
  EXPECT_GT(c.r, 0);
  EXPECT_LT(c.r, 255);

  GradientNEW corrupt;
  corrupt.m_NumColorKeys = 200;  // as read from a damaged file
  corrupt.m_NumAlphaKeys = 200;
  // Copying leaves the counts as the sole difference, so equal results mean that 200 is treated as
  // 8.
  GradientNEW eight = corrupt;
  eight.m_NumColorKeys = 8;
  eight.m_NumAlphaKeys = 8;
  EXPECT_EQ(corrupt.Evaluate(0.7f), eight.Evaluate(0.7f));
}
