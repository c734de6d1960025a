#pragma once
// The legacy particle record and the per-frame block that an emitter shares
// with its animator, world collider and renderer on the same game object.
//
// A particle array never holds more than kMaxLegacyParticles: every path that
// adds particles clamps to it. Removal moves the last particle into the hole,
// so order is not kept; a walk that removes at i looks at i again.

#include <cstdint>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

inline constexpr uint32_t kMaxLegacyParticles = 16250;

struct Particle
{
  Vector3f position;   // simulation space (world or the emitter's local space)
  Vector3f velocity;   // units per second, simulation space
  float size;
  float rotation;         // radians
  float angularVelocity;  // radians per second
  float energy;           // seconds of life left; not above 0 means dead
  float startEnergy;
  ColorRGBA32 color;
};

typedef dynamic_array<Particle> ParticleArray;

// A particle as scripts see it: angles in degrees, the colour as floats 0..1.
struct ScriptingParticle
{
  Vector3f position;
  Vector3f velocity;
  float size;
  float rotation;
  float angularVelocity;
  float energy;
  float startEnergy;
  ColorRGBAf color;
};
static_assert(sizeof(ScriptingParticle) == 60, "the managed Particle is 15 floats");

struct ParticleEmitterInfo
{
  MinMaxAABB bounds;                   // around the positions, simulation space
  float maxEmitterParticleSize = 0.0f; // the emitter's maxSize
  float maxParticleSize = 0.0f;        // largest size a particle reaches (animator growth)
  float maxEnergy = 0.0f;              // the emitter's maxEnergy clamped to 0..1e20
  bool useWorldSpace = false;
  bool hadEverEmitted = false;
  bool isEmitting = false;
};

inline void RemoveParticle(ParticleArray& particles, size_t index)
{
  particles[index] = particles.back();
  particles.pop_back();
}
