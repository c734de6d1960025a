#pragma once
// SubModule: up to three other systems that emit where this system's
// particles live (birth), die or collide. The slot numbers are those of the
// sub-emitter events and of the state's active flags.

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"

class ParticleSystem;

enum SubEmitterSlot : int
{
  kSubEmitterBirth = 0,
  kSubEmitterDeath = 1,
  kSubEmitterCollision = 2,
  kSubEmitterTypeCount = 3
};

class SubModule : public ParticleSystemModule
{
  BRIMO_PARTICLE_MODULE(SubModule)
public:
  SubModule() : ParticleSystemModule(false) {}

  PPtr<ParticleSystem> subEmitters[kSubEmitterTypeCount];

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    ParticleSystemModule::Transfer(transfer);
    transfer.Transfer(subEmitters[kSubEmitterBirth], "subEmitterBirth");
    transfer.Transfer(subEmitters[kSubEmitterDeath], "subEmitterDeath");
    transfer.Transfer(subEmitters[kSubEmitterCollision], "subEmitterCollision");
  }
};
