#pragma once
// RotationBySpeedModule: adds angular velocity by where each particle's
// speed lies in the range. Unlike the other by-speed modules it widens a
// narrow range at its high end.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

class RotationBySpeedModule : public BySpeedModule<CurveModule>
{
  BRIMO_PARTICLE_MODULE(RotationBySpeedModule)
public:
  void CheckConsistency() override { RaiseHighEnd(); }
};
