#pragma once
// SizeModule: scales each particle's drawn size over its life.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

class SizeModule : public CurveModule
{
  BRIMO_PARTICLE_MODULE(SizeModule)
};
