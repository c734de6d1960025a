#pragma once
// RotationModule: each particle's angular velocity (radians per second)
// over its life.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

struct ParticleSystemReadOnlyState;
struct ParticleSystemState;

class RotationModule : public CurveModule
{
  BRIMO_PARTICLE_MODULE(RotationModule)
public:
  // Adds the curve at each particle's age to the step's angular velocity of
  // particles [from, to).
  void Update(const ParticleSystemReadOnlyState&, const ParticleSystemState&, ParticleSystemParticles& particles,
              size_t from, size_t to, float)
  {
    AddAngularVelocity(particles, from, to, ParticleAgeParameter());
  }
};
