/*
 * Checks quaternion functions against known rotations and against one another: products,
 * normalising, conversion to and from matrices and Euler angles, interpolation, and rotations
 * built from two directions or from a forward and an up vector. Conversions are mostly tested as
 * round trips or by turning one vector two ways, so an error in one path shows as a disagreement
 * with the other. Exact comparison stands where two calls must give identical floats, a tolerance
 * where rounding may differ. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Math/MathTestUtilities.h"

namespace
{
// Also builds matrices that are not rotations, such as (0, 0, -1), to steer MatrixToQuaternion
// into a chosen branch.
Matrix3x3f Diagonal3(float a, float b, float c)
{
  Matrix3x3f m;
  m.SetScale({a, b, c});
  return m;
}

// Rotates through a matrix and not a quaternion, so the Euler test gets an expected value that
// does not depend on the code it checks.
Vector3f AxisRotate(const Vector3f& axis, float angle, const Vector3f& v)
{
  Matrix3x3f m;
  m.SetAxisAngle(axis, angle);
  return m.MultiplyVector3(v);
}
}

TEST(Quaternion, ProductAndSafeNormalise)
{
  const Quaternionf a = AxisAngleToQuaternion({0, 0, 1}, 0.4f);
  const Quaternionf b = AxisAngleToQuaternion({0, 0, 1}, 0.6f);
  EXPECT_TRUE(QuaternionNear(a * b, AxisAngleToQuaternion({0, 0, 1}, 1.0f)));
  Quaternionf c = a;
  c *= b;
  EXPECT_EQ(c, MultiplyQuaternions(a, b));
  // b is applied first: rotate x by 90° about z, then by 90° about x.
  const Quaternionf qz = AxisAngleToQuaternion({0, 0, 1}, kHalfPI);
  const Quaternionf qx = AxisAngleToQuaternion({1, 0, 0}, kHalfPI);
  // The turn about z takes x to y, and the turn about x then takes y to z. In the other order the
  // result would be (0, 1, 0), so this line fixes the order of the product.
  EXPECT_TRUE(VectorNear(RotateVectorByQuat(qx * qz, {1, 0, 0}), {0, 0, 1}));

  EXPECT_EQ(NormalizeSafeQuaternion(Quaternionf(0, 0, 0, 0)), Quaternionf(0, 0, 0, 1));
  EXPECT_EQ(NormalizeSafeQuaternion(Quaternionf(0, 0, 0, 0.000009f)), Quaternionf(0, 0, 0, 1));
  // The length is 5, so the parts become 3/5 and 4/5.
  EXPECT_TRUE(QuaternionNear(NormalizeSafeQuaternion(Quaternionf(0, 3, 0, 4)), Quaternionf(0, 0.6f, 0, 0.8f)));
}

TEST(Quaternion, MatrixRoundTripAndBranches)
{
  Matrix3x3f identity;
  identity.SetIdentity();
  EXPECT_EQ(MatrixToQuaternion(identity), Quaternionf(0, 0, 0, 1));

  struct Case { Matrix3x3f m; Quaternionf q; };
  // The traces here are all −1, so the largest diagonal element has to pick the component to solve
  // for.
  const Case cases[] = {
    {Diagonal3(-1, 1, -1), {0, 1, 0, 0}},  // half turn about y: trace −1, y branch
    {Diagonal3(1, -1, -1), {1, 0, 0, 0}},
    {Diagonal3(-1, -1, 1), {0, 0, 1, 0}},
    {Diagonal3(0, 0, -1), {1, 0, 0, 0}},   // tie between m00 and m11 keeps x
  };
  for (const Case& c : cases)
    EXPECT_TRUE(QuaternionNear(MatrixToQuaternion(c.m), c.q, 1e-6f));

  // The largest component is w, x, y and z in turn, so each branch also runs on a general
  // rotation.
  const Quaternionf rotations[] = {
    NormalizeQuaternion({0.1f, 0.2f, 0.3f, 0.9f}), NormalizeQuaternion({0.9f, -0.2f, 0.1f, 0.05f}),
    NormalizeQuaternion({-0.3f, 0.8f, 0.4f, -0.1f}), NormalizeQuaternion({0.2f, 0.1f, -0.95f, 0.1f})};
  for (const Quaternionf& q : rotations)
  {
    Matrix3x3f m;
    QuaternionToMatrix3x3(q, m);
    // q and −q are the same rotation and the matrix cannot tell them apart. A negative product of
    // the two w values means the signs differ, so q is flipped before comparing.
    EXPECT_TRUE(QuaternionNear(MatrixToQuaternion(m), q.w * MatrixToQuaternion(m).w < 0 ? -q : q, 1e-6f));
    const Vector3f v(0.3f, -1.2f, 2.5f);
    EXPECT_EQ(RotateVectorByQuat(q, v), m.MultiplyVector3(v));

    Matrix4x4f m4;
    QuaternionToMatrix4x4(q, m4);
    EXPECT_EQ(Matrix3x3f(m4).GetColumn(1), m.GetColumn(1));
    // A pure rotation leaves the last row and column as in the identity: no translation and no
    // projection.
    EXPECT_EQ(m4.GetRow(3), Vector4f(0, 0, 0, 1));
    EXPECT_EQ(m4.GetColumn(3), Vector4f(0, 0, 0, 1));
  }
}

TEST(Quaternion, EulerAppliesZThenXThenY)
{
  // Three different angles, none of them zero, so that swapping any two turns would change the
  // result.
  const Vector3f euler(0.7f, -1.1f, 2.3f);
  const Quaternionf q = EulerToQuaternion(euler);
  const Vector3f v(0.5f, 1.0f, -2.0f);
  const Vector3f expected =
    AxisRotate({0, 1, 0}, euler.y, AxisRotate({1, 0, 0}, euler.x, AxisRotate({0, 0, 1}, euler.z, v)));
  EXPECT_TRUE(VectorNear(RotateVectorByQuat(q, v), expected, 1e-5f));
}

TEST(Quaternion, EulerRoundTripsAndWraps)
{
  struct Case { Vector3f in; Vector3f out; };
  // x stays within a quarter turn either way, since beyond that the same rotation is also
  // described by a smaller x with other y and z. Negative angles come back raised by 2π: −0.1
  // returns as 6.1831853.
  const Case cases[] = {
    {{0.1f, 0.2f, 0.3f}, {0.1f, 0.2f, 0.3f}},
    {{-0.1f, 0.0f, 0.0f}, {6.1831853f, 0.0f, 0.0f}},
    {{0.0f, -2.0f, 0.0f}, {0.0f, kTwoPI - 2.0f, 0.0f}},
    {{1.2f, 4.0f, 5.5f}, {1.2f, 4.0f, 5.5f}},
    {{-1.2f, 3.0f, -0.5f}, {kTwoPI - 1.2f, 3.0f, kTwoPI - 0.5f}},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(VectorNear(QuaternionToEuler(EulerToQuaternion(c.in)), c.out, 2e-6f)) << c.in.x << " " << c.in.y;
}

TEST(Quaternion, MakePositiveEulerWrapsOnceWithMargin)
{
  EXPECT_EQ(6.2830853f, static_cast<float>(2.0 * M_PI - 0.0001));
  const Vector3f wrapped = MakePositiveEuler({-0.00009f, -0.5f, 6.2831f});
  EXPECT_EQ(wrapped.x, -0.00009f);           // inside the margin: kept
  EXPECT_EQ(wrapped.y, -0.5f + kTwoPI);
  // Above the upper limit of 6.2830853, so a full turn is taken off and about −0.000085 remains,
  // which is inside the lower margin.
  EXPECT_EQ(wrapped.z, 6.2831f - kTwoPI);
  EXPECT_EQ(MakePositiveEuler({-20.0f, 0, 0}).x, -20.0f + kTwoPI);  // only once
}

// With x at ±90° the y and z turns share one axis, so only their combination can be recovered. For
// y = 0.5 and z = 0.2 that is 0.3 at +90° and 0.7 at −90°, all reported in y.
TEST(Quaternion, GimbalLockPutsTheTurnInY)
{
  for (const float sign : {1.0f, -1.0f})
  {
    const Quaternionf q = EulerToQuaternion({sign * kHalfPI, 0.5f, 0.2f});
    Matrix3x3f m;
    QuaternionToMatrix3x3(q, m);
    ASSERT_NEAR(m.Get(1, 2), -sign, 1e-6f);
    Vector3f euler;
    // False reports the lock, yet the angles are still filled in and usable, as the rebuild below
    // shows.
    EXPECT_FALSE(MatrixToEuler(m, euler));
    EXPECT_EQ(euler.z, 0.0f);
    EXPECT_EQ(euler.x, MakePositiveEuler({sign * kHalfPI, 0, 0}).x);
    // Rebuilding from the reported angles gives the same rotation.
    Matrix3x3f rebuilt;
    QuaternionToMatrix3x3(EulerToQuaternion(euler), rebuilt);
    for (int i = 0; i < 9; ++i)
      EXPECT_NEAR(rebuilt[i], m[i], 1e-5f) << i;
  }
  Vector3f euler;
  Matrix3x3f m;
  QuaternionToMatrix3x3(EulerToQuaternion({0.3f, 0.2f, 0.1f}), m);
  EXPECT_TRUE(MatrixToEuler(m, euler));
}

TEST(Quaternion, SlerpTakesTheShorterArc)
{
  const Quaternionf q = NormalizeQuaternion({0.2f, -0.4f, 0.1f, 0.8f});
  for (const float t : {0.0f, 0.3f, 0.5f, 1.0f})
  {
    // The dot product of q and −q is −1. Without flipping one of them, a plain blend at t = 0.5
    // would be the zero quaternion.
    EXPECT_TRUE(QuaternionNear(Slerp(q, -q, t), q, 1e-6f)) << t;
    EXPECT_TRUE(QuaternionNear(LerpQuaternion(q, -q, t), q, 1e-6f)) << t;
  }
  const Quaternionf identity = Quaternionf::identity();
  const Quaternionf quarter = AxisAngleToQuaternion({0, 0, 1}, kHalfPI);
  EXPECT_TRUE(QuaternionNear(Slerp(identity, quarter, 0.5f), AxisAngleToQuaternion({0, 0, 1}, kHalfPI * 0.5f), 1e-6f));
  EXPECT_TRUE(QuaternionNear(Slerp(identity, quarter, 0.25f), AxisAngleToQuaternion({0, 0, 1}, kHalfPI * 0.25f), 1e-6f));
  // The long way round is never taken: −quarter is the same rotation.
  EXPECT_TRUE(QuaternionNear(Slerp(identity, -quarter, 0.5f), AxisAngleToQuaternion({0, 0, 1}, kHalfPI * 0.5f), 1e-6f));
}

TEST(Quaternion, FromToRotation)
{
  float mtx[3][3];
  const float from[3] = {1, 0, 0};
  const float to[3] = {-1, 0, 0};
  FromToRotation(from, to, mtx);
  // Opposite vectors have a zero cross product and so give no axis. For x to −x a half turn about
  // y is expected.
  const float halfTurnY[3][3] = {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      EXPECT_EQ(mtx[r][c], halfTurnY[r][c]) << r << c;

  struct Case { Vector3f from, to; };
  // Covers a right angle, lengths other than 1, a general pair, opposite vectors and equal
  // vectors.
  const Case cases[] = {{{1, 0, 0}, {0, 1, 0}}, {{0, 0, 2}, {0, -3, 0}}, {{1, 2, 3}, {-3, 1, 0.5f}},
                        {{0, 1, 0}, {0, -1, 0}}, {{0.3f, 0.4f, 0.5f}, {0.3f, 0.4f, 0.5f}}};
  for (const Case& c : cases)
  {
    const Quaternionf q = QuaternionFromToRotation(c.from, c.to);
    EXPECT_NEAR(Magnitude(q), 1.0f, 1e-6f);
    EXPECT_TRUE(VectorNear(RotateVectorByQuat(q, NormalizeVector3f(c.from)), NormalizeVector3f(c.to), 1e-5f));
  }
  // A vector too short to have a direction gives the identity, whichever side it is on.
  EXPECT_EQ(QuaternionFromToRotation({0.000001f, 0, 0}, {0, 1, 0}), Quaternionf::identity());
  EXPECT_EQ(QuaternionFromToRotation({1, 0, 0}, {0, 0, 0}), Quaternionf::identity());
}

TEST(Quaternion, LookRotation)
{
  Matrix3x3f m;
  // A marker value, so that the loop below can show that a failed call leaves the output matrix
  // untouched.
  for (float& e : m.m_Data)
    e = 7.0f;
  EXPECT_FALSE(LookRotationToMatrix({0, 2, 0}, {0, 1, 0}, &m));  // parallel to up
  EXPECT_FALSE(LookRotationToMatrix({0, 0, 0.000001f}, {0, 1, 0}, &m));
  for (float e : m.m_Data)
    EXPECT_EQ(e, 7.0f);

  ASSERT_TRUE(LookRotationToMatrix({0, 0, 5}, {0, 1, 0}, &m));
  Matrix3x3f identity;
  identity.SetIdentity();
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(m[i], identity[i]);

  Quaternionf q(1, 2, 3, 4);
  EXPECT_FALSE(LookRotationToQuaternion({0, -1, 0}, {0, 1, 0}, &q));
  EXPECT_EQ(q, Quaternionf(1, 2, 3, 4));
  ASSERT_TRUE(LookRotationToQuaternion({1, 0, 1}, {0, 1, 0}, &q));
  // Forward lies in the xz plane, so the turn is 45° about y and up stays exactly y.
  EXPECT_TRUE(VectorNear(RotateVectorByQuat(q, {0, 0, 1}), NormalizeVector3f({1, 0, 1})));
  EXPECT_TRUE(VectorNear(RotateVectorByQuat(q, {0, 1, 0}), {0, 1, 0}));
}

TEST(Quaternion, AxisAngleMatrixMatchesQuaternion)
{
  const Vector3f axis = NormalizeVector3f({1, -2, 0.5f});
  Matrix3x3f fromAxis, fromQuat;
  fromAxis.SetAxisAngle(axis, 1.3f);
  QuaternionToMatrix3x3(AxisAngleToQuaternion(axis, 1.3f), fromQuat);
  for (int i = 0; i < 9; ++i)
    EXPECT_NEAR(fromAxis[i], fromQuat[i], 1e-6f) << i;
}
