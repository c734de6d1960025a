// The value-type math as scripts see it: each script answer is compared, to
// the bit, with the engine's own math run natively on the same inputs by the
// rule the binding adds (clamps, unit conversions, fallbacks).
#include <gtest/gtest.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Terrain/PerlinNoise.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
  std::string Bits(std::initializer_list<float> values)
  {
    std::string text;
    for (float value : values)
    {
      uint32_t bits;
      std::memcpy(&bits, &value, sizeof(bits));
      char hex[16];
      std::snprintf(hex, sizeof(hex), "%08x", bits);
      text += (text.empty() ? "" : " ") + std::string(hex);
    }
    return text;
  }
  std::string Bits(const Vector3f& v) { return Bits({v.x, v.y, v.z}); }
  std::string Bits(const Quaternionf& q) { return Bits({q.x, q.y, q.z, q.w}); }
  std::string Bits(const Matrix4x4f& m)
  {
    std::string text;
    for (float value : m.m_Data)
      text += (text.empty() ? "" : " ") + Bits({value});
    return text;
  }

  Vector3f Degrees(float x, float y, float z) { return Vector3f(x * kDeg2Rad, y * kDeg2Rad, z * kDeg2Rad); }

  class MathBindings : public LoadedScriptsTest
  {
  protected:
    void SetUp() override
    {
      LoadedScriptsTest::SetUp();
      if (HasFatalFailure())
        return;
      m_Fixtures = GameClass("BrimoTests", "MathFixtures");
      ASSERT_NE(nullptr, m_Fixtures);
    }

    std::string Call(const char* method) { return CallStaticString(m_Fixtures, method, nullptr, 0); }

    MonoClass* m_Fixtures = nullptr;
  };
}

TEST(PerlinNoise, MatchesTheReferenceNoiseAndIsSymmetric)
{
  // Values of the improved-noise reference at z = 0, worked out apart from this code.
  EXPECT_FLOAT_EQ(-0.25f, PerlinNoise(0.5f, 0.5f));
  EXPECT_NEAR(0.117376, PerlinNoise(3.2f, 1.5f), 1e-6);
  EXPECT_NEAR(-0.0312366, PerlinNoise(10.25f, 7.75f), 1e-6);
  EXPECT_NEAR(0.184824, PerlinNoise(300.3f, 2.6f), 2e-5);  // the lattice wraps at 256
  EXPECT_EQ(PerlinNoise(3.2f, 1.5f), PerlinNoise(-3.2f, 1.5f));
  EXPECT_EQ(0.0f, PerlinNoise(2.0f, 7.0f));
  EXPECT_EQ(0.0f, PerlinNoise(1e30f, -1e30f));
  EXPECT_TRUE(std::isnan(PerlinNoise(INFINITY, 0.5f)));
  EXPECT_TRUE(std::isnan(PerlinNoise(NAN, 0.5f)));
}

TEST_F(MathBindings, PowersOfTwoFollowTheBitSmearing)
{
  // 3 lies as far from 2 as from 4: the tie goes to the larger. 0 counts as a power.
  EXPECT_EQ("closest 0 1 4 4 8 64;next 0 1 4 8 8 64;power True True False False False True", Call("PowersOfTwo"));
}

TEST_F(MathBindings, NoiseIsShiftedIntoTheUnitRangeAndGammaIsTheCoreTransfer)
{
  const float shifted = (PerlinNoise(3.2f, 1.5f) + 0.69f) / 1.483f;
  EXPECT_EQ(Bits({shifted, shifted, 0.69f / 1.483f, GammaToLinearSpace(0.5f), LinearToGammaSpace(0.5f)}),
            Call("NoiseAndGamma"));
}

TEST_F(MathBindings, VectorCallsClampAndWriteThroughTheirReferences)
{
  const Vector3f from(1, 0, 0), to(0, 0, 3);
  Vector3f a(0, 2, 0), b(1, 1, 0);
  OrthoNormalize(&a, &b);
  Vector3f c(0, 0, 5), d(1, 0, 1), e(1, 1, 1);
  OrthoNormalize(&c, &d, &e);
  EXPECT_EQ("slerp " + Bits(SlerpVector3f(from, to, 0.25f)) + ";clamped " + Bits(SlerpVector3f(from, to, 1.0f)) +
              ";rotate " + Bits(RotateTowards(from, to, 0.5f, 0.75f)) + ";ortho2 " + Bits(a) + " " + Bits(b) +
              ";ortho3 " + Bits(c) + " " + Bits(d) + " " + Bits(e),
            Call("VectorCalls"));
}

TEST_F(MathBindings, AxisAnglesNormaliseTheAxisAndFallBackForDegenerateInput)
{
  // Degrees become radians through 2 pi / 360 with pi as a float; the axis
  // is divided by its length.
  const Quaternionf turn = AxisAngleToQuaternion(Vector3f(0, 1, 0), 90.0f * (2.0f * kPI / 360.0f));
  // The extraction normalises first.
  const Quaternionf unit = NormalizeSafeQuaternion(turn);
  const float turnAngle = 2.0f * std::acos(unit.w);
  const Vector3f turnAxis = Vector3f(unit.x, unit.y, unit.z) * (1.0f / std::sqrt(1.0f - unit.w * unit.w));
  const Quaternionf tilted = AxisAngleToQuaternion(Vector3f(3.0f / 5.0f, 0, 4.0f / 5.0f), 1.25f);
  EXPECT_EQ("angleAxis " + Bits(turn) + ";zeroAxis " + Bits(Quaternionf::identity()) + ";axisAngle " + Bits(tilted) +
              ";toAngleAxis " + Bits({turnAngle * kRad2Deg}) + " " + Bits(turnAxis) +
              // A full turn keeps its angle and gets the x axis, not NaNs.
              ";fullTurn " + Bits({2.0f * std::acos(-1.0f) * kRad2Deg}) + " " + Bits(Vector3f(1, 0, 0)) +
              // (0, 0, 0, 3) normalises to the identity: no angle, the x axis.
              ";none " + Bits({0.0f}) + " " + Bits(Vector3f(1, 0, 0)),
            Call("AxisAngles"));
}

TEST_F(MathBindings, RotationsUseTheCoreMathWithClampedBlendsAndAConjugateInverse)
{
  const Quaternionf a = EulerToQuaternion(Degrees(10, 20, 30));
  const Quaternionf b = EulerToQuaternion(Degrees(-40, 50, 170));
  const Vector3f euler = QuaternionToEuler(NormalizeSafeQuaternion(a * 2.0f));
  Matrix3x3f fromTo;
  fromTo.SetFromToRotation(Vector3f(1, 0, 0), Vector3f(0, 1, 1) / std::sqrt(2.0f));
  EXPECT_EQ("euler " + Bits(a) + ";eulerAngles " + Bits(euler * kRad2Deg) +
              // Not divided by the squared length 30.
              ";inverse " + Bits(Quaternionf(-1, -2, -3, 4)) + ";fromTo " + Bits(MatrixToQuaternion(fromTo)) +
              ";slerp " + Bits(Slerp(a, b, 0.3f)) + ";slerpClamped " + Bits(Slerp(a, b, 1.0f)) +
              ";unclamped " + Bits(Slerp(a, b, 1.5f)) + ";lerp " + Bits(LerpQuaternion(a, b, 0.3f)) +
              ";lerpClamped " + Bits(LerpQuaternion(a, b, 0.0f)),
            Call("Rotations"));
}

TEST_F(MathBindings, LookRotationFallsBackToForwardAloneThenToTheIdentityWithALogLine)
{
  Quaternionf look;
  ASSERT_TRUE(LookRotationToQuaternion(Vector3f(1, 0, 1), Vector3f(0, 1, 0), &look));
  Matrix3x3f alongForward;
  alongForward.SetFromToRotation(Vector3f(0, 0, 1), Vector3f(0, 1, 0));
  LogFileCapture capture;
  const std::string answer = Call("LookRotations");
  const std::string log = capture.Finish();
  EXPECT_EQ("look " + Bits(look) + ";parallel " + Bits(MatrixToQuaternion(alongForward)) + ";zero " +
              Bits(Quaternionf::identity()),
            answer);
  EXPECT_EQ(1u, CountOccurrences(log, "Look rotation viewing vector is zero")) << log;
}

TEST_F(MathBindings, MatricesCrossWholeAndASingularOneInvertsToZero)
{
  Matrix4x4f trs;
  trs.SetTRS(Vector3f(1, 2, 3), EulerToQuaternion(Degrees(10, 20, 30)), Vector3f(2, 3, 4));
  Matrix4x4f inverse;
  ASSERT_TRUE(InvertMatrix4x4Full(trs, inverse));
  Matrix4x4f transposed = trs;
  transposed.Transpose();
  Matrix4x4f zero;
  std::memset(zero.m_Data, 0, sizeof(zero.m_Data));
  Matrix4x4f ortho, perspective;
  ortho.SetOrtho(-2, 3, -1, 4, 0.5f, 100);
  perspective.SetPerspective(60, 1.5f, 0.3f, 1000);
  EXPECT_EQ("trs " + Bits(trs) + ";inverse " + Bits(inverse) + ";invert True " + Bits(inverse) + ";singular False " +
              Bits(zero) + ";transpose " + Bits(transposed) +
              // The identity test allows 0.00001 per element.
              ";identity True True False" + ";ortho " + Bits(ortho) + ";perspective " + Bits(perspective),
            Call("Matrices"));
}

TEST_F(MathBindings, BoundsAnswerContainmentDistanceAndTheRaysEntryDistance)
{
  // Box from (0, -1, -1) to (2, 1, 1). A ray from inside enters behind its
  // origin; a miss still writes its distance.
  EXPECT_EQ("contains True False;sqrDistance 13 0;ray True 4 True -1 False 0 True", Call("BoundsCalls"));
}
