#include "Runtime/Export/AnimationEventBindings.h"
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
constexpr const char kHandedEventText[] = "AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data";

// The wrapper's source flag: 1 when the script made the event.
MonoClassField* SourceField(MonoObject* self)
{
  return mono_class_get_field_from_name(mono_object_get_class(self), "m_Source");
}

int32_t EventSource(MonoObject* self)
{
  MonoClassField* field = self != nullptr ? SourceField(self) : nullptr;
  int32_t source = 0;
  if (field != nullptr)
    mono_field_get_value(self, field, &source);
  return source;
}

AnimationEvent& ReadEvent(MonoObject* self)
{
  return *ScriptingNativeRecord<AnimationEvent>(self, kAnimationEventGoneText);
}

// Setters: a handed event's data is the clip's, so the flag is checked first.
AnimationEvent& WriteEvent(MonoObject* self)
{
  if (EventSource(self) != 1)
    RaiseEngineException("%s", kHandedEventText);
  return ReadEvent(self);
}
}

void AnimationEvent_ctor(MonoObject* self)
{
  if (self == nullptr)
    RaiseNullReferenceException();
  SetWrapperNativePtr(self, new (std::nothrow) AnimationEvent());
  if (MonoClassField* field = SourceField(self))
  {
    int32_t source = 1;
    mono_field_set_value(self, field, &source);
  }
}

void AnimationEvent_Destroy(MonoObject* self)
{
  // From the finalizer, on its own thread. A handed event was detached
  // after its call, so only a script-made record is ever here.
  delete static_cast<AnimationEvent*>(TakeWrapperNativePtrInFinalizer(self));
}

MonoString* AnimationEvent_get_data(MonoObject* self)
{
  return StdStringToMonoString(ReadEvent(self).data);
}

void AnimationEvent_set_data(MonoObject* self, MonoString* value)
{
  WriteEvent(self).data = MonoStringToUtf8String(value);
}

float AnimationEvent_get_floatParameter(MonoObject* self)
{
  return ReadEvent(self).floatParameter;
}

void AnimationEvent_set_floatParameter(MonoObject* self, float value)
{
  WriteEvent(self).floatParameter = value;
}

int32_t AnimationEvent_get_intParameter(MonoObject* self)
{
  return ReadEvent(self).intParameter;
}

void AnimationEvent_set_intParameter(MonoObject* self, int32_t value)
{
  WriteEvent(self).intParameter = value;
}

MonoObject* AnimationEvent_get_objectReferenceParameter(MonoObject* self)
{
  return InstanceIDToScriptObject(ReadEvent(self).objectReferenceParameter.GetInstanceID());
}

void AnimationEvent_set_objectReferenceParameter(MonoObject* self, MonoObject* value)
{
  AnimationEvent& event = WriteEvent(self);
  Object* object = ResolveWrapperObject(value, Object::kClassID);
  event.objectReferenceParameter = PPtr<Object>(object);
}

MonoString* AnimationEvent_get_functionName(MonoObject* self)
{
  return StdStringToMonoString(ReadEvent(self).functionName);
}

void AnimationEvent_set_functionName(MonoObject* self, MonoString* value)
{
  WriteEvent(self).functionName = MonoStringToUtf8String(value);
}

float AnimationEvent_get_time(MonoObject* self)
{
  return ReadEvent(self).time;
}

void AnimationEvent_set_time(MonoObject* self, float value)
{
  WriteEvent(self).time = value;
}

int32_t AnimationEvent_get_messageOptions(MonoObject* self)
{
  return ReadEvent(self).messageOptions;
}

void AnimationEvent_set_messageOptions(MonoObject* self, int32_t value)
{
  WriteEvent(self).messageOptions = value;
}

MonoObject* AnimationEvent_get_animationState(MonoObject* self)
{
  const AnimationEvent& event = ReadEvent(self);
  const CommonScriptingClasses* classes = GetCommonClassesPtr();
  return classes != nullptr ? HandleRecordToScriptObject(event.stateSender, classes->animationState) : nullptr;
}
