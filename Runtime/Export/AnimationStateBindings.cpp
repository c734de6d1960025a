/*
 * Forwards script calls to the native AnimationState behind a wrapper. The accessors take the same
 * path: resolve the wrapper to its state, raise if the state is gone, then call one method and
 * convert between script and native types. The opposite direction, from a state to its wrapper,
 * has one function, which the animation event code uses too. Nothing here owns or frees a state.
 */
#include "Runtime/Export/AnimationStateBindings.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
  AnimationState& SelfState(MonoObject* self)
  {
    return *ScriptingNativeRecord<AnimationState>(self, kAnimationStateGoneText);
  }
}

MonoObject* AnimationStateToScriptObject(AnimationState* state)
{
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  // Both tests come before the class is read from classes. An animation event with no sending
  // state therefore reads as null in the script instead of raising.
  if (state == nullptr || classes == nullptr)
    return nullptr;
  return HandleRecordToScriptObject(state, classes->animationState);
}

uint8_t AnimationState_get_enabled(MonoObject* self)
{
  return ScriptingBool(SelfState(self).GetEnabled());
}

void AnimationState_set_enabled(MonoObject* self, uint8_t value)
{
  // Booleans cross as a byte, and any nonzero value counts as true: 1 and 255 both enable the
  // state.
  SelfState(self).SetEnabled(value != 0);
}

float AnimationState_get_weight(MonoObject* self)
{
  return SelfState(self).GetWeight();
}

void AnimationState_set_weight(MonoObject* self, float value)
{
  SelfState(self).SetWeight(value);
}

int32_t AnimationState_get_wrapMode(MonoObject* self)
{
  return SelfState(self).GetWrapMode();
}

void AnimationState_set_wrapMode(MonoObject* self, int32_t value)
{
  SelfState(self).SetWrapMode(value);
}

float AnimationState_get_time(MonoObject* self)
{
  // The cast narrows to the script's float, so setting a time just read can shift the state
  // slightly. Past 16384 seconds, neighbouring floats lie about 0.002 apart.
  return float(SelfState(self).GetTime());
}

void AnimationState_set_time(MonoObject* self, float value)
{
  SelfState(self).SetTime(double(value));
}

float AnimationState_get_normalizedTime(MonoObject* self)
{
  return SelfState(self).GetNormalizedTime();
}

void AnimationState_set_normalizedTime(MonoObject* self, float value)
{
  SelfState(self).SetNormalizedTime(value);
}

float AnimationState_get_speed(MonoObject* self)
{
  return SelfState(self).GetSpeed();
}

void AnimationState_set_speed(MonoObject* self, float value)
{
  SelfState(self).SetSpeed(value);
}

float AnimationState_get_normalizedSpeed(MonoObject* self)
{
  return SelfState(self).GetNormalizedSpeed();
}

void AnimationState_set_normalizedSpeed(MonoObject* self, float value)
{
  SelfState(self).SetNormalizedSpeed(value);
}

float AnimationState_get_length(MonoObject* self)
{
  return SelfState(self).GetLength();
}

int32_t AnimationState_get_layer(MonoObject* self)
{
  return SelfState(self).GetLayer();
}

void AnimationState_set_layer(MonoObject* self, int32_t value)
{
  SelfState(self).SetLayer(value);
}

MonoObject* AnimationState_get_clip(MonoObject* self)
{
  return ObjectToScriptObject(SelfState(self).GetClip());
}

void AnimationState_AddMixingTransform(MonoObject* self, MonoObject* mix, uint8_t recursive)
{
  // The argument is resolved before the state, so with both missing the script hears about the
  // argument.
  Transform& transform = *ScriptingRequiredObjectArgument<Transform>(mix, "");
  SelfState(self).AddMixingTransform(transform, recursive != 0);
}

void AnimationState_RemoveMixingTransform(MonoObject* self, MonoObject* mix)
{
  // Same order as in AddMixingTransform. Removal takes no recursive flag; only the transform
  // itself is passed on.
  Transform& transform = *ScriptingRequiredObjectArgument<Transform>(mix, "");
  SelfState(self).RemoveMixingTransform(transform);
}

MonoString* AnimationState_get_name(MonoObject* self)
{
  return StdStringToMonoString(SelfState(self).GetName());
}

void AnimationState_set_name(MonoObject* self, MonoString* value)
{
  // Looking up the state first means a lost state raises before any text is converted. The
  // converted string is a temporary that ends with the SetName statement, so its pointer is good
  // for that call only.
  AnimationState& state = SelfState(self);
  state.SetName(MonoStringToUtf8String(value).c_str());
}

int32_t AnimationState_get_blendMode(MonoObject* self)
{
  return SelfState(self).GetBlendMode();
}

void AnimationState_set_blendMode(MonoObject* self, int32_t value)
{
  // The mode crosses as a plain integer; this layer neither maps nor limits it.
  SelfState(self).SetBlendMode(value);
}
