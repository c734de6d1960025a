#include "Runtime/Export/AnimationBindings.h"
#include "Runtime/Animation/Animation.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
  Animation& SelfAnimation(MonoObject* self) { return *ScriptingObjectToObject<Animation>(self); }
}

MonoObject* Animation_get_clip(MonoObject* self)
{
  return ObjectToScriptObject(SelfAnimation(self).GetClip());
}

void Animation_set_clip(MonoObject* self, MonoObject* value)
{
  Animation& animation = SelfAnimation(self);
  animation.SetClip(ScriptingOptionalObjectArgument<AnimationClip>(value));
}

uint8_t Animation_get_playAutomatically(MonoObject* self)
{
  return SelfAnimation(self).GetPlayAutomatically() ? 1 : 0;
}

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

void Animation_AddClip(MonoObject* self, MonoObject* clip, MonoString* newName, int32_t firstFrame, int32_t lastFrame,
                       uint8_t addLoopFrame)
{
  Animation& animation = SelfAnimation(self);
  AnimationClip* source = ScriptingRequiredObjectArgument<AnimationClip>(clip);
  ScriptingRequireArgument(newName);
  animation.AddClip(*source, MonoStringToUtf8String(newName).c_str(), firstFrame, lastFrame, addLoopFrame != 0);
}

void Animation_RemoveClip(MonoObject* self, MonoObject* clip)
{
  Animation& animation = SelfAnimation(self);
  animation.RemoveClip(*ScriptingRequiredObjectArgument<AnimationClip>(clip));
}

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
