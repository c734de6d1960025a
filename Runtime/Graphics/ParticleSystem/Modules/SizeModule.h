#pragma once
// SizeModule: scales each particle's drawn size over its life.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemState.h"

class SizeModule : public CurveModule
{
  BRIMO_PARTICLE_MODULE(SizeModule)
public:
  // Draw time: each size times the curve at the particle's age (0 where
  // the curve is not above 0).
  void UpdateRenderSizes(const ParticleSystemParticles& particles, float* sizes)
  {
    ScaleSizes(particles, sizes, ParticleAgeParameter());
  }
  // The bounds' size factor grows by the curve's scalar, whatever its mode.
  void UpdateSystemState(ParticleSystemState& state) const { state.maxSize *= curve.scalar; }
};
