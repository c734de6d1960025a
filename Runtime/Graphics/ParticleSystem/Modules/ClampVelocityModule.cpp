#include "Runtime/Graphics/ParticleSystem/Modules/ClampVelocityModule.h"

void ClampVelocityModule::CheckConsistency()
{
  ClampWithNaNLow(dampen, 0.0f, 1.0f);
  for (MinMaxCurve* limit : {&x, &y, &z, &magnitude})
  {
    RaiseToAtLeast(limit->scalar, 0.0f);
    limit->BuildOptimized();
  }
}
