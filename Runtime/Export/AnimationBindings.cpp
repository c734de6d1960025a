/*
 * Carries script calls on an animation component to the native Animation object. Each call
 * resolves self first, converts its arguments, makes the component call and converts the result
 * back, with bools crossing as single bytes. No state is held here. Names take one of two routes:
 * playback and state lookups go through StateName, which accepts null, while adding a clip or
 * removing one by name insists on a string.
 */
#include "Runtime/Export/AnimationBindings.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Export/AnimationStateBindings.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
  // A null or destroyed wrapper raises during the lookup, so the dereference is reached only with
  // a live component.
  Animation& SelfAnimation(MonoObject* self) { return *ScriptingObjectToObject<Animation>(self); }

  // State names cross as text; a null name finds no state.
  LabeledString StateName(MonoString* name) { return MonoStringToUtf8String(name); }
}

MonoObject* Animation_get_clip(MonoObject* self)
{
  return ObjectToScriptObject(SelfAnimation(self).GetClip());
}

// Takes the clip through the optional argument helper, where AddClip and RemoveClip use the
// required one. Resolving self in its own statement makes a bad component surface before the clip
// is looked at.
void Animation_set_clip(MonoObject* self, MonoObject* value)
{
  Animation& animation = SelfAnimation(self);
  animation.SetClip(ScriptingOptionalObjectArgument<AnimationClip>(value));
}

uint8_t Animation_get_playAutomatically(MonoObject* self)
{
  return SelfAnimation(self).GetPlayAutomatically() ? 1 : 0;
}

// Any nonzero byte counts as true, so 2 turns the setting on just as 1 does.
void Animation_set_playAutomatically(MonoObject* self, uint8_t value)
{
  SelfAnimation(self).SetPlayAutomatically(value != 0);
}

int32_t Animation_get_wrapMode(MonoObject* self)
{
  return SelfAnimation(self).GetWrapMode();
}

void Animation_set_wrapMode(MonoObject* self, int32_t value)
{
  SelfAnimation(self).SetWrapMode(value);
}

uint8_t Animation_get_animatePhysics(MonoObject* self)
{
  return SelfAnimation(self).GetAnimatePhysics() ? 1 : 0;
}

void Animation_set_animatePhysics(MonoObject* self, uint8_t value)
{
  SelfAnimation(self).SetAnimatePhysics(value != 0);
}

int32_t Animation_get_cullingType(MonoObject* self)
{
  return SelfAnimation(self).GetCullingType();
}

void Animation_set_cullingType(MonoObject* self, int32_t value)
{
  SelfAnimation(self).SetCullingType(value);
}

uint8_t Animation_get_animateOnlyIfVisible(MonoObject* self)
{
  return SelfAnimation(self).GetAnimateOnlyIfVisible() ? 1 : 0;
}

void Animation_set_animateOnlyIfVisible(MonoObject* self, uint8_t value)
{
  SelfAnimation(self).SetAnimateOnlyIfVisible(value != 0);
}

void Animation_INTERNAL_get_localBounds(MonoObject* self, AABB* value)
{
  *value = SelfAnimation(self).GetLocalBounds();
}

void Animation_INTERNAL_set_localBounds(MonoObject* self, const AABB* value)
{
  SelfAnimation(self).SetLocalBounds(*value);
}

// Self, clip and name are checked in that order, and all three before the component is called, so
// a rejected argument leaves the clip list as it was.
void Animation_AddClip(MonoObject* self, MonoObject* clip, MonoString* newName, int32_t firstFrame, int32_t lastFrame,
                       uint8_t addLoopFrame)
{
  Animation& animation = SelfAnimation(self);
  AnimationClip* source = ScriptingRequiredObjectArgument<AnimationClip>(clip, "");
  ScriptingRequireArgument(newName);
  // The converted name is a temporary that lasts until AddClip returns, so its pointer must not be
  // kept beyond the call.
  animation.AddClip(*source, MonoStringToUtf8String(newName).c_str(), firstFrame, lastFrame, addLoopFrame != 0);
}

void Animation_RemoveClip(MonoObject* self, MonoObject* clip)
{
  Animation& animation = SelfAnimation(self);
  animation.RemoveClip(*ScriptingRequiredObjectArgument<AnimationClip>(clip, ""));
}

// Removes by name rather than by clip object. A null name raises here, whereas StopByName and the
// playback calls let it through as a name that matches nothing.
void Animation_RemoveClip2(MonoObject* self, MonoString* clipName)
{
  Animation& animation = SelfAnimation(self);
  ScriptingRequireArgument(clipName);
  animation.RemoveClipByName(MonoStringToUtf8String(clipName).c_str());
}

int32_t Animation_GetClipCount(MonoObject* self)
{
  return SelfAnimation(self).GetClipCount();
}

int32_t Animation_GetStateCount(MonoObject* self)
{
  return SelfAnimation(self).GetStateCount();
}

void Animation_Stop(MonoObject* self)
{
  SelfAnimation(self).Stop();
}

void Animation_Internal_StopByName(MonoObject* self, MonoString* name)
{
  SelfAnimation(self).StopByName(StateName(name).c_str());
}

void Animation_Internal_RewindByName(MonoObject* self, MonoString* name)
{
  SelfAnimation(self).RewindByName(StateName(name).c_str());
}

void Animation_Rewind(MonoObject* self)
{
  SelfAnimation(self).Rewind();
}

void Animation_Sample(MonoObject* self)
{
  SelfAnimation(self).Sample();
}

// Asks about the component as a whole; Animation_IsPlaying below asks about one named state.
uint8_t Animation_get_isPlaying(MonoObject* self)
{
  return ScriptingBool(SelfAnimation(self).IsPlaying());
}

uint8_t Animation_IsPlaying(MonoObject* self, MonoString* name)
{
  return ScriptingBool(SelfAnimation(self).IsPlayingByName(StateName(name).c_str()));
}

uint8_t Animation_Play(MonoObject* self, MonoString* animation, int32_t mode)
{
  // Scripts are always told the play went through; a missing name is logged.
  SelfAnimation(self).Play(StateName(animation).c_str(), mode);
  // The component's own outcome is not passed on, so scripts cannot use this result to detect a
  // missing state. Animation_PlayDefaultAnimation does return the real outcome.
  return 1;
}

void Animation_CrossFade(MonoObject* self, MonoString* animation, float fadeLength, int32_t mode)
{
  SelfAnimation(self).CrossFade(StateName(animation).c_str(), fadeLength, mode);
}

void Animation_Blend(MonoObject* self, MonoString* animation, float targetWeight, float fadeLength)
{
  SelfAnimation(self).Blend(StateName(animation).c_str(), targetWeight, fadeLength);
}

// Hands back a script object for the state that QueueCrossFade returns, so the caller can adjust
// the queued playback itself and not the state it named.
MonoObject* Animation_CrossFadeQueued(MonoObject* self, MonoString* animation, float fadeLength, int32_t queue, int32_t mode)
{
  Animation& component = SelfAnimation(self);
  return AnimationStateToScriptObject(component.QueueCrossFade(StateName(animation).c_str(), fadeLength, queue, mode));
}

// Queued play is a queued cross-fade with a fade length of 0, so a change to the function above
// affects both.
MonoObject* Animation_PlayQueued(MonoObject* self, MonoString* animation, int32_t queue, int32_t mode)
{
  return Animation_CrossFadeQueued(self, animation, 0.0f, queue, mode);
}

uint8_t Animation_PlayDefaultAnimation(MonoObject* self, int32_t mode)
{
  return ScriptingBool(SelfAnimation(self).PlayDefaultAnimation(mode));
}

void Animation_SyncLayer(MonoObject* self, int32_t layer)
{
  SelfAnimation(self).SyncLayer(layer);
}

// The lookup result is wrapped without a check, so an unknown name raises nothing here, unlike a
// bad index below.
MonoObject* Animation_GetState(MonoObject* self, MonoString* name)
{
  return AnimationStateToScriptObject(SelfAnimation(self).GetState(StateName(name).c_str()));
}

MonoObject* Animation_GetStateAtIndex(MonoObject* self, int32_t index)
{
  Animation& component = SelfAnimation(self);
  // The component does the range check and answers null for an index it has no state for; that
  // null becomes the exception.
  AnimationState* state = component.GetStateAtIndex(index);
  if (state == nullptr)
    RaiseEngineException("%s", "Animation State out of bounds!");
  return AnimationStateToScriptObject(state);
}
