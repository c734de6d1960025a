#pragma once
// SubModule: up to three other systems that emit where this system's
// particles live (birth), die or collide. The slot numbers are those of the
// sub-emitter events and of the state's active flags.

#include <cstddef>
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"

class ParticleSystem;
class ParticleSystemParticles;
struct ParticleSystemReadOnlyState;
struct ParticleSystemState;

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

  // Each slot's system, found or loaded, in slot order; null for an empty
  // slot, a destroyed system or an object of another class. Ignores
  // "enabled": callers that care check it.
  void GetSubEmitters(ParticleSystem* out[kSubEmitterTypeCount]) const;
  // The slot names a system that is live or can be loaded.
  bool HasSubEmitter(int slot) const;

  // The birth trigger for particles [first, end) after a step of dt: every
  // particle inside the birth sub-emitter's window records an event, its
  // emission carry-over kept in its emit accumulator. Runs only while the
  // birth slot is active this frame; a full event view drops the rest.
  static void EmitBirth(const ParticleSystemReadOnlyState& ro, ParticleSystemState& state,
                        ParticleSystemParticles& particles, size_t first, size_t end, float dt);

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

// Names each system once, at its last slot: for the slot pairs (0, 1),
// (0, 2), (1, 2) the earlier slot is cleared when it equals the later one.
void RemoveDuplicateSubEmitters(ParticleSystem* subEmitters[kSubEmitterTypeCount]);
