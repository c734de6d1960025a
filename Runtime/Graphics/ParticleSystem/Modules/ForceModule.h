#pragma once
// ForceModule: an acceleration per axis over each particle's life, kept in
// the particle's velocity. With randomizePerFrame the randoms come from the
// module's own generator, fresh every step, instead of the particle's.

#include "Runtime/Graphics/ParticleSystem/Modules/ValueModules.h"
#include "Runtime/Math/Random.h"

struct ParticleSystemReadOnlyState;
struct ParticleSystemState;

class ForceModule : public ParticleSystemModule, public AxisCurves
{
  BRIMO_PARTICLE_MODULE(ForceModule)
public:
  ForceModule() : ParticleSystemModule(false), inWorldSpace(false), randomizePerFrame(false) {}

  // Adds dt times the curves' acceleration to the lasting velocity of
  // particles [from, to).
  void Update(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state,
              ParticleSystemParticles& particles, size_t from, size_t to, float dt);

  bool inWorldSpace;
  bool randomizePerFrame;
  Xorshift128 random;  // seeded with 0, never reseeded

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    ParticleSystemModule::Transfer(transfer);
    TransferAxes(transfer);
    transfer.Transfer(inWorldSpace, "inWorldSpace");
    transfer.Transfer(randomizePerFrame, "randomizePerFrame");
    transfer.Align();
  }
};
