/*
 * Checks keyframe curve evaluation along three paths: EvaluateClamp with its clamp cache, Evaluate
 * with wrap modes and caching, and EvaluateWithoutCache, which serves as the reference for the
 * cached results. The paths are expected to agree except at a few pinned places, such as the end
 * of a loop and keys that share a time. Typed tests repeat the clamped cases for each value type,
 * while wrapping is tested mostly on float curves. Caches hold data computed from the keys, so
 * tests that edit keys in place generally invalidate them before evaluating. The later tests feed
 * in infinite, NaN, unsorted and coinciding times, then check the key search and the cached
 * coefficients directly.
 */
#include <gtest/gtest.h>
#include <cmath>
#include <random>
#include <vector>
#include "Runtime/Animation/AnimationCurve.h"
#include "Tests/Runtime/Animation/CurveTestSupport.h"

namespace
{
// Holds no state; it only carries the value type, so that each typed test runs once for every
// entry of CurveValueTypes.
template<class T>
class CurveForms : public ::testing::Test {};
TYPED_TEST_SUITE(CurveForms, CurveValueTypes);

// Three keys with slopes, over [0, 2].
AnimationCurve ThreeKeyCurve(int32_t wrapMode)
{
  // The two halves are deliberately unlike: the curve gives 2.875 at 0.5 and 3.3125 at 1.5. A loop
  // and a mirror of the same outside time therefore give different values, which the wrap tests
  // depend on.
  AnimationCurve curve;
  Keyframe a(0.0f, 1.0f);
  a.outSlope = 2.0f;
  Keyframe b(1.0f, 4.0f);
  b.inSlope = b.outSlope = -1.0f;
  Keyframe c(2.0f, 3.0f);
  c.inSlope = 0.5f;
  curve.AddKey(a);
  curve.AddKey(b);
  curve.AddKey(c);
  curve.SetPreInfinity(wrapMode);
  curve.SetPostInfinity(wrapMode);
  return curve;
}
}

TYPED_TEST(CurveForms, EmptyAndOneKeyCurvesAreConstant)
{
  typedef TypeParam T;
  AnimationCurveTpl<T> empty;
  // An empty curve reports an inverted range, with the start above the end, so no time can lie
  // inside it.
  EXPECT_EQ(empty.GetRange().first, kInf);
  EXPECT_EQ(empty.GetRange().second, -kInf);
  for (float t : {-3.0f, 0.0f, 7.0f, kNaN, kInf})
    EXPECT_TRUE(CurveValuesNear(empty.EvaluateClamp(t), CurveValueTraits<T>::Zero(), 0.0f)) << t;

  AnimationCurveTpl<T> one = MakeCurve<T>({{1.0f, 5.0f}});
  // With one key there is no segment to interpolate, so every time, NaN and the infinities
  // included, must give exactly the key's value. The tolerance is zero.
  for (float t : {-3.0f, 1.0f, 7.0f, kNaN, -kInf, kInf})
    EXPECT_TRUE(CurveValuesNear(one.EvaluateClamp(t), CurveValue<T>(5.0f), 0.0f)) << t;
}

TEST(AnimationCurve, EmptyAndOneKeyFloatCurvesUnderEveryWrap)
{
  // Wrapping needs a length to wrap over. Empty and one-key curves have none, so each mode must
  // fall back to the constant and not divide by zero.
  for (int32_t wrap : {WrapMode::Loop, WrapMode::PingPong, WrapMode::ClampHold})
  {
    AnimationCurve empty;
    empty.SetPostInfinity(wrap);
    AnimationCurve one = MakeCurve<float>({{1.0f, 5.0f}});
    one.SetPreInfinity(wrap);
    one.SetPostInfinity(wrap);
    for (float t : {-3.0f, 1.0f, 7.0f, kNaN, kInf})
    {
      EXPECT_EQ(empty.Evaluate(t), 0.0f);
      EXPECT_EQ(empty.EvaluateWithoutCache(t), 0.0f);
      EXPECT_EQ(one.Evaluate(t), 5.0f);
      EXPECT_EQ(one.EvaluateWithoutCache(t), 5.0f);
    }
  }
}

TYPED_TEST(CurveForms, FirstAndLastKeyTimesGiveTheKeyValuesUnderClamp)
{
  typedef TypeParam T;
  // Key times are compared with zero tolerance: at a key the curve has to return the stored value
  // itself, not one rounded by interpolation.
  AnimationCurveTpl<T> curve = MakeCurve<T>({{0.0f, 1.0f}, {1.0f, 4.0f}, {2.0f, 3.0f}});
  EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(0.0f), CurveValue<T>(1.0f), 0.0f));
  EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(1.0f), CurveValue<T>(4.0f), 0.0f));
  EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(2.0f), CurveValue<T>(3.0f), 0.0f));
  EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(9.0f), CurveValue<T>(3.0f), 0.0f));
  EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(-9.0f), CurveValue<T>(1.0f), 0.0f));
  // Back to the start after the cache moved to the end.
  EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(0.0f), CurveValue<T>(1.0f), 0.0f));
}

TEST(AnimationCurve, KeyTimesUnderClampAndLoopAndThePingPongMirror)
{
  AnimationCurve clamp = ThreeKeyCurve(WrapMode::ClampHold);
  EXPECT_EQ(clamp.Evaluate(0.0f), 1.0f);
  EXPECT_EQ(clamp.Evaluate(2.0f), 3.0f);
  EXPECT_EQ(clamp.Evaluate(5.0f), 3.0f);
  EXPECT_EQ(clamp.Evaluate(-5.0f), 1.0f);

  // Repeat(end, begin, end) is begin: the last key's time loops to the first key.
  AnimationCurve loop = ThreeKeyCurve(WrapMode::Loop);
  EXPECT_EQ(loop.Evaluate(0.0f), 1.0f);
  EXPECT_EQ(loop.Evaluate(2.0f), 1.0f);
  EXPECT_EQ(loop.EvaluateWithoutCache(2.0f), 3.0f);  // WrapTime leaves the end itself unwrapped
  // The range is 2 long, so 2.5 - 2 and -1.5 + 2 both land on 0.5. The tolerance covers rounding
  // in the wrapped time and between the two evaluation forms.
  EXPECT_NEAR(loop.Evaluate(2.5f), loop.EvaluateWithoutCache(0.5f), 1e-5f);
  EXPECT_NEAR(loop.Evaluate(-1.5f), loop.EvaluateWithoutCache(0.5f), 1e-5f);

  AnimationCurve pingPong = ThreeKeyCurve(WrapMode::PingPong);
  // Ping-pong runs backwards after the last key, so times equally far from 2 must match: 2.25
  // folds back to 1.75.
  for (float d : {0.0f, 0.25f, 1.0f, 1.75f, 2.0f})
    EXPECT_NEAR(pingPong.Evaluate(2.0f + d), pingPong.Evaluate(2.0f - d), 1e-5f) << d;
}

TYPED_TEST(CurveForms, EqualAndNearlyEqualKeyTimesStayFinite)
{
  typedef TypeParam T;
  // Covers both awkward gaps: two keys at exactly 1.0, and a third only 0.00005 s later. Dividing
  // by such a length could give an infinity or NaN.
  AnimationCurveTpl<T> curve = MakeCurve<T>({{0.0f, 0.0f}, {1.0f, 1.0f}, {1.0f, 5.0f}, {1.00005f, 2.0f}, {2.0f, 0.0f}});
  for (KeyframeTpl<T>& key : curve.GetKeys())
    key.inSlope = key.outSlope = CurveValue<T>(3.0f);
  curve.InvalidateCache();
  // The step is smaller than the 0.00005 s gap, so some samples fall inside the short segment.
  // That makes about 150,000 samples, and ASSERT stops at the first failure instead of reporting
  // each one.
  for (float t = -0.5f; t < 2.5f; t += 0.00002f)
    ASSERT_TRUE(AllFinite(curve.EvaluateClamp(t))) << t;
  // Equal times alone: the cached path sees a 0.0001 s segment.
  AnimationCurveTpl<T> same = MakeCurve<T>({{1.0f, 3.0f}, {1.0f, 7.0f}});
  EXPECT_TRUE(CurveValuesNear(same.EvaluateClamp(1.0f), CurveValue<T>(7.0f), 0.0f));
  EXPECT_TRUE(CurveValuesNear(same.EvaluateClamp(0.5f), CurveValue<T>(3.0f), 0.0f));
}

TEST(AnimationCurve, EqualKeyTimesEvaluateWithoutCacheToTheLeftKey)
{
  AnimationCurve curve = MakeCurve<float>({{1.0f, 3.0f}, {1.0f, 7.0f}});
  // Steep slopes would show at once if a tangent still contributed over a segment of no length.
  curve.GetKey(0).outSlope = 100.0f;
  curve.GetKey(1).inSlope = -100.0f;
  // The two paths differ on purpose here: at the shared time the uncached one returns the left
  // key's 3 and the cached one the right key's 7. Both results are pinned.
  EXPECT_EQ(curve.EvaluateWithoutCache(1.0f), 3.0f);
  EXPECT_EQ(curve.Evaluate(1.0f), 7.0f);
  // Keys 0.00005 s apart: the cache evaluates over a 0.0001 s segment.
  AnimationCurve close = MakeCurve<float>({{0.0f, 0.0f}, {0.00005f, 1.0f}, {1.0f, 2.0f}});
  for (float t : {0.0f, 0.00001f, 0.00002f, 0.00004f, 0.00005f, 0.5f})
  {
    EXPECT_TRUE(std::isfinite(close.Evaluate(t))) << t;
    EXPECT_TRUE(std::isfinite(close.EvaluateWithoutCache(t))) << t;
  }
  EXPECT_EQ(close.Evaluate(0.00005f), 1.0f);
}

TEST(AnimationCurve, APositiveInfinitySlopeHoldsTheLeftValueUntilTheNextKey)
{
  AnimationCurve curve = MakeCurve<float>({{0.0f, 1.0f}, {1.0f, 5.0f}, {2.0f, 0.0f}});
  // An infinite slope marks a stepped segment. It must be recognised before the cubic is computed,
  // since infinity in the arithmetic would turn the result into NaN.
  curve.GetKey(0).outSlope = kInf;
  curve.InvalidateCache();
  for (float t : {0.0f, 0.5f, 0.999f})
  {
    EXPECT_EQ(curve.Evaluate(t), 1.0f) << t;
    EXPECT_EQ(curve.EvaluateClamp(t), 1.0f) << t;
    EXPECT_EQ(curve.EvaluateWithoutCache(t), 1.0f) << t;
  }
  EXPECT_EQ(curve.Evaluate(1.0f), 5.0f);
  // Only the first segment is stepped. The next one interpolates as usual, so the cached and
  // uncached paths must agree again there.
  EXPECT_NEAR(curve.EvaluateWithoutCache(1.5f), curve.Evaluate(1.5f), 1e-5f);
}

TEST(AnimationCurve, AVectorStepsPerComponentAndAQuaternionStepsWhole)
{
  AnimationCurveVec3 vec = MakeCurve<Vector3f>({{0.0f, 0.0f}, {1.0f, 1.0f}});
  // Only y is stepped. Halfway along, x has reached 0.5 and z -0.5, while y still holds the left
  // key's 0.
  vec.GetKey(0).outSlope.y = kInf;
  vec.InvalidateCache();
  const Vector3f v = vec.EvaluateClamp(0.5f);
  EXPECT_FLOAT_EQ(v.x, 0.5f);
  EXPECT_EQ(v.y, 0.0f);
  EXPECT_FLOAT_EQ(v.z, -0.5f);

  AnimationCurveQuat quat = MakeCurve<Quaternionf>({{0.0f, 0.0f}, {1.0f, 1.0f}});
  // One infinite component is enough to hold the whole quaternion, since stepping w alone would
  // mix parts of two rotations. It is set on the right key's incoming slope, so that side must be
  // checked as well as the outgoing one.
  quat.GetKey(1).inSlope.w = kInf;
  quat.InvalidateCache();
  EXPECT_TRUE(CurveValuesNear(quat.EvaluateClamp(0.5f), CurveValue<Quaternionf>(0.0f), 0.0f));
  EXPECT_TRUE(CurveValuesNear(quat.EvaluateClamp(1.0f), CurveValue<Quaternionf>(1.0f), 0.0f));
}

TYPED_TEST(CurveForms, TheClampCacheBeforeTheFirstKeyIsRefilledBelowItsReach)
{
  typedef TypeParam T;
  AnimationCurveTpl<T> curve = MakeCurve<T>({{0.0f, 2.0f}, {1.0f, 3.0f}});
  EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(-5.0f), CurveValue<T>(2.0f), 0.0f));
  // Before the first key the cache covers a constant stretch that starts 1000 s below the
  // requested time: -5 - 1000 = -1005. It ends at the first key, time 0.
  EXPECT_EQ(curve.GetClampCache().time, -1005.0f);
  EXPECT_EQ(curve.GetClampCache().timeEnd, 0.0f);
  // -1000 still lies within the cached stretch from -1005 to 0, so the cache must be left as it
  // is.
  EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(-1000.0f), CurveValue<T>(2.0f), 0.0f));
  EXPECT_EQ(curve.GetClampCache().time, -1005.0f);
  EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(-2000.0f), CurveValue<T>(2.0f), 0.0f));
  // -2000 lies below -1005, so the stretch is rebuilt from the new time: -2000 - 1000 = -3000.
  EXPECT_EQ(curve.GetClampCache().time, -3000.0f);
}

TEST(AnimationCurve, WrapModeNumbersMapToTheStoredRulesAndBack)
{
  struct Case { int32_t set; int32_t stored; int32_t read; };
  // The mapping loses information: Default, Once and unknown numbers such as 3 and -7 are all
  // stored as clamp, and so read back as ClampHold. Only Loop and PingPong survive the round trip
  // unchanged.
  const Case cases[] = {
    {WrapMode::Loop, kCurveWrapLoop, WrapMode::Loop},
    {WrapMode::PingPong, kCurveWrapPingPong, WrapMode::PingPong},
    {WrapMode::Default, kCurveWrapClamp, WrapMode::ClampHold},
    {WrapMode::Once, kCurveWrapClamp, WrapMode::ClampHold},
    {WrapMode::ClampHold, kCurveWrapClamp, WrapMode::ClampHold},
    {3, kCurveWrapClamp, WrapMode::ClampHold},
    {-7, kCurveWrapClamp, WrapMode::ClampHold},
  };
  for (const Case& c : cases)
  {
    AnimationCurve curve;
    curve.SetPreInfinity(c.set);
    curve.SetPostInfinity(c.set);
    EXPECT_EQ(curve.GetPreInfinityInternal(), c.stored) << c.set;
    EXPECT_EQ(curve.GetPostInfinityInternal(), c.stored) << c.set;
    EXPECT_EQ(curve.GetPreInfinity(), c.read) << c.set;
    EXPECT_EQ(curve.GetPostInfinity(), c.read) << c.set;
  }
  // A curve whose wrap was never set must clamp at both ends.
  AnimationCurve fresh;
  EXPECT_EQ(fresh.GetPreInfinityInternal(), kCurveWrapClamp);
  EXPECT_EQ(fresh.GetPostInfinityInternal(), kCurveWrapClamp);
}

TEST(AnimationCurve, AWrapChangeTakesEffectAtTheNextEvaluation)
{
  AnimationCurve curve = ThreeKeyCurve(WrapMode::ClampHold);
  EXPECT_EQ(curve.Evaluate(-0.5f), 1.0f);
  EXPECT_EQ(curve.Evaluate(-0.4f), 1.0f);  // served by the clamp cache
  // The clamp cache still covers -0.5 at this point. Were it kept after the change, the next call
  // would return the old 1.0.
  curve.SetPreInfinity(WrapMode::Loop);
  // Looping moves -0.5 to 1.5, where the curve gives 3.3125. Ping-pong reflects it to 0.5, which
  // gives 2.875, so neither mode can pass for the other.
  EXPECT_NEAR(curve.Evaluate(-0.5f), curve.EvaluateWithoutCache(1.5f), 1e-5f);
  curve.SetPreInfinity(WrapMode::PingPong);
  EXPECT_NEAR(curve.Evaluate(-0.5f), curve.EvaluateWithoutCache(0.5f), 1e-5f);
}

// Cached evaluation, sequential in both directions and jumping, agrees with
// the uncached path on keys at least 0.0001 s apart, under every wrap rule.
TEST(AnimationCurve, CachedEvaluationAgreesWithEvaluateWithoutCache)
{
  // The seed is fixed, so a failure comes back with the same keys and times.
  std::mt19937 random(21);
  // The lower bound is the shortest segment the cached path works with. Closer keys would be
  // evaluated over a stretched segment and rightly differ from the uncached result.
  std::uniform_real_distribution<float> gap(0.0001f, 0.5f);
  std::uniform_real_distribution<float> value(-10.0f, 10.0f);
  std::uniform_real_distribution<float> slope(-20.0f, 20.0f);
  for (int32_t wrap : {WrapMode::ClampHold, WrapMode::Loop, WrapMode::PingPong})
  {
    AnimationCurve curve;
    float time = -1.0f;
    for (int i = 0; i < 40; ++i)
    {
      Keyframe key(time, value(random));
      key.inSlope = slope(random);
      key.outSlope = slope(random);
      // Times only grow, so each key should be accepted; a negative index would mean that it was
      // not added.
      ASSERT_GE(curve.AddKey(key), 0);
      time += gap(random);
    }
    curve.SetPreInfinity(wrap);
    curve.SetPostInfinity(wrap);
    const auto range = curve.GetRange();
    const float length = range.second - range.first;
    // Evaluates the same time on both paths. The allowed error grows with the value: for an
    // expected 10 it is 0.002 * 11 = 0.022.
    auto agree = [&](float t) {
      const float expected = curve.EvaluateWithoutCache(t);
      const float cached = curve.Evaluate(t);
      // The cubic form and the Hermite basis round differently; tiny
      // segments amplify that by their slopes.
      EXPECT_NEAR(cached, expected, 2e-3f * (1.0f + std::fabs(expected))) << "t " << t << " wrap " << wrap;
    };
    // Steps forward at 60 samples a second, from one curve length before the keys to one length
    // after, so the cache is used as in playback and both outer sides are wrapped.
    for (float t = range.first - length; t < range.second + length; t += 1.0f / 60.0f)
      agree(t);
    // Going backwards, each new segment lies before the cached one, which exercises the search in
    // the other direction.
    for (float t = range.second + length; t > range.first - length; t -= 1.0f / 60.0f)
      agree(t);
    // Jumps reach two lengths beyond each end, so the cached segment is often far from the one
    // needed and times may wrap more than once.
    std::uniform_real_distribution<float> jump(range.first - 2.0f * length, range.second + 2.0f * length);
    for (int i = 0; i < 2000; ++i)
      agree(jump(random));
  }
}

// --- Data that breaks the usual assumptions ---------------------------------

TYPED_TEST(CurveForms, TimesThatAreNotFiniteEvaluateAsClamp)
{
  typedef TypeParam T;
  AnimationCurveTpl<T> curve = MakeCurve<T>({{0.0f, 1.0f}, {1.0f, 4.0f}, {2.0f, 3.0f}});
  // EvaluateClamp must ignore the wrap modes: the same three results are expected whichever mode
  // is set.
  for (int32_t wrap : {WrapMode::Loop, WrapMode::PingPong, WrapMode::ClampHold})
  {
    curve.SetPreInfinity(wrap);
    curve.SetPostInfinity(wrap);
    EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(kInf), CurveValue<T>(3.0f), 0.0f));
    EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(-kInf), CurveValue<T>(1.0f), 0.0f));
    EXPECT_TRUE(CurveValuesNear(curve.EvaluateClamp(kNaN), CurveValue<T>(1.0f), 0.0f));
  }
}

TEST(AnimationCurve, SoundCasesOfTheFloatCurve)
{
  struct Case
  {
    const char* what;
    std::vector<Keyframe> keys;
    int32_t wrap;
    float t;
    float expected;
  };
  const std::vector<Keyframe> threeKeys = {Keyframe(0.0f, 1.0f), Keyframe(1.0f, 4.0f), Keyframe(2.0f, 3.0f)};
  // Two keys at one time give a range of length 0. Loop and ping-pong cannot wrap over it, so
  // times after it take the last value, 7, and times before it take the first, 3.
  const std::vector<Keyframe> oneTime = {Keyframe(1.0f, 3.0f), Keyframe(1.0f, 7.0f)};
  const Case cases[] = {
    {"+inf gives the last value", threeKeys, WrapMode::Loop, kInf, 3.0f},
    {"-inf gives the first value", threeKeys, WrapMode::Loop, -kInf, 1.0f},
    {"NaN gives the first value", threeKeys, WrapMode::PingPong, kNaN, 1.0f},
    {"+inf under ping-pong", threeKeys, WrapMode::PingPong, kInf, 3.0f},
    {"loop over no length clamps after", oneTime, WrapMode::Loop, 5.0f, 7.0f},
    {"loop over no length clamps before", oneTime, WrapMode::Loop, -5.0f, 3.0f},
    {"ping-pong over no length clamps after", oneTime, WrapMode::PingPong, 5.0f, 7.0f},
    {"ping-pong over no length clamps before", oneTime, WrapMode::PingPong, -5.0f, 3.0f},
  };
  for (const Case& c : cases)
  {
    AnimationCurve curve;
    curve.Assign(c.keys.data(), c.keys.data() + c.keys.size());
    curve.SetPreInfinity(c.wrap);
    curve.SetPostInfinity(c.wrap);
    EXPECT_EQ(curve.Evaluate(c.t), c.expected) << c.what;
    EXPECT_EQ(curve.EvaluateWithoutCache(c.t), c.expected) << c.what;
    EXPECT_EQ(curve.EvaluateClamp(c.t), c.expected) << c.what;
    if (std::isnan(c.t))
    {
      // NaN fits no comparison with the range, so it is sent to the first key's time, which
      // explains the first value expected above.
      EXPECT_EQ(curve.WrapTime(c.t), c.keys.front().time) << c.what;
    }
  }
}

// Keys as data may hold them: out of order and on shared times. Evaluation
// reads only keys in the array (the sanitizer build checks) and stays finite.
TYPED_TEST(CurveForms, UnsortedKeysEvaluateFinitelyAndInBounds)
{
  typedef TypeParam T;
  // The first key's time, 2, is greater than the last key's, -1, so the ends of the array do not
  // bound the keys, and a binary search cannot rely on order.
  AnimationCurveTpl<T> curve = MakeCurve<T>({{2.0f, 1.0f}, {0.0f, 5.0f}, {1.0f, -2.0f}, {1.0f, 4.0f}, {3.0f, 0.0f}, {-1.0f, 2.0f}});
  for (KeyframeTpl<T>& key : curve.GetKeys())
    key.inSlope = key.outSlope = CurveValue<T>(7.0f);
  curve.InvalidateCache();
  // The array keeps its order.
  EXPECT_EQ(curve.GetKey(0).time, 2.0f);
  EXPECT_EQ(curve.GetKey(5).time, -1.0f);
  std::mt19937 random(7);
  std::uniform_real_distribution<float> jump(-5.0f, 5.0f);
  for (int i = 0; i < 500; ++i)
  {
    // The first 250 samples climb from -5 to 4.96 in steps of 0.04, so the search starts near its
    // cached key. The rest jump at random.
    const float t = i < 250 ? -5.0f + 0.04f * float(i) : jump(random);
    ASSERT_TRUE(AllFinite(curve.EvaluateClamp(t))) << t;
  }
}

TEST(AnimationCurve, UnsortedFloatKeysEvaluateFinitelyUnderEveryWrap)
{
  AnimationCurve curve = MakeCurve<float>({{2.0f, 1.0f}, {0.0f, 5.0f}, {1.0f, -2.0f}, {1.0f, 4.0f}, {3.0f, 0.0f}, {-1.0f, 2.0f}});
  for (Keyframe& key : curve.GetKeys())
    key.inSlope = key.outSlope = 7.0f;
  // Unsorted keys are hardest on wrapping, which takes its length from the range; each mode must
  // still give finite values on both paths.
  for (int32_t wrap : {WrapMode::Loop, WrapMode::PingPong, WrapMode::ClampHold})
  {
    curve.SetPreInfinity(wrap);
    curve.SetPostInfinity(wrap);
    for (float t = -6.0f; t < 6.0f; t += 0.01f)
    {
      ASSERT_TRUE(std::isfinite(curve.Evaluate(t))) << t;
      ASSERT_TRUE(std::isfinite(curve.EvaluateWithoutCache(t))) << t;
    }
  }
}

TEST(AnimationCurve, SetKeysSortsStablyAndAHintPastTheKeysIsIgnored)
{
  const Keyframe keys[] = {Keyframe(2.0f, 1.0f), Keyframe(0.0f, 2.0f), Keyframe(2.0f, 3.0f)};
  AnimationCurve curve;
  // The two keys at time 2 must keep their given order, value 1 before value 3, after the key at
  // time 0 has moved to the front.
  curve.SetKeys(keys, keys + 3);
  EXPECT_EQ(curve.GetKey(0).value, 2.0f);
  EXPECT_EQ(curve.GetKey(1).value, 1.0f);
  EXPECT_EQ(curve.GetKey(2).value, 3.0f);

  // Keys shrunk behind the curve's back: the stale cache index is not used.
  AnimationCurve many = MakeCurve<float>({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
  // Leaves the cache pointing at a segment near the end of six keys, an index that no longer
  // exists once only two remain.
  many.Evaluate(4.5f);
  many.GetKeys().resize_uninitialized(2);
  AnimationCurve::Cache stale = many.GetWrapCache();
  // Puts the cached start after any finite time, so the sample at 0.5 cannot count as lying in or
  // after the cached segment.
  stale.time = kInf;
  int lhs = -1;
  int rhs = -1;
  many.FindIndexForSampling(stale, 0.5f, lhs, rhs);
  EXPECT_EQ(lhs, 0);
  EXPECT_EQ(rhs, 1);
}

TEST(AnimationCurve, FindIndexForSamplingWalksFromTheCachedKey)
{
  AnimationCurve curve = MakeCurve<float>({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}});
  AnimationCurve::Cache cache = curve.GetWrapCache();
  struct Case { int hint; float t; int lhs; int rhs; };
  // Hints lie before, at and after the answer, so the search has to move both ways. A time exactly
  // on a key makes that key the left one, as 3.0 gives 3 and 4. From the last key's time on, both
  // indices are the last key, and before the first key the first segment is returned.
  const Case cases[] = {
    {0, 0.0f, 0, 1}, {0, 2.5f, 2, 3}, {0, 5.5f, 5, 6}, {3, 1.5f, 1, 2},
    {6, 6.0f, 6, 6}, {2, 6.0f, 6, 6}, {4, -1.0f, 0, 1}, {0, 3.0f, 3, 4},
  };
  for (const Case& c : cases)
  {
    cache.index = c.hint;
    int lhs = -1;
    int rhs = -1;
    curve.FindIndexForSampling(cache, c.t, lhs, rhs);
    EXPECT_EQ(lhs, c.lhs) << c.hint << " " << c.t;
    EXPECT_EQ(rhs, c.rhs) << c.hint << " " << c.t;
  }
}

TEST(AnimationCurve, CalculateCacheDataGivesTheSegmentsCubic)
{
  // The segment is the cubic 0.5x² + x + 2, with x counted from the left key. At x = 2 it gives 2
  // + 2 + 2 = 6 with slope 3, which are the right key's value and slope.
  AnimationCurve curve = MakeCurve<float>({{1.0f, 2.0f}, {3.0f, 6.0f}});
  curve.GetKey(0).outSlope = 1.0f;
  curve.GetKey(1).inSlope = 3.0f;
  AnimationCurve::Cache cache = curve.GetWrapCache();
  // The last argument shifts the cached times without changing the shape: keys at 1 and 3 are
  // cached as 11 to 13, so a wrapped segment can be matched against unwrapped times.
  curve.CalculateCacheData(cache, 0, 1, 10.0f);
  // dx 2, dy 4, m1 2, m2 6, length 1/4.
  EXPECT_EQ(cache.index, 0);
  EXPECT_EQ(cache.time, 11.0f);
  EXPECT_EQ(cache.timeEnd, 13.0f);
  // Coefficients run from the cubic term down to the constant. Here they are 0, 0.5, 1 and 2; the
  // last two are simply the left key's slope and value.
  EXPECT_EQ(cache.coeff[0], (2.0f + 6.0f - 8.0f) * 0.25f / 2.0f);
  EXPECT_EQ(cache.coeff[1], (12.0f - 4.0f - 6.0f) * 0.25f);
  EXPECT_EQ(cache.coeff[2], 1.0f);
  EXPECT_EQ(cache.coeff[3], 2.0f);
}
