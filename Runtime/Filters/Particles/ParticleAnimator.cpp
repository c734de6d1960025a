/*
 * Advances the legacy particles by one time step and rebuilds their bounds. UpdateAnimator is the
 * entry point: it runs UpdateParticles while there are particles, and once there are none it asks
 * WillAutodestruct whether the game object should go. The info record passes data both ways, with
 * emission flags and limits coming in and bounds and largest size going out.
 */
#include "Runtime/Filters/Particles/ParticleAnimator.h"

#include <algorithm>
#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
constexpr int32_t kAnimatorForceRandomState = 2;
// Due at once: the delayed-call manager runs it at its next pass.
constexpr float kAutodestructDelay = -100.0f;
}

ParticleAnimator::ParticleAnimator(MemLabelId label, ObjectCreationMode mode) : Component(label, mode)
{
  const uint8_t alphas[kColorKeyCount] = {10, 180, 255, 180, 10};
  for (int32_t i = 0; i < kColorKeyCount; ++i)
    colorAnimation[i] = ColorRGBA32(255, 255, 255, alphas[i]);
}

bool ParticleAnimator::WillAutodestruct(const ParticleEmitterInfo& info) const
{
  // Having seen particles is enough, even while emission is still on; a merely armed state also
  // needs emission to have started and stopped.
  return m_Autodestruct != kAutodestructOff &&
         (m_Autodestruct == kAutodestructSawParticles || (info.hadEverEmitted && !info.isEmitting));
}

void ParticleAnimator::UpdateAnimator(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime)
{
  if (!particles.empty())
  {
    if (m_Autodestruct == kAutodestructArmed)
      m_Autodestruct = kAutodestructSawParticles;
    if (stopSimulation)
      return;
    info.bounds.Init();
    UpdateParticles(particles, info, deltaTime);
    // Growth compounds over a whole life, so the longest life gives the bound: sizeGrow 0.5 and
    // maxEnergy 2 give 2.25 times the emitter's size.
    info.maxParticleSize = sizeGrow < 0.0f ? info.maxEmitterParticleSize
                                           : std::pow(1.0f + sizeGrow, info.maxEnergy) * info.maxEmitterParticleSize;
  }
  else if (WillAutodestruct(info))
  {
    // The emitter goes on using the game object after this call returns, so the destruction is
    // deferred.
    if (GameObject* gameObject = GetGameObjectPtr())
      DestroyObjectDelayed(gameObject, kAutodestructDelay);
  }
}

void ParticleAnimator::UpdateParticles(ParticleArray& particles, ParticleEmitterInfo& info, float deltaTime) const
{
  const Vector3f frameForce = force * deltaTime;
  Vector3f axis;
  const GameObject* gameObject = GetGameObjectPtr();
  const Transform* transform = gameObject != nullptr ? gameObject->QueryComponent<Transform>() : nullptr;
  if (info.useWorldSpace)
    axis = worldRotationAxis + (transform != nullptr ? transform->TransformDirection(localRotationAxis) : localRotationAxis);
  else
    axis = localRotationAxis + (transform != nullptr ? transform->InverseTransformDirection(worldRotationAxis) : worldRotationAxis);
  axis = axis * deltaTime;
  // The power makes damping independent of the step length: 0.25 over two half-second steps is 0.5
  // times 0.5.
  const float damp = std::pow(damping, deltaTime);
  const float grow = std::pow(1.0f + sizeGrow, deltaTime);
  // Death colour first, birth colour last.
  uint32_t keys[kColorKeyCount];
  for (int32_t j = 0; j < kColorKeyCount; ++j)
    keys[j] = colorAnimation[kColorKeyCount - 1 - j].GetPacked();
  const Vector3f randomExtent = rndForce * deltaTime;
  Xorshift128& random = GetSharedRandomState(kAnimatorForceRandomState);

  size_t i = 0;
  while (i < particles.size())
  {
    Particle& p = particles[i];
    p.energy -= deltaTime;
    // The negated test removes a NaN energy too; i stays put so that the particle now in this slot
    // is also processed.
    if (!(p.energy > 0.0f))
    {
      RemoveParticle(particles, i);
      continue;
    }
    if (doesAnimateColor)
    {
      // NaN (0 over 0) takes the birth colour like +infinity does.
      float s = p.energy * 4.0f / p.startEnergy;
      // The cap keeps k at 3 or below, so keys[k + 1] stays inside the array. Energy 1.875 of 3
      // gives s 2.5, k 2 and w 128, halfway between the middle key and the next one towards birth.
      s = std::isnan(s) ? 3.99999f : std::min(s, 3.99999f);
      s = std::max(s, 0.0f);
      const int32_t k = int32_t(s);
      const uint32_t w = uint32_t(int32_t((s - float(k)) * 255.0f + 0.5f));
      uint32_t packed = LerpPackedColor(keys[k], keys[k + 1], w);
      p.color.SetPacked(packed);
    }
    p.velocity = p.velocity * damp + frameForce;
    p.velocity += RandomPointInsideBox(random, randomExtent);
    p.velocity += Cross(axis, p.velocity);
    p.position += p.velocity * deltaTime;
    p.size *= grow;
    info.bounds.Encapsulate(p.position);
    p.rotation += deltaTime * p.angularVelocity;
    ++i;
  }
}

void ParticleAnimator::GetColorAnimation(ColorRGBAf* colors) const
{
  for (int32_t i = 0; i < kColorKeyCount; ++i)
    colors[i] = colorAnimation[i].ToColorRGBAf();
}

bool ParticleAnimator::SetColorAnimation(const ColorRGBAf* colors, int32_t count)
{
  if (count != kColorKeyCount)
    return false;
  for (int32_t i = 0; i < kColorKeyCount; ++i)
    colorAnimation[i] = ColorRGBA32(colors[i]);
  return true;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ParticleAnimator)
