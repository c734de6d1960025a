/*
 * Bounces particles by comparing where each one is with where it was a step ago: a change of side
 * means it crossed a plane. UpdatePlanes fills the plane table and numPlanes, which Update only
 * reads, so it must run first. Update then mirrors position and velocity, takes lifetime, and
 * kills particles that are spent or too slow.
 */
#include "Runtime/Graphics/ParticleSystem/Modules/CollisionModule.h"

#include <cmath>
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Math/Quaternion.h"

CollisionModule::CollisionModule()
  : ParticleSystemModule(false), type(0), numPlanes(0), dampen(0.0f), bounce(1.0f), energyLossOnCollision(0.0f),
    minKillSpeed(0.0f)
{
  for (Plane& plane : planes)
    plane = Plane{Vector3f::zero, 0.0f};
}

void CollisionModule::CheckConsistency()
{
  ClampWithNaNLow(dampen, 0.0f, 2.0f);
  ClampWithNaNLow(bounce, 0.0f, 2.0f);
  ClampWithNaNLow(energyLossOnCollision, 0.0f, 1.0f);
}

void CollisionModule::UpdatePlanes(const ParticleSystemReadOnlyState& ro, const ParticleSystemState& state)
{
  numPlanes = 0;
  for (Plane& plane : planes)
    plane = Plane{Vector3f::zero, 0.0f};
  Matrix4x4f worldToLocal = Matrix4x4f::identity;
  const bool local = ro.moveWithTransform;
  if (local)
    InvertMatrix3D(state.localToWorld, worldToLocal);
  for (const PPtr<Transform>& primitive : primitives)
  {
    const Transform* transform = primitive.Dereference();
    if (transform == nullptr)
      continue;
    Vector3f point = transform->GetPosition();
    Vector3f normal = RotateVectorByQuat(transform->GetRotation(), Vector3f(0.0f, 1.0f, 0.0f));
    if (local)
    {
      point = worldToLocal.MultiplyPoint3(point);
      normal = worldToLocal.MultiplyVector3(normal);
    }
    float invLength = 0.0f;
    const Vector3f unit = NormalizeRobust(normal, invLength);
    // Written as a negated test so that NaN is rejected too.
    if (!(invLength > 0.0f) || !std::isfinite(invLength))
      continue;
    // Skipped references leave no gap, so a plane's index can differ from its reference's. The
    // distance makes Dot(n, p) + d the signed height: a plane through y = 2 facing up has d = -2,
    // and y = 5 gives 3.
    planes[numPlanes++] = Plane{unit, -Dot(normal, point) * invLength};
  }
}

void CollisionModule::Update(const ParticleSystemReadOnlyState& ro, ParticleSystemState& state,
                             ParticleSystemParticles& particles, size_t first, size_t& end, float dt) const
{
  if (type != 0 || numPlanes <= 0)
    return;
  const float kd = 1.0f - dampen;
  // Scales the normal part by bounce after the reflection. A speed of 4 into the plane, with
  // dampen 0.25 and bounce 0.5, leaves at 4 * 0.75 * 0.5 = 1.5.
  const float kb = 1.0f - bounce;
  const float minKillSpeedSqr = minKillSpeed * minKillSpeed;
  size_t count = particles.array_size();
  for (int plane = 0; plane < numPlanes; ++plane)
  {
    const Vector3f n = planes[plane].normal;
    const float d = planes[plane].distance;
    // No increment here: after a kill, slot i may hold another particle that still needs testing.
    for (size_t i = first; i < end;)
    {
      const Vector3f pos = particles.position[i];
      const Vector3f vel = particles.velocity[i] + particles.animatedVelocity[i];
      const Vector3f prev = pos - vel * dt;
      const float dNow = Dot(n, pos) + d;
      const float dPrev = Dot(n, prev) + d;
      // A particle on the plane counts as on its positive side.
      if ((dNow >= 0.0f) == (dPrev >= 0.0f))
      {
        ++i;
        continue;
      }
      // Share of the way back to the crossing: dNow = -1 and dPrev = 3 give 0.25. The sides
      // differ, so one distance is below zero and the divisor can't be 0.
      const float w = std::fabs(dNow) / (std::fabs(dPrev) + std::fabs(dNow));
      const Vector3f hit = pos * (1.0f - w) + prev * w;
      const Vector3f offset = ReflectVector(pos - hit, n) * kd;
      particles.position[i] = hit + offset - n * (kb * Dot(n, offset));
      const Vector3f reflected = ReflectVector(vel, n) * kd;
      particles.velocity[i] = reflected - n * (kb * Dot(n, reflected)) - particles.animatedVelocity[i];
      // Raised before the lifetime loss and the kill, while slot i still holds this particle.
      if (state.subEmitterActive[kSubEmitterCollision] && state.subEmitterEventCount < state.subEmitterEventCapacity)
      {
        ParticleSystemEmissionState emission;
        ParticleSystem::TriggerSubEmitter(emission, ro, state, particles, kSubEmitterCollision, i, 0.0f,
                                          ParticleSystem::kDeathAndCollisionInterval, 1.0f);
      }
      particles.lifetime[i] -= particles.startLifetime[i] * energyLossOnCollision;
      const Vector3f after = particles.velocity[i] + particles.animatedVelocity[i];
      if (particles.lifetime[i] < 0.0f || SqrMagnitude(after) < minKillSpeedSqr)
      {
        const size_t before = count;
        ParticleSystem::KillParticle(ro, state, particles, i, count);
        // The particle moved into slot i came from the tail: in range when
        // the range is the tail, else the killed one simply leaves it.
        end = end == before ? count : end - 1;
        continue;
      }
      ++i;
    }
  }
  // Kills only lower count, so the buffer shrinks once, after the last plane.
  particles.array_resize(count);
}
