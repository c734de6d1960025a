/*
 * Limits speed by working on the sum of a particle's lasting and animated velocity, then storing
 * only the lasting part. CheckConsistency keeps the limits and dampen in the ranges that the
 * damping formula relies on.
 */
#include "Runtime/Graphics/ParticleSystem/Modules/ClampVelocityModule.h"

#include <cmath>

namespace
{
// value when within ±limit; else its excess over the limit shrunk by dampen.
float DampAboveLimit(float value, float limit, float dampen)
{
  const float magnitude = std::fabs(value);
  if (magnitude <= limit)
    return value;
  // With limit 5 and dampen 0.25, -9 has an excess of 4, which shrinks to 3, and the result is -8.
  const float damped = limit + (magnitude - limit) * (1.0f - dampen);
  return value < 0.0f ? -damped : damped;
}
}

void ClampVelocityModule::CheckConsistency()
{
  ClampWithNaNLow(dampen, 0.0f, 1.0f);
  for (MinMaxCurve* limit : {&x, &y, &z, &magnitude})
  {
    RaiseToAtLeast(limit->scalar, 0.0f);
    limit->BuildOptimized();
  }
}

void ClampVelocityModule::Update(const ParticleSystemReadOnlyState&, const ParticleSystemState&,
                                 ParticleSystemParticles& particles, size_t from, size_t to, float)
{
  for (size_t i = from; i < to; ++i)
  {
    const float t = ParticleNormalizedAge(particles, i);
    const Vector3f animated = particles.animatedVelocity[i];
    const Vector3f total = particles.velocity[i] + animated;
    Vector3f limited;
    if (separateAxis)
    {
      float r[3];
      ParticleThreeRandoms(particles.randomSeed[i], r);
      const Vector3f limit = EvaluateAxes(t, r);
      limited = Vector3f(DampAboveLimit(total.x, limit.x, dampen), DampAboveLimit(total.y, limit.y, dampen),
                         DampAboveLimit(total.z, limit.z, dampen));
    }
    else
    {
      const float limit = magnitude.Evaluate(t, particles.randomSeed[i]);
      // Only the length is damped, so the direction of travel stays the same.
      limited = NormalizeSafe(total) * DampAboveLimit(Magnitude(total), limit, dampen);
    }
    // The animated part is added again whenever the total is formed, so leaving it in would count
    // it twice.
    particles.velocity[i] = limited - animated;
  }
}
