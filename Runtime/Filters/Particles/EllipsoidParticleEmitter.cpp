/*
 * Gives newly emitted particles their energy, position, velocity and look from an ellipsoid.
 * SetupParticles walks the new tail of the array, and InitParticle fills one particle and leaves
 * its position for the emitter's bounds. The draws share one random state, so adding, removing or
 * reordering one changes the particles that follow.
 */
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
constexpr int32_t kEllipsoidRandomState = 3;
constexpr float kEllipsoidCubeRoot = 0.33333334f;
}

void EllipsoidParticleEmitter::SetupParticles(ParticleArray& particles, const Vector3f& baseVelocity,
                                              const Matrix3x3f& emitterRotation, uint32_t firstIndex)
{
  const float deltaTime = FrameDeltaTime();
  // Particles before firstIndex are already alive and must keep their values.
  for (size_t i = firstIndex; i < particles.size(); ++i)
  {
    InitParticle(particles[i], baseVelocity, emitterRotation, deltaTime);
    m_PrivateInfo.bounds.Encapsulate(particles[i].position);
  }
}

void EllipsoidParticleEmitter::InitParticle(Particle& particle, const Vector3f& baseVelocity,
                                            const Matrix3x3f& emitterRotation, float deltaTime)
{
  Xorshift128& random = GetSharedRandomState(kEllipsoidRandomState);
  InitParticleEnergy(random, particle, deltaTime);

  particle.position = SpreadStartPosition(random, baseVelocity, deltaTime);

  const Vector3f direction = RandomUnitVector(random);
  // A negative inner range has no cube root: the draw is kept (the order of
  // the draws stays) and taken as 0.
  const float radius = std::max(random.RangedFloat(minEmitterRange, 1.0f), 0.0f);
  // The cube root spreads particles evenly through the volume: a draw of 0.125 gives radius 0.5,
  // and half the radius encloses an eighth of the volume. So minEmitterRange is a share of the
  // volume, not of the radius.
  const Vector3f offset = Scale(direction, ellipsoid) * std::pow(radius, kEllipsoidCubeRoot);
  particle.position += emitterRotation.MultiplyVector3(offset);

  particle.velocity = baseVelocity + emitterRotation.MultiplyVector3(Scale(RandomPointInsideUnitSphere(random), rndVelocity));

  const Vector3f tangent1 = NormalizeSafe(Vector3f(offset.z, 0.0f, -offset.x));
  const Vector3f tangent2 = NormalizeSafe(Vector3f(offset.x, 0.0f, -offset.y));
  const Vector3f normal = NormalizeSafe(offset);
  particle.velocity += emitterRotation.MultiplyVector3(tangentVelocity.x * tangent1);
  particle.velocity += emitterRotation.MultiplyVector3(tangentVelocity.y * tangent2);
  particle.velocity += emitterRotation.MultiplyVector3(tangentVelocity.z * normal);

  // The tangent velocity draws nothing, so the look's draws follow the
  // random velocity's as they would in place.
  InitParticleLook(random, particle);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(EllipsoidParticleEmitter)
