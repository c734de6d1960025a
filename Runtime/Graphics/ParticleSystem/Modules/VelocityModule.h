#pragma once
// VelocityModule: a velocity per axis over each particle's life, added for
// the current step only; the curves are in world or in the system's space.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

struct ParticleSystemReadOnlyState;
struct ParticleSystemState;

class VelocityModule : public ParticleSystemModule, public AxisCurves
{
  BRIMO_PARTICLE_MODULE(VelocityModule)
public:
  VelocityModule() : ParticleSystemModule(false), inWorldSpace(false) {}

  // Adds the curves' velocity to the step's animated velocity of particles
  // [from, to); the simulation moves them by it. Not scaled by dt.
  void Update(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state,
              ParticleSystemParticles& particles, size_t from, size_t to, float dt);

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
