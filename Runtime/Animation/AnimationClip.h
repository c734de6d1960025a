#pragma once
// AnimationClip (74): the asset that holds the curves the animation component
// samples onto a hierarchy, its sample rate, wrap mode, local bounds and
// events. Rotation curves may be stored compressed; in memory they are always
// plain curves, and the compressed form exists only while a clip is read or
// written.
//
// The animation states that play a clip hang their list nodes in its user
// list; every change to the curves, events or range reaches them through one
// process-wide callback, and a clip being destroyed calls it with no clip.
//
// What it does with outside data: counts, strings and packed arrays are
// checked by the readers before they size anything; a compressed curve whose
// packed arrays are inconsistent comes back without keys with an error naming
// its path. Unsorted events and repeated paths stay as stored.

#include <cstdint>
#include <utility>
#include <vector>
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Animation/CompressedAnimationCurve.h"
#include "Runtime/Animation/QuaternionCurve.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/STLAllocator.h"

class AnimationState;

template<class TransferFunction>
void FloatCurve::Transfer(TransferFunction& transfer)
{
  transfer.Transfer(curve, "curve");
  transfer.Transfer(attribute, "attribute");
  transfer.Align();
  transfer.Transfer(path, "path");
  transfer.Align();
  transfer.Transfer(classID, "classID");
  transfer.Transfer(script, "script");
}

class AnimationClip : public NamedObject
{
  BRIMO_OBJECT_CLASS(AnimationClip, NamedObject, 74)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  template<class T>
  using List = std::vector<T, STLAllocator<T>>;
  typedef List<QuaternionCurve> QuaternionCurves;
  typedef List<Vector3Curve> Vector3Curves;
  typedef List<FloatCurve> FloatCurves;
  typedef List<AnimationEvent> Events;
  typedef List<CompressedAnimationCurve> CompressedQuaternionCurves;
  typedef IntrusiveList<AnimationState> Users;
  // Called with the clip and its users when its curves, events or range
  // change, and with no clip when it is destroyed (then the list must end
  // up empty).
  typedef void (*ClipChangedCallback)(AnimationClip* clip, Users& users);

  AnimationClip(MemLabelId label, ObjectCreationMode mode);
  ~AnimationClip() override;

  static void InitializeClass();
  static void SetClipChangedCallback(ClipChangedCallback callback);

  void PostLoad(PostLoadMode mode) override;
  // The registered size: the curve data is not counted.
  size_t GetRuntimeMemorySize() const override { return sizeof(AnimationClip); }

  // (start, end) in seconds: the span of every curve's keys and of the first
  // and last events; (0, 1) for a clip with neither. Cached until a change.
  std::pair<float, float> GetRange();
  // The range forgotten, then the change callback.
  void ClipWasModified();

  // Adds, replaces (one component of a transform curve) or, with no curve,
  // removes one curve. classID -1 means the type is no component.
  void SetCurve(const char* path, int32_t classID, PPtr<MonoScript> script, const char* property, const AnimationCurve* curve);
  void ClearCurves();
  void EnsureQuaternionContinuity();
  // A copy goes before the first event not earlier than it.
  void AddEvent(const AnimationEvent& event);
  // Cuts every curve to frames [min(a, b), max(a, b)] at the sample rate,
  // shifted to start at 0; a curve with nothing left is removed. At a sample
  // rate that is not finite and above 0 nothing is cut (an error names the
  // clip). No notification: callers run it on a fresh copy.
  void CropToFrameRange(int32_t firstFrame, int32_t lastFrame, bool addLoopFrame);

  // Used by the transfers; public for tests and tools.
  void CompressRotationCurves(CompressedQuaternionCurves& out) const;
  void DecompressRotationCurves(const CompressedQuaternionCurves& in);

  float GetSampleRate() const { return m_SampleRate; }
  void SetSampleRate(float rate) { m_SampleRate = rate; }
  bool GetCompressed() const { return m_Compressed; }
  void SetCompressed(bool compressed) { m_Compressed = compressed; }
  int32_t GetWrapMode() const { return m_WrapMode; }
  void SetWrapMode(int32_t mode) { m_WrapMode = mode; }
  const AABB& GetBounds() const { return m_Bounds; }
  void SetBounds(const AABB& bounds) { m_Bounds = bounds; }

  QuaternionCurves& GetRotationCurves() { return m_RotationCurves; }
  Vector3Curves& GetPositionCurves() { return m_PositionCurves; }
  Vector3Curves& GetScaleCurves() { return m_ScaleCurves; }
  FloatCurves& GetFloatCurves() { return m_FloatCurves; }
  Events& GetEvents() { return m_Events; }
  Users& GetUsers() { return m_Users; }
  // The cached range as it stands, (+inf, -inf) when unknown.
  std::pair<float, float> GetCachedRange() const { return m_CachedRange; }

private:
  template<class Record>
  void CropRecords(List<Record>& records, int32_t first, int32_t last, bool addLoopFrame);

  Users m_Users;
  float m_SampleRate = 60.0f;
  bool m_Compressed = false;
  int32_t m_WrapMode = 0;
  QuaternionCurves m_RotationCurves;
  Vector3Curves m_PositionCurves;
  Vector3Curves m_ScaleCurves;
  FloatCurves m_FloatCurves;
  Events m_Events;
  std::pair<float, float> m_CachedRange{0.0f, 0.0f};
  AABB m_Bounds;
};

template<class TransferFunction>
void AnimationClip::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(3);
  transfer.Transfer(m_Compressed, "m_Compressed", 0x10);
  transfer.Align();

  if constexpr (TransferFunction::IsRemapReferences())
  {
    // Only float curves (their script) and events hold references.
    transfer.Transfer(m_FloatCurves, "m_FloatCurves", kMetaPlainData);
    transfer.Transfer(m_Events, "m_Events", kMetaPlainData);
    return;
  }

  QuaternionCurves plain{STLAllocator<QuaternionCurve>(kMemTempAlloc)};
  CompressedQuaternionCurves compressed{STLAllocator<CompressedAnimationCurve>(kMemTempAlloc)};
  if constexpr (TransferFunction::IsWriting())
  {
    if (m_Compressed)
    {
      CompressRotationCurves(compressed);
      transfer.Transfer(plain, "m_RotationCurves", kMetaPlainData);
    }
    else
      transfer.Transfer(m_RotationCurves, "m_RotationCurves", kMetaPlainData);
    transfer.Transfer(compressed, "m_CompressedRotationCurves", kMetaPlainData);
  }
  else if constexpr (TransferFunction::IsReading())
  {
    if (m_Compressed)
    {
      // The stored plain list is ignored. A safe read starts from the
      // current curves, so data without the compressed list keeps them.
      transfer.Transfer(plain, "m_RotationCurves", kMetaPlainData);
      if constexpr (TransferFunction::IsSafeRead())
        CompressRotationCurves(compressed);
      transfer.Transfer(compressed, "m_CompressedRotationCurves", kMetaPlainData);
      DecompressRotationCurves(compressed);
    }
    else
    {
      transfer.Transfer(m_RotationCurves, "m_RotationCurves", kMetaPlainData);
      transfer.Transfer(compressed, "m_CompressedRotationCurves", kMetaPlainData);
    }
  }
  else
  {
    // The type tree is the same whatever m_Compressed holds.
    transfer.Transfer(m_RotationCurves, "m_RotationCurves", kMetaPlainData);
    transfer.Transfer(compressed, "m_CompressedRotationCurves", kMetaPlainData);
  }

  transfer.Transfer(m_PositionCurves, "m_PositionCurves", kMetaPlainData);
  transfer.Transfer(m_ScaleCurves, "m_ScaleCurves", kMetaPlainData);
  transfer.Transfer(m_FloatCurves, "m_FloatCurves", kMetaPlainData);
  transfer.Transfer(m_SampleRate, "m_SampleRate");
  transfer.Transfer(m_WrapMode, "m_WrapMode");
  transfer.Transfer(m_Bounds, "m_Bounds");
  transfer.Transfer(m_Events, "m_Events", kMetaPlainData);
}
