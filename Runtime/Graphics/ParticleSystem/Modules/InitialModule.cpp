#include "Runtime/Graphics/ParticleSystem/Modules/InitialModule.h"

#include "Runtime/Graphics/ParticleSystem/ParticleSystemState.h"

namespace
{
// Main thread only (post-load).
uint32_t gInitialSeedCounter = 4919;
uint32_t gShapeSeedCounter = 4919;
}

uint32_t NextInitialModuleSeed()
{
  return ++gInitialSeedCounter;
}

uint32_t NextShapeModuleSeed()
{
  return ++gShapeSeedCounter;
}

InitialModule::InitialModule()
  : ParticleSystemModule(true), gravityModifier(0.0f), inheritVelocity(0.0f), maxNumParticles(1000)
{
}

void InitialModule::CheckConsistency()
{
  RaiseToAtLeast(startLifetime.scalar, 0.05f);
  startLifetime.BuildOptimized();
  RaiseToAtLeast(startSize.scalar, 0.0f);
  startSize.BuildOptimized();
}

void InitialModule::AwakeFromLoad(const ParticleSystemReadOnlyState& roState)
{
  random.SetSeed(roState.randomSeed != 0 ? roState.randomSeed : NextInitialModuleSeed());
}
