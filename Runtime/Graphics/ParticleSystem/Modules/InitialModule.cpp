/*
 * Gives new particles their first values and begins each step by clearing the per-step velocities
 * and adding gravity. Start writes position, heading, lifetime, size, rotation, colour and seed
 * from the curves; ShapeModule's Start then builds on that position, velocity and colour, so it
 * has to run afterwards. The generator is seeded in AwakeFromLoad and moves on with each particle
 * started, which makes the results depend on the order of starts. The two seed counters are shared
 * by every system in the process.
 */
#include "Runtime/Graphics/ParticleSystem/Modules/InitialModule.h"

#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystemParticles.h"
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
  // The scalar is raised before BuildOptimized so that the fast form is built from the corrected
  // value.
  RaiseToAtLeast(startLifetime.scalar, 0.05f);
  startLifetime.BuildOptimized();
  RaiseToAtLeast(startSize.scalar, 0.0f);
  startSize.BuildOptimized();
}

void InitialModule::AwakeFromLoad(const ParticleSystemReadOnlyState& roState)
{
  random.SetSeed(roState.randomSeed != 0 ? roState.randomSeed : NextInitialModuleSeed());
}

namespace
{
// max(v, 0), with a value that is not a number taken as 0.
float NotBelowZero(float v)
{
  // Comparing this way round matters: any comparison with NaN is false, so NaN falls to the 0
  // branch.
  return v > 0.0f ? v : 0.0f;
}
}

void InitialModule::Start(const ParticleSystemReadOnlyState& roState, ParticleSystemParticles& particles,
                          const Matrix4x4f& emitMatrix, size_t first, float t)
{
  // Start curves are read by cycle position, not particle age: t = 2 in a 5 second cycle gives
  // 0.4.
  const float nt = t / roState.lengthInSec;
  const Vector3f position = emitMatrix.GetPosition();
  const Vector3f direction = emitMatrix.GetAxisZ();
  const size_t count = particles.array_size();
  for (size_t i = first; i < count; ++i)
  {
    // One draw serves every value below, so a particle's size, lifetime, rotation and colour are
    // correlated. A second draw here would shift the sequence for each later particle.
    const float r = random.NextUnitFloat();
    const ColorRGBA32 color(startColor.Evaluate(nt, r));
    const float size = NotBelowZero(startSize.Evaluate(nt, r));
    const float lifetime = NotBelowZero(startLifetime.Evaluate(nt, r));
    const float rotation = startRotation.Evaluate(nt, r);
    particles.position[i] = position;
    // The length of this vector matters as well as its heading: ShapeModule reads it back as the
    // particle's speed.
    particles.velocity[i] = direction;
    particles.animatedVelocity[i] = Vector3f::zero;
    particles.lifetime[i] = lifetime;
    particles.startLifetime[i] = lifetime;
    particles.size[i] = size;
    particles.rotation[i] = rotation;
    particles.angularVelocity[i] = 0.0f;
    particles.color[i] = color;
    // The draw is kept as the particle's seed; ForceModule derives its three axis randoms from it.
    particles.randomSeed[i] = r;
    if (particles.UsesAxisOfRotation())
      particles.axisOfRotation[i] = Vector3f::zAxis;
    if (particles.UsesEmitAccumulator())
      particles.emitAccumulator[i] = 0.0f;
  }
}

void InitialModule::Update(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state,
                           ParticleSystemParticles& particles, size_t from, size_t to, float dt) const
{
  // Gravity is the same for the whole range, so it is worked out once, including any matrix
  // inversion.
  const Vector3f dv = GetGravity(roState, state) * dt;
  for (size_t i = from; i < to; ++i)
  {
    // The added velocity and the spin are rebuilt each step, so they must be cleared before other
    // modules add to them; velocity persists and accumulates.
    particles.animatedVelocity[i] = Vector3f::zero;
    particles.velocity[i] += dv;
    particles.angularVelocity[i] = 0.0f;
  }
}

Vector3f InitialModule::GetGravity(const ParticleSystemReadOnlyState& roState, const ParticleSystemState& state) const
{
  // Without a modifier there is no gravity to add: the physics settings are
  // not consulted (a player without physics has none to give).
  if (gravityModifier == 0.0f)
    return Vector3f::zero;
  // Read on the update's workers: the gravity is only set on the main thread,
  // never while the particle jobs run.
  const PhysicsManager* physics = GetPhysicsManagerPtr();
  const Vector3f gravity = (physics != nullptr ? physics->GetGravity() : Vector3f::zero) * gravityModifier;
  if (!roState.moveWithTransform)
    return gravity;
  // Gravity is a world direction, while these particles live in the transform's space; the inverse
  // matrix turns it there, and as a vector it takes no translation.
  Matrix4x4f worldToLocal = Matrix4x4f::identity;
  InvertMatrix3D(state.localToWorld, worldToLocal);
  return worldToLocal.MultiplyVector3(gravity);
}

void InitialModule::CalculateMaxSize(ParticleSystemState& state) const
{
  // Multiplies rather than assigns, so the caller has to set maxSize beforehand: 1 with a scalar
  // of 2 becomes 2.
  state.maxSize *= startSize.scalar;
}
