#pragma once
// RotationModule: each particle's angular velocity (radians per second)
// over its life.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

class RotationModule : public CurveModule
{
  BRIMO_PARTICLE_MODULE(RotationModule)
};
