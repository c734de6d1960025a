#pragma once
// The native side of BrimoEngine.ParticleSystem and
// BrimoEngine.ParticleSystemRenderer. Every call resolves its wrapper (a
// null wrapper or a destroyed component raises NullReferenceException) and
// stores what the script gives as given: negative rates, sizes and speeds
// included. The particle array calls read the array's length before self;
// a null array counts as empty.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Mono/MonoTypes.h"

float ParticleSystem_get_startDelay(MonoObject* self);
void ParticleSystem_set_startDelay(MonoObject* self, float value);
uint8_t ParticleSystem_get_isPlaying(MonoObject* self);
uint8_t ParticleSystem_get_loop(MonoObject* self);
void ParticleSystem_set_loop(MonoObject* self, uint8_t value);
uint8_t ParticleSystem_get_playOnAwake(MonoObject* self);
void ParticleSystem_set_playOnAwake(MonoObject* self, uint8_t value);
float ParticleSystem_get_time(MonoObject* self);
void ParticleSystem_set_time(MonoObject* self, float value);
float ParticleSystem_get_duration(MonoObject* self);
float ParticleSystem_get_playbackSpeed(MonoObject* self);
void ParticleSystem_set_playbackSpeed(MonoObject* self, float value);
int32_t ParticleSystem_get_particleCount(MonoObject* self);
uint8_t ParticleSystem_get_enableEmission(MonoObject* self);
void ParticleSystem_set_enableEmission(MonoObject* self, uint8_t value);
float ParticleSystem_get_emissionRate(MonoObject* self);
void ParticleSystem_set_emissionRate(MonoObject* self, float value);
float ParticleSystem_get_startSpeed(MonoObject* self);
void ParticleSystem_set_startSpeed(MonoObject* self, float value);
float ParticleSystem_get_startSize(MonoObject* self);
void ParticleSystem_set_startSize(MonoObject* self, float value);
float ParticleSystem_get_startRotation(MonoObject* self);
void ParticleSystem_set_startRotation(MonoObject* self, float value);
float ParticleSystem_get_startLifetime(MonoObject* self);
void ParticleSystem_set_startLifetime(MonoObject* self, float value);
void ParticleSystem_INTERNAL_get_startColor(MonoObject* self, ColorRGBAf* value);
void ParticleSystem_INTERNAL_set_startColor(MonoObject* self, const ColorRGBAf* value);
float ParticleSystem_get_gravityModifier(MonoObject* self);
void ParticleSystem_set_gravityModifier(MonoObject* self, float value);
// The whole array, or its first size records when 0 <= size <= its length.
void ParticleSystem_SetParticles(MonoObject* self, MonoArray* particles, int32_t size);
// Fills min(length, particle count) records; returns that count.
int32_t ParticleSystem_GetParticles(MonoObject* self, MonoArray* particles);
void ParticleSystem_Internal_Simulate(MonoObject* self, float t);
void ParticleSystem_Internal_Play(MonoObject* self);
void ParticleSystem_Internal_Stop(MonoObject* self);
void ParticleSystem_Internal_Pause(MonoObject* self);
void ParticleSystem_Internal_Clear(MonoObject* self);
uint8_t ParticleSystem_Internal_IsAlive(MonoObject* self);
void ParticleSystem_Emit(MonoObject* self, int32_t count);

int32_t ParticleSystemRenderer_get_renderMode(MonoObject* self);
void ParticleSystemRenderer_set_renderMode(MonoObject* self, int32_t value);
float ParticleSystemRenderer_get_lengthScale(MonoObject* self);
void ParticleSystemRenderer_set_lengthScale(MonoObject* self, float value);
float ParticleSystemRenderer_get_velocityScale(MonoObject* self);
void ParticleSystemRenderer_set_velocityScale(MonoObject* self, float value);
float ParticleSystemRenderer_get_cameraVelocityScale(MonoObject* self);
void ParticleSystemRenderer_set_cameraVelocityScale(MonoObject* self, float value);
float ParticleSystemRenderer_get_maxParticleSize(MonoObject* self);
void ParticleSystemRenderer_set_maxParticleSize(MonoObject* self, float value);
// The mesh the renderer names, or null when it names none, a gone object or
// an object of another class.
MonoObject* ParticleSystemRenderer_get_mesh(MonoObject* self);
void ParticleSystemRenderer_set_mesh(MonoObject* self, MonoObject* value);
