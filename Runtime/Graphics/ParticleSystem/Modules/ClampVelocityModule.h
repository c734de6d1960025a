#pragma once
// ClampVelocityModule: damps the part of each particle's speed above a limit
// curve, per axis or on the whole speed.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"

struct ParticleSystemReadOnlyState;
struct ParticleSystemState;

class ClampVelocityModule : public ParticleSystemModule, public AxisCurves
{
  BRIMO_PARTICLE_MODULE(ClampVelocityModule)
public:
  ClampVelocityModule() : ParticleSystemModule(false), separateAxis(false), dampen(1.0f) {}

  // dampen into [0, 1]; every limit's scalar at least 0.
  void CheckConsistency() override;
  // Damps the total velocity of particles [from, to) above the limit: the
  // excess shrinks by dampen each step (not scaled by dt), in simulation
  // space; the lasting velocity takes the change.
  void Update(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state,
              ParticleSystemParticles& particles, size_t from, size_t to, float dt);

  MinMaxCurve magnitude;
  bool separateAxis;
  float dampen;  // share of the excess speed removed per step

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    ParticleSystemModule::Transfer(transfer);
    TransferAxes(transfer);
    transfer.Transfer(magnitude, "magnitude");
    transfer.Transfer(separateAxis, "separateAxis");
    transfer.Align();
    transfer.Transfer(dampen, "dampen");
  }
};
