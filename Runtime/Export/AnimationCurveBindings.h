#pragma once
// The native side of the managed AnimationCurve: its constructor makes the
// native curve it holds, its finalizer frees it; the key calls edit that
// curve in place. A key index outside the keys raises an empty
// IndexOutOfRangeException; a wrapper without curve (its finalizer ran, or
// a constructor was skipped) raises NullReferenceException. The curve
// transfers of script fields are installed with the bindings
// (InstallEngineBindings).

#include <cstdint>
#include "Runtime/Animation/AnimationCurve.h"
#include "Runtime/Mono/MonoTypes.h"

void AnimationCurve_Init(MonoObject* self);
void AnimationCurve_Cleanup(MonoObject* self);
float AnimationCurve_Evaluate(MonoObject* self, float time);
int32_t AnimationCurve_AddKey(MonoObject* self, float time, float value);
int32_t AnimationCurve_AddKey_Internal(MonoObject* self, const Keyframe* key);
int32_t AnimationCurve_MoveKey(MonoObject* self, int32_t index, const Keyframe* key);
void AnimationCurve_RemoveKey(MonoObject* self, int32_t index);
int32_t AnimationCurve_get_length(MonoObject* self);
void AnimationCurve_SetKeys(MonoObject* self, MonoArray* keys);
void AnimationCurve_GetKey_Internal(MonoObject* self, int32_t index, Keyframe* result);
MonoArray* AnimationCurve_GetKeys(MonoObject* self);
void AnimationCurve_SmoothTangents(MonoObject* self, int32_t index, float weight);
int32_t AnimationCurve_get_preWrapMode(MonoObject* self);
void AnimationCurve_set_preWrapMode(MonoObject* self, int32_t value);
int32_t AnimationCurve_get_postWrapMode(MonoObject* self);
void AnimationCurve_set_postWrapMode(MonoObject* self, int32_t value);
// Gives the scripting host the transfers of AnimationCurve script fields.
void InstallScriptCurveTransfers();
