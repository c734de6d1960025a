/*
 * Evaluates the three axis curves at each particle's normalized age, turns the result into
 * simulation space where needed and adds it to the animated velocity.
 */
#include "Runtime/Graphics/ParticleSystem/Modules/VelocityModule.h"

#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"

void VelocityModule::Update(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state,
                            ParticleSystemParticles& particles, size_t from, size_t to, float)
{
  Matrix4x4f toSimulation;
  // World simulation with local curves uses localToWorld, local simulation with world curves its
  // inverse.
  const bool convert =
    ParticleSystem::GetSpaceConversionMatrix(toSimulation, !roState.moveWithTransform, inWorldSpace, state.localToWorld);
  for (size_t i = from; i < to; ++i)
  {
    float r[3];
    ParticleThreeRandoms(particles.randomSeed[i], r);
    Vector3f v = EvaluateAxes(ParticleNormalizedAge(particles, i), r);
    if (convert)
      v = toSimulation.MultiplyVector3(v);
    particles.animatedVelocity[i] += v;
  }
}
