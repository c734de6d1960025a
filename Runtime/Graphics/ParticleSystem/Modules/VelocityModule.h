#pragma once
// VelocityModule: a velocity per axis over each particle's life, added for
// the current step only; the curves are in world or in the system's space.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

class VelocityModule : public ParticleSystemModule, public AxisCurves
{
  BRIMO_PARTICLE_MODULE(VelocityModule)
public:
  VelocityModule() : ParticleSystemModule(false), inWorldSpace(false) {}

  bool inWorldSpace;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    ParticleSystemModule::Transfer(transfer);
    TransferAxes(transfer);
    transfer.Transfer(inWorldSpace, "inWorldSpace");
    transfer.Align();
  }
};
