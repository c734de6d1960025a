#pragma once
// AnimationCurve: the engine's keyframed curve. Keys sorted by time are
// joined by cubic Hermite segments; before the first and after the last key
// a wrap rule (clamp, loop or ping-pong) applies. One template serves float
// (AnimationCurve), Vector3f (AnimationCurveVec3) and Quaternionf
// (AnimationCurveQuat) values.
//
// Evaluation runs for every animated property every frame, so each curve
// keeps two one-segment caches (one for Evaluate, one for EvaluateClamp): a
// time inside the cached segment costs one cubic, a miss a short walk from
// the cached key before any binary search.
//
// Keys come from data files and scripts and may be unsorted, share times or
// hold times that are not finite. Evaluation then still reads no key outside
// the array: a time that is not finite evaluates as clamp (+inf the last
// value, -inf and NaN the first), a loop or ping-pong over an empty key range
// evaluates as clamp, and a segment's cubic is never evaluated outside its own
// span.

#include <cstdint>
#include <type_traits>
#include <utility>
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/dynamic_array.h"

// Wrap-mode numbers as scripts, clips and states see them.
namespace WrapMode
{
  enum Type : int32_t
  {
    Default = 0,
    Once = 1,
    Loop = 2,
    PingPong = 4,
    ClampHold = 8
  };
}

// A curve's own pre and post rules, as stored.
enum CurveWrapRule : int32_t
{
  kCurveWrapPingPong = 0,
  kCurveWrapLoop = 1,
  kCurveWrapClamp = 2
};

// What the curve code needs of a value type: its float components and zero.
template<class T> struct CurveValueTraits;
template<> struct CurveValueTraits<float>
{
  static constexpr int kComponents = 1;
  // A quaternion is one rotation: a step in one component steps all of it.
  static constexpr bool kStepsWhole = false;
  static float Zero() { return 0.0f; }
  static float& Component(float& v, int) { return v; }
  static float Component(const float& v, int) { return v; }
};
template<> struct CurveValueTraits<Vector3f>
{
  static constexpr int kComponents = 3;
  static constexpr bool kStepsWhole = false;
  static Vector3f Zero() { return Vector3f::zero; }
  static float& Component(Vector3f& v, int i) { return v[i]; }
  static float Component(const Vector3f& v, int i) { return v[i]; }
};
template<> struct CurveValueTraits<Quaternionf>
{
  static constexpr int kComponents = 4;
  static constexpr bool kStepsWhole = true;
  static Quaternionf Zero() { return Quaternionf(0.0f, 0.0f, 0.0f, 0.0f); }
  static float& Component(Quaternionf& v, int i) { return v[i]; }
  static float Component(const Quaternionf& v, int i) { return v[i]; }
};

// One key. A slope component equal to +infinity marks a step: the segment it
// starts or ends holds the left key's value.
template<class T>
struct KeyframeTpl
{
  float time;
  T value;
  T inSlope;
  T outSlope;

  KeyframeTpl() = default;
  KeyframeTpl(float inTime, const T& inValue)
    : time(inTime), value(inValue), inSlope(CurveValueTraits<T>::Zero()), outSlope(CurveValueTraits<T>::Zero()) {}

  // "Keyframe" for all three forms: time, value, inSlope, outSlope.
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(time, "time");
    transfer.Transfer(value, "value");
    transfer.Transfer(inSlope, "inSlope");
    transfer.Transfer(outSlope, "outSlope");
  }
};

// Whether component c of the segment lhs..rhs steps (a +inf slope at either
// end; -inf is no step).
template<class T>
bool IsCurveStep(const KeyframeTpl<T>& lhs, const KeyframeTpl<T>& rhs, int c)
{
  return CurveValueTraits<T>::Component(lhs.outSlope, c) == INFINITY || CurveValueTraits<T>::Component(rhs.inSlope, c) == INFINITY;
}

// A value on the segment lhs..rhs with the step rule applied: stepped
// components take lhs's value, and a quaternion with any stepped component
// is lhs's whole value.
template<class T>
void ApplyCurveStep(T& value, const KeyframeTpl<T>& lhs, const KeyframeTpl<T>& rhs)
{
  typedef CurveValueTraits<T> Traits;
  bool any = false;
  for (int c = 0; c < Traits::kComponents; ++c)
  {
    if (!IsCurveStep(lhs, rhs, c))
      continue;
    any = true;
    Traits::Component(value, c) = Traits::Component(lhs.value, c);
  }
  if (Traits::kStepsWhole && any)
    value = lhs.value;
}

// Stored keys are these bytes exactly, so key arrays are copied in one block.
static_assert(sizeof(KeyframeTpl<float>) == 16 && std::is_trivially_copyable_v<KeyframeTpl<float>>);
static_assert(sizeof(KeyframeTpl<Vector3f>) == 40 && std::is_trivially_copyable_v<KeyframeTpl<Vector3f>>);
static_assert(sizeof(KeyframeTpl<Quaternionf>) == 52 && std::is_trivially_copyable_v<KeyframeTpl<Quaternionf>>);

// One cached segment: value at t is ((c0·u + c1)·u + c2)·u + c3, u = t − time,
// answered for time <= t < timeEnd.
template<class T>
struct AnimationCurveCache
{
  int32_t index;
  float time;
  float timeEnd;
  T coeff[4];
};

template<class T>
class AnimationCurveTpl
{
public:
  typedef KeyframeTpl<T> Keyframe;
  typedef dynamic_array<Keyframe> KeyframeContainer;
  typedef AnimationCurveCache<T> Cache;

  // No keys, both caches invalid, both rules clamp.
  AnimationCurveTpl();

  // --- Evaluation --- Clips and states use the clamped form for every value
  // type; scripts, audio and particles the wrapped forms of float curves.
  // With the wrap rules, through the wrap cache; zero without keys.
  T Evaluate(float t);
  // With the wrap rules, writing no cache.
  T EvaluateWithoutCache(float t) const;
  // t mapped into the key range by the wrap rules.
  float WrapTime(float t) const;
  // Clamped to the key range, through the clamp cache; zero without keys.
  // Quaternions come back as computed, not normalised.
  T EvaluateClamp(float t);

  // The segment holding t, searched from the cache's key; reads keys only.
  // Needs at least one key (both indices are 0 without keys).
  void FindIndexForSampling(const Cache& cache, float t, int& lhs, int& rhs) const;
  // Fills cache with the cubic of keys lhs..rhs shifted by timeOffset.
  void CalculateCacheData(Cache& cache, int lhs, int rhs, float timeOffset) const;

  // (first key time, last key time); (+inf, -inf) without keys.
  std::pair<float, float> GetRange() const;
  void InvalidateCache();

  // Script wrap numbers: Loop and PingPong map to their rules, every other
  // number to clamp. Setting invalidates both caches.
  void SetPreInfinity(int32_t wrapMode);
  void SetPostInfinity(int32_t wrapMode);
  int32_t GetPreInfinity() const { return RuleToWrapMode(m_PreInfinity); }
  int32_t GetPostInfinity() const { return RuleToWrapMode(m_PostInfinity); }
  // The stored rules as they are (0 ping-pong, 1 loop, 2 clamp).
  int32_t GetPreInfinityInternal() const { return m_PreInfinity; }
  int32_t GetPostInfinityInternal() const { return m_PostInfinity; }
  void SetPreInfinityInternal(int32_t rule) { m_PreInfinity = rule; InvalidateCache(); }
  void SetPostInfinityInternal(int32_t rule) { m_PostInfinity = rule; InvalidateCache(); }

  // --- Keys --- Whoever writes keys through GetKeys invalidates the caches.
  int GetKeyCount() const { return int(m_Curve.size()); }
  const Keyframe& GetKey(int index) const { return m_Curve[size_t(index)]; }
  Keyframe& GetKey(int index) { return m_Curve[size_t(index)]; }
  const KeyframeContainer& GetKeys() const { return m_Curve; }
  KeyframeContainer& GetKeys() { return m_Curve; }

  // Index of the inserted key, or -1 when a key has exactly that time.
  int AddKey(const Keyframe& key);
  // A key with smooth tangents, its neighbours smoothed too; -1 as AddKey.
  int AddKeySmoothed(float time, const T& value);
  // Erases [first, last); a range outside the keys changes nothing.
  void RemoveKeys(int first, int last);
  // Removes key index and adds key; a time within 0.00001 of a neighbour
  // keeps the old time. Index of the re-added key or -1.
  int MoveKey(int index, const Keyframe& key);
  // Replaces the keys with a copy of [first, last).
  void Assign(const Keyframe* first, const Keyframe* last);
  // Replaces the keys with a copy sorted by time (stable), as scripts set them.
  void SetKeys(const Keyframe* first, const Keyframe* last);
  // The segment strictly containing t, or -1 when t is not strictly inside
  // the key range.
  int FindSegment(float t) const;

  // "AnimationCurve" version 2: m_Curve, m_PreInfinity, m_PostInfinity.
  // Every read invalidates both caches.
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(2);
    transfer.Transfer(m_Curve, "m_Curve", kMetaPlainData);
    transfer.Transfer(m_PreInfinity, "m_PreInfinity", kMetaPlainData);
    transfer.Transfer(m_PostInfinity, "m_PostInfinity", kMetaPlainData);
    if constexpr (TransferFunction::IsReading())
      InvalidateCache();
  }

  // For tests and tools that inspect the caches.
  const Cache& GetWrapCache() const { return m_Cache; }
  const Cache& GetClampCache() const { return m_ClampCache; }

private:
  static int32_t WrapModeToRule(int32_t wrapMode);
  static int32_t RuleToWrapMode(int32_t rule);
  static T EvaluateCache(const Cache& cache, float t);
  static void InvalidateOne(Cache& cache);
  void SetConstantCache(Cache& cache, int index, float begin, float end) const;
  // The cache filled for t by the wrap rules (or clamp); false when the
  // value must come from EvaluateWithoutCache (ping-pong outside the range).
  bool FillWrapCache(Cache& cache, float t, int32_t preRule, int32_t postRule) const;

  Cache m_Cache;
  Cache m_ClampCache;
  KeyframeContainer m_Curve;
  int32_t m_PreInfinity;
  int32_t m_PostInfinity;
};

typedef KeyframeTpl<float> Keyframe;
typedef AnimationCurveTpl<float> AnimationCurve;
typedef AnimationCurveTpl<Vector3f> AnimationCurveVec3;
typedef AnimationCurveTpl<Quaternionf> AnimationCurveQuat;

extern template class AnimationCurveTpl<float>;
extern template class AnimationCurveTpl<Vector3f>;
extern template class AnimationCurveTpl<Quaternionf>;

// --- How keys and curves cross the transfer visitors ---
namespace SerializeTypeNames
{
  inline const char* Keyframe() { return "Keyframe"; }
  inline const char* AnimationCurve() { return "AnimationCurve"; }
}

// Keys hold no references and take their full size in a stream; a key array
// is one block of floats, each float reversed in a swapped stream.
template<class T>
struct SerializeTraits<KeyframeTpl<T>>
  : SerializeTraitsValueType<KeyframeTpl<T>, SerializeTypeNames::Keyframe, sizeof(KeyframeTpl<T>), 0> {};
template<class T>
struct BulkTransferable<KeyframeTpl<T>> : BulkTransferableFloats<KeyframeTpl<T>, sizeof(KeyframeTpl<T>) / sizeof(float)> {};
// A curve takes at least its key count and two rules.
template<class T>
struct SerializeTraits<AnimationCurveTpl<T>>
  : SerializeTraitsValueType<AnimationCurveTpl<T>, SerializeTypeNames::AnimationCurve, 12, 0> {};
