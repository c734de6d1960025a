/*
 * Tolerance comparisons, a float distance and a matrix builder for tests. The comparisons return
 * an AssertionResult, so a failing EXPECT_TRUE prints the offending values, and their tolerance is
 * absolute, with 0 demanding equal elements.
 */
#pragma once
// Comparisons shared by the math and geometry tests.

#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

inline ::testing::AssertionResult VectorNear(const Vector3f& actual, const Vector3f& expected, float tolerance = 1e-5f)
{
  for (int i = 0; i < 3; ++i)
  {
    // Written as a negated <= so that a NaN difference fails; a plain > test would let NaN pass.
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
      return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") != ("
                                           << expected.x << ", " << expected.y << ", " << expected.z << ")";
  }
  return ::testing::AssertionSuccess();
}

// Compares component by component, so q and -q count as different although they describe the same
// rotation.
inline ::testing::AssertionResult QuaternionNear(const Quaternionf& actual, const Quaternionf& expected, float tolerance = 1e-5f)
{
  for (int i = 0; i < 4; ++i)
  {
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
      return ::testing::AssertionFailure() << "(" << actual.x << ", " << actual.y << ", " << actual.z << ", " << actual.w
                                           << ") != (" << expected.x << ", " << expected.y << ", " << expected.z << ", "
                                           << expected.w << ")";
  }
  return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult MatrixNear(const Matrix4x4f& actual, const Matrix4x4f& expected, float tolerance = 1e-5f)
{
  for (int i = 0; i < 16; ++i)
  {
    if (!(std::fabs(actual[i] - expected[i]) <= tolerance))
      return ::testing::AssertionFailure() << "element " << i << ": " << actual[i] << " != " << expected[i];
  }
  return ::testing::AssertionSuccess();
}

// Distance in units in the last place between two finite floats.
inline int64_t UlpDistance(float a, float b)
{
  int32_t ia, ib;
  std::memcpy(&ia, &a, sizeof(ia));
  std::memcpy(&ib, &b, sizeof(ib));
  // Map the sign-magnitude bit patterns onto a monotonic integer line.
  const int64_t la = ia < 0 ? int64_t(INT32_MIN) - ia : ia;
  // Negative zero has the pattern INT32_MIN and maps to 0, the same place as positive zero; the
  // next negative float maps to -1. The 64-bit type keeps the difference from overflowing when the
  // signs differ.
  const int64_t lb = ib < 0 ? int64_t(INT32_MIN) - ib : ib;
  return la > lb ? la - lb : lb - la;
}

inline Matrix4x4f Diagonal(float a, float b, float c, float d)
{
  Matrix4x4f m;
  m.SetZero();
  m.Get(0, 0) = a;
  m.Get(1, 1) = b;
  m.Get(2, 2) = c;
  m.Get(3, 3) = d;
  return m;
}
