/*
 * Computes on keyframe curves of floats, vectors and quaternions, going through CurveValueTraits
 * where components are handled one by one. Slopes come from the secants to neighbouring keys, and
 * new keys come from SplitKeyframe, which evaluates the Hermite segment between two keys.
 * KeyframeAtTime picks that segment for cutting, while merging finds its own with
 * FindSegmentCached, gives the target keys at the source's times and then writes one component.
 * Code that edits keys through GetKeys() has to drop the curve's cache afterwards. The loop
 * functions take the first and last key as one pose.
 */
#include "Runtime/Animation/AnimationCurveUtility.h"

#include <algorithm>
#include <cmath>

namespace
{
// Below this segment length a derivative is not divided by the length.
constexpr float kMinDerivativeSegment = 1.745329237161969e-7f;
// SplitKeyframe stores this fixed slope in place of that quotient, so a very short segment cannot
// blow the slope up.
constexpr float kTinySegmentSlope = 5729578.0f;
// Times closer than this to an existing key add no key in a merge.
constexpr float kMergeTimeEpsilon = 2e-6f;
// SplitKeyframe's tolerance for times just outside the segment.
constexpr float kSplitOutside = 0.00001f;

template<class T>
T DivideComponents(const T& value, float divisor)
{
  T result = value;
  for (int c = 0; c < CurveValueTraits<T>::kComponents; ++c)
    CurveValueTraits<T>::Component(result, c) = CurveValueTraits<T>::Component(value, c) / divisor;
  return result;
}

template<class T>
void SetBothSlopes(KeyframeTpl<T>& key, const T& slope)
{
  key.inSlope = slope;
  key.outSlope = slope;
}

// The secant slope of an end key: a plain division, except that a neighbour
// on the same time gives 0 rather than an infinite step marker or NaN.
template<class T>
T EndKeySlope(const KeyframeTpl<T>& from, const KeyframeTpl<T>& to)
{
  const float dt = to.time - from.time;
  if (dt == 0.0f)
    return CurveValueTraits<T>::Zero();
  // From value 2 to value 5 over 0.5 time units this gives 6.
  return DivideComponents(to.value - from.value, dt);
}

template<class T>
void RecalculateSplineSlopeT(AnimationCurveTpl<T>& curve, int i, float bias)
{
  const int n = curve.GetKeyCount();
  // A single key has no neighbour to take a secant from, and keys[1] below would lie past the end.
  if (n <= 1 || i < 0 || i >= n)
    return;
  auto& keys = curve.GetKeys();
  if (i == 0)
    SetBothSlopes(keys[0], EndKeySlope(keys[0], keys[1]));
  else if (i == n - 1)
    SetBothSlopes(keys[size_t(i)], EndKeySlope(keys[size_t(i - 1)], keys[size_t(i)]));
  else
  {
    const KeyframeTpl<T>& prev = keys[size_t(i - 1)];
    const KeyframeTpl<T>& key = keys[size_t(i)];
    const KeyframeTpl<T>& next = keys[size_t(i + 1)];
    const T a = SafeDivide(key.value - prev.value, key.time - prev.time);
    const T b = SafeDivide(next.value - key.value, next.time - key.time);
    // With secants a = 2 and b = 6, bias 0 gives 4 and bias 0.5 gives 2 * 0.75 + 6 * 0.25 = 3. The
    // weights add up to 1 for any bias.
    SetBothSlopes(keys[size_t(i)], T(a * (1.0f + bias) * 0.5f + b * (1.0f - bias) * 0.5f));
  }
  curve.InvalidateCache();
}

template<class T>
void SetComponent(T& value, int component, float v)
{
  CurveValueTraits<T>::Component(value, component) = v;
}
}

void ScaleCurveTime(AnimationCurve& curve, float factor)
{
  for (Keyframe& key : curve.GetKeys())
  {
    key.time *= factor;
    // A slope is value per time, so stretching time flattens it: factor 2 moves a key from time 3
    // to 6 and turns slope 4 into 2. The factor must be above 0, since 0 divides by zero here and
    // a negative one reverses the key order.
    key.inSlope /= factor;
    key.outSlope /= factor;
  }
  curve.InvalidateCache();
}

void RecalculateSplineSlope(AnimationCurve& curve, int i, float bias) { RecalculateSplineSlopeT(curve, i, bias); }
void RecalculateSplineSlope(AnimationCurveVec3& curve, int i, float bias) { RecalculateSplineSlopeT(curve, i, bias); }
void RecalculateSplineSlope(AnimationCurveQuat& curve, int i, float bias) { RecalculateSplineSlopeT(curve, i, bias); }

void EnsureQuaternionContinuityAndRecalculateSlope(AnimationCurveQuat& curve)
{
  const int n = curve.GetKeyCount();
  if (n < 2)
    return;
  auto& keys = curve.GetKeys();
  Quaternionf previous = keys[size_t(n - 1)].value;
  for (KeyframeTpl<Quaternionf>& key : keys)
  {
    // q and -q are the same rotation, so the flip changes no pose, only the path that
    // componentwise interpolation takes. The comparison uses the predecessor after its own flip,
    // so one flip carries on along the keys.
    if (Dot(previous, key.value) < 0.0f)
      key.value = -key.value;
    previous = key.value;
  }
  // This needs a pass of its own: the slope of key i reads key i + 1, which must already have its
  // final sign.
  for (int i = 0; i < n; ++i)
    RecalculateSplineSlope(curve, i, 0.0f);
}

template<class T>
KeyframeTpl<T> SplitKeyframe(const KeyframeTpl<T>& lhs, const KeyframeTpl<T>& rhs, float t)
{
  typedef CurveValueTraits<T> Traits;
  const float dx = rhs.time - lhs.time;
  // Two keys on one time have no segment between them (0/0 would make
  // every component NaN): the left key stands.
  if (dx == 0.0f)
    return KeyframeTpl<T>(t, lhs.value);
  // Position within the segment as a fraction: for keys at 2 and 4, t = 3 gives 0.5.
  const float s = (t - lhs.time) / dx;
  // A time that misses the segment by rounding alone is still evaluated below. Further out, the
  // nearer end's value is held and the slopes stay as the constructor sets them.
  if (s < -kSplitOutside)
    return KeyframeTpl<T>(t, lhs.value);
  if (s > 1.0f + kSplitOutside)
    return KeyframeTpl<T>(t, rhs.value);

  // Key slopes are per time unit but the Hermite functions run over 0..1, so the slopes are
  // multiplied by dx: slope 3 over a segment of length 2 becomes 6. The derivative that comes back
  // is per fraction and is divided by dx again below.
  const T m0 = lhs.outSlope * dx;
  const T m1 = rhs.inSlope * dx;
  T slope = HermiteDerivative(s, lhs.value, m0, m1, rhs.value);
  T value = HermiteInterpolate(s, lhs.value, m0, m1, rhs.value);
  for (int c = 0; c < Traits::kComponents; ++c)
  {
    float& d = Traits::Component(slope, c);
    d = dx > kMinDerivativeSegment ? d / dx : kTinySegmentSlope;
    // This must follow the division, because a stepped component has to end with the infinite
    // slope whatever the Hermite derivative gave. Components are tested separately, so one may
    // step while the others stay smooth.
    if (IsCurveStep(lhs, rhs, c))
      d = kInfinity;
  }
  ApplyCurveStep(value, lhs, rhs);
  KeyframeTpl<T> key(t, value);
  SetBothSlopes(key, slope);
  return key;
}

template<class T>
KeyframeTpl<T> KeyframeAtTime(const AnimationCurveTpl<T>& curve, float t)
{
  const int s = curve.FindSegment(t);
  if (s >= 0)
    return SplitKeyframe(curve.GetKey(s), curve.GetKey(s + 1), t);
  // No segment was found for t. With a single key, first and last are the same key, so either
  // choice below gives its value.
  const int n = curve.GetKeyCount();
  if (n == 0)
    return KeyframeTpl<T>(t, CurveValueTraits<T>::Zero());
  const KeyframeTpl<T>& first = curve.GetKey(0);
  const KeyframeTpl<T>& last = curve.GetKey(n - 1);
  // +inf counts as nearer the last key, NaN as nearer the first.
  const bool lastIsNearer = t >= last.time || (t > first.time && std::fabs(t - last.time) < std::fabs(t - first.time));
  return KeyframeTpl<T>(t, lastIsNearer ? last.value : first.value);
}

template<class T>
int FindSegmentCached(const AnimationCurveTpl<T>& curve, int hint, float t)
{
  const int n = curve.GetKeyCount();
  const auto& keys = curve.GetKeys();
  if (hint >= 0 && hint < n)
  {
    // Tries the three segments from the hint onwards. For keys at 0, 1, 2, 3, 4, hint 0 and t =
    // 2.5, the first later key is number 3, so the result is segment 2. A t exactly on a key gives
    // the segment starting there, whereas the backward and binary searches give the one ending
    // there, so callers compare t with both ends.
    if (keys[size_t(hint)].time < t)
    {
      if (hint + 3 < n)
        for (int k = 0; k < 3; ++k)
          if (t < keys[size_t(hint + k + 1)].time)
            return hint + k;
    }
    else if (hint - 3 >= 0)
    {
      // The same three steps backwards: with those keys, hint 4 and t = 1.5, key 1 is the first
      // one earlier than t, so the result is segment 1.
      for (int k = 0; k < 3; ++k)
        if (keys[size_t(hint - k - 1)].time < t)
          return hint - k - 1;
    }
  }
  const KeyframeTpl<T>* position = KeyLowerBound(keys.begin(), keys.end(), t);
  // The clamp puts times before the first key into segment 0 and times after the last key into
  // segment n - 2, so key s + 1 exists whenever there are two keys.
  return Clamp(int(position - keys.begin()) - 1, 0, std::max(n - 2, 0));
}

template<class T>
void MergeComponentCurve(const AnimationCurve& source, int component, AnimationCurveTpl<T>& target)
{
  typedef CurveValueTraits<T> Traits;
  if (component < 0 || component >= Traits::kComponents)
    return;
  // The infinity modes belong to the whole curve, not to a component, so component 0 alone decides
  // them and later merges leave them as they are.
  if (component == 0)
  {
    target.SetPreInfinityInternal(source.GetPreInfinityInternal());
    target.SetPostInfinityInternal(source.GetPostInfinityInternal());
  }
  const int sourceCount = source.GetKeyCount();
  // Two passes: the first adds the key times that the target lacks, the second writes the
  // component into each target key, old and new.
  if (target.GetKeyCount() > 0)
  {
    int hint = 0;
    for (int k = 0; k < sourceCount; ++k)
    {
      const float t = source.GetKey(k).time;
      if (target.GetKeyCount() < 2)
      {
        // One key makes no segment to split, so that key is repeated at t with its values and
        // slopes. From then on FindSegmentCached has the two keys it needs.
        KeyframeTpl<T> copy = target.GetKey(0);
        copy.time = t;
        target.AddKey(copy);
        hint = 0;
        continue;
      }
      const int s = FindSegmentCached(target, hint, t);
      hint = s;
      const KeyframeTpl<T>& lhs = target.GetKey(s);
      const KeyframeTpl<T>& rhs = target.GetKey(s + 1);
      // Both ends are compared because t may sit on either one. A t outside the target's range is
      // at least this far from both, and SplitKeyframe then holds the end value there.
      if (std::fabs(t - lhs.time) >= kMergeTimeEpsilon && std::fabs(t - rhs.time) >= kMergeTimeEpsilon)
      {
        // The new key is complete before AddKey changes the array that lhs and rhs refer to. The
        // indices behind the insertion have moved, so the hint starts over.
        target.AddKey(SplitKeyframe(lhs, rhs, t));
        hint = 0;
      }
    }

    int sourceHint = 0;
    for (KeyframeTpl<T>& key : target.GetKeys())
    {
      // A source with one key is constant, and a source without keys sets the component to 0 with
      // the slopes the constructor gives.
      Keyframe triple(key.time, sourceCount == 1 ? source.GetKey(0).value : 0.0f);
      if (sourceCount >= 2)
      {
        const int s = FindSegmentCached(source, sourceHint, key.time);
        sourceHint = s;
        const Keyframe& lhs = source.GetKey(s);
        const Keyframe& rhs = source.GetKey(s + 1);
        // On a source key the key itself is taken, since its in and out slopes may differ, while
        // SplitKeyframe would return one slope for both.
        if (std::fabs(key.time - lhs.time) < kMergeTimeEpsilon)
          triple = lhs;
        else if (std::fabs(key.time - rhs.time) < kMergeTimeEpsilon)
          triple = rhs;
        else
          triple = SplitKeyframe(lhs, rhs, key.time);
      }
      SetComponent(key.value, component, triple.value);
      SetComponent(key.inSlope, component, triple.inSlope);
      SetComponent(key.outSlope, component, triple.outSlope);
    }
  }
  else
  {
    // An empty target takes over the source's key times with the other components at zero. Keys
    // are appended in source order, so the target is sorted exactly when the source is.
    for (int k = 0; k < sourceCount; ++k)
    {
      const Keyframe& from = source.GetKey(k);
      KeyframeTpl<T> key(from.time, Traits::Zero());
      SetComponent(key.value, component, from.value);
      SetComponent(key.inSlope, component, from.inSlope);
      SetComponent(key.outSlope, component, from.outSlope);
      target.GetKeys().push_back(key);
    }
  }
  target.InvalidateCache();
}

namespace
{
// A key's frame at rate, rounded half up.
template<class T>
int KeyFrame(const AnimationCurveTpl<T>& curve, int i, float rate)
{
  return RoundToInt(curve.GetKey(i).time, rate);
}

// The key at or after (after = true) or at or before frame, looked for at
// the lower bound of the frame's time and the key before it.
template<class T>
int FindKeyNearFrame(const AnimationCurveTpl<T>& curve, int frame, float rate, bool after)
{
  const int n = curve.GetKeyCount();
  if (n == 0)
    return -1;
  auto fits = [&](int i) {
    const int keyFrame = KeyFrame(curve, i, rate);
    return after ? keyFrame >= frame : keyFrame <= frame;
  };
  // The bound compares times but the answer is in rounded frames, so the key just before it may
  // matter too. At rate 10 with keys at 0, 0.52 and 1, frame 5 finds 0.52 in both directions; for
  // frame 7 the bound is the key at 1 (frame 10), and the backward search falls back to 0.52.
  const auto& keys = curve.GetKeys();
  const KeyframeTpl<T>* position = KeyLowerBound(keys.begin(), keys.end(), float(frame) / rate);
  // The last key lies before the frame's time, yet it can still round up to it: 0.46 at rate 10 is
  // frame 5.
  if (position == keys.end())
    return fits(n - 1) ? n - 1 : -1;
  const int i = int(position - keys.begin());
  if (fits(i))
    return i;
  const int j = std::max(i - 1, 0);
  return fits(j) ? j : -1;
}
}

template<class T>
int FindFirstKeyAtOrAfterFrame(const AnimationCurveTpl<T>& curve, int frame, float rate)
{
  return FindKeyNearFrame(curve, frame, rate, true);
}

template<class T>
int FindLastKeyAtOrBeforeFrame(const AnimationCurveTpl<T>& curve, int frame, float rate)
{
  return FindKeyNearFrame(curve, frame, rate, false);
}

template<class T>
bool CutCurveToFrameRange(AnimationCurveTpl<T>& curve, int firstFrame, int lastFrame, float rate)
{
  // Written as a negated test so that NaN is refused as well. It comes first because this is the
  // one failure that leaves the keys alone.
  if (!(std::isfinite(rate) && rate > 0.0f))
    return false;
  const int n = curve.GetKeyCount();
  if (n < 2)
  {
    curve.RemoveKeys(0, n);
    return false;
  }
  auto frameOf = [&](int i) { return KeyFrame(curve, i, rate); };
  const int curveFirst = frameOf(0);
  const int curveLast = frameOf(n - 1);
  auto clampFrame = [&](int frame) { return frame < curveFirst ? curveFirst : std::min(frame, curveLast); };
  const int b = clampFrame(firstFrame);
  const int e = clampFrame(lastFrame);
  // This also catches a range wholly outside the curve: on a curve of frames 0 to 30, asking for
  // 40 to 50 clamps both ends to 30.
  if (b == e)
  {
    curve.RemoveKeys(0, n);
    return false;
  }
  const int i = FindFirstKeyAtOrAfterFrame(curve, b, rate);
  const int j = FindLastKeyAtOrBeforeFrame(curve, e, rate);

  // The result is gathered apart from the curve because KeyframeAtTime still samples the old keys
  // while it is built.
  dynamic_array<KeyframeTpl<T>> keys(kMemAnimation);
  keys.reserve(size_t(std::max(j - i, 0) + 3));
  // A missing key index (-1) takes the key made on the curve instead.
  if (i >= 0 && (frameOf(i) == b || i < 1))
    keys.push_back(curve.GetKey(i));
  else
    keys.push_back(KeyframeAtTime(curve, float(b) / rate));
  if (i >= 0 && j >= 0 && i < j)
    for (int k = i + 1; k < j; ++k)
      keys.push_back(curve.GetKey(k));
  if (j >= 0 && frameOf(j) == e)
    keys.push_back(curve.GetKey(j));
  else
    keys.push_back(KeyframeAtTime(curve, float(e) / rate));

  // The shift uses firstFrame as asked, not the clamped b, so a curve starting later than the
  // range keeps its delay: at rate 10 with firstFrame 5, a first key at 1.0 moves to 0.5.
  const float shift = float(firstFrame) / rate;
  for (KeyframeTpl<T>& key : keys)
    key.time -= shift;
  curve.Assign(keys.begin(), keys.end());
  return true;
}

template<class T>
void RecalculateLoopSlope(AnimationCurveTpl<T>& curve, int i, float bias)
{
  const int n = curve.GetKeyCount();
  if (n < 2 || i < 0 || i >= n)
    return;
  auto& keys = curve.GetKeys();
  int next = i + 1;
  int prev = i - 1;
  // The key at the other end repeats this one's pose, so the wrap goes one key beyond it: n - 2
  // for the first key, and 1 for the last.
  if (i == 0)
    prev = n - 2;
  if (next == n)
    next = 1;
  const KeyframeTpl<T>& key = keys[size_t(i)];
  const float dtNext = keys[size_t(next)].time - key.time;
  const float dtPrev = key.time - keys[size_t(prev)].time;
  const T sNext = SafeDivide(keys[size_t(next)].value - key.value, dtNext);
  const T sPrev = SafeDivide(key.value - keys[size_t(prev)].value, dtPrev);
  SetBothSlopes(keys[size_t(i)], T(sNext * (1.0f - bias) * 0.5f + sPrev * (1.0f + bias) * 0.5f));
  curve.InvalidateCache();
}

template<class T>
void CloseCurveLoop(AnimationCurveTpl<T>& curve, int64_t frames, float rate)
{
  if (curve.GetKeyCount() < 2)
    return;
  // A copy, because its time changes while key 0 must stay, and AddKey alters the array.
  KeyframeTpl<T> closing = curve.GetKey(0);
  closing.time = float(frames) / rate;
  closing.inSlope = closing.outSlope;
  curve.AddKey(closing);
  // Both calls must follow AddKey: they find the neighbours across the seam by index, which works
  // once the closing key is the last one. So frames / rate has to lie after the existing keys.
  RecalculateLoopSlope(curve, 0, 0.0f);
  RecalculateLoopSlope(curve, curve.GetKeyCount() - 1, 0.0f);
}

void EnsureLoopEndContinuity(AnimationCurveQuat& curve)
{
  const int n = curve.GetKeyCount();
  if (n < 2)
    return;
  KeyframeTpl<Quaternionf>& last = curve.GetKey(n - 1);
  if (Dot(last.value, curve.GetKey(n - 2).value) < 0.0f)
    last.value = -last.value;
  // Needed even when nothing was flipped, and it also drops the cache after the direct write to
  // the last key. The slopes of the other keys are left alone.
  RecalculateLoopSlope(curve, n - 1, 0.0f);
}

// The templates are defined in this source file, so other files can link only to the types
// instantiated here. A new value type needs its own line, and MergeComponentCurve is listed
// separately because float is not among its targets.
#define BRIMO_INSTANTIATE_CURVE_UTILITY(T) \
  template KeyframeTpl<T> SplitKeyframe(const KeyframeTpl<T>&, const KeyframeTpl<T>&, float); \
  template KeyframeTpl<T> KeyframeAtTime(const AnimationCurveTpl<T>&, float); \
  template int FindSegmentCached(const AnimationCurveTpl<T>&, int, float); \
  template bool CutCurveToFrameRange(AnimationCurveTpl<T>&, int, int, float); \
  template void CloseCurveLoop(AnimationCurveTpl<T>&, int64_t, float); \
  template void RecalculateLoopSlope(AnimationCurveTpl<T>&, int, float); \
  template int FindFirstKeyAtOrAfterFrame(const AnimationCurveTpl<T>&, int, float); \
  template int FindLastKeyAtOrBeforeFrame(const AnimationCurveTpl<T>&, int, float);
BRIMO_INSTANTIATE_CURVE_UTILITY(float)
BRIMO_INSTANTIATE_CURVE_UTILITY(Vector3f)
BRIMO_INSTANTIATE_CURVE_UTILITY(Quaternionf)
#undef BRIMO_INSTANTIATE_CURVE_UTILITY

template void MergeComponentCurve(const AnimationCurve&, int, AnimationCurveTpl<Vector3f>&);
template void MergeComponentCurve(const AnimationCurve&, int, AnimationCurveTpl<Quaternionf>&);
