/*
 * Turns per-axis acceleration curves into lasting velocity: each particle's curves are evaluated
 * at its age, rotated into the simulation space if the spaces differ, and integrated over dt.
 */
#include "Runtime/Graphics/ParticleSystem/Modules/ForceModule.h"

#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

void ForceModule::Update(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state,
                         ParticleSystemParticles& particles, size_t from, size_t to, float dt)
{
  Matrix4x4f toSimulation;
  const bool convert =
    ParticleSystem::GetSpaceConversionMatrix(toSimulation, !roState.moveWithTransform, inWorldSpace, state.localToWorld);
  for (size_t i = from; i < to; ++i)
  {
    float r[3];
    if (randomizePerFrame)
    {
      // The module's sequence runs on across particles and steps.
      r[0] = random.NextUnitFloat();
      r[1] = random.NextUnitFloat();
      r[2] = random.NextUnitFloat();
    }
    else
      ParticleThreeRandoms(particles.randomSeed[i], r);
    // Randoms derived from the stored seed are the same on every step, so the particle keeps its
    // place between the curves.
    Vector3f f = EvaluateAxes(ParticleNormalizedAge(particles, i), r);
    if (convert)
      f = toSimulation.MultiplyVector3(f);
    // An acceleration of 10 over a step of 0.02 adds 0.2.
    particles.velocity[i] += f * dt;
  }
}
