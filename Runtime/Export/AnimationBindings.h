#pragma once
// The native side of BrimoEngine.Animation: the component's settings, its
// clip list, culling, playback and states. A null or destroyed component
// raises NullReferenceException; a null clip to AddClip or RemoveClip raises
// it too. A state index outside the states raises the engine's exception
// "Animation State out of bounds!"; a name no state has is logged by the
// component, never raised.

#include <cstdint>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Mono/MonoTypes.h"

MonoObject* Animation_get_clip(MonoObject* self);
void Animation_set_clip(MonoObject* self, MonoObject* value);
uint8_t Animation_get_playAutomatically(MonoObject* self);
void Animation_set_playAutomatically(MonoObject* self, uint8_t value);
int32_t Animation_get_wrapMode(MonoObject* self);
void Animation_set_wrapMode(MonoObject* self, int32_t value);
uint8_t Animation_get_animatePhysics(MonoObject* self);
void Animation_set_animatePhysics(MonoObject* self, uint8_t value);
int32_t Animation_get_cullingType(MonoObject* self);
void Animation_set_cullingType(MonoObject* self, int32_t value);
uint8_t Animation_get_animateOnlyIfVisible(MonoObject* self);
void Animation_set_animateOnlyIfVisible(MonoObject* self, uint8_t value);
void Animation_INTERNAL_get_localBounds(MonoObject* self, AABB* value);
void Animation_INTERNAL_set_localBounds(MonoObject* self, const AABB* value);
void Animation_AddClip(MonoObject* self, MonoObject* clip, MonoString* newName, int32_t firstFrame, int32_t lastFrame,
                       uint8_t addLoopFrame);
void Animation_RemoveClip(MonoObject* self, MonoObject* clip);
void Animation_RemoveClip2(MonoObject* self, MonoString* clipName);
int32_t Animation_GetClipCount(MonoObject* self);
int32_t Animation_GetStateCount(MonoObject* self);
void Animation_Stop(MonoObject* self);
void Animation_Internal_StopByName(MonoObject* self, MonoString* name);
void Animation_Internal_RewindByName(MonoObject* self, MonoString* name);
void Animation_Rewind(MonoObject* self);
void Animation_Sample(MonoObject* self);
uint8_t Animation_get_isPlaying(MonoObject* self);
uint8_t Animation_IsPlaying(MonoObject* self, MonoString* name);
uint8_t Animation_Play(MonoObject* self, MonoString* animation, int32_t mode);
void Animation_CrossFade(MonoObject* self, MonoString* animation, float fadeLength, int32_t mode);
void Animation_Blend(MonoObject* self, MonoString* animation, float targetWeight, float fadeLength);
MonoObject* Animation_CrossFadeQueued(MonoObject* self, MonoString* animation, float fadeLength, int32_t queue, int32_t mode);
MonoObject* Animation_PlayQueued(MonoObject* self, MonoString* animation, int32_t queue, int32_t mode);
uint8_t Animation_PlayDefaultAnimation(MonoObject* self, int32_t mode);
void Animation_SyncLayer(MonoObject* self, int32_t layer);
MonoObject* Animation_GetState(MonoObject* self, MonoString* name);
MonoObject* Animation_GetStateAtIndex(MonoObject* self, int32_t index);
