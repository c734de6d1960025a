/*
 * Carries the script properties and calls of the old particle emitter, animator and renderer to
 * their native components. Plain properties are stamped out by macros that name the class, the
 * resolver and the field; the functions written out by hand deal with arrays, emitting and the
 * renderer's sheet tiles. These resolve self anew on each call and keep nothing between calls.
 * Array getters build a new managed array, while array setters hand the component a pointer to the
 * elements and an int count.
 */
#include "Runtime/Export/LegacyParticleBindings.h"

#include <algorithm>
#include "Runtime/Export/AccessorBindings.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/Filters/Particles/ParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleRenderer.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingBindings.h"

namespace
{
// The three resolvers dereference at once, since a null or destroyed wrapper raises inside
// ScriptingObjectToObject and does not come back as null.
ParticleEmitter& LegacyEmitterOf(MonoObject* self) { return *ScriptingObjectToObject<ParticleEmitter>(self); }
ParticleAnimator& LegacyAnimatorOf(MonoObject* self) { return *ScriptingObjectToObject<ParticleAnimator>(self); }
ParticleRenderer& LegacyRendererOf(MonoObject* self) { return *ScriptingObjectToObject<ParticleRenderer>(self); }

// Takes a pointer to a member so that one null check on the manager serves the particle, color and
// rect classes. Without a manager the result is null, and the array helpers are given a null
// class.
MonoClass* LegacyParticleCommonClass(MonoClass* CommonScriptingClasses::*member)
{
  const MonoManager* manager = GetMonoManager();
  return manager != nullptr ? manager->GetCommonClasses().*member : nullptr;
}

// Negative becomes 0; NaN is kept as given (it is not below 0).
float NotBelowZero(float value) { return value < 0.0f ? 0.0f : value; }

// An array length as the int count the components take (longer arrays are
// cut there; the emitter cuts far below it anyway).
int32_t LegacyArrayCount(size_t length) { return int32_t(std::min<size_t>(length, INT32_MAX)); }

// The text spells out the number 5, while the check that raises it compares with kColorKeyCount,
// so the two have to change together. The leading space is part of the message.
constexpr char kFiveColorsText[] = " Array needs to contain exactly 5 Colors for colorAnimation.";
}

// Fields of a component that scripts read and write as they stand, or (Store)
// with the value adjusted first.
#define BRIMO_LEGACY_PARTICLE_FIELD(Class, Of, name, field, Type, Store)     \
  Type Class##_get_##name(MonoObject* self) { return Type(Of(self).field); } \
  void Class##_set_##name(MonoObject* self, Type value) { Of(self).field = Store(value); }
// The one name is used for both the exported function and the native field, unlike in the macro
// above, which takes them apart. Renaming a field used here would rename the script binding with
// it.
#define BRIMO_LEGACY_PARTICLE_VECTOR(Class, Of, name)                                                   \
  void Class##_INTERNAL_get_##name(MonoObject* self, Vector3f* value) { *value = Of(self).name; }       \
  void Class##_INTERNAL_set_##name(MonoObject* self, const Vector3f* value) { Of(self).name = *value; }
// A nonzero byte stores true, so 2 has the same effect as 1.
#define BRIMO_LEGACY_PARTICLE_FLAG(Class, Of, name)                                         \
  uint8_t Class##_get_##name(MonoObject* self) { return ScriptingBool(Of(self).name); }     \
  void Class##_set_##name(MonoObject* self, uint8_t value) { Of(self).name = value != 0; }
// Stands in as Store for fields that need no adjustment: negative values and NaN go to the field
// unchanged.
#define BRIMO_LEGACY_PARTICLE_AS_GIVEN(value) (value)

// --- ParticleEmitter ----------------------------------------------------------------------------

BRIMO_BOOL_PROPERTY_BINDING(ParticleEmitter, emit, IsEmitting, SetEmit)
BRIMO_BOOL_PROPERTY_BINDING(ParticleEmitter, enabled, GetEnabled, SetEnabled)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleEmitter, LegacyEmitterOf, minSize, minSize, float, NotBelowZero)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleEmitter, LegacyEmitterOf, maxSize, maxSize, float, NotBelowZero)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleEmitter, LegacyEmitterOf, minEnergy, minEnergy, float, NotBelowZero)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleEmitter, LegacyEmitterOf, maxEnergy, maxEnergy, float, NotBelowZero)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleEmitter, LegacyEmitterOf, minEmission, minEmission, float, NotBelowZero)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleEmitter, LegacyEmitterOf, maxEmission, maxEmission, float, NotBelowZero)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleEmitter, LegacyEmitterOf, emitterVelocityScale, emitterVelocityScale, float,
                            BRIMO_LEGACY_PARTICLE_AS_GIVEN)
BRIMO_LEGACY_PARTICLE_VECTOR(ParticleEmitter, LegacyEmitterOf, worldVelocity)
BRIMO_LEGACY_PARTICLE_VECTOR(ParticleEmitter, LegacyEmitterOf, localVelocity)
BRIMO_LEGACY_PARTICLE_VECTOR(ParticleEmitter, LegacyEmitterOf, rndVelocity)
BRIMO_LEGACY_PARTICLE_FLAG(ParticleEmitter, LegacyEmitterOf, useWorldSpace)
BRIMO_LEGACY_PARTICLE_FLAG(ParticleEmitter, LegacyEmitterOf, rndRotation)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleEmitter, LegacyEmitterOf, angularVelocity, angularVelocity, float,
                            BRIMO_LEGACY_PARTICLE_AS_GIVEN)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleEmitter, LegacyEmitterOf, rndAngularVelocity, rndAngularVelocity, float, NotBelowZero)

MonoArray* ParticleEmitter_get_particles(MonoObject* self)
{
  const ParticleEmitter& emitter = LegacyEmitterOf(self);
  // Read once and used for both the array's size and the copy, so that the copy cannot run past
  // the array.
  const int32_t count = emitter.GetParticleCount();
  // The records are written straight into the array's memory, so the managed particle has to keep
  // the layout and size of ScriptingParticle.
  MonoArray* array = CreateScriptArray(LegacyParticleCommonClass(&CommonScriptingClasses::particle), size_t(count));
  // An empty array has no element 0 to take the address of, so with no particles the copy is
  // skipped and the empty array is returned. If no array could be made, the result is null.
  if (array != nullptr && count != 0)
    emitter.GetParticles(static_cast<ScriptingParticle*>(GetScriptArrayElementAddress(array, sizeof(ScriptingParticle), 0)),
                         0, count);
  return array;
}

void ParticleEmitter_set_particles(MonoObject* self, MonoArray* value)
{
  ParticleEmitter& emitter = LegacyEmitterOf(self);
  // A null array counts as length 0, so assigning null and assigning an empty array both end in
  // SetParticles(nullptr, 0). The element address is taken only when there is an element.
  const uintptr_t length = GetScriptArrayLengthOrZero(value);
  const ScriptingParticle* particles =
    length != 0 ? static_cast<const ScriptingParticle*>(GetScriptArrayElementAddress(value, sizeof(ScriptingParticle), 0))
                : nullptr;
  // Capping matters before the narrowing: a length of 3000000000 is passed as 2147483647, where a
  // bare cast to int32_t would give a negative count.
  emitter.SetParticles(particles, LegacyArrayCount(length));
}

int32_t ParticleEmitter_get_particleCount(MonoObject* self) { return LegacyEmitterOf(self).GetParticleCount(); }
void ParticleEmitter_ClearParticles(MonoObject* self) { LegacyEmitterOf(self).ClearParticles(); }

// The emitter resets its position and emits; a negative count would become
// a huge unsigned one (a full array), so it emits nothing.
void ParticleEmitter_Emit2(MonoObject* self, int32_t count) { LegacyEmitterOf(self).Emit(uint32_t(std::max(count, 0))); }

void ParticleEmitter_Emit3(MonoObject* self, const ScriptingParticleEmitArguments* arguments)
{
  ParticleEmitter& emitter = LegacyEmitterOf(self);
  const ScriptingParticleEmitArguments& a = *arguments;
  // The float colour is converted to the ColorRGBA32 the emitter takes. Rotation and angular
  // velocity go on in degrees, with no conversion here, and no range is applied to size or energy.
  emitter.EmitParticle(a.position, a.velocity, a.size, a.energy, ColorRGBA32(a.color), a.rotation, a.angularVelocity);
}

// The time step is passed on as given, zero and negative values included.
void ParticleEmitter_Simulate(MonoObject* self, float deltaTime) { LegacyEmitterOf(self).UpdateParticles(deltaTime); }

// --- ParticleAnimator ---------------------------------------------------------------------------

BRIMO_LEGACY_PARTICLE_FLAG(ParticleAnimator, LegacyAnimatorOf, doesAnimateColor)
BRIMO_LEGACY_PARTICLE_VECTOR(ParticleAnimator, LegacyAnimatorOf, worldRotationAxis)
BRIMO_LEGACY_PARTICLE_VECTOR(ParticleAnimator, LegacyAnimatorOf, localRotationAxis)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleAnimator, LegacyAnimatorOf, sizeGrow, sizeGrow, float, BRIMO_LEGACY_PARTICLE_AS_GIVEN)
BRIMO_LEGACY_PARTICLE_VECTOR(ParticleAnimator, LegacyAnimatorOf, rndForce)
BRIMO_LEGACY_PARTICLE_VECTOR(ParticleAnimator, LegacyAnimatorOf, force)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleAnimator, LegacyAnimatorOf, damping, damping, float, BRIMO_LEGACY_PARTICLE_AS_GIVEN)
BRIMO_BOOL_PROPERTY_BINDING(ParticleAnimator, autodestruct, GetAutodestruct, SetAutodestruct)

MonoArray* ParticleAnimator_get_colorAnimation(MonoObject* self)
{
  // Sized by the same constant that the setter checks, so an array read from here has the length
  // needed to be assigned back.
  ColorRGBAf colors[ParticleAnimator::kColorKeyCount];
  LegacyAnimatorOf(self).GetColorAnimation(colors);
  return ValuesToScriptArray(LegacyParticleCommonClass(&CommonScriptingClasses::color), colors,
                             size_t(ParticleAnimator::kColorKeyCount));
}

void ParticleAnimator_set_colorAnimation(MonoObject* self, MonoArray* value)
{
  ParticleAnimator& animator = LegacyAnimatorOf(self);
  // Comes before the length check because a null array would otherwise count as length 0 and raise
  // the message about five colours.
  ScriptingRequireArgument(value);
  const uintptr_t length = GetScriptArrayLengthOrZero(value);
  // Raising leaves the function, so an array of 4 or 6 colours changes none of the animator's
  // keys, and the call below runs only with the exact count.
  if (length != uintptr_t(ParticleAnimator::kColorKeyCount))
    RaiseEngineException("%s", kFiveColorsText);
  animator.SetColorAnimation(static_cast<const ColorRGBAf*>(GetScriptArrayElementAddress(value, sizeof(ColorRGBAf), 0)),
                             ParticleAnimator::kColorKeyCount);
}

// --- ParticleRenderer ---------------------------------------------------------------------------

BRIMO_LEGACY_PARTICLE_FIELD(ParticleRenderer, LegacyRendererOf, particleRenderMode, m_StretchParticles, int32_t,
                            BRIMO_LEGACY_PARTICLE_AS_GIVEN)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleRenderer, LegacyRendererOf, lengthScale, m_LengthScale, float, BRIMO_LEGACY_PARTICLE_AS_GIVEN)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleRenderer, LegacyRendererOf, velocityScale, m_VelocityScale, float,
                            BRIMO_LEGACY_PARTICLE_AS_GIVEN)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleRenderer, LegacyRendererOf, cameraVelocityScale, m_CameraVelocityScale, float,
                            BRIMO_LEGACY_PARTICLE_AS_GIVEN)
BRIMO_LEGACY_PARTICLE_FIELD(ParticleRenderer, LegacyRendererOf, maxParticleSize, m_MaxParticleSize, float,
                            BRIMO_LEGACY_PARTICLE_AS_GIVEN)

int32_t ParticleRenderer_get_uvAnimationXTile(MonoObject* self) { return LegacyRendererOf(self).GetUVAnimation().xTile; }
int32_t ParticleRenderer_get_uvAnimationYTile(MonoObject* self) { return LegacyRendererOf(self).GetUVAnimation().yTile; }
float ParticleRenderer_get_uvAnimationCycles(MonoObject* self) { return LegacyRendererOf(self).GetUVAnimation().cycles; }

void ParticleRenderer_set_uvAnimationXTile(MonoObject* self, int32_t value)
{
  ParticleRenderer& renderer = LegacyRendererOf(self);
  // Clamped before the comparison, so that 0 or -3 on a sheet that already has one column counts
  // as no change.
  value = std::max(value, 1);
  // Returning early keeps the current frames, including ones a script assigned through uvTiles; a
  // real change rebuilds them.
  if (value == renderer.GetUVAnimation().xTile)
    return;
  renderer.SetXTile(value);
  // The frames are derived from the tile counts, so this has to follow SetXTile; called earlier it
  // would work from the old count.
  renderer.UpdateUVFrames();
}

void ParticleRenderer_set_uvAnimationYTile(MonoObject* self, int32_t value)
{
  ParticleRenderer& renderer = LegacyRendererOf(self);
  // Same order as for the columns: clamp, compare, store, rebuild. Going from 1 by 1 to 4 by 4
  // takes both setters and so rebuilds the frames twice.
  value = std::max(value, 1);
  if (value == renderer.GetUVAnimation().yTile)
    return;
  renderer.SetYTile(value);
  renderer.UpdateUVFrames();
}

void ParticleRenderer_set_uvAnimationCycles(MonoObject* self, float value)
{
  // A negative count becomes 0 and NaN goes through. Unlike the tile setters, this one makes no
  // call to rebuild the frames.
  LegacyRendererOf(self).SetCycles(NotBelowZero(value));
}

MonoArray* ParticleRenderer_get_uvTiles(MonoObject* self)
{
  // Bound by reference, so the renderer's list is not copied an extra time before the managed
  // array is filled.
  const dynamic_array<Rectf>& frames = LegacyRendererOf(self).GetUVFrames();
  return ValuesToScriptArray(LegacyParticleCommonClass(&CommonScriptingClasses::rect), frames.data(), frames.size());
}

void ParticleRenderer_set_uvTiles(MonoObject* self, MonoArray* value)
{
  ParticleRenderer& renderer = LegacyRendererOf(self);
  ScriptingRequireArgument(value);
  // The rectangles are first copied out of the managed array into a temporary list, which is freed
  // when the function returns.
  dynamic_array<Rectf> frames(kMemTempAlloc);
  ScriptArrayToValues(value, frames);
  // Only null is refused above: an empty array arrives here as a count of 0.
  renderer.SetUVFrames(frames.data(), LegacyArrayCount(frames.size()));
}
