/*
 * Edits and measures an animation clip: four curve lists (rotation, position, scale, float) and a
 * list of events sorted by time. SetCurve, ClearCurves and AddEvent report a change through
 * ClipWasModified, which drops the cached time range and passes the clip's users to one registered
 * callback. GetRange rebuilds the range on the next request. Cropping cuts all four lists to a
 * span of frames, and the compression pair converts only the rotation list.
 */
#include "Runtime/Animation/AnimationClip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include "Runtime/Animation/AnimationCurveUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferNameConversions.h"
#include "Runtime/Utilities/LogAssert.h"
#include <string>
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
// The script wrap number "once", which curves take as clamp.
constexpr int32_t kWrapModeOnce = 1;
// A first key earlier than this is a negative time for the compressed form.
constexpr float kNegativeKeyTime = -0.00001f;

// One callback serves all clips; it is null until set, so each call tests it.
AnimationClip::ClipChangedCallback g_ClipChanged = nullptr;

bool StartsWith(const char* text, const char* prefix)
{
  return strncmp(text, prefix, strlen(prefix)) == 0;
}
}

AnimationClip::AnimationClip(MemLabelId label, ObjectCreationMode mode)
  : NamedObject(label, mode),
    m_RotationCurves(STLAllocator<QuaternionCurve>(kMemAnimation)),
    m_PositionCurves(STLAllocator<Vector3Curve>(kMemAnimation)),
    m_ScaleCurves(STLAllocator<Vector3Curve>(kMemAnimation)),
    m_FloatCurves(STLAllocator<FloatCurve>(kMemAnimation)),
    m_Events(STLAllocator<AnimationEvent>(kMemAnimation))
{
}

AnimationClip::~AnimationClip()
{
  // The states playing this clip drop it first; the list must not keep
  // nodes that point back into a freed clip.
  if (g_ClipChanged != nullptr)
    g_ClipChanged(nullptr, m_Users);
  m_Users.clear();
}

void AnimationClip::InitializeClass()
{
  RegisterOldFieldName("AnimationClip", "m_UseCompression", "m_Compressed");
}

// A second call replaces the first callback, and null turns notification off.
void AnimationClip::SetClipChangedCallback(ClipChangedCallback callback)
{
  g_ClipChanged = callback;
}

void AnimationClip::PostLoad(PostLoadMode mode)
{
  Super::PostLoad(mode);
  ClipWasModified();
}

void AnimationClip::ClipWasModified()
{
  // The reversed infinite range marks "not computed". It is also the neutral start for the min and
  // max in GetRange.
  m_CachedRange = {kInfinity, -kInfinity};
  if (g_ClipChanged != nullptr)
    g_ClipChanged(this, m_Users);
}

std::pair<float, float> AnimationClip::GetRange()
{
  if (!(m_CachedRange.first == kInfinity && m_CachedRange.second == -kInfinity))
    return m_CachedRange;
  std::pair<float, float> range{kInfinity, -kInfinity};
  auto grow = [&range](std::pair<float, float> curveRange) {
    range.first = std::min(range.first, curveRange.first);
    range.second = std::max(range.second, curveRange.second);
  };
  for (const QuaternionCurve& record : m_RotationCurves)
    grow(record.curve.GetRange());
  for (const Vector3Curve& record : m_PositionCurves)
    grow(record.curve.GetRange());
  for (const Vector3Curve& record : m_ScaleCurves)
    grow(record.curve.GetRange());
  for (const FloatCurve& record : m_FloatCurves)
    grow(record.curve.GetRange());
  // The list is sorted: only its ends count.
  if (!m_Events.empty())
    grow({m_Events.front().time, m_Events.back().time});
  // Without curves or events nothing has moved the ends, so the range becomes 0 to 1. Storing that
  // also keeps the cache from looking uncomputed.
  if (range.first == kInfinity && range.second == -kInfinity)
    range = {0.0f, 1.0f};
  m_CachedRange = range;
  return range;
}

// A null curve removes, any other is copied or merged in. Transform properties are recognised by
// prefix, in stored or script spelling, and are kept as whole vectors or quaternions; everything
// else is a float curve.
void AnimationClip::SetCurve(const char* path, int32_t classID, PPtr<MonoScript> script, const char* property,
                             const AnimationCurve* curve)
{
  if (classID == -1)
  {
    ErrorString("Can't assign curve because the type does not inherit from Component.");
    return;
  }

  // The transform's rotation, position and scale go to their own lists, one
  // record per path with one float curve merged into each component.
  struct TransformCurveKind
  {
    const char* storedName;
    const char* scriptName;
    const char* removalError;
  };
  static const TransformCurveKind kRotation{"m_LocalRotation", "localRotation", "Can't remove individual animation rotation curve "};
  static const TransformCurveKind kPosition{"m_LocalPosition", "localPosition", "Can't remove individual position animation curve "};
  static const TransformCurveKind kScale{"m_LocalScale", "localScale", "Can't remove individual scale animation curve "};

  auto transformCurve = [&](auto& records, const TransformCurveKind& kind, int componentCount) {
    typedef typename std::remove_reference_t<decltype(records)>::value_type Record;
    auto found = std::find_if(records.begin(), records.end(), [path](const Record& r) { return r.path == path; });
    if (curve == nullptr)
    {
      // Removal takes the whole property: "localRotation" erases the record, while
      // "localRotation.x" only reports an error, because the components share one curve.
      if (strcmp(property, kind.storedName) != 0 && strcmp(property, kind.scriptName) != 0)
      {
        ErrorString((std::string(kind.removalError) + property + " you must remove the entire animation curve with " +
                     kind.storedName + ".").c_str());
        return;
      }
      if (found != records.end())
      {
        records.erase(found);
        ClipWasModified();
      }
      return;
    }
    if (found == records.end())
    {
      records.emplace_back();
      records.back().path = path;
      // Adding a record may move the list's storage, so the iterator is taken again.
      found = records.end() - 1;
    }
    const size_t length = strlen(property);
    const char last = length > 0 ? property[length - 1] : '\0';
    // The last letter picks the component: "localPosition.y" gives 1. A "w" gives 3, which fits a
    // rotation with 4 components but is refused for a position with 3.
    const int component = last == 'x' ? 0 : last == 'y' ? 1 : last == 'z' ? 2 : last == 'w' ? 3 : -1;
    if (component >= 0 && component < componentCount)
      MergeComponentCurve(*curve, component, found->curve);
    else
      ErrorString((std::string("Can't assign curve because ") + property + " is not a valid Transform property.").c_str());
    ClipWasModified();
  };

  // A transform property outside these three groups falls through to the float curves.
  if (classID == kTransformClassID)
  {
    if (StartsWith(property, kRotation.storedName) || StartsWith(property, kRotation.scriptName))
      return transformCurve(m_RotationCurves, kRotation, 4);
    if (StartsWith(property, kPosition.storedName) || StartsWith(property, kPosition.scriptName))
      return transformCurve(m_PositionCurves, kPosition, 3);
    if (StartsWith(property, kScale.storedName) || StartsWith(property, kScale.scriptName))
      return transformCurve(m_ScaleCurves, kScale, 3);
  }

  // All four parts must match; the script keeps apart curves of different scripts that share class
  // id, path and attribute.
  auto found = std::find_if(m_FloatCurves.begin(), m_FloatCurves.end(), [&](const FloatCurve& r) {
    return r.classID == classID && r.path == path && r.attribute == property && r.script == script;
  });
  if (curve == nullptr)
  {
    if (found != m_FloatCurves.end())
    {
      m_FloatCurves.erase(found);
      ClipWasModified();
    }
    return;
  }
  if (found == m_FloatCurves.end())
  {
    m_FloatCurves.emplace_back();
    found = m_FloatCurves.end() - 1;
    found->path = path;
    found->attribute = property;
    found->classID = classID;
    found->script = script;
  }
  // A float curve is replaced whole, unlike the component merge above.
  found->curve = *curve;
  ClipWasModified();
}

void AnimationClip::ClearCurves()
{
  m_RotationCurves.clear();
  m_PositionCurves.clear();
  m_ScaleCurves.clear();
  m_FloatCurves.clear();
  ClipWasModified();
}

void AnimationClip::EnsureQuaternionContinuity()
{
  for (QuaternionCurve& record : m_RotationCurves)
    EnsureQuaternionContinuityAndRecalculateSlope(record.curve);
  // No key time moves, so the cached range stays.
  if (g_ClipChanged != nullptr)
    g_ClipChanged(this, m_Users);
}

void AnimationClip::AddEvent(const AnimationEvent& event)
{
  // Keeps the list sorted, which GetRange relies on when it reads only the ends. A new event goes
  // before those of equal time: adding 2 to 1, 2, 3 puts it at index 1.
  auto position = std::lower_bound(m_Events.begin(), m_Events.end(), event.time,
                                   [](const AnimationEvent& e, float time) { return e.time < time; });
  AnimationEvent copy = event;
  // The clip's copy starts without a sender, whatever the caller's event held.
  copy.stateSender = nullptr;
  m_Events.insert(position, std::move(copy));
  ClipWasModified();
}

template<class Record>
void AnimationClip::CropRecords(List<Record>& records, int32_t first, int32_t last, bool addLoopFrame)
{
  // Computed wide: first and last may be the ends of the 32-bit range.
  const int64_t loopFrames = int64_t(last) - int64_t(first) + 1;
  // The index moves on only when a record is kept; after an erase the next record has slid into
  // the same place.
  for (size_t i = 0; i < records.size();)
  {
    auto& curve = records[i].curve;
    if (!CutCurveToFrameRange(curve, first, last, m_SampleRate))
    {
      records.erase(records.begin() + std::ptrdiff_t(i));
      continue;
    }
    curve.SetPostInfinity(kWrapModeOnce);
    curve.SetPreInfinity(kWrapModeOnce);
    if (addLoopFrame)
    {
      // The loop is closed first, because the continuity step for quaternions concerns the loop's
      // end. The constexpr test leaves that step out for other record types.
      CloseCurveLoop(curve, loopFrames, m_SampleRate);
      if constexpr (std::is_same_v<Record, QuaternionCurve>)
        EnsureLoopEndContinuity(curve);
    }
    ++i;
  }
}

void AnimationClip::CropToFrameRange(int32_t firstFrame, int32_t lastFrame, bool addLoopFrame)
{
  // NaN and infinity fail the first test, zero and negative rates the second; returning here
  // leaves all lists as they were.
  if (!(std::isfinite(m_SampleRate) && m_SampleRate > 0.0f))
  {
    // Every frame would map to no time and every curve would be erased.
    ErrorString(FormatString("Animation Clip %s can't be cut to a frame range: its sample rate %g is not a positive number.",
                             GetName(), double(m_SampleRate)).c_str());
    return;
  }
  // The ends may come in either order: (40, 10) cuts like (10, 40), which CropRecords counts as 31
  // loop frames.
  const int32_t first = std::min(firstFrame, lastFrame);
  const int32_t last = std::max(firstFrame, lastFrame);
  CropRecords(m_RotationCurves, first, last, addLoopFrame);
  CropRecords(m_PositionCurves, first, last, addLoopFrame);
  CropRecords(m_ScaleCurves, first, last, addLoopFrame);
  CropRecords(m_FloatCurves, first, last, addLoopFrame);
}

void AnimationClip::CompressRotationCurves(CompressedQuaternionCurves& out) const
{
  out.resize(m_RotationCurves.size());
  bool warned = false;
  for (size_t i = 0; i < m_RotationCurves.size(); ++i)
  {
    const QuaternionCurve& record = m_RotationCurves[i];
    out[i].CompressQuatCurve(record);
    // Looks at the first key only and logs once per call. The small tolerance lets a key at
    // -0.000001 pass, while one at -0.5 is reported; the curve is compressed either way.
    if (!warned && record.curve.GetKeyCount() > 0 && record.curve.GetKey(0).time < kNegativeKeyTime)
    {
      warned = true;
      LogMessage(FormatString("Animation Clip %s contains negative time keys. This may cause your animation to look "
                              "wrong, as negative time keys are not supported in compressed animation clips!",
                              GetName()).c_str(),
                 0, __FILE__, __LINE__, kLogModeLog, GetInstanceID());
    }
  }
}

void AnimationClip::DecompressRotationCurves(const CompressedQuaternionCurves& in)
{
  m_RotationCurves.resize(in.size());
  for (size_t i = 0; i < in.size(); ++i)
  {
    // resize keeps records that were already there, so a hash left from an earlier curve is
    // cleared.
    m_RotationCurves[i].hash = 0;
    in[i].DecompressQuatCurve(m_RotationCurves[i]);
  }
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(AnimationClip)
