#pragma once
// The native side of BrimoEngine.AnimationState. A state is owned by its
// animation component; its script wrapper is made on first use and held
// weakly, so one state answers with one wrapper until no script holds it.
// A wrapper whose state is gone (its clip removed, its component destroyed)
// raises an empty NullReferenceException.

#include <cstdint>
#include "Runtime/Mono/MonoTypes.h"

class AnimationState;

// The state's wrapper; null for no state or without the engine classes.
MonoObject* AnimationStateToScriptObject(AnimationState* state);

uint8_t AnimationState_get_enabled(MonoObject* self);
void AnimationState_set_enabled(MonoObject* self, uint8_t value);
float AnimationState_get_weight(MonoObject* self);
void AnimationState_set_weight(MonoObject* self, float value);
int32_t AnimationState_get_wrapMode(MonoObject* self);
void AnimationState_set_wrapMode(MonoObject* self, int32_t value);
float AnimationState_get_time(MonoObject* self);
void AnimationState_set_time(MonoObject* self, float value);
float AnimationState_get_normalizedTime(MonoObject* self);
void AnimationState_set_normalizedTime(MonoObject* self, float value);
float AnimationState_get_speed(MonoObject* self);
void AnimationState_set_speed(MonoObject* self, float value);
float AnimationState_get_normalizedSpeed(MonoObject* self);
void AnimationState_set_normalizedSpeed(MonoObject* self, float value);
float AnimationState_get_length(MonoObject* self);
int32_t AnimationState_get_layer(MonoObject* self);
void AnimationState_set_layer(MonoObject* self, int32_t value);
MonoObject* AnimationState_get_clip(MonoObject* self);
void AnimationState_AddMixingTransform(MonoObject* self, MonoObject* mix, uint8_t recursive);
void AnimationState_RemoveMixingTransform(MonoObject* self, MonoObject* mix);
MonoString* AnimationState_get_name(MonoObject* self);
void AnimationState_set_name(MonoObject* self, MonoString* value);
int32_t AnimationState_get_blendMode(MonoObject* self);
void AnimationState_set_blendMode(MonoObject* self, int32_t value);
