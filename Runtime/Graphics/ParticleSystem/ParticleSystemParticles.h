#pragma once
// ParticleSystemParticles: the live particles of one particle system, one
// array per attribute (structure of arrays), particle i at index i of every
// array. The update, the modules and the renderer each walk only the
// attributes they use. Scripts see one particle as a ParticleSystemParticle.
//
// Two arrays are optional and stay empty until switched on (never off):
// the axis of rotation (mesh particles, script access) and the emit
// accumulator (birth sub-emitters, script access).
//
// Removal copies the last particle into the freed slot (no order is kept);
// growth sizes every array to exactly the count asked for.

#include <cstddef>
#include <cstdint>
#include "Runtime/Math/Color.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

// The 80-byte record the script interface reads and writes.
struct ParticleSystemParticle
{
  Vector3f position;
  Vector3f velocity;
  Vector3f animatedVelocity;
  Vector3f axisOfRotation;
  float rotation;
  float angularVelocity;
  float size;
  ColorRGBA32 color;
  float randomSeed;
  float lifetime;
  float startLifetime;
  float emitAccumulator;
};
// The managed struct is laid out to these bytes.
static_assert(sizeof(ParticleSystemParticle) == 80);
static_assert(offsetof(ParticleSystemParticle, position) == 0);
static_assert(offsetof(ParticleSystemParticle, velocity) == 12);
static_assert(offsetof(ParticleSystemParticle, animatedVelocity) == 24);
static_assert(offsetof(ParticleSystemParticle, axisOfRotation) == 36);
static_assert(offsetof(ParticleSystemParticle, rotation) == 48);
static_assert(offsetof(ParticleSystemParticle, angularVelocity) == 52);
static_assert(offsetof(ParticleSystemParticle, size) == 56);
static_assert(offsetof(ParticleSystemParticle, color) == 60);
static_assert(offsetof(ParticleSystemParticle, randomSeed) == 64);
static_assert(offsetof(ParticleSystemParticle, lifetime) == 68);
static_assert(offsetof(ParticleSystemParticle, startLifetime) == 72);
static_assert(offsetof(ParticleSystemParticle, emitAccumulator) == 76);

class ParticleSystemParticles
{
public:
  ParticleSystemParticles();

  dynamic_array<Vector3f> position;
  dynamic_array<Vector3f> velocity;
  dynamic_array<Vector3f> animatedVelocity;
  dynamic_array<Vector3f> axisOfRotation;    // optional
  dynamic_array<float> rotation;             // radians
  dynamic_array<float> angularVelocity;      // radians per second, this step
  dynamic_array<float> size;
  dynamic_array<ColorRGBA32> color;
  dynamic_array<float> randomSeed;           // the particle's start random value
  dynamic_array<float> lifetime;             // remaining seconds
  dynamic_array<float> startLifetime;
  dynamic_array<float> emitAccumulator;      // optional

  size_t array_size() const { return position.size(); }
  // Every array (the optional ones while on) to n; capacity grows to
  // exactly n when below it and never shrinks. New slots are not set.
  void array_resize(size_t n);
  // array_resize to n > size, unless memory for the grown arrays cannot be
  // had: then false and nothing changes.
  bool TryGrow(size_t n);
  void element_assign(size_t source, size_t destination);
  void element_swap(size_t a, size_t b);
  // Removes particle i of count by moving particle count - 1 into it and
  // lowering count; the caller resizes once its walk is over.
  void element_remove(size_t i, size_t& count)
  {
    element_assign(count - 1, i);
    --count;
  }

  bool UsesAxisOfRotation() const { return m_UsesAxisOfRotation; }
  bool UsesEmitAccumulator() const { return m_UsesEmitAccumulator; }
  // Existing particles get the axis (0, 1, 0) / an accumulator of 0.
  void SetUsesAxisOfRotation();
  void SetUsesEmitAccumulator();

  // Particles 0 .. n-1 to and from script records; both optional arrays
  // must be on, and for reading the buffer holds n particles.
  void CopyToRecords(ParticleSystemParticle* records, size_t n) const;
  void CopyFromRecords(const ParticleSystemParticle* records, size_t n);

private:
  bool m_UsesAxisOfRotation;
  bool m_UsesEmitAccumulator;
};
