#pragma once
// The native side of BrimoEngine.AnimationClip: a script-made clip, its
// range, rate, wrap mode and bounds, curves set by property path, and events
// added at run time. SetCurve with a null type raises NullReferenceException
// "(null)"; a script type whose script asset is unknown is logged and
// changes nothing; a null curve removes the curve.

#include <cstdint>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Mono/MonoTypes.h"

void AnimationClip_ctor(MonoObject* self);
float AnimationClip_get_length(MonoObject* self);
float AnimationClip_get_frameRate(MonoObject* self);
void AnimationClip_SetCurve(MonoObject* self, MonoString* relativePath, MonoReflectionType* type, MonoString* propertyName,
                            MonoObject* curve);
void AnimationClip_EnsureQuaternionContinuity(MonoObject* self);
void AnimationClip_ClearCurves(MonoObject* self);
int32_t AnimationClip_get_wrapMode(MonoObject* self);
void AnimationClip_set_wrapMode(MonoObject* self, int32_t value);
void AnimationClip_AddEvent(MonoObject* self, MonoObject* evt);
void AnimationClip_INTERNAL_get_localBounds(MonoObject* self, AABB* value);
void AnimationClip_INTERNAL_set_localBounds(MonoObject* self, const AABB* value);
