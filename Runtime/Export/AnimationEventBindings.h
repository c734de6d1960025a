#pragma once
// The native side of the managed AnimationEvent. A script-made event owns a
// record of its own (source flag 1); one handed to an event handler points at
// the clip's record during that one call and is detached after it. Its data
// may not be changed through a handed event; a detached one is out of scope.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

void AnimationEvent_ctor(MonoObject* self);
void AnimationEvent_Destroy(MonoObject* self);
MonoString* AnimationEvent_get_data(MonoObject* self);
void AnimationEvent_set_data(MonoObject* self, MonoString* value);
float AnimationEvent_get_floatParameter(MonoObject* self);
void AnimationEvent_set_floatParameter(MonoObject* self, float value);
int32_t AnimationEvent_get_intParameter(MonoObject* self);
void AnimationEvent_set_intParameter(MonoObject* self, int32_t value);
MonoObject* AnimationEvent_get_objectReferenceParameter(MonoObject* self);
void AnimationEvent_set_objectReferenceParameter(MonoObject* self, MonoObject* value);
MonoString* AnimationEvent_get_functionName(MonoObject* self);
void AnimationEvent_set_functionName(MonoObject* self, MonoString* value);
float AnimationEvent_get_time(MonoObject* self);
void AnimationEvent_set_time(MonoObject* self, float value);
int32_t AnimationEvent_get_messageOptions(MonoObject* self);
void AnimationEvent_set_messageOptions(MonoObject* self, int32_t value);
MonoObject* AnimationEvent_get_animationState(MonoObject* self);
