#pragma once
// ColorBySpeedModule: tints each particle's drawn colour by where its speed
// lies in the range.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

class ColorBySpeedModule : public BySpeedModule<GradientModule>
{
  BRIMO_PARTICLE_MODULE(ColorBySpeedModule)
public:
  void CheckConsistency() override { LowerLowEnd(); }
};
