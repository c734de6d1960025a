/*
 * Plays one clip over time: each frame it advances the time, fires the events passed, wraps the
 * time into the clip's range and moves the weight along its fade. UpdateAnimationState drives
 * this, passing the span to FireEvents and ending in UpdateFading, which may stop the state.
 * Setters can run between frames or inside an event handler, and they reach the walk through
 * shared fields: the event sync field says whether m_EventIndex still holds, and
 * m_WrappedTimeWrites shows that the wrapped time was set elsewhere. Init must precede playback,
 * since it reads the clip's range and links the state to the clip.
 */
#include "Runtime/Animation/AnimationState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
AnimationState::EventDispatch g_EventDispatch = nullptr;

// Reads 0 when there is no time manager, so callers need no null check of their own.
double TimeManagerClock()
{
  const TimeManager* time = GetTimeManagerPtr();
  return time != nullptr ? time->GetCurTime() : 0.0;
}

AnimationState::Clock g_Clock = &TimeManagerClock;

int Sign(float value)
{
  return value > 0.0f ? 1 : value < 0.0f ? -1 : 0;
}

bool IsOnceOrDefault(int32_t mode)
{
  return mode == WrapModeNumber::kOnce || mode == WrapModeNumber::kDefault;
}
}

AnimationState::AnimationState() : m_ClipNode(this) {}

void AnimationState::SetEventDispatch(EventDispatch dispatch)
{
  g_EventDispatch = dispatch;
}

void AnimationState::SetClock(Clock clock)
{
  g_Clock = clock != nullptr ? clock : &TimeManagerClock;
}

double AnimationState::Now()
{
  return g_Clock();
}

// A time inside the range, end excluded, comes back unchanged in every mode. Outside it the mode
// decides: with range 1..3 and t = 3.5, Once and ClampHold give 3 while Default leaves 3.5.
float AnimationState::WrapStateTime(float t, std::pair<float, float> range, int32_t wrapMode)
{
  const float start = range.first;
  const float end = range.second;
  if (start <= t && t < end)
    return t;
  const float length = end - start;
  // Without a length to repeat over, Loop and PingPong hold the ends.
  const bool wraps = length > 0.0f && std::isfinite(length);
  switch (wrapMode)
  {
  case WrapModeNumber::kLoop:
    if (wraps)
      return Repeat(t, start, end);
    return t >= end ? end : start;
  case WrapModeNumber::kPingPong:
    if (wraps)
      return PingPong(t, start, end);
    return t >= end ? end : start;
  case WrapModeNumber::kOnce:
  case WrapModeNumber::kClampHold:
    return t >= end ? end : start;
  default:
    return t;
  }
}

bool AnimationState::HasWrappableRange() const
{
  const float length = m_ClipRange.second - m_ClipRange.first;
  return length > 0.0f && std::isfinite(length);
}

// Counts whole range lengths since the start; even legs play forward, odd ones backward. It rounds
// down rather than toward zero, so times before the start alternate too: with range 0..2, time 5
// is leg 2 and time -1 is leg -1, which is odd.
int32_t AnimationState::PingPongLeg(double time) const
{
  if (!HasWrappableRange())
    return 0;
  return FloorToInt(float((time - m_ClipRange.first) / double(m_ClipRange.second - m_ClipRange.first)));
}

// Reads 0 once the clip is gone, so a nonzero count also tells callers that m_Clip may be used.
int32_t AnimationState::EventCount() const
{
  // A clip destroyed without a change callback still unlinks this node.
  if (m_Clip == nullptr || !m_ClipNode.IsInList())
    return 0;
  return int32_t(m_Clip->GetEvents().size());
}

void AnimationState::Init(const char* name, AnimationClip* clip, double globalTime, int32_t wrapMode, bool isClone)
{
  SetFlag(kIsClone, isClone);
  SetFlag(kClipHasEvents, false);
  m_Clip = clip;
  if (clip != nullptr)
  {
    // The range has to be read before the wrapped time and the stop time are worked out below.
    // With a null clip the earlier range and name stay.
    m_ClipRange = clip->GetRange();
    clip->GetUsers().push_back(m_ClipNode);
    m_Name = name;
    SetFlag(kClipHasEvents, !clip->GetEvents().empty());
  }
  m_Weight = 0.0f;
  m_FadeOutLength = 0.0f;
  m_BlendMode = 0;
  m_WrappedTime = 0.0f;
  m_Layer = 0;
  m_Time = 0.0;
  m_LastGlobalTime = globalTime;
  m_Speed = 1.0f;
  m_SyncedSpeed = 1.0f;
  m_EventIndex = -1;
  // kOwnsCurves is left out on purpose: clearing it here would leak an array this state still
  // owns.
  m_Flags &= ~uint32_t(kFading | kEnabled | kStopWhenFadedOut | kAutoCleanup | kAutoFadeOutStarted | kShouldCleanup);
  SetEventSync(kEventsResyncPending);
  m_WrapMode = wrapMode;
  // The wrapped time need not start at 0: with range 1..3 and Once it starts at 1, while m_Time is
  // 0.
  m_WrappedTime = WrapStateTime(0.0f, m_ClipRange, wrapMode);
  UpdateStopTime();
  SetEventSync(kEventsResyncPending);
  m_DirtyMask = kDirtyBindings | kDirtyLayers;
}

void AnimationState::Cleanup()
{
  m_Clip = nullptr;
  m_MixingTransforms.clear();
  m_Name.clear();
  FreeCurves();
  m_ClipNode.RemoveFromList();
  m_ParentName.clear();
  m_Name.shrink_to_fit();
  m_ParentName.shrink_to_fit();
  // The wrapper outlives this record: it must not keep pointing at it.
  FreeScriptWrapperHandle(m_ScriptHandle);
}

void AnimationState::AllocateCurves(size_t count)
{
  FreeCurves();
  // Value-initialized, so each entry starts as the nullptr alternative, which means no curve.
  m_Curves = new BoundCurve[count]();
  m_Flags |= kOwnsCurves;
}

void AnimationState::ShareCurves(const AnimationState& other)
{
  // Must run before the flag is cleared, because the flag decides whether the old array is
  // deleted. The new array is borrowed, so its owner has to keep it alive while this state uses
  // it.
  FreeCurves();
  m_Flags &= ~uint32_t(kOwnsCurves);
  m_Curves = other.m_Curves;
}

// The owned flag survives the delete, but a second call then deletes null, which does nothing.
void AnimationState::FreeCurves()
{
  if ((m_Flags & kOwnsCurves) != 0)
    delete[] m_Curves;
  m_Curves = nullptr;
}

// The clock restarts only when going from disabled to enabled, so the time spent disabled is not
// played back as one large step.
void AnimationState::SetEnabled(bool enable)
{
  if (enable && !GetEnabled())
    m_LastGlobalTime = g_Clock();
  SetFlag(kEnabled, enable);
}

// Keeps the full time in m_Time and folds only the wrapped copy. The event index no longer fits
// after a jump, so the next walk searches from the new wrapped time, and events jumped over do not
// fire.
void AnimationState::SetTime(double t)
{
  m_Time = t;
  m_WrappedTime = WrapStateTime(float(t), m_ClipRange, m_WrapMode);
  ++m_WrappedTimeWrites;
  SetEventSync(kEventsResyncPending);
}

// The unwrapped time is kept and folded again under the new mode. The stop time depends on the
// mode as well, so it is renewed.
void AnimationState::SetWrapMode(int32_t mode)
{
  m_WrapMode = mode;
  m_WrappedTime = WrapStateTime(float(m_Time), m_ClipRange, mode);
  ++m_WrappedTimeWrites;
  UpdateStopTime();
}

void AnimationState::SetSpeed(float speed)
{
  // Parked means a handler set the speed to 0 while the index stood on an event that has fired.
  // Step past it in the direction the wrapped time will now move, which is reversed on odd
  // ping-pong legs: from index 2 a negative speed leads to 1, or to 3 on an odd leg.
  if (GetEventSync() == kEventsParked && speed != 0.0f)
  {
    int direction = speed > 0.0f ? 1 : -1;
    if (m_WrapMode == WrapModeNumber::kPingPong && (PingPongLeg(m_Time) & 1) != 0)
      direction = -direction;
    SetEventSync(kEventsSynced);
    m_EventIndex += direction;
  }
  else if (Sign(speed) != Sign(m_Speed))
    SetEventSync(kEventsResyncPending);
  m_Speed = speed;
  m_SyncedSpeed = speed;
  UpdateStopTime();
}

// Ends a running fade as well, otherwise the next update would pull the weight on toward the old
// target.
void AnimationState::SetWeightImmediate(float weight, bool stopWhenFadedOut)
{
  m_Weight = weight;
  m_Flags &= ~uint32_t(kFading | kAutoFadeOutStarted);
  SetFlag(kStopWhenFadedOut, stopWhenFadedOut);
}

void AnimationState::Stop()
{
  // Has to come before kEnabled is cleared: only a state that was still enabled is marked for
  // cleanup.
  if ((m_Flags & kEnabled) != 0 && (m_Flags & kAutoCleanup) != 0)
    m_Flags |= kShouldCleanup;
  m_Flags &= ~uint32_t(kEnabled | kFading | kStopWhenFadedOut);
  m_Time = 0.0;
  m_WrappedTime = WrapStateTime(0.0f, m_ClipRange, m_WrapMode);
  ++m_WrappedTimeWrites;
  SetEventSync(kEventsResyncPending);
}

// Divides by the end of the range, not by end minus start: with range 1..3, time 1.5 reads 0.5.
float AnimationState::GetNormalizedTime() const
{
  const float length = GetLength();
  return length != 0.0f ? float(m_Time) / length : 0.0f;
}

void AnimationState::SetNormalizedTime(float value)
{
  SetTime(double(GetLength() * value));
}

float AnimationState::GetNormalizedSpeed() const
{
  const float length = GetLength();
  return length != 0.0f ? m_Speed / length : 0.0f;
}

void AnimationState::SetNormalizedSpeed(float value)
{
  m_Speed = GetLength() * value;
  m_SyncedSpeed = m_Speed;
}

void AnimationState::SetLayer(int32_t layer)
{
  m_Layer = layer;
  m_DirtyMask |= kDirtyLayers;
}

// Once and Default stop at the end they play toward, so this must follow a change of speed sign or
// mode. The other modes get an infinite stop time that playback does not reach.
void AnimationState::UpdateStopTime()
{
  if (IsOnceOrDefault(m_WrapMode))
    m_StopTime = m_Speed >= 0.0f ? m_ClipRange.second : m_ClipRange.first;
  else
    m_StopTime = m_Speed >= 0.0f ? kInfinity : -kInfinity;
}

void AnimationState::FadeTo(float target, float length, bool stopWhenFadedOut)
{
  // Weight change per second: from 0.2 to 1 over 0.5 s is 1.6. Lengths up to 0.001 s avoid the
  // division and finish almost at once.
  const float speed = length > 0.001f ? (target - m_Weight) / length : (target - m_Weight) * 100000.0f;
  const bool sameTarget = (m_Flags & kFading) != 0 && std::fabs(m_FadeTarget - target) < 0.0001f;
  // The same target keeps the faster of the running and the new fade.
  if (!sameTarget || std::fabs(speed) >= std::fabs(m_FadeSpeed))
    m_FadeSpeed = speed;
  // A weight already at its target gives speed 0, and such a fade would never pass its target and
  // end. The large speed makes the next step overshoot, and UpdateFade then snaps back to the
  // target.
  if (std::fabs(m_FadeSpeed) < 0.0001f)
    m_FadeSpeed = 100000.0f;
  m_FadeTarget = target;
  m_Flags &= ~uint32_t(kAutoFadeOutStarted);
  m_Flags |= kFading;
  SetFlag(kStopWhenFadedOut, stopWhenFadedOut);
}

// Returns true only when the finished fade also stopped the state. With finish set, the weight
// goes to the target however far it got.
bool AnimationState::UpdateFade(float dt, bool finish)
{
  m_Weight += dt * m_FadeSpeed;
  if (!finish)
  {
    const bool passed = m_FadeSpeed > 0.0f ? m_Weight > m_FadeTarget : m_Weight < m_FadeTarget;
    if (!passed)
      return false;
  }
  m_Weight = m_FadeTarget;
  m_Flags &= ~uint32_t(kFading | kAutoFadeOutStarted);
  if ((m_Flags & kStopWhenFadedOut) != 0)
  {
    // Saved before Stop rewinds the wrapped time, so that SetupUnstoppedState can bring back the
    // moment of the stop.
    m_StoppedWrappedTime = m_WrappedTime;
    Stop();
    return true;
  }
  return false;
}

bool AnimationState::UpdateFading(float dt)
{
  bool stopped = false;
  if ((m_Flags & kAutoFadeOutStarted) == 0 && IsOnceOrDefault(m_WrapMode))
  {
    // How far playback is past the point where the fade-out should begin, in either direction.
    // With stop time 3, fade-out 0.5 and time 2.7 this is 0.2.
    const double overshoot = m_Speed >= 0.0f ? m_Time - double(m_StopTime - m_FadeOutLength)
                                             : double(m_StopTime + m_FadeOutLength) - m_Time;
    if (overshoot > 0.0)
    {
      FadeTo(0.0f, m_FadeOutLength, true);
      // Set after FadeTo, which clears it. Without it the fade would be started again on each
      // update.
      m_Flags |= kAutoFadeOutStarted;
      // A fade-out length of 0 finishes here. Stop has then cleared kFading, so the step below is
      // skipped and the result is returned.
      stopped = UpdateFade(float(overshoot), m_FadeOutLength == 0.0f);
    }
  }
  if ((m_Flags & kFading) != 0)
    return UpdateFade(dt, false);
  return stopped;
}

void AnimationState::AddMixingTransform(Transform& transform, bool recursive)
{
  // emplace leaves an existing entry alone, so adding a transform again keeps its first recursive
  // setting.
  m_MixingTransforms.emplace(transform.GetInstanceID(), recursive);
  m_DirtyMask |= kDirtyBindings;
}

void AnimationState::RemoveMixingTransform(Transform& transform)
{
  if (m_MixingTransforms.erase(transform.GetInstanceID()) == 0)
    ErrorString(FormatString("RemoveMixingTransform couldn't find transform '%s' in a list of mixing transforms. You can only "
                             "remove transforms that have been added through AddMixingTransform",
                             transform.GetName()).c_str());
  m_DirtyMask |= kDirtyBindings;
}

// An empty list means no restriction. Otherwise one match is enough: the transform itself, or for
// a recursive entry a descendant too. A recursive entry whose root no longer resolves matches
// nothing.
bool AnimationState::ShouldMixTransform(Transform& transform) const
{
  if (m_MixingTransforms.empty())
    return true;
  for (const auto& [instanceID, recursive] : m_MixingTransforms)
  {
    if (recursive)
    {
      const Transform* root = dynamic_instanceID_cast<Transform*>(instanceID);
      if (root != nullptr && IsChildOrSameTransform(&transform, root))
        return true;
    }
    else if (transform.GetInstanceID() == instanceID)
      return true;
  }
  return false;
}

// Puts a stopped state back at the wrapped time it stopped at, enabled and with a tiny weight.
// CleanupUnstoppedState must follow: it swaps the times back and restores the saved weight.
void AnimationState::SetupUnstoppedState()
{
  std::swap(m_WrappedTime, m_StoppedWrappedTime);
  m_SavedWeight = m_Weight;
  m_Flags |= kEnabled;
  m_Weight = 0.0001001f;
}

void AnimationState::CleanupUnstoppedState()
{
  std::swap(m_WrappedTime, m_StoppedWrappedTime);
  m_Flags &= ~uint32_t(kEnabled);
  m_Weight = m_SavedWeight;
}

void AnimationState::OnClipChanged(AnimationClip* clip, AnimationClip::Users& states)
{
  for (ListNode<AnimationState>& node : states)
  {
    AnimationState& state = *node;
    if (clip == nullptr)
    {
      state.SetFlag(kClipHasEvents, false);
      state.m_Clip = nullptr;
    }
    else
    {
      state.m_ClipRange = clip->GetRange();
      state.SetFlag(kClipHasEvents, !clip->GetEvents().empty());
    }
    state.m_DirtyMask |= kDirtyBindings;
  }
  // The list is emptied only after the walk, which still runs through its nodes.
  if (clip == nullptr)
    states.clear();
}

// The span and `forward` are in wrapped time. `ref` and `base` lead back to unwrapped time: an
// event lies at base plus its distance from ref, or minus it when mirrored. A false result tells
// the caller not to walk the next lap or leg.
bool AnimationState::FireEvents(float to, bool forward, float ref, float base, bool mirrored)
{
  int32_t count = EventCount();
  const float startSpeed = m_SyncedSpeed;
  const float startWrapped = m_WrappedTime;

  if (GetEventSync() == kEventsResyncPending)
  {
    int32_t found = -1;
    const AnimationEvent* events = count > 0 ? m_Clip->GetEvents().data() : nullptr;
    if (forward)
    {
      // An event exactly at the current time counts as ahead: with events at 0.5, 1 and 1.5 and
      // wrapped time 1, the search finds index 1.
      for (int32_t i = 0; i < count && found < 0; ++i)
        if (events[size_t(i)].time >= m_WrappedTime)
          found = i;
    }
    else
    {
      for (int32_t i = count - 1; i >= 0 && found < 0; --i)
        if (events[size_t(i)].time <= m_WrappedTime)
          found = i;
    }
    if (found >= 0)
    {
      m_EventIndex = found;
      SetEventSync(kEventsSynced);
    }
    else
    {
      // Past the last event in this direction: an index left from before
      // the set time could name an event behind it, which must not fire.
      m_EventIndex = forward ? count : -1;
      SetEventSync(kEventsNoneAhead);
    }
  }
  if (m_EventIndex < 0)
    return true;

  while (m_EventIndex < count)
  {
    AnimationEvent& event = m_Clip->GetEvents()[size_t(m_EventIndex)];
    // An event exactly at `to` fires now, and the index moves past it, so the next frame does not
    // repeat it.
    if (forward ? event.time > to : event.time < to)
      return true;
    // Copied before the dispatch, since the handler may change the clip's events and leave the
    // reference dangling.
    const float eventTime = event.time;
    if (g_EventDispatch != nullptr)
      g_EventDispatch(event, *this, m_DispatchAnimation);

    // The handler may have destroyed the clip or changed its events: the
    // index means nothing any more, so end as a set time does.
    if (EventCount() != count)
    {
      SetEventSync(kEventsResyncPending);
      return false;
    }
    if (GetEventSync() == kEventsResyncPending)
    {
      // With the sign of the speed unchanged, the resync came from a set time or a stop, whose
      // values must stand.
      if (Sign(m_SyncedSpeed) == Sign(startSpeed) || m_WrappedTime != startWrapped)
        return false;
      // Only the direction changed: stay on this event so it does not fire again.
      const float offset = eventTime - ref;
      // For example, looping over 0..2 with base 4, an event at 0.3 puts the time back to 4.3.
      m_Time = double(base) + double(mirrored ? -offset : offset);
      m_WrappedTime = eventTime;
      ++m_WrappedTimeWrites;
      // At speed 0 the next direction is unknown, so SetSpeed moves the index later. Otherwise it
      // steps against this walk, because the direction has just reversed.
      if (m_SyncedSpeed == 0.0f)
        SetEventSync(kEventsParked);
      else
      {
        m_EventIndex += forward ? -1 : 1;
        SetEventSync(kEventsSynced);
      }
      return false;
    }
    m_EventIndex += forward ? 1 : -1;
    // The loop tests only the upper bound, so a negative index must leave here before it is used.
    if (m_EventIndex < 0)
      return true;
    count = EventCount();
  }
  return true;
}

bool AnimationState::UpdateAnimationState(double globalTime, Animation* animation)
{
  const float dt = float(globalTime - m_LastGlobalTime);
  m_LastGlobalTime = globalTime;
  const float delta = m_SyncedSpeed * dt;
  // A paused state passes no events, but its fade goes on, since fades run on dt and not on the
  // playback speed.
  if (delta == 0.0f)
    return UpdateFading(dt);

  m_DispatchAnimation = animation;
  const double oldTime = m_Time;
  m_Time += double(delta);
  float w = m_WrappedTime + delta;
  const uint32_t wrappedTimeWrites = m_WrappedTimeWrites;
  const bool forward = m_SyncedSpeed >= 0.0f;
  const float start = m_ClipRange.first;
  const float end = m_ClipRange.second;
  const float length = end - start;
  const bool events = (m_Flags & kClipHasEvents) != 0;
  // Handlers may change m_Time during the walk; the wrapping and the bases below need this frame's
  // own value.
  const double time = m_Time;

  int32_t mode = m_WrapMode;
  // Without a length to repeat over, Loop and PingPong hold the ends.
  if ((mode == WrapModeNumber::kLoop || mode == WrapModeNumber::kPingPong) && !HasWrappableRange())
    mode = WrapModeNumber::kClampHold;

  switch (mode)
  {
  case WrapModeNumber::kLoop:
    if (w >= end)
    {
      w = float(Repeat(time, double(start), double(end)));
      // The unwrapped start of the lap being left. With range 0..2 and a step from 3.9 to 4.3, w
      // is 0.3 and base is 2; the walk after the wrap uses 4.
      const float base = float(time - double(w - start) - double(length));
      if (events && FireEvents(end, forward, start, base, false))
      {
        // m_WrappedTime still holds last frame's value, so a search would start from the wrong
        // place. Marking the index synced makes the walk begin at the new lap's first event.
        SetEventSync(kEventsSynced);
        m_EventIndex = 0;
        FireEvents(w, forward, start, base + length, false);
      }
    }
    else if (w < start)
    {
      w = float(Repeat(time, double(start), double(end)));
      // Playing backward from 2.1 to 1.8 over 0..2, w is 1.8 and base is 2, the start of the lap
      // being left.
      const float base = float(time + double(end - w));
      if (events && FireEvents(start, forward, start, base, false))
      {
        SetEventSync(kEventsSynced);
        m_EventIndex = EventCount() - 1;
        FireEvents(w, forward, start, base - length, false);
      }
    }
    else if (events)
      FireEvents(w, forward, start, float(time - double(w - start)), false);
    break;
  case WrapModeNumber::kOnce:
  case WrapModeNumber::kClampHold:
    // Only the wrapped time is held at the ends; m_Time runs on past them.
    w = std::clamp(float(time), start, end);
    if (events)
      FireEvents(float(time), forward, start, start, false);
    break;
  case WrapModeNumber::kDefault:
    if (events)
      FireEvents(w, forward, start, start, false);
    break;
  case WrapModeNumber::kPingPong:
  {
    w = PingPong(float(time), start, end);
    const int32_t legOld = PingPongLeg(oldTime);
    const int32_t legNew = PingPongLeg(time);
    // The direction of the wrapped time on the new leg, which is opposite to playback on odd legs.
    const bool direction = (legNew & 1) != 0 ? !forward : forward;
    if (!events)
      break;
    if (legOld == legNew)
      FireEvents(w, direction, start, float(time - double(w - start)), false);
    else if (direction)
    {
      // Turned at the clip start.
      const float turn = float(forward ? time - double(w - start) : time + double(w - start));
      // Finishes the old leg down to the start. Over 0..2, a forward step from 3.9 to 4.3 turns at
      // 4, and an event at 0.05 lies at 3.95, hence the mirroring.
      if (FireEvents(start, false, start, turn, forward))
      {
        SetEventSync(kEventsSynced);
        const int32_t count = EventCount();
        // An event exactly on the turn was already covered by the first walk, so the second starts
        // after it.
        m_EventIndex = count > 0 && m_Clip->GetEvents()[0].time == start ? 1 : 0;
        FireEvents(w, true, end, turn, !forward);
      }
    }
    else
    {
      // Turned at the clip end.
      const float turn = float(forward ? time - double(end - w) : time + double(end - w));
      if (FireEvents(end, true, end, turn, !forward))
      {
        SetEventSync(kEventsSynced);
        const int32_t count = EventCount();
        // Same rule at the end. A lone event there gives -1, and the second walk returns at once.
        m_EventIndex = count > 0 && m_Clip->GetEvents()[size_t(count) - 1].time == end ? count - 2 : count - 1;
        FireEvents(w, false, start, turn, forward);
      }
    }
    break;
  }
  default:
    ErrorString("Unknown wrapMode");
    break;
  }
  m_DispatchAnimation = nullptr;

  // A handler that set the time keeps its value, even one equal to the
  // wrapped time the frame started from (a rewind in the first frame).
  if (m_WrappedTimeWrites == wrappedTimeWrites)
    m_WrappedTime = w;
  // Runs after the events, so the automatic fade-out sees the time that the handlers left behind.
  return UpdateFading(dt);
}
