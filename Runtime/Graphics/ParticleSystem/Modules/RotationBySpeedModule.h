#pragma once
// RotationBySpeedModule: adds angular velocity by where each particle's
// speed lies in the range. Unlike the other by-speed modules it widens a
// narrow range at its high end.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

struct ParticleSystemReadOnlyState;
struct ParticleSystemState;

class RotationBySpeedModule : public BySpeedModule<CurveModule>
{
  BRIMO_PARTICLE_MODULE(RotationBySpeedModule)
public:
  void CheckConsistency() override { RaiseHighEnd(); }
  // Adds the curve at each particle's speed fraction to the step's angular
  // velocity of particles [from, to).
  void Update(const ParticleSystemReadOnlyState&, const ParticleSystemState&, ParticleSystemParticles& particles,
              size_t from, size_t to, float)
  {
    AddAngularVelocity(particles, from, to, ParticleSpeedParameter(range));
  }
};
