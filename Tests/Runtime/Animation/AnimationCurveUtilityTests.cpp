/*
 * Edits small hand-built curves and compares the keys with results worked out on paper or with a
 * copy saved before the edit. The first half covers inserting, moving, removing, scaling,
 * splitting and smoothing keys; the second covers merging a float curve into one component of a
 * wider curve, cutting to a frame range, closing loops and searching by frame or time. Curves come
 * mainly from MakeCurve, which takes time and value pairs, and the typed tests run once for each
 * type in CurveValueTypes. The edits work in place, so a test that needs the earlier shape copies
 * the curve first.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "Runtime/Animation/AnimationCurveUtility.h"
#include "Tests/Runtime/Animation/CurveTestSupport.h"

namespace
{
template<class T>
class CurveEditing : public ::testing::Test {};
TYPED_TEST_SUITE(CurveEditing, CurveValueTypes);

std::vector<float> Times(const AnimationCurve& curve)
{
  std::vector<float> times;
  for (const Keyframe& key : curve.GetKeys())
    times.push_back(key.time);
  return times;
}
}

// --- Editing and tangents ----------------------------------------------------

TYPED_TEST(CurveEditing, AddKeyKeepsTimeOrderAndRefusesATakenTime)
{
  typedef TypeParam T;
  AnimationCurveTpl<T> curve;
  // The result is the index at which the key landed. The key at 0 goes in front of the one at 1
  // and so also reports 0, while the key at 2 is appended and reports 2.
  EXPECT_EQ(curve.AddKey(KeyframeTpl<T>(1.0f, CurveValue<T>(1.0f))), 0);
  EXPECT_EQ(curve.AddKey(KeyframeTpl<T>(0.0f, CurveValue<T>(0.0f))), 0);
  EXPECT_EQ(curve.AddKey(KeyframeTpl<T>(2.0f, CurveValue<T>(2.0f))), 2);
  // The refused key has value 9, so the loop below also shows that the key already at time 1 was
  // not overwritten.
  EXPECT_EQ(curve.AddKey(KeyframeTpl<T>(1.0f, CurveValue<T>(9.0f))), -1);
  ASSERT_EQ(curve.GetKeyCount(), 3);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(curve.GetKey(i).time, float(i));
    EXPECT_TRUE(CurveValuesNear(curve.GetKey(i).value, CurveValue<T>(float(i)), 0.0f));
  }
}

TEST(CurveEditing, AddKeySmoothedSmoothsTheNewKeyAndItsNeighbours)
{
  AnimationCurve curve = MakeCurve<float>({{0.0f, 0.0f}, {2.0f, 2.0f}});
  EXPECT_EQ(curve.AddKeySmoothed(1.0f, 0.0f), 1);
  // The keys are now (0, 0), (1, 0) and (2, 2), with secants 0 and 2. Each end key takes its only
  // secant and the new middle key takes their mean, 1.
  const float slopes[] = {0.0f, 1.0f, 2.0f};
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_EQ(curve.GetKey(i).inSlope, slopes[i]) << i;
    EXPECT_EQ(curve.GetKey(i).outSlope, slopes[i]) << i;
  }
  EXPECT_EQ(curve.AddKeySmoothed(2.0f, 5.0f), -1);
}

TEST(CurveEditing, MoveKeyKeepsTheOldTimeOnACollisionAndDropsAKeyMovedOntoAnEnd)
{
  struct Case { float to; int result; std::vector<float> times; };
  // Key 1 starts at time 1, and the result is its index after the move. Passing the key at 2 makes
  // it key 2. The float nearest 1.99999 lies just over 0.00001 below 2, so that move is accepted,
  // while 2.000005 is too close and the key stays at 1.
  const Case cases[] = {
    {1.5f, 1, {0.0f, 1.5f, 2.0f, 3.0f}},
    {2.000005f, 1, {0.0f, 1.0f, 2.0f, 3.0f}},  // within 0.00001 of the key at 2
    {1.99999f, 1, {0.0f, 1.99999f, 2.0f, 3.0f}},
    {2.5f, 2, {0.0f, 2.0f, 2.5f, 3.0f}},
    {3.0f, -1, {0.0f, 2.0f, 3.0f}},            // on the last key's time: refused
  };
  for (const Case& c : cases)
  {
    // Built anew for each case, because a move changes the curve and the last case even loses a
    // key.
    AnimationCurve curve = MakeCurve<float>({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    Keyframe moved = curve.GetKey(1);
    moved.time = c.to;
    EXPECT_EQ(curve.MoveKey(1, moved), c.result) << c.to;
    EXPECT_EQ(Times(curve), c.times) << c.to;
  }
  AnimationCurve curve = MakeCurve<float>({{0, 0}, {1, 1}});
  // An index outside the keys also gives -1 but removes nothing, unlike the -1 of a key moved onto
  // the last key's time. A caller can't tell the two apart by the result alone.
  EXPECT_EQ(curve.MoveKey(5, Keyframe(0.5f, 0.0f)), -1);
  EXPECT_EQ(curve.GetKeyCount(), 2);
}

TEST(CurveEditing, RemoveKeysErasesARangeAndIgnoresOneOutsideTheKeys)
{
  AnimationCurve curve = MakeCurve<float>({{0, 0}, {1, 1}, {2, 2}, {3, 3}});
  // The end index is exclusive: 1 and 2 go, 3 stays.
  curve.RemoveKeys(1, 3);
  EXPECT_EQ(Times(curve), (std::vector<float>{0.0f, 3.0f}));
  // A range that reaches past the keys is ignored as a whole, not clipped: key 1 lies inside 1 to
  // 5 and still survives.
  curve.RemoveKeys(1, 5);
  curve.RemoveKeys(-1, 1);
  EXPECT_EQ(curve.GetKeyCount(), 2);
}

TEST(CurveEditing, ScaleCurveTimeByTwoStretchesTheCurve)
{
  AnimationCurve curve = MakeCurve<float>({{0.0f, 1.0f}, {1.0f, 4.0f}, {3.0f, -2.0f}});
  curve.GetKey(1).inSlope = 2.0f;
  curve.GetKey(1).outSlope = -6.0f;
  AnimationCurve scaled = curve;
  // Slopes are value per unit of time, so stretching the time by 2 must halve them: 2 becomes 1
  // and -6 becomes -3. Without that the curve would bulge between its keys.
  ScaleCurveTime(scaled, 2.0f);
  EXPECT_EQ(Times(scaled), (std::vector<float>{0.0f, 2.0f, 6.0f}));
  EXPECT_EQ(scaled.GetKey(1).inSlope, 1.0f);
  EXPECT_EQ(scaled.GetKey(1).outSlope, -3.0f);
  // The range starts before the first key and ends after the last, so the wrapped parts are
  // compared too. Steps of 0.125 are exact in floating point.
  for (float t = -0.5f; t < 3.5f; t += 0.125f)
    EXPECT_NEAR(scaled.Evaluate(2.0f * t), curve.Evaluate(t), 1e-5f) << t;
}

TEST(CurveEditing, SplineSlopesAtEndsInsideAndWithABias)
{
  AnimationCurve curve = MakeCurve<float>({{0.0f, 0.0f}, {1.0f, 2.0f}, {3.0f, 3.0f}});
  struct Case { int index; float bias; float slope; };
  // The secants are (2 - 0) / 1 = 2 and (3 - 2) / 2 = 0.5. The cases share one curve, so each
  // slope must come from times and values alone and not from the slopes an earlier case stored.
  const Case cases[] = {
    {0, 0.0f, 2.0f},     // plain secant
    {2, 0.0f, 0.5f},
    {1, 0.0f, 1.25f},    // mean of 2 and 0.5
    {1, 1.0f, 2.0f},     // incoming only
    {1, -1.0f, 0.5f},    // outgoing only
  };
  for (const Case& c : cases)
  {
    RecalculateSplineSlope(curve, c.index, c.bias);
    EXPECT_EQ(curve.GetKey(c.index).inSlope, c.slope) << c.index << " " << c.bias;
    EXPECT_EQ(curve.GetKey(c.index).outSlope, c.slope) << c.index << " " << c.bias;
  }
}

TEST(CurveEditing, AnEndKeyBesideAKeyOnItsTimeGetsSlopeZero)
{
  // The secant at either end would divide by a time difference of 0, for example 5 / 0 at key 0,
  // and an infinite slope would turn the segment into a step. Zero is stored instead.
  AnimationCurve curve = MakeCurve<float>({{1.0f, 0.0f}, {1.0f, 5.0f}, {2.0f, 1.0f}, {2.0f, 3.0f}});
  RecalculateSplineSlope(curve, 0, 0.0f);
  RecalculateSplineSlope(curve, 3, 0.0f);
  EXPECT_EQ(curve.GetKey(0).outSlope, 0.0f);
  EXPECT_EQ(curve.GetKey(3).inSlope, 0.0f);

  AnimationCurveQuat quat = MakeCurve<Quaternionf>({{1.0f, 0.0f}, {1.0f, 5.0f}});
  RecalculateSplineSlope(quat, 1, 0.0f);
  EXPECT_TRUE(CurveValuesNear(quat.GetKey(1).inSlope, Quaternionf(0, 0, 0, 0), 0.0f));
  // An index outside the keys changes nothing.
  RecalculateSplineSlope(curve, 7, 0.0f);
  RecalculateSplineSlope(curve, -1, 0.0f);
}

TEST(CurveEditing, QuaternionsAreFlippedIntoOneHemisphere)
{
  const Quaternionf q = NormalizeQuaternion(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
  AnimationCurveQuat curve;
  curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, q));
  curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, -q));
  curve.AddKey(KeyframeTpl<Quaternionf>(2.0f, q));
  // q and -q are the same rotation, but interpolating between them would swing through a needless
  // turn. Key 1 is flipped to q, and with three equal values the recomputed slopes are exactly 0.
  EnsureQuaternionContinuityAndRecalculateSlope(curve);
  for (int i = 0; i < 3; ++i)
  {
    EXPECT_TRUE(CurveValuesNear(curve.GetKey(i).value, q, 0.0f)) << i;
    EXPECT_TRUE(CurveValuesNear(curve.GetKey(i).outSlope, Quaternionf(0, 0, 0, 0), 0.0f)) << i;
  }
  // The first key is compared with the last one.
  AnimationCurveQuat ends;
  ends.AddKey(KeyframeTpl<Quaternionf>(0.0f, q));
  ends.AddKey(KeyframeTpl<Quaternionf>(1.0f, -q));
  // Key 0 lies opposite the last key and is flipped to -q first. Key 1 then already agrees with it
  // and stays as it is.
  EnsureQuaternionContinuityAndRecalculateSlope(ends);
  EXPECT_TRUE(CurveValuesNear(ends.GetKey(0).value, -q, 0.0f));
  EXPECT_TRUE(CurveValuesNear(ends.GetKey(1).value, -q, 0.0f));
}

TYPED_TEST(CurveEditing, SplitKeyframeReproducesTheCurvesValueAndDerivative)
{
  typedef TypeParam T;
  KeyframeTpl<T> lhs(1.0f, CurveValue<T>(2.0f));
  // Only the left key's outSlope and the right key's inSlope shape the segment between them, so
  // the other two slopes are left as constructed.
  lhs.outSlope = CurveValue<T>(3.0f);
  KeyframeTpl<T> rhs(3.0f, CurveValue<T>(-1.0f));
  rhs.inSlope = CurveValue<T>(0.5f);

  const KeyframeTpl<T> atLeft = SplitKeyframe(lhs, rhs, 1.0f);
  EXPECT_EQ(atLeft.time, 1.0f);
  EXPECT_TRUE(CurveValuesNear(atLeft.value, lhs.value, 0.0f));
  // Inside a segment the curve is smooth, so the new key gets the same derivative on both sides,
  // even where it falls exactly on the left key.
  EXPECT_TRUE(CurveValuesNear(atLeft.inSlope, lhs.outSlope, 1e-6f));
  EXPECT_TRUE(CurveValuesNear(atLeft.outSlope, lhs.outSlope, 1e-6f));

  // s = 1.000005 is within the tolerance: still interpolated, not a copy.
  const float t = 1.0f + 2.0f * 1.000005f;
  const KeyframeTpl<T> past = SplitKeyframe(lhs, rhs, t);
  EXPECT_EQ(past.time, t);
  EXPECT_TRUE(CurveValuesNear(past.value, rhs.value, 1e-3f));
  EXPECT_TRUE(CurveValuesNear(past.outSlope, rhs.inSlope, 1e-2f));
  // Beyond it the nearer key is copied with zero slopes.
  const KeyframeTpl<T> beyond = SplitKeyframe(lhs, rhs, 3.1f);
  // Here s = (3.1 - 1) / 2 = 1.05, well outside the segment.
  EXPECT_TRUE(CurveValuesNear(beyond.value, rhs.value, 0.0f));
  EXPECT_TRUE(CurveValuesNear(beyond.outSlope, CurveValueTraits<T>::Zero(), 0.0f));
}

TEST(CurveEditing, AKeyMadeOnTheCurveLeavesItsShapeUnchanged)
{
  AnimationCurve curve = MakeCurve<float>({{0.0f, 0.0f}, {1.0f, 3.0f}, {2.0f, 1.0f}});
  for (Keyframe& key : curve.GetKeys())
    key.inSlope = key.outSlope = 1.5f;
  AnimationCurve split = curve;
  // 0.7 lies between the keys at 0 and 1, so the new key becomes key 1. A piece of a cubic is the
  // same cubic, so exact value and slope at the split keep both halves on the old curve.
  ASSERT_EQ(split.AddKey(KeyframeAtTime(curve, 0.7f)), 1);
  for (float t = 0.0f; t <= 2.0f; t += 0.05f)
    EXPECT_NEAR(split.Evaluate(t), curve.Evaluate(t), 1e-4f) << t;

  // A stepped component steps in the new key too.
  AnimationCurveVec3 vec = MakeCurve<Vector3f>({{0.0f, 0.0f}, {1.0f, 1.0f}});
  // An infinite slope makes a component hold the left key's value until the next key. Only z is
  // stepped here, so x must still interpolate.
  vec.GetKey(0).outSlope.z = kInf;
  const KeyframeTpl<Vector3f> key = KeyframeAtTime(vec, 0.5f);
  EXPECT_FLOAT_EQ(key.value.x, 0.5f);
  EXPECT_EQ(key.value.z, 0.0f);
  // The infinite slope has to be passed on, or z would start to interpolate between the new key
  // and the next one.
  EXPECT_EQ(key.outSlope.z, kInf);
  AnimationCurveQuat quat = MakeCurve<Quaternionf>({{0.0f, 0.0f}, {1.0f, 1.0f}});
  // In a quaternion a single stepped component holds the whole value: the result equals key 0 in
  // all four components, not just in x.
  quat.GetKey(0).outSlope.x = kInf;
  EXPECT_TRUE(CurveValuesNear(KeyframeAtTime(quat, 0.5f).value, CurveValue<Quaternionf>(0.0f), 0.0f));
}

TYPED_TEST(CurveEditing, KeyframeAtTimeOutsideTheKeysTakesTheNearerEndKey)
{
  typedef TypeParam T;
  const T zero = CurveValueTraits<T>::Zero();
  AnimationCurveTpl<T> curve = MakeCurve<T>({{0.0f, 1.0f}, {1.0f, 4.0f}, {2.0f, 3.0f}});
  // Every slope is 5, so the zero slopes expected below can't have been copied from the end keys.
  for (KeyframeTpl<T>& key : curve.GetKeys())
    key.inSlope = key.outSlope = CurveValue<T>(5.0f);
  struct Case { float t; float value; };
  // Times exactly on the first or last key count as outside and also get zero slopes. NaN takes
  // the first key.
  const Case cases[] = {{-1.0f, 1.0f}, {0.0f, 1.0f}, {2.0f, 3.0f}, {7.0f, 3.0f}, {-kInf, 1.0f}, {kInf, 3.0f}, {kNaN, 1.0f}};
  for (const Case& c : cases)
  {
    const KeyframeTpl<T> key = KeyframeAtTime(curve, c.t);
    EXPECT_TRUE(CurveValuesNear(key.value, CurveValue<T>(c.value), 0.0f)) << c.t;
    EXPECT_TRUE(CurveValuesNear(key.inSlope, zero, 0.0f)) << c.t;
    EXPECT_TRUE(CurveValuesNear(key.outSlope, zero, 0.0f)) << c.t;
  }
  EXPECT_TRUE(CurveValuesNear(KeyframeAtTime(AnimationCurveTpl<T>(), 1.0f).value, zero, 0.0f));
}

// --- Assembly, cutting and loop closing --------------------------------------

TEST(CurveAssembly, MergingAComponentAddsKeysWhereEitherCurveHasOne)
{
  AnimationCurve source = MakeCurve<float>({{0.0f, 10.0f}, {1.0f, 20.0f}});
  source.GetKey(0).outSlope = 4.0f;
  source.SetPostInfinity(WrapMode::Loop);
  AnimationCurveVec3 target = MakeCurve<Vector3f>({{0.0f, 1.0f}, {2.0f, 3.0f}});
  target.GetKey(0).outSlope = Vector3f(1.0f, 1.0f, 1.0f);
  const AnimationCurveVec3 old = target;

  MergeComponentCurve(source, 1, target);
  // The key times are the union of both curves: 0 is in both, 1 comes from the source and 2 from
  // the target.
  ASSERT_EQ(target.GetKeyCount(), 3);
  EXPECT_EQ(target.GetKey(1).time, 1.0f);
  EXPECT_EQ(target.GetKey(0).value.y, 10.0f);
  EXPECT_EQ(target.GetKey(0).outSlope.y, 4.0f);
  EXPECT_EQ(target.GetKey(1).value.y, 20.0f);
  EXPECT_EQ(target.GetKey(2).value.y, 20.0f);  // after the source's last key
  // x and z still follow the old curve; the key at 1 lies on it.
  AnimationCurveVec3 oldCopy = old;
  for (float t = 0.0f; t <= 2.0f; t += 0.1f)
  {
    // EvaluateClamp is called on a copy because it updates the curve's cache, which a const curve
    // does not allow.
    const Vector3f now = target.EvaluateClamp(t);
    const Vector3f before = oldCopy.EvaluateClamp(t);
    EXPECT_NEAR(now.x, before.x, 1e-4f) << t;
    EXPECT_NEAR(now.z, before.z, 1e-4f) << t;
  }
  // Only component 0 carries the wrap rules across.
  EXPECT_EQ(target.GetPostInfinityInternal(), kCurveWrapClamp);
  MergeComponentCurve(source, 0, target);
  EXPECT_EQ(target.GetPostInfinityInternal(), kCurveWrapLoop);
}

TEST(CurveAssembly, MergingIntoAnEmptyTargetCopiesTheSourceKeys)
{
  AnimationCurve source = MakeCurve<float>({{0.0f, 10.0f}, {0.5f, 20.0f}});
  source.GetKey(1).inSlope = 3.0f;
  AnimationCurveQuat target;
  MergeComponentCurve(source, 3, target);
  ASSERT_EQ(target.GetKeyCount(), 2);
  EXPECT_EQ(target.GetKey(1).time, 0.5f);
  // Component 3 is w. The target had no keys to supply the other components, so they start at 0.
  EXPECT_TRUE(CurveValuesNear(target.GetKey(1).value, Quaternionf(0, 0, 0, 20.0f), 0.0f));
  EXPECT_TRUE(CurveValuesNear(target.GetKey(1).inSlope, Quaternionf(0, 0, 0, 3.0f), 0.0f));
  // A component past the value's size changes nothing.
  MergeComponentCurve(source, 4, target);
  EXPECT_EQ(target.GetKey(1).value.w, 20.0f);
}

TEST(CurveAssembly, ASourceKeyWithin2e6OfATargetKeyAddsNoKey)
{
  AnimationCurve source = MakeCurve<float>({{0.0f, 10.0f}, {1.000001f, 20.0f}, {2.0f, 30.0f}});
  source.GetKey(1).inSlope = 7.0f;
  source.GetKey(1).outSlope = 8.0f;
  AnimationCurveVec3 target = MakeCurve<Vector3f>({{0.0f, 1.0f}, {1.0f, 2.0f}, {2.0f, 3.0f}});
  MergeComponentCurve(source, 2, target);
  ASSERT_EQ(target.GetKeyCount(), 3);
  // The keys lie about 0.000001 apart and are treated as one. The target's time wins, while z
  // takes the source key's own value and both of its slopes instead of interpolated ones.
  EXPECT_EQ(target.GetKey(1).time, 1.0f);
  EXPECT_EQ(target.GetKey(1).value.z, 20.0f);
  EXPECT_EQ(target.GetKey(1).inSlope.z, 7.0f);
  EXPECT_EQ(target.GetKey(1).outSlope.z, 8.0f);
  EXPECT_EQ(target.GetKey(1).value.x, 2.0f);
}

TEST(CurveAssembly, CuttingKeepsTheFrameRangeShiftedToItsFirstFrame)
{
  AnimationCurve curve = MakeCurve<float>({{0.0f, 0.0f}, {10.0f / 30.0f, 10.0f}});
  curve.GetKey(0).outSlope = 5.0f;
  AnimationCurve original = curve;
  // The curve has keys at frames 0 and 10 only, so both ends of the cut, 2 and 5, are new keys
  // made on the curve. Shifting by 2 frames puts them at 0 and 3 / 30 = 0.1.
  ASSERT_TRUE(CutCurveToFrameRange(curve, 2, 5, 30.0f));
  ASSERT_EQ(curve.GetKeyCount(), 2);
  EXPECT_FLOAT_EQ(curve.GetKey(0).time, 0.0f);
  EXPECT_FLOAT_EQ(curve.GetKey(1).time, 0.1f);
  EXPECT_NEAR(curve.GetKey(0).value, original.EvaluateWithoutCache(2.0f / 30.0f), 1e-5f);
  EXPECT_NEAR(curve.GetKey(1).value, original.EvaluateWithoutCache(5.0f / 30.0f), 1e-5f);
  EXPECT_NEAR(curve.Evaluate(0.05f), original.EvaluateWithoutCache(2.0f / 30.0f + 0.05f), 1e-4f);
}

TYPED_TEST(CurveEditing, CuttingFromBeforeTheFirstFrameKeepsTheFirstKey)
{
  typedef TypeParam T;
  AnimationCurveTpl<T> curve = MakeCurve<T>({{0.0f, 1.0f}, {5.0f / 30.0f, 2.0f}, {10.0f / 30.0f, 3.0f}});
  // The start lies 5 frames before the first key. No key is made there, but the shift still counts
  // from frame -5, so frame 0 moves to 5 / 30 and frame 10 to 15 / 30.
  ASSERT_TRUE(CutCurveToFrameRange(curve, -5, 10, 30.0f));
  ASSERT_EQ(curve.GetKeyCount(), 3);
  EXPECT_FLOAT_EQ(curve.GetKey(0).time, 5.0f / 30.0f);
  EXPECT_FLOAT_EQ(curve.GetKey(2).time, 15.0f / 30.0f);
  EXPECT_TRUE(CurveValuesNear(curve.GetKey(0).value, CurveValue<T>(1.0f), 0.0f));
  EXPECT_TRUE(CurveValuesNear(curve.GetKey(2).value, CurveValue<T>(3.0f), 0.0f));
}

TYPED_TEST(CurveEditing, CutsThatLeaveNoRangeEmptyTheCurve)
{
  typedef TypeParam T;
  struct Case { int first; int last; };
  // The keys cover frames 0 to 10. The first range lies after them, the second before them, and
  // the third has no length.
  const Case cases[] = {{20, 30}, {-10, -2}, {4, 4}};
  for (const Case& c : cases)
  {
    AnimationCurveTpl<T> curve = MakeCurve<T>({{0.0f, 1.0f}, {10.0f / 30.0f, 3.0f}});
    EXPECT_FALSE(CutCurveToFrameRange(curve, c.first, c.last, 30.0f)) << c.first;
    EXPECT_EQ(curve.GetKeyCount(), 0) << c.first;
  }
  AnimationCurveTpl<T> one = MakeCurve<T>({{0.0f, 1.0f}});
  EXPECT_FALSE(CutCurveToFrameRange(one, 0, 10, 30.0f));
  EXPECT_EQ(one.GetKeyCount(), 0);
}

TEST(CurveAssembly, CutsAtARateThatIsNotFiniteAndPositiveChangeNothing)
{
  // An unusable rate and an empty range both return false, but only the empty range clears the
  // curve. A caller that needs to tell them apart has to look at the keys.
  for (float rate : {0.0f, -30.0f, kNaN, kInf, -kInf})
  {
    AnimationCurve curve = MakeCurve<float>({{0.0f, 1.0f}, {1.0f, 3.0f}});
    EXPECT_FALSE(CutCurveToFrameRange(curve, 0, 10, rate)) << rate;
    EXPECT_EQ(Times(curve), (std::vector<float>{0.0f, 1.0f})) << rate;
  }
}

TEST(CurveAssembly, ClosingALoopAddsTheFirstKeyOneFrameAfterTheRange)
{
  AnimationCurve curve = MakeCurve<float>({{0.0f, 1.0f}, {10.0f / 30.0f, 4.0f}, {29.0f / 30.0f, 2.0f}});
  curve.GetKey(0).outSlope = 3.0f;
  ASSERT_TRUE(CutCurveToFrameRange(curve, 0, 29, 30.0f));
  // The range 0 to 29 holds 30 frames, so the closing key goes to 30 / 30 = 1, one frame after the
  // last kept key, with the first key's value.
  CloseCurveLoop(curve, 29 - 0 + 1, 30.0f);
  ASSERT_EQ(curve.GetKeyCount(), 4);
  EXPECT_EQ(curve.GetKey(3).time, 1.0f);
  EXPECT_EQ(curve.GetKey(3).value, 1.0f);
  // The seam keys take their neighbours across the seam, at the key times
  // as stored (no loop period is added to the differences).
  const float third = 10.0f / 30.0f;
  const float last = 29.0f / 30.0f;
  // The first slope is half of 3 / 0.3333 plus half of -1 / -0.9667, about 5.02. The end slope is
  // half of 3 / -0.6667 plus half of -1 / 0.0333, which is -17.25.
  const float firstSlope = 0.5f * ((4.0f - 1.0f) / third) + 0.5f * ((1.0f - 2.0f) / (0.0f - last));
  const float endSlope = 0.5f * ((4.0f - 1.0f) / (third - 1.0f)) + 0.5f * ((1.0f - 2.0f) / (1.0f - last));
  EXPECT_NEAR(curve.GetKey(0).outSlope, firstSlope, 1e-3f);
  EXPECT_NEAR(curve.GetKey(3).inSlope, endSlope, 1e-3f);
}

TEST(CurveAssembly, TheLoopEndQuaternionJoinsItsNeighboursHemisphere)
{
  const Quaternionf q = NormalizeQuaternion(Quaternionf(0.1f, 0.2f, 0.3f, 0.9f));
  AnimationCurveQuat curve;
  curve.AddKey(KeyframeTpl<Quaternionf>(0.0f, q));
  curve.AddKey(KeyframeTpl<Quaternionf>(1.0f, q));
  curve.AddKey(KeyframeTpl<Quaternionf>(2.0f, -q));
  // Only the last key is out of line here. It is turned to q to match the key before it, and the
  // equal values then give a slope of 0.
  EnsureLoopEndContinuity(curve);
  EXPECT_TRUE(CurveValuesNear(curve.GetKey(2).value, q, 0.0f));
  EXPECT_TRUE(CurveValuesNear(curve.GetKey(2).inSlope, Quaternionf(0, 0, 0, 0), 0.0f));
}

TEST(CurveAssembly, FrameSearchesAndTheCachedSegmentSearch)
{
  AnimationCurve curve = MakeCurve<float>({{0.0f, 0}, {0.1f, 0}, {0.2f, 0}, {0.3f, 0}, {0.4f, 0}, {0.5f, 0}, {0.6f, 0}});
  struct FrameCase { int frame; int first; int last; };
  // At 30 frames per second the keys sit on frames 0, 3, 6 up to 18. Frame 4 falls between keys 1
  // and 2, so the forward search gives 2 and the backward one 1. A search that finds no key gives
  // -1.
  const FrameCase frames[] = {{0, 0, 0}, {3, 1, 1}, {4, 2, 1}, {18, 6, 6}, {19, -1, 6}, {-1, 0, -1}};
  for (const FrameCase& c : frames)
  {
    EXPECT_EQ(FindFirstKeyAtOrAfterFrame(curve, c.frame, 30.0f), c.first) << c.frame;
    EXPECT_EQ(FindLastKeyAtOrBeforeFrame(curve, c.frame, 30.0f), c.last) << c.frame;
  }
  struct SegmentCase { int hint; float t; int segment; };
  // Seven keys make segments 0 to 5. The hint may be right, behind, ahead or outside the segments
  // (-1 and 9), and the answer must not depend on it. A time past the last key gives the last
  // segment.
  const SegmentCase segments[] = {{0, 0.05f, 0}, {0, 0.25f, 2}, {3, 0.35f, 3}, {3, 0.15f, 1}, {5, 0.55f, 5}, {0, 0.9f, 5}, {-1, 0.45f, 4}, {9, 0.05f, 0}};
  for (const SegmentCase& c : segments)
    EXPECT_EQ(FindSegmentCached(curve, c.hint, c.t), c.segment) << c.hint << " " << c.t;
}
