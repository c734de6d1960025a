#pragma once
// InitialModule: the start values of every new particle (lifetime, speed,
// colour, size, rotation), gravity, and the cap on the particle count. It
// always runs: its enabled flag is stored (as true) and has no effect.

#include <cstdint>
#include "Runtime/Graphics/ParticleSystem/ParticleSystemCurves.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemGradients.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemModule.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Math/Vector3.h"

struct ParticleSystemReadOnlyState;
struct ParticleSystemState;
class ParticleSystemParticles;

class InitialModule : public ParticleSystemModule
{
  BRIMO_PARTICLE_MODULE(InitialModule)
public:
  InitialModule();

  // Lifetime at least 0.05 and size at least 0, fast forms rebuilt.
  void CheckConsistency() override;
  // Seeds the generator from the system's seed, or from the next value of
  // this module's own counter when the seed is 0.
  void AwakeFromLoad(const ParticleSystemReadOnlyState& roState);
  // Particles first .. count - 1 get their start values, one draw of the
  // generator each, shared by every value of that particle; they start at
  // the emit matrix's position heading along its z axis. t is the end of the
  // emission interval.
  void Start(const ParticleSystemReadOnlyState& roState, ParticleSystemParticles& particles, const Matrix4x4f& emitMatrix,
             size_t first, float t);
  // Each step's start for particles [from, to): no added velocity or spin,
  // and gravity for dt.
  void Update(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state,
              ParticleSystemParticles& particles, size_t from, size_t to, float dt) const;
  // The physics gravity times the modifier, turned into the transform's
  // space when the particles live in it.
  Vector3f GetGravity(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state) const;
  // The largest size factor of the update starts from the start size.
  void CalculateMaxSize(ParticleSystemState& state) const;
  // A negative stored cap counts as no particles.
  int32_t GetMaxNumParticles() const { return maxNumParticles > 0 ? maxNumParticles : 0; }

  MinMaxCurve startLifetime;
  MinMaxCurve startSpeed;
  MinMaxGradient startColor;
  MinMaxCurve startSize;
  MinMaxCurve startRotation;   // radians
  float gravityModifier;
  float inheritVelocity;
  int32_t maxNumParticles;     // kept as stored; see GetMaxNumParticles
  Xorshift128 random;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    m_Enabled = true;
    ParticleSystemModule::Transfer(transfer);
    transfer.Transfer(startLifetime, "startLifetime");
    transfer.Transfer(startSpeed, "startSpeed");
    transfer.Transfer(startColor, "startColor");
    transfer.Transfer(startSize, "startSize");
    transfer.Transfer(startRotation, "startRotation");
    transfer.Transfer(gravityModifier, "gravityModifier");
    transfer.Transfer(inheritVelocity, "inheritVelocity");
    transfer.Transfer(maxNumParticles, "maxNumParticles");
  }
};

// The generators' start: x = s, then each word = previous · 1812433253 + 1.
// Automatic seeds come from a counter per module type, the first one 4920.
uint32_t NextInitialModuleSeed();
uint32_t NextShapeModuleSeed();
