#pragma once
// The native side of BrimoEngine.ParticleEmitter, ParticleAnimator and
// ParticleRenderer (the legacy particles). Each call resolves the wrapper's
// component (a null or destroyed wrapper raises NullReferenceException); the
// emitter's self may be any emitter subclass.
//
// The emitter's ranges and random angular velocity store a negative value as
// 0 (NaN as given) and touch nothing else, so a minimum may exceed its
// maximum. Particles cross as the managed Particle: angles in degrees, the
// colour as four floats. Emit(count) with a count below 1 emits nothing.
// The animator's colour keys take exactly five colours; the renderer's tile
// counts are at least 1 and rebuild the sheet's frames when they change.
// Array arguments that must be there raise "(null)" before anything changes.

#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Mono/MonoTypes.h"

// The managed ParticleEmitArguments: one explicit particle of Emit, passed by
// reference (angles in degrees, the colour as floats).
struct ScriptingParticleEmitArguments
{
  Vector3f position;
  Vector3f velocity;
  float size;
  float energy;
  ColorRGBAf color;
  float rotation;
  float angularVelocity;
};
static_assert(sizeof(ScriptingParticleEmitArguments) == 56, "the managed ParticleEmitArguments is 14 floats");

uint8_t ParticleEmitter_get_emit(MonoObject* self);
void ParticleEmitter_set_emit(MonoObject* self, uint8_t value);
uint8_t ParticleEmitter_get_enabled(MonoObject* self);
void ParticleEmitter_set_enabled(MonoObject* self, uint8_t value);
float ParticleEmitter_get_minSize(MonoObject* self);
void ParticleEmitter_set_minSize(MonoObject* self, float value);
float ParticleEmitter_get_maxSize(MonoObject* self);
void ParticleEmitter_set_maxSize(MonoObject* self, float value);
float ParticleEmitter_get_minEnergy(MonoObject* self);
void ParticleEmitter_set_minEnergy(MonoObject* self, float value);
float ParticleEmitter_get_maxEnergy(MonoObject* self);
void ParticleEmitter_set_maxEnergy(MonoObject* self, float value);
float ParticleEmitter_get_minEmission(MonoObject* self);
void ParticleEmitter_set_minEmission(MonoObject* self, float value);
float ParticleEmitter_get_maxEmission(MonoObject* self);
void ParticleEmitter_set_maxEmission(MonoObject* self, float value);
float ParticleEmitter_get_emitterVelocityScale(MonoObject* self);
void ParticleEmitter_set_emitterVelocityScale(MonoObject* self, float value);
void ParticleEmitter_INTERNAL_get_worldVelocity(MonoObject* self, Vector3f* value);
void ParticleEmitter_INTERNAL_set_worldVelocity(MonoObject* self, const Vector3f* value);
void ParticleEmitter_INTERNAL_get_localVelocity(MonoObject* self, Vector3f* value);
void ParticleEmitter_INTERNAL_set_localVelocity(MonoObject* self, const Vector3f* value);
void ParticleEmitter_INTERNAL_get_rndVelocity(MonoObject* self, Vector3f* value);
void ParticleEmitter_INTERNAL_set_rndVelocity(MonoObject* self, const Vector3f* value);
uint8_t ParticleEmitter_get_useWorldSpace(MonoObject* self);
void ParticleEmitter_set_useWorldSpace(MonoObject* self, uint8_t value);
uint8_t ParticleEmitter_get_rndRotation(MonoObject* self);
void ParticleEmitter_set_rndRotation(MonoObject* self, uint8_t value);
float ParticleEmitter_get_angularVelocity(MonoObject* self);
void ParticleEmitter_set_angularVelocity(MonoObject* self, float value);
float ParticleEmitter_get_rndAngularVelocity(MonoObject* self);
void ParticleEmitter_set_rndAngularVelocity(MonoObject* self, float value);
MonoArray* ParticleEmitter_get_particles(MonoObject* self);
void ParticleEmitter_set_particles(MonoObject* self, MonoArray* value);
int32_t ParticleEmitter_get_particleCount(MonoObject* self);
void ParticleEmitter_ClearParticles(MonoObject* self);
void ParticleEmitter_Emit2(MonoObject* self, int32_t count);
void ParticleEmitter_Emit3(MonoObject* self, const ScriptingParticleEmitArguments* arguments);
void ParticleEmitter_Simulate(MonoObject* self, float deltaTime);

uint8_t ParticleAnimator_get_doesAnimateColor(MonoObject* self);
void ParticleAnimator_set_doesAnimateColor(MonoObject* self, uint8_t value);
void ParticleAnimator_INTERNAL_get_worldRotationAxis(MonoObject* self, Vector3f* value);
void ParticleAnimator_INTERNAL_set_worldRotationAxis(MonoObject* self, const Vector3f* value);
void ParticleAnimator_INTERNAL_get_localRotationAxis(MonoObject* self, Vector3f* value);
void ParticleAnimator_INTERNAL_set_localRotationAxis(MonoObject* self, const Vector3f* value);
float ParticleAnimator_get_sizeGrow(MonoObject* self);
void ParticleAnimator_set_sizeGrow(MonoObject* self, float value);
void ParticleAnimator_INTERNAL_get_rndForce(MonoObject* self, Vector3f* value);
void ParticleAnimator_INTERNAL_set_rndForce(MonoObject* self, const Vector3f* value);
void ParticleAnimator_INTERNAL_get_force(MonoObject* self, Vector3f* value);
void ParticleAnimator_INTERNAL_set_force(MonoObject* self, const Vector3f* value);
float ParticleAnimator_get_damping(MonoObject* self);
void ParticleAnimator_set_damping(MonoObject* self, float value);
uint8_t ParticleAnimator_get_autodestruct(MonoObject* self);
void ParticleAnimator_set_autodestruct(MonoObject* self, uint8_t value);
MonoArray* ParticleAnimator_get_colorAnimation(MonoObject* self);
void ParticleAnimator_set_colorAnimation(MonoObject* self, MonoArray* value);

int32_t ParticleRenderer_get_particleRenderMode(MonoObject* self);
void ParticleRenderer_set_particleRenderMode(MonoObject* self, int32_t value);
float ParticleRenderer_get_lengthScale(MonoObject* self);
void ParticleRenderer_set_lengthScale(MonoObject* self, float value);
float ParticleRenderer_get_velocityScale(MonoObject* self);
void ParticleRenderer_set_velocityScale(MonoObject* self, float value);
float ParticleRenderer_get_cameraVelocityScale(MonoObject* self);
void ParticleRenderer_set_cameraVelocityScale(MonoObject* self, float value);
float ParticleRenderer_get_maxParticleSize(MonoObject* self);
void ParticleRenderer_set_maxParticleSize(MonoObject* self, float value);
int32_t ParticleRenderer_get_uvAnimationXTile(MonoObject* self);
void ParticleRenderer_set_uvAnimationXTile(MonoObject* self, int32_t value);
int32_t ParticleRenderer_get_uvAnimationYTile(MonoObject* self);
void ParticleRenderer_set_uvAnimationYTile(MonoObject* self, int32_t value);
float ParticleRenderer_get_uvAnimationCycles(MonoObject* self);
void ParticleRenderer_set_uvAnimationCycles(MonoObject* self, float value);
MonoArray* ParticleRenderer_get_uvTiles(MonoObject* self);
void ParticleRenderer_set_uvTiles(MonoObject* self, MonoArray* value);
