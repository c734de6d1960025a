/*
 * Connects script calls on an animation clip to the native AnimationClip. The constructor binding
 * creates the native object behind the wrapper, and the other calls resolve it through SelfClip
 * before acting. SetCurve does the most work, turning a managed type into a class ID plus, for
 * script classes, a script reference.
 */
#include "Runtime/Export/AnimationClipBindings.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
  AnimationClip& SelfClip(MonoObject* self) { return *ScriptingObjectToObject<AnimationClip>(self); }
}

void AnimationClip_ctor(MonoObject* self)
{
  ConstructObjectFromScript<AnimationClip>(self, kMemAnimation);
}

float AnimationClip_get_length(MonoObject* self)
{
  // The end time of the range, not its span: a range from 1 to 3 gives 3.
  return SelfClip(self).GetRange().second;
}

float AnimationClip_get_frameRate(MonoObject* self)
{
  return SelfClip(self).GetSampleRate();
}

void AnimationClip_SetCurve(MonoObject* self, MonoString* relativePath, MonoReflectionType* type, MonoString* propertyName,
                            MonoObject* curve)
{
  // Self is resolved only in the last statement, so a null type or an unknown script class is
  // reported before a bad clip.
  ScriptingRequireArgument(type);
  MonoClass* klass = ScriptTypeToMonoClass(type);
  const int32_t classID = NativeClassIDForMonoClass(klass);
  PPtr<MonoScript> script;
  // Script classes share one class ID, so the script is needed to tell them apart. For other
  // classes it stays empty.
  if (classID == MonoBehaviour::kClassID)
  {
    MonoManager* manager = GetMonoManager();
    MonoScript* found = manager != nullptr ? manager->GetScriptForClass(klass) : nullptr;
    if (found == nullptr)
    {
      ErrorString("The script class couldn't be found");
      return;
    }
    script = found;
  }
  // Named locals keep the text alive while SetCurve uses the pointers.
  const LabeledString path = MonoStringToUtf8String(relativePath);
  const LabeledString property = MonoStringToUtf8String(propertyName);
  const auto* native = static_cast<const AnimationCurve*>(GetWrapperNativePtr(curve));
  SelfClip(self).SetCurve(path.c_str(), classID, script, property.c_str(), native);
}

void AnimationClip_EnsureQuaternionContinuity(MonoObject* self)
{
  SelfClip(self).EnsureQuaternionContinuity();
}

void AnimationClip_ClearCurves(MonoObject* self)
{
  SelfClip(self).ClearCurves();
}

int32_t AnimationClip_get_wrapMode(MonoObject* self)
{
  return SelfClip(self).GetWrapMode();
}

void AnimationClip_set_wrapMode(MonoObject* self, int32_t value)
{
  SelfClip(self).SetWrapMode(value);
}

void AnimationClip_AddEvent(MonoObject* self, MonoObject* evt)
{
  // A null event is the script's mistake, not an event out of scope.
  ScriptingRequireArgument(evt);
  // The event is unwrapped before the clip, so a bad event is reported first.
  const AnimationEvent& event = *ScriptingNativeRecord<AnimationEvent>(evt, kAnimationEventGoneText);
  SelfClip(self).AddEvent(event);
}

void AnimationClip_INTERNAL_get_localBounds(MonoObject* self, AABB* value)
{
  *value = SelfClip(self).GetBounds();
}

void AnimationClip_INTERNAL_set_localBounds(MonoObject* self, const AABB* value)
{
  SelfClip(self).SetBounds(*value);
}
