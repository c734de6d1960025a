// Min-max curves, min-max gradients and the module generators: evaluation
// in every state, the fast polynomial form, and the seeds.
#include <gtest/gtest.h>
#include <memory>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGradients.h"
#include "Tests/Support/ObjectDeleter.h"

namespace
{
MinMaxCurve CurveWithKeys(std::initializer_list<Keyframe> keys, float scalar, int16_t state = kMMCCurve)
{
  MinMaxCurve curve;
  curve.minMaxState = state;
  curve.scalar = scalar;
  curve.maxCurve.Assign(keys.begin(), keys.end());
  curve.BuildOptimized();
  return curve;
}

Keyframe Key(float time, float value, float slope)
{
  Keyframe key(time, value);
  key.inSlope = key.outSlope = slope;
  return key;
}

// The value a curve's own cubic gives at t, times the scalar.
float Reference(MinMaxCurve& curve, float t)
{
  return curve.maxCurve.EvaluateWithoutCache(t) * curve.scalar;
}

TEST(MinMaxCurve, EvaluatesEachStateAndBuildsTheFastFormOnlyForShortUnitCurves)
{
  // (0, 0)-(1, 2) times 3: the segment's cubic at 0.5, scaled.
  MinMaxCurve rising = CurveWithKeys({Key(0, 0, 0), Key(1, 2, 0)}, 3.0f);
  EXPECT_TRUE(rising.IsOptimized());
  EXPECT_FLOAT_EQ(rising.Evaluate(0.5f, 0.3f), 3.0f);   // 3 × (2 × 0.5)
  EXPECT_FLOAT_EQ(rising.Evaluate(0.25f, 1.0f), Reference(rising, 0.25f));

  // A first key off 0 falls back to the keyed curve.
  MinMaxCurve late = CurveWithKeys({Key(0.1f, 1, 0), Key(1, 3, 2)}, 2.0f);
  EXPECT_FALSE(late.IsOptimized());
  EXPECT_EQ(late.Evaluate(0.6f, 0.5f), Reference(late, 0.6f));

  MinMaxCurve four = CurveWithKeys({Key(0, 0, 0), Key(0.25f, 1, 0), Key(0.75f, 2, 0), Key(1, 0, 0)}, 1.0f);
  EXPECT_FALSE(four.IsOptimized());
  EXPECT_EQ(four.Evaluate(0.5f, 0.0f), Reference(four, 0.5f));

  // Past the split of a two-key curve, the copied segment runs on from 0.
  MinMaxCurve sloped = CurveWithKeys({Key(0, 0, 1), Key(1, 2, 3)}, 1.0f);
  ASSERT_TRUE(sloped.IsOptimized());
  EXPECT_EQ(sloped.Evaluate(1.5f, 1.0f), sloped.Evaluate(0.5f, 1.0f));
  EXPECT_NE(sloped.Evaluate(1.5f, 1.0f), Reference(sloped, 1.0f));

  // Three keys: the second segment starts at the middle key.
  MinMaxCurve three = CurveWithKeys({Key(0, 0, 0), Key(0.4f, 1, 0.5f), Key(1, -1, 0)}, 2.0f);
  ASSERT_TRUE(three.IsOptimized());
  for (float t : {0.1f, 0.4f, 0.7f, 1.0f})
    EXPECT_NEAR(three.Evaluate(t, 1.0f), Reference(three, t), 1e-5f) << t;

  // Two scalars: the first keys' values; a curve without keys gives 0.
  MinMaxCurve two = CurveWithKeys({Key(0, 5, 0)}, 1.0f, kMMCTwoScalars);
  const Keyframe minKey(0.0f, 2.0f);
  two.minCurve.Assign(&minKey, &minKey + 1);
  for (auto [r, expected] : {std::pair{0.0f, 2.0f}, {1.0f, 5.0f}, {0.5f, 3.5f}})
    EXPECT_EQ(two.Evaluate(0.9f, r), expected) << r;
  two.minCurve.Assign(nullptr, nullptr);
  EXPECT_EQ(two.Evaluate(0.0f, 0.5f), 2.5f);
  two.maxCurve.Assign(nullptr, nullptr);
  EXPECT_EQ(two.Evaluate(0.0f, 0.5f), 0.0f);

  // Two curves blend min and max by r, fast or keyed.
  MinMaxCurve blend = CurveWithKeys({Key(0, 4, 0), Key(1, 4, 0)}, 0.5f, kMMCTwoCurves);
  EXPECT_TRUE(blend.IsOptimized());
  EXPECT_EQ(blend.Evaluate(0.3f, 0.25f), 0.5f);  // min 0, max 2
  const Keyframe minKeys[4] = {Key(0, 1, 0), Key(0.2f, 1, 0), Key(0.6f, 1, 0), Key(1, 1, 0)};
  blend.minCurve.Assign(minKeys, minKeys + 4);
  EXPECT_FALSE(blend.BuildOptimized());
  EXPECT_EQ(blend.Evaluate(0.3f, 0.25f), 0.875f);  // 0.5 × 0.75 + 2 × 0.25

  // The scalar state ignores t, r and the curves; the default is 1.
  MinMaxCurve constant;
  EXPECT_EQ(constant.Evaluate(0.7f, 0.2f), 1.0f);
  constant.SetScalar(4.0f);
  EXPECT_EQ(constant.Evaluate(0.7f, 0.2f), 4.0f);
}

TEST(MinMaxGradient, EvaluatesEachState)
{
  MinMaxGradient gradient;
  EXPECT_EQ(gradient.Evaluate(0.5f, 0.5f), ColorRGBAf(1, 1, 1, 1));

  // Two colours step in 256ths: r = 1 stops one step short of the maximum.
  gradient.minMaxState = kMMGTwoColors;
  gradient.minColor = ColorRGBA32(0, 0, 0, 0);
  gradient.maxColor = ColorRGBA32(255, 255, 255, 255);
  const float c = 254.0f / 255.0f;
  EXPECT_EQ(gradient.Evaluate(0.0f, 1.0f), ColorRGBAf(c, c, c, c));
  EXPECT_EQ(gradient.Evaluate(0.0f, 0.0f), ColorRGBAf(0, 0, 0, 0));

  // A gradient without keys is white and opaque.
  gradient.minMaxState = kMMGGradient;
  gradient.maxGradient.m_NumColorKeys = 0;
  gradient.maxGradient.m_NumAlphaKeys = 0;
  EXPECT_EQ(gradient.Evaluate(0.3f, 0.0f), ColorRGBAf(1, 1, 1, 1));

  // Two gradients blend their colours by r.
  gradient.minMaxState = kMMGTwoGradients;
  gradient.minGradient.m_Keys[0] = gradient.minGradient.m_Keys[1] = ColorRGBA32(0, 0, 0, 255);
  const ColorRGBAf mixed = gradient.Evaluate(0.5f, 0.25f);
  EXPECT_FLOAT_EQ(mixed.r, 0.25f);
  EXPECT_FLOAT_EQ(mixed.a, 1.0f);
}

std::unique_ptr<ParticleSystem, ObjectDeleter> LoadedSystem(uint32_t seed)
{
  std::unique_ptr<ParticleSystem, ObjectDeleter> system(
    static_cast<ParticleSystem*>(CreateObjectOfClass(ParticleSystem::kClassID, 0, kMemBaseObject, kCreateObjectDefault)));
  system->GetReadOnlyState().randomSeed = seed;
  system->PostLoad(kPostLoadFromFile);
  return system;
}

bool SameState(const Xorshift128& a, const Xorshift128& b)
{
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

TEST(ParticleModuleRandom, SeedsFromTheSystemOrFromOneCounterPerModule)
{
  const InitialModule fresh;
  EXPECT_TRUE(SameState(fresh.random, Xorshift128(0, 1, 1812433254u, 1900727103u)));

  // Seed 0: each module type's counter (first value 4920) gives the next seed.
  auto first = LoadedSystem(0);
  auto second = LoadedSystem(0);
  uint32_t seed = 4920;
  Xorshift128 expected;
  for (expected.SetSeed(seed); !SameState(first->GetInitialModule().random, expected) && seed < 1000000; expected.SetSeed(++seed))
    ;
  ASSERT_LT(seed, 1000000u) << "not seeded from the counter";
  expected.SetSeed(seed + 1);
  EXPECT_TRUE(SameState(second->GetInitialModule().random, expected));
  EXPECT_FALSE(SameState(first->GetShapeModule().random, second->GetShapeModule().random));

  // A fixed seed always gives the same sequence, in both modules.
  auto a = LoadedSystem(7);
  auto b = LoadedSystem(7);
  expected.SetSeed(7);
  EXPECT_TRUE(SameState(a->GetInitialModule().random, expected));
  EXPECT_TRUE(SameState(a->GetShapeModule().random, expected));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(a->GetInitialModule().random.NextUnitFloat(), b->GetInitialModule().random.NextUnitFloat());
}
}
