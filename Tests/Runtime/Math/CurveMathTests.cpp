/*
 * Checks the scalar helpers for curve evaluation at the inputs where they are easiest to break:
 * integer limits, NaN, range ends and tiny divisors. Tables of inputs and expected results drive
 * the rounding and wrapping tests, while the Hermite and division tests also cover the vector and
 * quaternion forms.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <cstdint>
#include <limits>
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/Runtime/Math/MathTestUtilities.h"

TEST(CurveMath, FloorAndRoundToIntSaturateAndMapNaNToZero)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = INFINITY;
  struct Case { float x; int32_t floor; int32_t round; };
  // Each finite row that fits agrees with round = floor(x + 0.5): -1.5 becomes floor(-1.0) = -1.
  // 2147483648 is 2^31, one more than INT32_MAX, so it saturates, whereas -2^31 is representable.
  const Case cases[] = {
    {0.0f, 0, 0},
    {1.7f, 1, 2},
    {-1.0f, -1, -1},  // exact negative integers stay
    {-3.0f, -3, -3},
    {-0.00000001f, -1, 0},
    {-1.2f, -2, -1},
    {-1.5f, -2, -1},  // half rounds up, towards +inf
    {2.5f, 2, 3},
    {-0.5f, -1, 0},
    {1e10f, INT32_MAX, INT32_MAX},
    {-1e10f, INT32_MIN, INT32_MIN},
    {2147483648.0f, INT32_MAX, INT32_MAX},
    {-2147483648.0f, INT32_MIN, INT32_MIN},
    {inf, INT32_MAX, INT32_MAX},
    {-inf, INT32_MIN, INT32_MIN},
    {nan, 0, 0},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(FloorToInt(c.x), c.floor) << c.x;
    EXPECT_EQ(RoundToInt(c.x), c.round) << c.x;
  }
  // The product form rounds the float product: frame numbers of key times.
  EXPECT_EQ(RoundToInt(0.1f, 30.0f), 3);
  EXPECT_EQ(RoundToInt(nan, 30.0f), 0);
}

TEST(CurveMath, RepeatAndPingPongWrapIntoTheirRanges)
{
  struct Case { float t, begin, end, repeat, pingPong; };
  // Both wrap the offset from begin. For 0.25 in 1 to 2 the offset is -0.75: repeating adds the
  // length and gives 1.25, mirroring takes 0.75 and gives 1.75.
  const Case cases[] = {
    {0.5f, 0.0f, 2.0f, 0.5f, 0.5f},
    {2.0f, 0.0f, 2.0f, 0.0f, 2.0f},   // the end repeats as the begin
    {2.5f, 0.0f, 2.0f, 0.5f, 1.5f},   // ping-pong mirrors back from the end
    {4.5f, 0.0f, 2.0f, 0.5f, 0.5f},
    {-0.5f, 0.0f, 2.0f, 1.5f, 0.5f},
    {3.0f, 1.0f, 2.0f, 1.0f, 1.0f},
    {0.25f, 1.0f, 2.0f, 1.25f, 1.75f},
  };
  for (const Case& c : cases)
  {
    EXPECT_FLOAT_EQ(Repeat(c.t, c.begin, c.end), c.repeat) << c.t;
    EXPECT_FLOAT_EQ(PingPong(c.t, c.begin, c.end), c.pingPong) << c.t;
    EXPECT_DOUBLE_EQ(Repeat(double(c.t), double(c.begin), double(c.end)), double(c.repeat)) << c.t;
  }
}

TEST(CurveMath, HermiteValueAndDerivativeMatchTheBasisAtTheEnds)
{
  // p0 = 1, m0 = 2, m1 = 3, p1 = 5.
  EXPECT_EQ(HermiteInterpolate(0.0f, 1.0f, 2.0f, 3.0f, 5.0f), 1.0f);
  EXPECT_EQ(HermiteInterpolate(1.0f, 1.0f, 2.0f, 3.0f, 5.0f), 5.0f);
  // At the midpoint the four weights are 0.5, 0.125, -0.125 and 0.5, so the value is 0.5 + 0.25 -
  // 0.375 + 2.5 = 2.875.
  EXPECT_FLOAT_EQ(HermiteInterpolate(0.5f, 1.0f, 2.0f, 3.0f, 5.0f), 0.5f * 1.0f + 0.125f * 2.0f - 0.125f * 3.0f + 0.5f * 5.0f);
  EXPECT_EQ(HermiteDerivative(0.0f, 1.0f, 2.0f, 3.0f, 5.0f), 2.0f);
  EXPECT_EQ(HermiteDerivative(1.0f, 1.0f, 2.0f, 3.0f, 5.0f), 3.0f);
  const Vector3f v = HermiteInterpolate(0.5f, Vector3f(1, 0, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0), Vector3f(3, 2, 0));
  EXPECT_TRUE(VectorNear(v, Vector3f(2.0f, 1.0f, 0.0f)));
}

TEST(CurveMath, SafeDivideGivesZeroForDivisorsAtOrBelowTheTolerance)
{
  EXPECT_EQ(SafeDivide(1.0f, 2.0f), 0.5f);
  EXPECT_EQ(SafeDivide(1.0f, 0.00001f), 0.0f);
  // The magnitude is what counts: this negative divisor is just beyond the tolerance and divides
  // normally.
  EXPECT_EQ(SafeDivide(1.0f, -0.000011f), 1.0f / -0.000011f);
  EXPECT_EQ(SafeDivide(1.0f, 0.0f), 0.0f);
  EXPECT_TRUE(VectorNear(SafeDivide(Vector3f(2, 4, 6), 2.0f), Vector3f(1, 2, 3)));
  EXPECT_TRUE(VectorNear(SafeDivide(Vector3f(2, 4, 6), 0.0f), Vector3f(0, 0, 0)));
  EXPECT_TRUE(QuaternionNear(SafeDivide(Quaternionf(2, 4, 6, 8), 2.0f), Quaternionf(1, 2, 3, 4)));
  EXPECT_TRUE(QuaternionNear(SafeDivide(Quaternionf(2, 4, 6, 8), 1e-6f), Quaternionf(0, 0, 0, 0)));
}
