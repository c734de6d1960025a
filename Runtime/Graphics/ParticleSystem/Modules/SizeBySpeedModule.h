#pragma once
// SizeBySpeedModule: scales each particle's drawn size by where its speed
// lies in the range.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemState.h"

class SizeBySpeedModule : public BySpeedModule<CurveModule>
{
  BRIMO_PARTICLE_MODULE(SizeBySpeedModule)
public:
  void CheckConsistency() override { LowerLowEnd(); }
  // Draw time: each size times the curve at the particle's speed fraction.
  void UpdateRenderSizes(const ParticleSystemParticles& particles, float* sizes)
  {
    ScaleSizes(particles, sizes, ParticleSpeedParameter(range));
  }
  // The bounds' size factor grows by the curve's scalar, whatever its mode.
  void UpdateSystemState(ParticleSystemState& state) const { state.maxSize *= curve.scalar; }
};
