#pragma once
// ColorModule: tints each particle's drawn colour over its life.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"
#include "Runtime/Graphics/ParticleSystem/ParticleRenderData.h"

class ColorModule : public GradientModule
{
  BRIMO_PARTICLE_MODULE(ColorModule)
public:
  // Draw time: each colour of the render data times the gradient at the
  // particle's age.
  void UpdateRenderColors(const ParticleSystemParticles& particles, ParticleRenderData& renderData) const
  {
    TintColors(particles, renderData.color.data(), ParticleAgeParameter());
  }
};
