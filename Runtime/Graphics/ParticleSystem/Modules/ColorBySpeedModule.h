#pragma once
// ColorBySpeedModule: tints each particle's drawn colour by where its speed
// lies in the range.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderData.h"

class ColorBySpeedModule : public BySpeedModule<GradientModule>
{
  BRIMO_PARTICLE_MODULE(ColorBySpeedModule)
public:
  void CheckConsistency() override { LowerLowEnd(); }
  // Draw time: each colour of the render data times the gradient at the
  // particle's speed fraction.
  void UpdateRenderColors(const ParticleSystemParticles& particles, ParticleRenderData& renderData) const
  {
    TintColors(particles, renderData.color.data(), ParticleSpeedParameter(range));
  }
};
