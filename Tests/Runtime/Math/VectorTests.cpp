/*
 * Checks vector helpers, the min/max box and the rectangle on small inputs whose results can be
 * worked out by hand. Most of the cases sit at edges: vectors too short to normalise, parallel or
 * opposite directions, equal values and steps that would overshoot. Where an input has no unique
 * answer, the tests either pin the fallback chosen or check only the properties that must hold.
 * The tests are independent of one another.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector3.h"
#include "Tests/Runtime/Math/MathTestUtilities.h"

TEST(Vector3, ConstantsAreTheEngineFloats)
{
  EXPECT_EQ(kRad2Deg, 57.2957763671875f);
  EXPECT_EQ(kDeg2Rad, 0.017453292f);
  EXPECT_EQ(kTwoPI, static_cast<float>(2.0 * M_PI));
  EXPECT_TRUE(std::isinf(Vector3f::infinityVec.x) && Vector3f::infinityVec.x > 0.0f);
}

TEST(Vector3, NormaliseVariantsHandleShortVectors)
{
  struct Case { Vector3f in; Vector3f safe; Vector3f orZero; };
  // The two variants part on short vectors: one gives zero up to and including a length of
  // 0.00001, the other still normalises them and keeps zero only for the zero vector.
  const Case cases[] = {
    {{0.000005f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},
    {{0.00001f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f}},  // the tolerance itself is too short
    {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}},
    {{3.0f, 0.0f, -4.0f}, {0.6f, 0.0f, -0.8f}, {0.6f, 0.0f, -0.8f}},
  };
  for (const Case& c : cases)
  {
    EXPECT_TRUE(VectorNear(NormalizeSafe(c.in), c.safe, 1e-6f)) << c.in.x;
    EXPECT_TRUE(VectorNear(NormalizeVector3fOrZero(c.in), c.orZero, 1e-6f)) << c.in.x;
  }
  // The plain version has no length check, so the zero vector becomes 0/0.
  EXPECT_TRUE(std::isnan(NormalizeVector3f(Vector3f::zero).x));
}

TEST(Vector3, NormalizeRobustSurvivesExtremeMagnitudes)
{
  struct Case { Vector3f in; Vector3f unit; float invLength; };
  const float invSqrt5 = 1.0f / std::sqrt(5.0f);
  // 1e30 squared is 1e60, far above the largest float of about 3.4e38, so the vector has to be
  // scaled before its length is taken. When all components count as 0 the result is y with an
  // inverse length of 0.
  const Case cases[] = {
    {{-2.0f, 1.0f, 0.0f}, {-2.0f * invSqrt5, invSqrt5, 0.0f}, invSqrt5},
    {{1e30f, 0.0f, -1e30f}, {0.70710677f, 0.0f, -0.70710677f}, 0.70710677f / 1e30f},  // squares would overflow
    {{0.0f, 0.0f, -1e-3f}, {0.0f, 0.0f, -1.0f}, 1000.0f},
    {{0.000009f, 2.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.5f},                                // tiny components count as 0
    {{0.000001f, -0.000001f, 0.0f}, {0.0f, 1.0f, 0.0f}, 0.0f},
  };
  for (const Case& c : cases)
  {
    float inv = -1.0f;
    EXPECT_TRUE(VectorNear(NormalizeRobust(c.in, inv), c.unit, 1e-6f)) << c.in.x << " " << c.in.y << " " << c.in.z;
    // The tolerance is relative, since an absolute one would accept anything near 7e-31. For an
    // expected 0 it is 0 as well, so the match must be exact.
    EXPECT_NEAR(inv, c.invLength, std::fabs(c.invLength) * 1e-6f);
  }
}

TEST(Vector3, OrthoNormalVectorIsPerpendicularUnit)
{
  const Vector3f normals[] = {{0, 0, 1}, {1, 0, 0}, {0, -1, 0}, NormalizeVector3f({1, 2, 3}), NormalizeVector3f({0.1f, -0.2f, -0.97f})};
  for (const Vector3f& n : normals)
  {
    const Vector3f p = OrthoNormalVector(n);
    EXPECT_NEAR(Dot(p, n), 0.0f, 1e-6f);
    EXPECT_NEAR(Magnitude(p), 1.0f, 1e-6f);
  }
  // Past √½ in z the x component is dropped.
  EXPECT_TRUE(VectorNear(OrthoNormalVector({0, 0, 1}), {0, -1, 0}));
  EXPECT_TRUE(VectorNear(OrthoNormalVector({1, 0, 0}), {0, 1, 0}));
}

TEST(Vector3, OrthoNormalizeReplacesDegenerateAxes)
{
  Vector3f u(2, 0, 0), v(1, 1, 0);
  OrthoNormalize(&u, &v);
  EXPECT_TRUE(VectorNear(u, {1, 0, 0}));
  // v loses its part along u: (1, 1, 0) − (1, 0, 0) = (0, 1, 0).
  EXPECT_TRUE(VectorNear(v, {0, 1, 0}));

  u = Vector3f::zero;
  v = Vector3f(3, 0, 0);  // u becomes x, so v collapses
  OrthoNormalize(&u, &v);
  EXPECT_TRUE(VectorNear(u, {1, 0, 0}));
  EXPECT_TRUE(VectorNear(v, OrthoNormalVector({1, 0, 0})));

  Vector3f a(0, 0, 5), b(1, 0, 1), c(2, 0, 7);  // c lies in the plane of a and b
  OrthoNormalize(&a, &b, &c);
  EXPECT_TRUE(VectorNear(a, {0, 0, 1}));
  EXPECT_TRUE(VectorNear(b, {1, 0, 0}));
  // c is 7 times a plus 2 times b, so nothing is left after removing those parts, and the cross
  // product of the first two takes its place.
  EXPECT_TRUE(VectorNear(c, CrossVector3f(a, b)));

  Vector3f x(1, 0, 0), y(1, 2, 0), z(1, 1, 1);
  OrthoNormalize(&x, &y, &z);
  EXPECT_TRUE(VectorNear(z, {0, 0, 1}));
}

TEST(Vector3, MinMaxTiesKeepTheFirstArgument)
{
  const Vector3f negZero(-0.0f, 1.0f, 5.0f);
  const Vector3f posZero(0.0f, 2.0f, 4.0f);
  const Vector3f mn = MinVector3f(negZero, posZero);
  const Vector3f mx = MaxVector3f(negZero, posZero);
  // −0 and 0 compare equal, so only the sign bit can tell which argument was returned.
  EXPECT_TRUE(std::signbit(mn.x));
  EXPECT_TRUE(std::signbit(mx.x));
  EXPECT_EQ(mn.y, 1.0f);
  EXPECT_EQ(mn.z, 4.0f);
  EXPECT_EQ(mx.y, 2.0f);
  EXPECT_EQ(mx.z, 5.0f);
}

TEST(Vector3, ScalarHelpers)
{
  EXPECT_EQ(Clamp(5.0f, 10.0f, 0.0f), 10.0f);  // lower bound tested first
  EXPECT_EQ(Clamp(-1, 0, 3), 0);
  EXPECT_EQ(Clamp(7, 0, 3), 3);
  EXPECT_EQ(Clamp01(1.5f), 1.0f);
  EXPECT_EQ(Clamp01(-0.5f), 0.0f);
  EXPECT_TRUE(VectorNear(LerpVector3f({0, 0, 0}, {2, 4, 6}, 1.5f), {3, 6, 9}));  // t not clamped
  EXPECT_TRUE(VectorNear(InverseSafe({2.0f, 0.000005f, -4.0f}), {0.5f, 0.0f, -0.25f}));
  // The cross product of (2, 0, 0) and (0, 3, 0), not normalised: its length 6 is twice the
  // triangle's area.
  EXPECT_TRUE(VectorNear(CalcRawNormalFromTriangle({0, 0, 0}, {2, 0, 0}, {0, 3, 0}), {0, 0, 6}));
}

TEST(Vector3, MoveTowards)
{
  struct Case { float current, target, maxDelta, expected; };
  const Case cases[] = {{1, 5, 10, 5}, {5, 1, 10, 1}, {0, 10, 3, 3}, {10, 0, 3, 7}, {2, 2, 1, 2}};
  for (const Case& c : cases)
    EXPECT_EQ(MoveTowards(c.current, c.target, c.maxDelta), c.expected);

  // The distance is exactly the allowed step of 5, and the target itself is returned with no
  // rounding.
  EXPECT_EQ(MoveTowards(Vector3f(0, 0, 0), Vector3f(3, 4, 0), 5.0f), Vector3f(3, 4, 0));
  EXPECT_TRUE(VectorNear(MoveTowards(Vector3f(0, 0, 0), Vector3f(3, 4, 0), 1.0f), {0.6f, 0.8f, 0.0f}));
}

TEST(Vector3, RotateTowards)
{
  // Enough angle and magnitude: lands on the target.
  EXPECT_TRUE(VectorNear(RotateTowards({1, 0, 0}, {0, 2, 0}, 10.0f, 10.0f), {0, 2, 0}));
  // Limited angle: 0.5 radians towards y, length steps by at most 0.25.
  const Vector3f partial = RotateTowards({1, 0, 0}, {0, 2, 0}, 0.5f, 0.25f);
  EXPECT_TRUE(VectorNear(partial, Vector3f(std::cos(0.5f), std::sin(0.5f), 0) * 1.25f));
  // Opposite vectors turn by the full step, even beyond a half turn.
  const Vector3f opposite = RotateTowards({1, 0, 0}, {-1, 0, 0}, 4.0f, 0.0f);
  EXPECT_NEAR(Magnitude(opposite), 1.0f, 1e-6f);
  // Opposite vectors do not fix a plane to turn in, so only the length and the angle to the start
  // are checked, not the direction.
  EXPECT_NEAR(Dot(opposite, {1, 0, 0}), std::cos(4.0f), 1e-5f);
  // Too short to have a direction: moves as a point.
  EXPECT_TRUE(VectorNear(RotateTowards({0, 0, 0}, {0, 0, 3}, 1.0f, 1.0f), {0, 0, 1}));
}

TEST(Vector3, SlerpBlendsDirectionAndLength)
{
  const Vector3f mid = SlerpVector3f({1, 0, 0}, {0, 2, 0}, 0.5f);
  // Direction and length are blended apart: halfway is 45° and a length of 1.5. A straight blend
  // would give (0.5, 1), which is shorter.
  EXPECT_TRUE(VectorNear(mid, Vector3f(0.70710677f, 0.70710677f, 0) * 1.5f));
  const Vector3f opposite = SlerpVector3f({1, 0, 0}, {-1, 0, 0}, 0.5f);
  EXPECT_NEAR(Magnitude(opposite), 1.0f, 1e-6f);
  EXPECT_NEAR(Dot(opposite, {1, 0, 0}), 0.0f, 1e-6f);
  // A zero vector has no direction to turn from, so the blend is linear: a quarter of 4 is 1.
  EXPECT_TRUE(VectorNear(SlerpVector3f({0, 0, 0}, {0, 4, 0}, 0.25f), {0, 1, 0}));
}

TEST(MinMaxAABB, ValidOnlyAfterEncapsulate)
{
  MinMaxAABB box;
  EXPECT_FALSE(box.IsValid());
  box.Encapsulate({1, 2, 3});
  EXPECT_TRUE(box.IsValid());
  EXPECT_EQ(box.m_Min, Vector3f(1, 2, 3));
  EXPECT_EQ(box.m_Max, Vector3f(1, 2, 3));
  // The second argument is the half size, so this box runs from −1 to 1 on each axis.
  box.EncapsulateAABB(AABB({0, 0, 0}, {1, 1, 1}));
  EXPECT_EQ(box.m_Min, Vector3f(-1, -1, -1));
  EXPECT_EQ(box.m_Max, Vector3f(1, 2, 3));
  const AABB back(box);
  EXPECT_EQ(back.m_Center, Vector3f(0, 0.5f, 1));
  EXPECT_EQ(back.m_Extent, Vector3f(1, 1.5f, 2));
}

TEST(Rectf, ClampIntersectsAndNeverGoesNegative)
{
  Rectf r(0, 0, 10, 10);
  r.Clamp(Rectf(5, -5, 10, 10));
  EXPECT_EQ(r, Rectf(5, 0, 5, 5));

  Rectf disjoint(0, 0, 2, 2);
  // In x the overlap would run from 5 to 2, a width of −3 that is held at 0. In y it runs from 1
  // to 2, so the height stays 1.
  disjoint.Clamp(Rectf(5, 1, 2, 2));
  EXPECT_EQ(disjoint.width, 0.0f);
  EXPECT_EQ(disjoint.height, 1.0f);
  EXPECT_EQ(Rectf(), Rectf(0, 0, 0, 0));
}
