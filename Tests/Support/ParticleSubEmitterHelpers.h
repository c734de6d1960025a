#pragma once
// Small set-ups shared by the sub-emitter and collision tests: particles
// placed by hand, sub-emitters named in slots, burst-only emitters, and
// plane transforms.

#include <vector>
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Support/ParticleUpdateFixture.h"

struct PlacedParticle
{
  Vector3f position;
  Vector3f velocity;
  float lifetime;
  float startLifetime;
};

// The buffer becomes these particles (size 1, white).
inline void PlaceParticles(ParticleSystem& system, const std::vector<PlacedParticle>& placed)
{
  std::vector<ParticleSystemParticle> records(placed.size());
  for (size_t i = 0; i < placed.size(); ++i)
  {
    records[i].position = placed[i].position;
    records[i].velocity = placed[i].velocity;
    records[i].lifetime = placed[i].lifetime;
    records[i].startLifetime = placed[i].startLifetime;
    records[i].size = 1.0f;
    records[i].color = ColorRGBA32(255, 255, 255, 255);
  }
  system.SetParticles(records.data(), static_cast<int32_t>(records.size()));
}

// Enables parent's sub module and names sub in slot.
inline void NameSubEmitter(ParticleSystem& parent, int slot, const ParticleSystem& sub)
{
  parent.GetSubModule().SetEnabled(true);
  parent.GetSubModule().subEmitters[slot] = PPtr<ParticleSystem>::FromInstanceID(sub.GetInstanceID());
}

// Emits only `count` particles at time 0 of its cycle, starting at speed 1
// and living 10 s, in world space.
inline void MakeBurstEmitter(ParticleSystem& system, uint16_t count)
{
  system.SetEmissionRate(0.0f);
  ParticleSystemEmissionData& data = system.GetEmissionModule().GetEmissionDataRef();
  data.burstCount = 1;
  data.burstTime[0] = 0.0f;
  data.burstParticleCount[0] = count;
  system.SetStartSpeed(1.0f);
  system.SetStartLifetime(10.0f);
  system.GetReadOnlyState().moveWithTransform = false;
}

// A game object whose transform's up axis is a collision plane.
inline Transform& AddPlaneTransform(ParticleUpdateFixture& world, const Vector3f& position,
                                    const Quaternionf& rotation = Quaternionf::identity())
{
  GameObject& gameObject = CreateGameObject("Plane", "Transform", nullptr);
  world.m_GameObjects.push_back(&gameObject);
  Transform& transform = *gameObject.QueryComponent<Transform>();
  transform.SetPosition(position);
  transform.SetRotation(rotation);
  return transform;
}

inline void SetCollisionPlane(ParticleSystem& system, int index, const Transform& plane)
{
  CollisionModule& collision = system.GetCollisionModule();
  collision.SetEnabled(true);
  collision.primitives[index] = PPtr<Transform>::FromInstanceID(plane.GetInstanceID());
}
