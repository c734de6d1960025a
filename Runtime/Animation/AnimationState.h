#pragma once
// AnimationState: the playback record of one clip inside one animation
// component: weight, time and the time wrapped into the clip's range, speed,
// wrap mode, layer, blend mode, the fade that moves the weight, the
// transforms it is restricted to, and the bookkeeping that fires the clip's
// events exactly once as the time passes them.
//
// A plain class, made and deleted by its component. It joins the clip's user
// list through its own node, so the clip can tell it of changes (OnClipChanged)
// and of its destruction. Main thread only.
//
// Where the clip's range has no length (a clip holding one event, or keys out
// of order) Loop and PingPong wrap as clamp and the ping-pong leg is 0, and the
// normalized time and speed read 0; nothing divides by the length. Event
// handlers may change this state, its clip or the clip's events: the walk
// holds the event by index, and a handler that destroys the clip or changes
// the event count ends it as a set time does (the next update resyncs).

#include <cstdint>
#include <map>
#include <utility>
#include <variant>
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/LabeledString.h"

class Animation;
class Transform;

// The script wrap modes.
namespace WrapModeNumber
{
  constexpr int32_t kDefault = 0;
  constexpr int32_t kOnce = 1;
  constexpr int32_t kLoop = 2;
  constexpr int32_t kPingPong = 4;
  constexpr int32_t kClampHold = 8;
}

class AnimationState
{
public:
  enum Flags : uint32_t
  {
    kFading = 0x1,
    kEnabled = 0x2,
    kStopWhenFadedOut = 0x4,
    kAutoCleanup = 0x8,
    kOwnsCurves = 0x10,
    kAutoFadeOutStarted = 0x20,
    kShouldCleanup = 0x40,
    kClipHasEvents = 0x80,
    kIsClone = 0x100,
    kEventSyncMask = 0x600,
    // Removed from its component while the component walked its states; it
    // is deleted when the walk ends and is no longer found by name or clip.
    kRemoved = 0x800
  };
  // The two-bit event sync field.
  enum EventSync : uint32_t
  {
    kEventsSynced = 0,
    kEventsResyncPending = 1,
    kEventsNoneAhead = 2,
    kEventsParked = 3
  };
  enum DirtyBits : uint32_t
  {
    kDirtyBindings = 0x1,
    kDirtyLayers = 0x2
  };

  // The curve that drives one bound target, or none; the component's binding
  // knows which kind each target takes.
  typedef std::variant<std::nullptr_t, const AnimationCurveQuat*, const AnimationCurveVec3*, const AnimationCurve*> BoundCurve;
  // Delivers one event to scripts; the events code installs it.
  typedef void (*EventDispatch)(AnimationEvent& event, AnimationState& state, Animation* animation);
  // The global time, in seconds; the time manager's unless a test injects one.
  typedef double (*Clock)();

  AnimationState();
  ~AnimationState() { Cleanup(); }
  AnimationState(const AnimationState&) = delete;
  AnimationState& operator=(const AnimationState&) = delete;

  static void SetEventDispatch(EventDispatch dispatch);
  static void SetClock(Clock clock);
  // The global time the states run on.
  static double Now();
  // The clip's change callback (AnimationClip::SetClipChangedCallback).
  static void OnClipChanged(AnimationClip* clip, AnimationClip::Users& states);
  static float WrapStateTime(float t, std::pair<float, float> range, int32_t wrapMode);

  void Init(const char* name, AnimationClip* clip, double globalTime, int32_t wrapMode, bool isClone);
  void Cleanup();
  void AllocateCurves(size_t count);
  void ShareCurves(const AnimationState& other);
  void FreeCurves();
  BoundCurve* GetCurves() const { return m_Curves; }

  void SetEnabled(bool enable);
  bool GetEnabled() const { return (m_Flags & kEnabled) != 0; }
  bool IsRemoved() const { return (m_Flags & kRemoved) != 0; }
  void SetTime(double t);
  double GetTime() const { return m_Time; }
  float GetWrappedTime() const { return m_WrappedTime; }
  void SetWrapMode(int32_t mode);
  int32_t GetWrapMode() const { return m_WrapMode; }
  void SetSpeed(float speed);
  float GetSpeed() const { return m_Speed; }
  float GetSyncedSpeed() const { return m_SyncedSpeed; }
  void SetSyncedSpeed(float speed) { m_SyncedSpeed = speed; }
  void SetWeightImmediate(float weight, bool stopWhenFadedOut);
  float GetWeight() const { return m_Weight; }
  void SetWeight(float weight) { m_Weight = weight; }
  void SetFadeOutLength(float seconds) { m_FadeOutLength = seconds; }
  float GetStopTime() const { return m_StopTime; }
  void Stop();

  // What the script properties read and write.
  float GetLength() const { return m_ClipRange.second; }
  float GetNormalizedTime() const;
  void SetNormalizedTime(float value);
  float GetNormalizedSpeed() const;
  void SetNormalizedSpeed(float value);
  int32_t GetLayer() const { return m_Layer; }
  void SetLayer(int32_t layer);
  int32_t GetBlendMode() const { return m_BlendMode; }
  void SetBlendMode(int32_t mode) { m_BlendMode = mode; }
  const LabeledString& GetName() const { return m_Name; }
  void SetName(const char* name) { m_Name = name; }
  const LabeledString& GetParentName() const { return m_ParentName; }
  void SetParentName(const char* name) { m_ParentName = name; }
  AnimationClip* GetClip() const { return m_Clip; }
  std::pair<float, float> GetClipRange() const { return m_ClipRange; }

  void FadeTo(float target, float length, bool stopWhenFadedOut);
  bool UpdateFade(float dt, bool finish);
  bool UpdateFading(float dt);

  void AddMixingTransform(Transform& transform, bool recursive);
  void RemoveMixingTransform(Transform& transform);
  bool ShouldMixTransform(Transform& transform) const;
  const std::map<int32_t, bool>& GetMixingTransforms() const { return m_MixingTransforms; }

  void SetupUnstoppedState();
  void CleanupUnstoppedState();

  // One frame's advance to globalTime with the events it passes; true when
  // the fade stopped the state.
  bool UpdateAnimationState(double globalTime, Animation* animation);
  // The walk over the clip's events toward `to`; false when a handler
  // changed the state.
  bool FireEvents(float to, bool forward, float ref, float base, bool mirrored);

  uint32_t GetFlags() const { return m_Flags; }
  void SetFlag(uint32_t flag, bool on) { m_Flags = on ? (m_Flags | flag) : (m_Flags & ~flag); }
  EventSync GetEventSync() const { return EventSync((m_Flags & kEventSyncMask) >> 9); }
  void SetEventSync(EventSync sync) { m_Flags = (m_Flags & ~uint32_t(kEventSyncMask)) | (uint32_t(sync) << 9); }
  int32_t GetEventIndex() const { return m_EventIndex; }
  uint32_t GetDirtyMask() const { return m_DirtyMask; }
  void ClearDirtyMask() { m_DirtyMask = 0; }
  ListNode<AnimationState>& GetClipNode() { return m_ClipNode; }

private:
  void UpdateStopTime();
  // The clip's range when it has a length that wraps; otherwise the clamp
  // rules apply.
  bool HasWrappableRange() const;
  int32_t PingPongLeg(double time) const;
  int32_t EventCount() const;

  // First: the script wrapper's handle, as the wrapper code expects.
  uint32_t m_ScriptHandle = 0;
  BoundCurve* m_Curves = nullptr;
  float m_Weight = 0.0f;
  float m_WrappedTime = 0.0f;
  double m_Time = 0.0;
  double m_LastGlobalTime = 0.0;
  int32_t m_Layer = 0;
  float m_Speed = 1.0f;
  float m_SyncedSpeed = 1.0f;
  float m_StopTime = 0.0f;
  float m_FadeOutLength = 0.0f;
  float m_FadeTarget = 0.0f;
  uint32_t m_Flags = 0;
  int32_t m_EventIndex = -1;
  uint32_t m_DirtyMask = 0;
  int32_t m_WrapMode = 0;
  int32_t m_BlendMode = 0;
  float m_FadeSpeed = 0.0f;
  float m_StoppedWrappedTime = 0.0f;
  float m_SavedWeight = 0.0f;
  std::pair<float, float> m_ClipRange{0.0f, 0.0f};
  AnimationClip* m_Clip = nullptr;
  ListNode<AnimationState> m_ClipNode;
  LabeledString m_Name;
  LabeledString m_ParentName;
  std::map<int32_t, bool> m_MixingTransforms;
  // Bumped whenever something other than the update writes the wrapped
  // time, so the update keeps what an event handler set.
  uint32_t m_WrappedTimeWrites = 0;
  // The component being updated, handed to event dispatch.
  Animation* m_DispatchAnimation = nullptr;
};
