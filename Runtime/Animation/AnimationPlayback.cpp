// The animation component's playback: the play, fade, blend, queue, stop and
// rewind calls, the synced layers, and the per-frame update that advances the
// states, runs the queue and samples.
#include "Runtime/Animation/Animation.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <vector>
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr const char* kQueuedCloneSuffix = " - Queued Clone";

std::string_view PlaybackName(const LabeledString& text)
{
  return std::string_view(text.c_str(), text.size());
}

bool PlaysAllLayers(int32_t playMode)
{
  return (playMode & Animation::kStopAll) != 0;
}

// Blend mode is not looked at, so an enabled additive state is enough on its own to call for a
// sample.
bool TakesPartInSample(const AnimationState& state)
{
  return state.GetClip() != nullptr && state.GetEnabled() && state.GetWeight() > 0.0001f;
}

bool PlaysOnceOrDefault(const AnimationState& state)
{
  return state.GetWrapMode() == WrapModeNumber::kDefault || state.GetWrapMode() == WrapModeNumber::kOnce;
}

// The components walking their states right now, innermost last, and what
// was to be destroyed meanwhile (by instance id).
std::vector<Animation*>& WalkingAnimations()
{
  static std::vector<Animation*> walking;
  return walking;
}

// Ids are kept instead of pointers: an object that has gone by other means before the walks end is
// simply not found and is skipped.
std::vector<int32_t>& DeferredAnimationDestroys()
{
  static std::vector<int32_t> pending;
  return pending;
}

// What a walk must keep alive: the component, its game object or one above
// it (their destruction takes the component), and the clips its states play
// (their curves are being evaluated).
bool WalkHoldsObject(Animation& animation, Object& object)
{
  if (&object == &animation)
    return true;
  if (object.GetClassID() == AnimationClip::kClassID)
  {
    for (const AnimationState* state : animation.GetStates())
      if (state->GetClip() == &object)
        return true;
    return false;
  }
  if (object.GetClassID() != GameObject::kClassID)
    return false;
  GameObject* own = animation.GetGameObjectPtr();
  if (own == &object)
    return true;
  const Transform* mine = own != nullptr ? own->QueryComponent<Transform>() : nullptr;
  const Transform* theirs = static_cast<GameObject&>(object).QueryComponent<Transform>();
  return mine != nullptr && theirs != nullptr && IsChildOrSameTransform(mine, theirs);
}

// Once no component walks, what was held goes; a destruction's own scripts
// may defer more, so the list is read until it stays empty.
void DestroyDeferredAnimationObjects()
{
  std::vector<int32_t>& pending = DeferredAnimationDestroys();
  // Both conditions are tested again on each pass. If a destruction leaves a component walking,
  // the loop stops here and the rest waits for the end of that walk.
  while (!pending.empty() && WalkingAnimations().empty())
  {
    const int32_t id = pending.front();
    // The id leaves the list before the destruction, since scripts run by it may come back into
    // this function and would otherwise take the same id again.
    pending.erase(pending.begin());
    if (Object* object = FindObjectById(id))
      DestroyObjectImmediate(object);
  }
}
}

// Marks a component as walking its states for the scope's life.
class AnimationWalkScope
{
public:
  explicit AnimationWalkScope(Animation& animation) : m_Animation(animation)
  {
    // The depth counts the nested walks of this one component, and SampleInternal sorts the states
    // only when it is one or less. The shared list tells which components are walking at all.
    ++animation.m_WalkDepth;
    WalkingAnimations().push_back(&animation);
  }
  ~AnimationWalkScope()
  {
    std::vector<Animation*>& walking = WalkingAnimations();
    // Walks nest, so the latest entry of this component is the one to drop. With A, B, A on the
    // list, the reverse search finds the last A, and base() - 1 turns the result into a forward
    // iterator to that same entry.
    walking.erase(std::find(walking.rbegin(), walking.rend(), &m_Animation).base() - 1);
    m_Animation.EndStateWalk();
    // This has to come last: the held objects may include m_Animation itself. The entry was erased
    // above because the destroy loop runs only when no component is listed.
    if (walking.empty())
      DestroyDeferredAnimationObjects();
  }
  // A copy would end the same walk a second time and erase an entry it never added.
  AnimationWalkScope(const AnimationWalkScope&) = delete;
  AnimationWalkScope& operator=(const AnimationWalkScope&) = delete;

private:
  Animation& m_Animation;
};

// True means a walk still needs the object and its id is now queued, once however often it is
// asked for. False means no walk holds it and nothing was recorded.
bool Animation::DeferDestroyDuringWalk(Object& object)
{
  for (Animation* animation : WalkingAnimations())
  {
    if (!WalkHoldsObject(*animation, object))
      continue;
    std::vector<int32_t>& pending = DeferredAnimationDestroys();
    if (std::find(pending.begin(), pending.end(), object.GetInstanceID()) == pending.end())
      pending.push_back(object.GetInstanceID());
    return true;
  }
  return false;
}

// --- Messages ------------------------------------------------------------------------

void Animation::ErrorStateNotFound(const char* name) const
{
  // Passing a null pointer for %s is undefined, so a null name is shown as empty text.
  const char* shown = name != nullptr ? name : "";
  const LabeledString message =
    FormatString("The animation state %s could not be played because it couldn't be found!\nPlease attach an animation clip "
                 "with the name '%s' or call this function only for existing animations.",
                 shown, shown);
  LogMessageString(message, 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
}

void Animation::ErrorStateNotAttached(const AnimationState& state) const
{
  const LabeledString message =
    FormatString("The animation state %s could not be played because it is not attached to the animation component!\nYou have "
                 "to provide an animation state that is attached to the same animation component.",
                 state.GetName().c_str());
  LogMessageString(message, 0, __FILE__, __LINE__, kLogModeError, GetInstanceID());
}

// --- Control -------------------------------------------------------------------------

bool Animation::Play(const char* name, int32_t playMode)
{
  // The deprecated mode is compared as a whole value, unlike the stop-all bit, and becomes a cross
  // fade of length zero that waits in the queue.
  if (playMode == kPlayQueuedDeprecated)
    QueueCrossFade(name, 0.0f, kCompleteOthers, kStopSameLayer);
  else
    CrossFade(name, 0.0f, playMode);
  return true;
}

void Animation::CrossFade(const char* name, float fadeLength, int32_t playMode)
{
  AnimationState* state = GetState(name);
  if (state == nullptr)
    ErrorStateNotFound(name);
  else
    CrossFadeState(*state, fadeLength, playMode, true);
}

void Animation::Blend(const char* name, float targetWeight, float fadeLength)
{
  AnimationState* state = GetState(name);
  if (state == nullptr)
    ErrorStateNotFound(name);
  else
    BlendState(*state, targetWeight, fadeLength);
}

AnimationState* Animation::QueueCrossFade(const char* name, float fadeLength, int32_t queueMode, int32_t playMode)
{
  AnimationState* state = GetState(name);
  if (state == nullptr)
  {
    ErrorStateNotFound(name);
    return nullptr;
  }
  return QueueCrossFadeState(*state, fadeLength, queueMode, playMode);
}

// False when there is no default clip or no state is found for it; only the second case is logged.
// Otherwise the state is started or queued in the same way as in Play.
bool Animation::PlayDefaultAnimation(int32_t playMode)
{
  AnimationClip* clip = m_Animation;
  if (clip == nullptr)
    return false;
  AnimationState* state = GetStateWithClip(clip);
  if (state == nullptr)
  {
    LogMessage("Default clip could not be found in attached animations list.", 0, __FILE__, __LINE__, kLogModeLog,
               GetInstanceID());
    return false;
  }
  if (playMode == kPlayQueuedDeprecated)
    QueueCrossFadeState(*state, 0.0f, kCompleteOthers, kStopSameLayer);
  else
    CrossFadeState(*state, 0.0f, playMode, true);
  return true;
}

// Raises the target to full weight and takes the other states of the affected layers down to zero,
// then drops the waiting queue entries of those layers. UpdateQueuedAnimations passes false for
// stopQueued, because it is stepping through m_Queue by index and the later entries must keep
// their turn.
void Animation::CrossFadeState(AnimationState& target, float fadeLength, int32_t playMode, bool stopQueued)
{
  const bool allLayers = PlaysAllLayers(playMode);
  const int32_t layer = target.GetLayer();
  bool found = false;
  for (AnimationState* state : m_AnimationStates)
  {
    if (state->IsRemoved() || (!allLayers && state->GetLayer() != layer))
      continue;
    if (state == &target)
    {
      found = true;
      state->SetEnabled(true);
      // Fades of 0.001 or less are applied at once: the target jumps to weight 1 here, and the
      // others are stopped with weight 0 below.
      if (fadeLength > 0.001f)
        state->FadeTo(1.0f, fadeLength, false);
      else
        state->SetWeightImmediate(1.0f, false);
      state->SetFadeOutLength(fadeLength);
    }
    else if (fadeLength > 0.001f)
      state->FadeTo(0.0f, fadeLength, true);
    else
    {
      state->Stop();
      state->SetWeight(0.0f);
    }
  }
  if (stopQueued)
  {
    for (size_t i = 0; i < m_Queue.size();)
    {
      AnimationState& queued = *m_Queue[i].state;
      if (!allLayers && queued.GetLayer() != layer)
      {
        ++i;
        continue;
      }
      // The clone is only flagged here, as a walk may be going over the state list.
      // UpdateAnimationInternal destroys states that carry kShouldCleanup when it reaches them.
      // Erasing the queue entry moves the next one to index i, so i does not advance.
      queued.Stop();
      queued.SetFlag(AnimationState::kShouldCleanup, true);
      queued.SetFlag(AnimationState::kAutoCleanup, true);
      m_Queue.erase(m_Queue.begin() + std::ptrdiff_t(i));
    }
  }
  if (!found)
    ErrorStateNotAttached(target);
}

// Changes the target alone: other states and the queue keep going, so repeated calls can mix
// several states. The target must be in this component's list, which is checked before anything is
// touched.
void Animation::BlendState(AnimationState& target, float targetWeight, float fadeLength)
{
  const bool attached = !target.IsRemoved() &&
                        std::find(m_AnimationStates.begin(), m_AnimationStates.end(), &target) != m_AnimationStates.end();
  if (!attached)
  {
    ErrorStateNotAttached(target);
    return;
  }
  target.SetEnabled(true);
  target.FadeTo(targetWeight, fadeLength, false);
  target.SetFadeOutLength(fadeLength);
}

// Makes a separate state so that a clip can be queued while its original is still playing. Cloning
// "Walk" gives "Walk - Queued Clone" with parent name "Walk", which is how StopByName and
// IsPlayingByName find it. Null when the state is removed or belongs elsewhere.
AnimationState* Animation::CloneStateForQueue(AnimationState& state)
{
  BuildAnimationStates();
  if (state.IsRemoved() || std::find(m_AnimationStates.begin(), m_AnimationStates.end(), &state) == m_AnimationStates.end())
    return nullptr;
  AnimationState* clone = BRIMO_NEW(AnimationState, kMemAnimation)();
  m_AnimationStates.push_back(clone);
  const LabeledString name = state.GetName() + kQueuedCloneSuffix;
  clone->Init(name.c_str(), state.GetClip(), AnimationState::Now(), state.GetWrapMode(), true);
  // A clone of a state whose clip is gone still carries its name.
  clone->SetName(name.c_str());
  clone->SetParentName(state.GetName().c_str());
  clone->SetLayer(state.GetLayer());
  // The clone uses the curves of its source, so only the layer order is marked dirty below, not
  // the bindings.
  clone->ShareCurves(state);
  m_DirtyFlags |= kLayersDirtyMask;
  return clone;
}

AnimationState* Animation::QueueCrossFadeState(AnimationState& state, float fadeLength, int32_t queueMode, int32_t playMode)
{
  AnimationState* clone = CloneStateForQueue(state);
  if (clone == nullptr)
  {
    ErrorStateNotAttached(state);
    return nullptr;
  }
  clone->SetFlag(AnimationState::kAutoCleanup, true);
  // The clone is not in m_Queue at this point, so stopping the queued entries clears older ones
  // without touching it.
  if (queueMode != kCompleteOthers)
    CrossFadeState(*clone, fadeLength, playMode, true);
  else
    m_Queue.push_back(QueuedAnimation{playMode, fadeLength, clone});
  return clone;
}

void Animation::Stop()
{
  for (AnimationState* state : m_AnimationStates)
    state->Stop();
  m_Queue.clear();
}

void Animation::StopByName(const char* name)
{
  const std::string_view wanted(name != nullptr ? name : "");
  for (AnimationState* state : m_AnimationStates)
  {
    // A clone answers to its parent's name only: asking for "Walk" stops both the original and its
    // clones, while a clone's own full name does not match it.
    const bool clone = (state->GetFlags() & AnimationState::kIsClone) != 0;
    if (PlaybackName(clone ? state->GetParentName() : state->GetName()) == wanted)
      state->Stop();
  }
  m_Queue.erase(std::remove_if(m_Queue.begin(), m_Queue.end(),
                               [&](const QueuedAnimation& entry) { return PlaybackName(entry.state->GetParentName()) == wanted; }),
                m_Queue.end());
}

void Animation::Rewind()
{
  for (AnimationState* state : m_AnimationStates)
    state->SetTime(0.0);
}

void Animation::RewindByName(const char* name)
{
  if (m_AnimationStates.empty())
    return;
  if (AnimationState* state = GetState(name))
    state->SetTime(0.0);
}

// Only the enabled flag counts, so a state at weight zero still makes this true.
bool Animation::IsPlaying() const
{
  for (const AnimationState* state : m_AnimationStates)
    if (!state->IsRemoved() && state->GetEnabled())
      return true;
  return false;
}

bool Animation::IsPlayingByName(const char* name)
{
  // A state that waits while its queued clone plays counts as playing.
  if (const AnimationState* state = GetState(name); state != nullptr && state->GetEnabled())
    return true;
  const std::string_view wanted(name != nullptr ? name : "");
  for (const AnimationState* state : m_AnimationStates)
    if (!state->IsRemoved() && state->GetEnabled() && (state->GetFlags() & AnimationState::kIsClone) != 0 &&
        PlaybackName(state->GetParentName()) == wanted)
      return true;
  return false;
}

void Animation::Sample()
{
  if (m_AnimationStates.empty())
    return;
  // Sampling can run scripts through the post-load of written components, so the component and its
  // clips are held for the whole call.
  AnimationWalkScope walk(*this);
  bool sample = false;
  for (AnimationState* state : m_AnimationStates)
  {
    sample |= TakesPartInSample(*state);
    // Dirty bits are collected from every state, including those that add nothing to the pose.
    // They stay in m_DirtyFlags if no sample follows, so a later one still sees them.
    m_DirtyFlags |= state->GetDirtyMask();
    state->ClearDirtyMask();
  }
  if (sample)
    SampleInternal();
}

// --- Per-frame update --------------------------------------------------------------------

void Animation::UpdateSyncedLayer(int32_t layer)
{
  // A state without a length has no normalised time: it keeps its own speed.
  const auto synced = [layer](const AnimationState& state) {
    return !state.IsRemoved() && state.GetEnabled() && state.GetLayer() == layer;
  };
  // Everything is averaged in cycles, not seconds. Take two states of weight 0.5 and speed 1, with
  // lengths 1 and 2 and times 0.5 and 1.5. The mean speed is 0.5 + 0.25 = 0.75 cycles and the mean
  // position 0.25 + 0.375 = 0.625, so the states get speeds 0.75 and 1.5 and times 0.625 and 1.25.
  float totalWeight = 0.0f;
  float speed = 0.0f;
  float time = 0.0f;
  for (const AnimationState* state : m_AnimationStates)
  {
    if (!synced(*state) || !(state->GetLength() > 0.0f))
      continue;
    const float weight = std::max(state->GetWeight(), 0.0f);
    const float length = state->GetLength();
    totalWeight += weight;
    speed += weight * (state->GetSpeed() / length);
    time += weight * float(state->GetTime() / double(length));
  }
  // Guards the divisions below; written as a negation, it also returns when the sum is not a
  // number. Speeds and times are then left as they were.
  if (!(totalWeight > 0.0001f))
    return;
  // States of zero weight did not affect the averages but are still aligned to them, so one that
  // fades in later is already in step.
  for (AnimationState* state : m_AnimationStates)
  {
    if (!synced(*state))
      continue;
    const float length = state->GetLength();
    if (!(length > 0.0f))
    {
      state->SetSyncedSpeed(state->GetSpeed());
      continue;
    }
    state->SetSyncedSpeed(length * speed / totalWeight);
    state->SetTime(double(length * time / totalWeight));
  }
}

namespace
{
struct RemainingPlayTimes
{
  float all = 0.0f;
  float layer = 0.0f;
};

// The longest time left among enabled states, over all layers and in the given one. A state of
// length 2 at time 1.5 has 0.5 left; wrap modes other than default and once count as infinite.
// Both results start at 0, so a state past its end cannot make them negative.
RemainingPlayTimes ComputeRemainingPlayTimes(const Animation::AnimationStates& states, int32_t layer)
{
  RemainingPlayTimes remaining;
  for (const AnimationState* state : states)
  {
    if (state->IsRemoved() || !state->GetEnabled())
      continue;
    const float left = PlaysOnceOrDefault(*state) ? float(double(state->GetLength()) - state->GetTime())
                                                  : std::numeric_limits<float>::infinity();
    remaining.all = std::max(remaining.all, left);
    if (state->GetLayer() == layer)
      remaining.layer = std::max(remaining.layer, left);
  }
  return remaining;
}
}

// Starts each queued clone once what it waits for has no more time left than its fade takes, so
// the two overlap. With a fade of 0.3, a state with 0.5 left keeps the entry waiting and one with
// 0.2 left makes it due. The result tells the caller whether any clone started.
bool Animation::UpdateQueuedAnimations()
{
  bool changed = false;
  // Negative means not computed yet; real results are zero or more. The cached values serve
  // several entries until the layer changes or a clone starts.
  float remainingAll = -1.0f;
  float remainingLayer = -1.0f;
  int32_t cachedLayer = -1;
  for (size_t i = 0; i < m_Queue.size();)
  {
    const QueuedAnimation entry = m_Queue[i];
    if (entry.state->IsRemoved())
    {
      m_Queue.erase(m_Queue.begin() + std::ptrdiff_t(i));
      continue;
    }
    const int32_t layer = entry.state->GetLayer();
    bool due;
    if (PlaysAllLayers(entry.playMode))
    {
      if (remainingAll < 0.0f)
      {
        const RemainingPlayTimes remaining = ComputeRemainingPlayTimes(m_AnimationStates, layer);
        remainingAll = remaining.all;
        remainingLayer = remaining.layer;
        cachedLayer = layer;
      }
      due = !(remainingAll > entry.fadeLength);
    }
    else
    {
      if (layer != cachedLayer || remainingLayer < 0.0f)
      {
        const RemainingPlayTimes remaining = ComputeRemainingPlayTimes(m_AnimationStates, layer);
        remainingAll = remaining.all;
        remainingLayer = remaining.layer;
        cachedLayer = layer;
      }
      due = !(remainingLayer > entry.fadeLength);
    }
    if (!due)
    {
      ++i;
      continue;
    }
    CrossFadeState(*entry.state, entry.fadeLength, entry.playMode, false);
    m_Queue.erase(m_Queue.begin() + std::ptrdiff_t(i));
    // The clone just started is now among the enabled states, so the times must be computed again.
    // Otherwise a second entry waiting on the same layer could start in the same pass.
    remainingAll = -1.0f;
    remainingLayer = -1.0f;
    changed = true;
  }
  return changed;
}

void Animation::UpdateAnimation(double time)
{
  UpdateAnimationInternal(time);
}

void Animation::UpdateAnimationInternal(double time)
{
  AnimationWalkScope walk(*this);
  // Synced layers go first, so the updates below already run with the shared speed and the aligned
  // times.
  for (int32_t layer : m_SyncedLayers)
    UpdateSyncedLayer(layer);

  // Handlers run inside the states' updates: a state removed meanwhile is
  // only marked, and states added are appended, so indices stay good.
  std::vector<AnimationState*> stopped;
  bool sample = false;
  for (size_t i = 0; i < m_AnimationStates.size(); ++i)
  {
    AnimationState* state = m_AnimationStates[i];
    if (state->IsRemoved())
      continue;
    // A true result puts the state on the list for one last pose. States flagged for cleanup are
    // left out, because they are destroyed just below.
    if (state->GetEnabled() && state->UpdateAnimationState(time, this) &&
        (state->GetFlags() & AnimationState::kShouldCleanup) == 0)
      stopped.push_back(state);
    sample |= TakesPartInSample(*state);
    m_DirtyFlags |= state->GetDirtyMask();
    state->ClearDirtyMask();
    if ((state->GetFlags() & AnimationState::kShouldCleanup) != 0 && !state->IsRemoved())
    {
      DestroyState(i);
      m_DirtyFlags |= kLayersDirtyMask;
      // CollectActiveStates keeps the old curve masks when its states and their count are
      // unchanged. A count of zero forces new masks as soon as any state takes part, so none built
      // for the destroyed state is reused.
      m_ActiveStateCount = 0;
    }
  }

  // Runs after the states have advanced, so the remaining times are this frame's, and a clone
  // started here is sampled in the same call. The |= makes the call even when sample is already
  // true, which || would skip.
  sample |= UpdateQueuedAnimations();

  // A handler of a later state may have removed one that stopped earlier in the loop, so removed
  // states are dropped before they are used again.
  stopped.erase(std::remove_if(stopped.begin(), stopped.end(), [](const AnimationState* state) { return state->IsRemoved(); }),
                stopped.end());
  if (!stopped.empty())
  {
    // Their end pose once more, at a share that vanishes beside others.
    for (AnimationState* state : stopped)
      state->SetupUnstoppedState();
    // This one sample also covers the states still playing, whatever sample says. It must sit
    // between the two loops, as the stopped states take part only while set up.
    SampleInternal();
    for (AnimationState* state : stopped)
      state->CleanupUnstoppedState();
  }
  else if (sample)
    SampleInternal();
}
