/*
 * Keeps the parallel particle arrays equal in length and in step. Resizing, moving, swapping and
 * record copying all go through ForEachArray, which skips an optional array until its flag is on.
 * Switching one on sizes and fills it for the particles already present, and from then on it
 * follows the others.
 */
#include "Runtime/Graphics/ParticleSystem/ParticleSystemParticles.h"

#include <utility>

ParticleSystemParticles::ParticleSystemParticles() : m_UsesAxisOfRotation(false), m_UsesEmitAccumulator(false) {}

namespace
{
// Calls visit(array, record member) for every array in use, in order.
template<class Particles, class Visit>
void ForEachArray(Particles& p, Visit visit)
{
  // Each visit pairs an array with its record field; an attribute left out here would be neither
  // resized, moved nor copied.
  visit(p.position, &ParticleSystemParticle::position);
  visit(p.velocity, &ParticleSystemParticle::velocity);
  visit(p.animatedVelocity, &ParticleSystemParticle::animatedVelocity);
  if (p.UsesAxisOfRotation())
    visit(p.axisOfRotation, &ParticleSystemParticle::axisOfRotation);
  visit(p.rotation, &ParticleSystemParticle::rotation);
  visit(p.angularVelocity, &ParticleSystemParticle::angularVelocity);
  visit(p.size, &ParticleSystemParticle::size);
  visit(p.color, &ParticleSystemParticle::color);
  visit(p.randomSeed, &ParticleSystemParticle::randomSeed);
  visit(p.lifetime, &ParticleSystemParticle::lifetime);
  visit(p.startLifetime, &ParticleSystemParticle::startLifetime);
  if (p.UsesEmitAccumulator())
    visit(p.emitAccumulator, &ParticleSystemParticle::emitAccumulator);
}
}

void ParticleSystemParticles::array_resize(size_t n)
{
  ForEachArray(*this, [n](auto& array, auto) { array.resize_uninitialized(n); });
}

bool ParticleSystemParticles::TryGrow(size_t n)
{
  if (n > position.capacity())
  {
    // The arrays grow one by one and a failed growth would be fatal: first
    // make sure the whole growth fits.
    size_t bytes = 0;
    // With both optional arrays off a particle takes 64 bytes, so n = 1000 probes for 64000 bytes
    // in one block.
    ForEachArray(*this, [&bytes, n](auto& array, auto) { bytes += n * sizeof(array[0]); });
    void* probe = BRIMO_MALLOC_NULL(kMemDynamicArray, bytes, kDefaultMemoryAlignment);
    if (probe == nullptr)
      return false;
    BRIMO_FREE(kMemDynamicArray, probe);
  }
  array_resize(n);
  return true;
}

void ParticleSystemParticles::element_assign(size_t source, size_t destination)
{
  // Source and destination may be equal: removing the last particle through element_remove copies
  // it onto itself before the count drops.
  ForEachArray(*this, [=](auto& array, auto) { array[destination] = array[source]; });
}

void ParticleSystemParticles::element_swap(size_t a, size_t b)
{
  ForEachArray(*this, [=](auto& array, auto) { std::swap(array[a], array[b]); });
}

void ParticleSystemParticles::SetUsesAxisOfRotation()
{
  // Calling this again resets the axis of every particle, including those already set.
  m_UsesAxisOfRotation = true;
  axisOfRotation.resize_uninitialized(array_size());
  for (Vector3f& axis : axisOfRotation)
    axis = Vector3f(0.0f, 1.0f, 0.0f);
}

void ParticleSystemParticles::SetUsesEmitAccumulator()
{
  m_UsesEmitAccumulator = true;
  emitAccumulator.resize_uninitialized(array_size());
  for (float& accumulator : emitAccumulator)
    accumulator = 0.0f;
}

void ParticleSystemParticles::CopyToRecords(ParticleSystemParticle* records, size_t n) const
{
  // An array that is off is not visited, so its field in the records would keep whatever the
  // buffer held before.
  ForEachArray(*this, [=](const auto& array, auto member) {
    for (size_t i = 0; i < n; ++i)
      records[i].*member = array[i];
  });
}

void ParticleSystemParticles::CopyFromRecords(const ParticleSystemParticle* records, size_t n)
{
  ForEachArray(*this, [=](auto& array, auto member) {
    for (size_t i = 0; i < n; ++i)
      array[i] = records[i].*member;
  });
}
