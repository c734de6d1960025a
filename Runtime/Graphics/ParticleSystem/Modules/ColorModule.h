#pragma once
// ColorModule: tints each particle's drawn colour over its life.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

class ColorModule : public GradientModule
{
  BRIMO_PARTICLE_MODULE(ColorModule)
};
