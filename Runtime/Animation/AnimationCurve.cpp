/*
 * Evaluates keyframed curves and edits their keys. Evaluate and EvaluateClamp answer from a cached
 * cubic when the time lies inside it; on a miss FillWrapCache applies the wrap rules, finds the
 * keys with FindIndexForSampling and stores a cubic or a constant. Ping-pong outside the key range
 * goes through EvaluateWithoutCache instead. A cache hit does not look at the keys or rules, so
 * whatever changes either must invalidate both caches before the next evaluation.
 */
#include "Runtime/Animation/AnimationCurve.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Animation/AnimationCurveUtility.h"

namespace
{
// Segments shorter than this are evaluated as if they were this long.
constexpr float kMinSegmentLength = 0.0001f;
// A clamp cache before the first key reaches this far back from the time
// that filled it.
constexpr float kPreClampCacheReach = 1000.0f;
// Keys closer than this to a moved key's new time collide with it.
constexpr float kMoveKeyCollision = 0.00001f;
}

template<class T>
AnimationCurveTpl<T>::AnimationCurveTpl()
  : m_Curve(kMemAnimation), m_PreInfinity(kCurveWrapClamp), m_PostInfinity(kCurveWrapClamp)
{
  // Both caches start out refusing lookups, so the first evaluation has to go to the keys.
  for (Cache* cache : { &m_Cache, &m_ClampCache })
  {
    InvalidateOne(*cache);
    for (T& c : cache->coeff)
      c = CurveValueTraits<T>::Zero();
  }
}

template<class T>
void AnimationCurveTpl<T>::InvalidateOne(Cache& cache)
{
  // The index is only a search hint; 0 makes the next search start at the first key.
  cache.index = 0;
  cache.time = kInfinity;
  // timeEnd is left as it is: a start of +inf already refuses every time.
}

template<class T>
void AnimationCurveTpl<T>::InvalidateCache()
{
  InvalidateOne(m_Cache);
  InvalidateOne(m_ClampCache);
}

template<class T>
int32_t AnimationCurveTpl<T>::WrapModeToRule(int32_t wrapMode)
{
  if (wrapMode == WrapMode::Loop)
    return kCurveWrapLoop;
  if (wrapMode == WrapMode::PingPong)
    return kCurveWrapPingPong;
  // Several script modes share this rule, so a mode may not read back as set: Once is stored as
  // clamp and returned as ClampHold.
  return kCurveWrapClamp;
}

template<class T>
int32_t AnimationCurveTpl<T>::RuleToWrapMode(int32_t rule)
{
  if (rule == kCurveWrapLoop)
    return WrapMode::Loop;
  if (rule == kCurveWrapPingPong)
    return WrapMode::PingPong;
  return WrapMode::ClampHold;
}

template<class T>
void AnimationCurveTpl<T>::SetPreInfinity(int32_t wrapMode)
{
  m_PreInfinity = WrapModeToRule(wrapMode);
  InvalidateCache();
}

template<class T>
void AnimationCurveTpl<T>::SetPostInfinity(int32_t wrapMode)
{
  m_PostInfinity = WrapModeToRule(wrapMode);
  InvalidateCache();
}

template<class T>
std::pair<float, float> AnimationCurveTpl<T>::GetRange() const
{
  // The inverted range leaves a running min and max unchanged, and makes FindSegment reject any
  // time on a curve without keys.
  if (m_Curve.empty())
    return { kInfinity, -kInfinity };
  return { m_Curve[0].time, m_Curve.back().time };
}

template<class T>
void AnimationCurveTpl<T>::FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const
{
  const int n = GetKeyCount();
  const Keyframe* keys = m_Curve.data();
  int found = -1;
  const int i = cache.index;
  // A hint past the keys (keys replaced without invalidating) is ignored.
  if (i >= 0 && i < n)
  {
    // From the hinted key the walk tries three segments in one direction. With keys at 0, 1, 2, 3,
    // 4, hint 1 and t = 2.5, the segment starting at 1 fails and the one starting at 2 is taken. A
    // time equal to the hinted key's goes to the backward walk and matches at once.
    if (t > keys[i].time)
    {
      for (int k = 0; k < 3 && found < 0; ++k)
        if (i + k + 1 < n && t < keys[i + k + 1].time)
          found = i + k;
    }
    else
    {
      for (int k = 0; k < 3 && found < 0; ++k)
        if (i - k >= 0 && keys[i - k].time <= t)
          found = i - k;
    }
  }
  if (found < 0 && n > 0)
  {
    // The first key later than t, by a binary search without branches on the
    // data: random times mispredict half of a branching search's steps.
    const Keyframe* base = keys;
    int length = n;
    // Each round keeps the larger part, so no candidate is lost. For five keys at 0 to 4 and t =
    // 2.5, length goes 5, 3, 2, 1 and base stops at key 2; upper is then 3 and the segment starts
    // at key 2.
    while (length > 1)
    {
      const int half = length / 2;
      base = base[half].time <= t ? base + half : base;
      length -= half;
    }
    const int upper = int(base - keys) + (base->time <= t ? 1 : 0);
    // Unsorted keys can put t before the first key: stay in the array.
    found = std::max(upper - 1, 0);
  }
  lhs = std::max(found, 0);
  // At or past the last key both indices name that key, so callers must cope with a segment of
  // zero length.
  rhs = std::max(std::min(lhs + 1, n - 1), 0);
}

template<class T>
void AnimationCurveTpl<T>::CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const
{
  typedef CurveValueTraits<T> Traits;
  const Keyframe& left = m_Curve[size_t(lhs)];
  const Keyframe& right = m_Curve[size_t(rhs)];
  cache.index = lhs;
  // The offset moves the segment to the caller's unwrapped time. On a loop over 0 to 2, t = 5
  // wraps to 1 with offset 4, so a segment from 0 to 2 is cached as 4 to 6 and t = 5.5 hits it
  // directly.
  cache.time = left.time + timeOffset;
  cache.timeEnd = right.time + timeOffset;

  float dx = right.time - left.time;
  // Keys sharing a time would otherwise divide by zero below.
  if (dx < kMinSegmentLength)
    dx = kMinSegmentLength;
  const float length = 1.0f / (dx * dx);
  bool anyStep = false;
  for (int c = 0; c < Traits::kComponents; ++c)
  {
    const float leftValue = Traits::Component(left.value, c);
    const float outSlope = Traits::Component(left.outSlope, c);
    const float dy = Traits::Component(right.value, c) - leftValue;
    const float m1 = outSlope * dx;
    const float m2 = Traits::Component(right.inSlope, c) * dx;
    // An infinite slope has already made m1 or m2 infinite here; the selections below drop those
    // terms so they never reach the coefficients.
    const bool step = IsCurveStep(left, right, c);
    anyStep = anyStep || step;
    // Hermite form rewritten as powers of u in seconds. With dx = 2, dy = 4 and flat slopes the
    // coefficients are -1, 3 and 0, and u = 2 gives -8 + 12 = 4, exactly the rise to the right
    // key.
    Traits::Component(cache.coeff[0], c) = step ? 0.0f : (m1 + m2 - dy - dy) * length / dx;
    Traits::Component(cache.coeff[1], c) = step ? 0.0f : (dy + dy + dy - m1 - m1 - m2) * length;
    Traits::Component(cache.coeff[2], c) = step ? 0.0f : outSlope;
    Traits::Component(cache.coeff[3], c) = leftValue;
  }
  // Letting the other components go on interpolating would mix two rotations into one quaternion.
  if (Traits::kStepsWhole && anyStep)
  {
    for (int i = 0; i < 3; ++i)
      cache.coeff[i] = Traits::Zero();
    cache.coeff[3] = left.value;
  }
}

template<class T>
void AnimationCurveTpl<T>::SetConstantCache(Cache& cache, int index, float begin, float end) const
{
  cache.index = index;
  // begin must be finite: from a start of -inf, u would be infinite and zero times infinity gives
  // NaN. An infinite end does no harm.
  cache.time = begin;
  cache.timeEnd = end;
  for (int i = 0; i < 3; ++i)
    cache.coeff[i] = CurveValueTraits<T>::Zero();
  cache.coeff[3] = m_Curve[size_t(index)].value;
}

template<class T>
T AnimationCurveTpl<T>::EvaluateCache(const Cache& cache, float t)
{
  // Inside the segment u is already in range; a loop offset's rounding or
  // unsorted keys must not extrapolate the cubic.
  float u = t - cache.time;
  const float span = cache.timeEnd - cache.time;
  if (u > span)
    u = span;
  if (u < 0.0f)
    u = 0.0f;
  return ((cache.coeff[0] * u + cache.coeff[1]) * u + cache.coeff[2]) * u + cache.coeff[3];
}

// Needs at least one key and a finite t. Segments are half open, so t equal to the last key's time
// already falls under the post rule. A false return leaves the cache untouched.
template<class T>
bool AnimationCurveTpl<T>::FillWrapCache(Cache& cache, float t, int32_t preRule, int32_t postRule) const
{
  const int n = GetKeyCount();
  const float begin = m_Curve[0].time;
  const float end = m_Curve[size_t(n - 1)].time;
  // Loop and ping-pong need a range to repeat; without one they clamp.
  const bool hasRange = end > begin;
  int lhs = 0;
  int rhs = 0;
  if (t >= end || t < begin)
  {
    const bool after = t >= end;
    const int32_t rule = after ? postRule : preRule;
    if (rule == kCurveWrapLoop && hasRange)
    {
      const float wrapped = Repeat(t, begin, end);
      FindIndexForSampling(cache, wrapped, lhs, rhs);
      CalculateCacheData(cache, lhs, rhs, t - wrapped);
    }
    else if (rule == kCurveWrapPingPong && hasRange)
      return false;
    else if (after)
      SetConstantCache(cache, n - 1, end, kInfinity);
    else
      SetConstantCache(cache, 0, t - kPreClampCacheReach, begin);
    return true;
  }
  FindIndexForSampling(cache, t, lhs, rhs);
  CalculateCacheData(cache, lhs, rhs, 0.0f);
  return true;
}

template<class T>
T AnimationCurveTpl<T>::Evaluate(float t)
{
  // This test comes before the key count is looked at, which is why stale caches would answer even
  // for a curve whose keys are gone.
  if (m_Cache.time <= t && t < m_Cache.timeEnd)
    return EvaluateCache(m_Cache, t);
  const int n = GetKeyCount();
  if (n < 2)
    return n == 1 ? m_Curve[0].value : CurveValueTraits<T>::Zero();
  if (!std::isfinite(t))
    return t > 0.0f ? m_Curve.back().value : m_Curve[0].value;
  // Ping-pong runs backwards on every other pass, while a cached segment can only be shifted in
  // time, not mirrored.
  if (!FillWrapCache(m_Cache, t, m_PreInfinity, m_PostInfinity))
    return EvaluateWithoutCache(t);
  return EvaluateCache(m_Cache, t);
}

template<class T>
T AnimationCurveTpl<T>::EvaluateClamp(float t)
{
  if (m_ClampCache.time <= t && t < m_ClampCache.timeEnd)
    return EvaluateCache(m_ClampCache, t);
  if (m_Curve.empty())
    return CurveValueTraits<T>::Zero();
  if (!std::isfinite(t))
    return t > 0.0f ? m_Curve.back().value : m_Curve[0].value;
  // The result can be ignored because clamp rules never return false. A single key works too: its
  // begin equals its end, so each time takes one of the constant branches.
  FillWrapCache(m_ClampCache, t, kCurveWrapClamp, kCurveWrapClamp);
  return EvaluateCache(m_ClampCache, t);
}

template<class T>
float AnimationCurveTpl<T>::WrapTime(float t) const
{
  if (m_Curve.empty())
    return t;
  const float begin = m_Curve[0].time;
  const float end = m_Curve.back().time;
  if (!std::isfinite(t))
    return t > 0.0f ? end : begin;
  const bool hasRange = end > begin;
  if (t < begin)
  {
    if (m_PreInfinity == kCurveWrapPingPong && hasRange)
      return PingPong(t, begin, end);
    if (m_PreInfinity == kCurveWrapLoop && hasRange)
      return Repeat(t, begin, end);
    return begin;
  }
  if (t > end)
  {
    if (m_PostInfinity == kCurveWrapPingPong && hasRange)
      return PingPong(t, begin, end);
    if (m_PostInfinity == kCurveWrapLoop && hasRange)
      return Repeat(t, begin, end);
    return end;
  }
  return t;
}

template<class T>
T AnimationCurveTpl<T>::EvaluateWithoutCache(float t) const
{
  const int n = GetKeyCount();
  if (n < 2)
    return n == 1 ? m_Curve[0].value : CurveValueTraits<T>::Zero();
  const float wrapped = WrapTime(t);
  int lhs = 0;
  int rhs = 0;
  // The wrap cache only lends its index as a starting point, so a stale one costs search time, not
  // correctness.
  FindIndexForSampling(m_Cache, wrapped, lhs, rhs);
  const Keyframe& left = m_Curve[size_t(lhs)];
  const Keyframe& right = m_Curve[size_t(rhs)];
  const float dx = right.time - left.time;
  float s = 0.0f;
  T m0 = CurveValueTraits<T>::Zero();
  T m1 = CurveValueTraits<T>::Zero();
  // dx is zero when the time sits on the last key or two keys share a time; s stays 0 and the left
  // value results.
  if (dx != 0.0f)
  {
    // Only unsorted keys put the time outside its segment.
    s = Clamp((wrapped - left.time) / dx, 0.0f, 1.0f);
    // The interpolation runs over 0 to 1, so slopes per second are scaled by the segment length:
    // slope 3 over 0.5 seconds becomes 1.5.
    m0 = left.outSlope * dx;
    m1 = right.inSlope * dx;
  }
  T value = HermiteInterpolate(s, left.value, m0, m1, right.value);
  // Must follow the interpolation, whose result is unusable in components with an infinite slope.
  ApplyCurveStep(value, left, right);
  return value;
}

template<class T>
int AnimationCurveTpl<T>::AddKey(const Keyframe& key)
{
  InvalidateCache();
  const Keyframe* position = KeyLowerBound(m_Curve.begin(), m_Curve.end(), key.time);
  // Given sorted keys, a found key that is not later than the new one has the same time; the keys
  // are then left as they were.
  if (position != m_Curve.end() && !(position->time > key.time))
    return -1;
  const size_t index = size_t(position - m_Curve.begin());
  m_Curve.insert(m_Curve.begin() + index, key);
  return int(index);
}

template<class T>
int AnimationCurveTpl<T>::AddKeySmoothed(float time, const T& value)
{
  const int index = AddKey(Keyframe(time, value));
  if (index < 0)
    return -1;
  // Smoothed slopes depend on the adjacent keys, so the new key makes its neighbours' slopes
  // outdated as well.
  if (index > 0)
    RecalculateSplineSlope(*this, index - 1, 0.0f);
  RecalculateSplineSlope(*this, index, 0.0f);
  if (index + 1 < GetKeyCount())
    RecalculateSplineSlope(*this, index + 1, 0.0f);
  return index;
}

template<class T>
void AnimationCurveTpl<T>::RemoveKeys(int first, int last)
{
  InvalidateCache();
  if (first < 0 || last > GetKeyCount() || first >= last)
    return;
  m_Curve.erase(m_Curve.begin() + first, m_Curve.begin() + last);
}

template<class T>
int AnimationCurveTpl<T>::MoveKey(int index, const Keyframe& key)
{
  if (index < 0 || index >= GetKeyCount())
    return -1;
  const float oldTime = m_Curve[size_t(index)].time;
  // The key leaves the array first so that the collision test cannot match it against itself.
  RemoveKeys(index, index + 1);
  Keyframe moved = key;
  const int s = FindSegment(moved.time);
  if (s >= 0)
  {
    // Indices now refer to the remaining keys. With keys at 0, 1, 2, moving the middle one to
    // 1.999995 leaves 0 and 2; the gap to 2 is 0.000005, so the key goes back to time 1.
    const int n = GetKeyCount();
    auto collides = [&](int j) { return std::fabs(moved.time - m_Curve[size_t(j)].time) < kMoveKeyCollision; };
    bool collision = false;
    if (s - 1 >= 0)
      collision = collides(std::min(s - 1, n - 1));
    collision = collision || collides(std::min(s, n - 1));
    if (s + 1 < n)
      collision = collision || collides(Clamp(s + 1, 0, n - 1));
    collision = collision || collides(n - 1);
    if (collision)
      moved.time = oldTime;
  }
  return AddKey(moved);
}

template<class T>
void AnimationCurveTpl<T>::Assign(const Keyframe* first, const Keyframe* last)
{
  // The order is kept as given, even if unsorted; SetKeys is the form that sorts.
  m_Curve.assign(first, last);
  InvalidateCache();
}

template<class T>
void AnimationCurveTpl<T>::SetKeys(const Keyframe* first, const Keyframe* last)
{
  m_Curve.assign(first, last);
  // Stability keeps keys with equal times in the order given; unlike AddKey, this does not refuse
  // duplicates.
  std::stable_sort(m_Curve.begin(), m_Curve.end(), [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
  InvalidateCache();
}

template<class T>
int AnimationCurveTpl<T>::FindSegment(float t) const
{
  const std::pair<float, float> range = GetRange();
  // Written so that NaN fails as well. Passing it implies two different key times, so the upper
  // clamp below is at least 0.
  if (!(range.first < t && t < range.second))
    return -1;
  const Keyframe* position = KeyLowerBound(m_Curve.begin(), m_Curve.end(), t);
  // A time exactly on an inner key gets the segment ending there: keys 0, 1, 2 and t = 1 give 0,
  // whereas FindIndexForSampling picks the one starting there.
  return Clamp(int(position - m_Curve.begin()) - 1, 0, GetKeyCount() - 2);
}

// The member bodies live in this source, and the header declares these instances extern, so a new
// value type needs its own line here besides its CurveValueTraits.
template class AnimationCurveTpl<float>;
template class AnimationCurveTpl<Vector3f>;
template class AnimationCurveTpl<Quaternionf>;
