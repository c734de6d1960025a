/*
 * Script calls on a particle system or its renderer are forwarded here to the native component.
 * Plain properties are generated by the binding macros, and read-only ones are written out by hand
 * because the macros make a getter and setter pair. The two array calls hand the system a pointer
 * straight into the script array, so particles are read and written in place with no buffer
 * between. Sizes are brought into the int range before they reach the system.
 */
#include "Runtime/Export/ParticleSystemBindings.h"

#include "Runtime/Export/AccessorBindings.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemRenderer.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
// The records of a particle array, or null for an empty one.
ParticleSystemParticle* ParticleRecordsOf(MonoArray* particles, uintptr_t length)
{
  // Element 0 of an empty or null array has no address to take, so the length is tested first and
  // null stands for no records. The element size given must match the script's particle struct,
  // since the system walks the array as native records.
  return length != 0 ? static_cast<ParticleSystemParticle*>(GetScriptArrayElementAddress(particles, sizeof(ParticleSystemParticle), 0))
                     : nullptr;
}
}

// The scalar macro is given the property, its script type and the native getter and setter; the
// names it makes must match the header's declarations.
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystem, startDelay, float, GetStartDelay, SetStartDelay)
uint8_t ParticleSystem_get_isPlaying(MonoObject* self) { return ScriptingBool(ScriptingObjectToObject<ParticleSystem>(self)->IsPlaying()); }
// Flags have a macro of their own because they cross to the script as uint8_t, not as a C++ bool.
BRIMO_BOOL_PROPERTY_BINDING(ParticleSystem, loop, GetLoop, SetLoop)
BRIMO_BOOL_PROPERTY_BINDING(ParticleSystem, playOnAwake, GetPlayOnAwake, SetPlayOnAwake)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystem, time, float, GetTime, SetTime)
float ParticleSystem_get_duration(MonoObject* self) { return ScriptingObjectToObject<ParticleSystem>(self)->GetDuration(); }
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystem, playbackSpeed, float, GetPlaybackSpeed, SetPlaybackSpeed)
int32_t ParticleSystem_get_particleCount(MonoObject* self) { return ScriptingObjectToObject<ParticleSystem>(self)->GetParticleCount(); }
BRIMO_BOOL_PROPERTY_BINDING(ParticleSystem, enableEmission, GetEnableEmission, SetEnableEmission)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystem, emissionRate, float, GetEmissionRate, SetEmissionRate)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystem, startSpeed, float, GetStartSpeed, SetStartSpeed)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystem, startSize, float, GetStartSize, SetStartSize)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystem, startRotation, float, GetStartRotation, SetStartRotation)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystem, startLifetime, float, GetStartLifetime, SetStartLifetime)
BRIMO_VALUE_PROPERTY_BINDING(ParticleSystem, startColor, ColorRGBAf, GetStartColor, SetStartColor)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystem, gravityModifier, float, GetGravityModifier, SetGravityModifier)

// A size past the array's length, or a negative one, takes the whole array.
void ParticleSystem_SetParticles(MonoObject* self, MonoArray* particles, int32_t size)
{
  const uintptr_t length = GetScriptArrayLengthOrZero(particles);
  uintptr_t count = length;
  // With an array of 10, a size of 4 gives 4 records, while 20 or -1 leaves count at 10. A size of
  // 0 is in range and gives 0 records, not the whole array.
  if (size >= 0 && length >= uintptr_t(size))
    count = uintptr_t(size);
  ParticleSystem& system = *ScriptingObjectToObject<ParticleSystem>(self);
  // The system keeps at most what an int counts; an array longer than that
  // is cut there rather than wrapped to a negative count.
  if (count > uintptr_t(INT32_MAX))
    count = uintptr_t(INT32_MAX);
  // The count picks the pointer as well, so a count of 0 passes null together with 0 even when the
  // array has elements.
  system.SetParticles(ParticleRecordsOf(particles, count), int32_t(count));
}

int32_t ParticleSystem_GetParticles(MonoObject* self, MonoArray* particles)
{
  const uintptr_t length = GetScriptArrayLengthOrZero(particles);
  ParticleSystem& system = *ScriptingObjectToObject<ParticleSystem>(self);
  // The capacity is what keeps the system from writing past the array's end; it is capped because
  // a longer length would not fit the int32_t parameter.
  const int32_t capacity = length > uintptr_t(INT32_MAX) ? INT32_MAX : int32_t(length);
  // Testing the full length here is equivalent to testing the capacity, as both are 0 for the same
  // arrays.
  return system.GetParticles(ParticleRecordsOf(particles, length), capacity);
}

void ParticleSystem_Internal_Simulate(MonoObject* self, float t) { ScriptingObjectToObject<ParticleSystem>(self)->Simulate(t); }
void ParticleSystem_Internal_Play(MonoObject* self) { ScriptingObjectToObject<ParticleSystem>(self)->Play(true); }
void ParticleSystem_Internal_Stop(MonoObject* self) { ScriptingObjectToObject<ParticleSystem>(self)->Stop(); }
void ParticleSystem_Internal_Pause(MonoObject* self) { ScriptingObjectToObject<ParticleSystem>(self)->Pause(); }
void ParticleSystem_Internal_Clear(MonoObject* self) { ScriptingObjectToObject<ParticleSystem>(self)->Clear(); }
uint8_t ParticleSystem_Internal_IsAlive(MonoObject* self) { return ScriptingBool(ScriptingObjectToObject<ParticleSystem>(self)->IsAlive()); }
void ParticleSystem_Emit(MonoObject* self, int32_t count) { ScriptingObjectToObject<ParticleSystem>(self)->Emit(count); }

// The render mode crosses as a plain int32_t, and no range check is made at this level.
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystemRenderer, renderMode, int32_t, GetRenderMode, SetRenderMode)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystemRenderer, lengthScale, float, GetLengthScale, SetLengthScale)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystemRenderer, velocityScale, float, GetVelocityScale, SetVelocityScale)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystemRenderer, cameraVelocityScale, float, GetCameraVelocityScale, SetCameraVelocityScale)
BRIMO_SCALAR_PROPERTY_BINDING(ParticleSystemRenderer, maxParticleSize, float, GetMaxParticleSize, SetMaxParticleSize)

MonoObject* ParticleSystemRenderer_get_mesh(MonoObject* self)
{
  // The renderer holds a PPtr, not a raw pointer, so the mesh is looked up at each read; that is
  // how a mesh destroyed meanwhile reads back as null.
  return ObjectToScriptObject(ScriptingObjectToObject<ParticleSystemRenderer>(self)->GetMesh().Dereference());
}

void ParticleSystemRenderer_set_mesh(MonoObject* self, MonoObject* value)
{
  // The mesh is stored by instance ID without being resolved or having its class checked here, so
  // a wrong object shows only when the reference is dereferenced.
  ScriptingObjectToObject<ParticleSystemRenderer>(self)->SetMesh(PPtr<Mesh>::FromInstanceID(ScriptingObjectArgumentID(value)));
}
