#include "Runtime/Export/AnimationEventBindings.h"
#include <cstring>
#include "Runtime/Animation/AnimationEvent.h"
#include "Runtime/Export/AnimationStateBindings.h"
#include "Runtime/Mono/MonoShared.h"
#include "Runtime/Scripting/ScriptingBindings.h"
#include "Runtime/Scripting/ScriptingStrings.h"

namespace
{
// The wrapper's source flag of an event the script made; a handler's event
// has any other value.
constexpr int32_t kScriptMadeEvent = 1;
// The flag is the 32-bit field right after the record pointer, as the
// layout check on every assembly load confirmed.
constexpr uint32_t kEventSourceOffset = kManagedObjectHeaderSize + sizeof(void*);

int32_t EventSource(MonoObject* self)
{
  int32_t source = 0;
  if (self != nullptr && GetScriptingWrapperLayout().valid)
    memcpy(&source, reinterpret_cast<const char*>(self) + kEventSourceOffset, sizeof(source));
  return source;
}

void SetEventSource(MonoObject* self, int32_t source)
{
  if (self != nullptr && GetScriptingWrapperLayout().valid)
    memcpy(reinterpret_cast<char*>(self) + kEventSourceOffset, &source, sizeof(source));
}

constexpr const char kHandedEventText[] = "AnimationEvents sent by an Animation Event callback may not modify the AnimationEvent data";

AnimationEvent& ReadEvent(MonoObject* self)
{
  return *ScriptingNativeRecord<AnimationEvent>(self, kAnimationEventGoneText);
}

// Setters: a handed event's data is the clip's, so the flag is checked first.
AnimationEvent& WriteEvent(MonoObject* self)
{
  if (EventSource(self) != kScriptMadeEvent)
    RaiseEngineException("%s", kHandedEventText);
  return ReadEvent(self);
}
}

void AnimationEvent_ctor(MonoObject* self)
{
  if (self == nullptr)
    RaiseNullReferenceException();
  SetWrapperNativePtr(self, new (std::nothrow) AnimationEvent());
  SetEventSource(self, kScriptMadeEvent);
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
  return AnimationStateToScriptObject(event.stateSender);
}
