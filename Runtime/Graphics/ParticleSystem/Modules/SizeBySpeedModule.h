#pragma once
// SizeBySpeedModule: scales each particle's drawn size by where its speed
// lies in the range.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

class SizeBySpeedModule : public BySpeedModule<CurveModule>
{
  BRIMO_PARTICLE_MODULE(SizeBySpeedModule)
public:
  void CheckConsistency() override { LowerLowEnd(); }
};
