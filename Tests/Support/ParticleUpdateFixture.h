#pragma once
// A world for particle systems that update: a time manager (fixed step
// 0.02), a physics manager (gravity (0, -9.81, 0)) and the process's job
// scheduler, as the player has them, and systems on game objects of their
// own. Systems start with seed 7, not playing, and the shape module off, so
// that every particle starts at the emitter heading along its z axis.

#include <gtest/gtest.h>
#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/ParticleSystem/ParticleSystem.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Threads/JobScheduler.h"

// A system as these tests start it, on a new game object of its own at the
// position; the caller destroys the game object.
inline ParticleSystem& NewParticleSystemOnGameObject(const Vector3f& position)
{
  GameObject& gameObject = CreateGameObject("Particles", "Transform", nullptr);
  gameObject.QueryComponent<Transform>()->SetPosition(position);
  auto* system = static_cast<ParticleSystem*>(CreateObjectOfClass(ParticleSystem::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  system->GetReadOnlyState().playOnAwake = false;
  system->GetReadOnlyState().randomSeed = 7;
  system->GetShapeModule().SetEnabled(false);
  gameObject.AttachComponent(*system);
  system->GetInitialModule().AwakeFromLoad(system->GetReadOnlyState());
  system->GetState().oldPosition = position;
  return *system;
}

class ParticleUpdateFixture : public ::testing::Test
{
public:
  void SetUp() override
  {
    SetManagerInSlot(kTimeManagerSlot, &m_Time);
    SetManagerInSlot(kPhysicsManagerSlot, &m_Physics);
    if (!HasJobScheduler())
    {
      CreateJobScheduler();
      m_OwnsScheduler = true;
    }
  }
  void TearDown() override
  {
    DestroySystems();
    SetManagerInSlot(kTimeManagerSlot, nullptr);
    SetManagerInSlot(kPhysicsManagerSlot, nullptr);
    if (m_OwnsScheduler)
      DestroyJobScheduler();
  }

  ParticleSystem& AddSystem(const Vector3f& position = Vector3f::zero)
  {
    ParticleSystem& system = NewParticleSystemOnGameObject(position);
    m_GameObjects.push_back(&system.GetGameObject());
    return system;
  }
  void DestroySystems()
  {
    for (GameObject* gameObject : m_GameObjects)
      DestroyObjectImmediate(gameObject);
    m_GameObjects.clear();
  }
  static Transform& TransformOf(ParticleSystem& system) { return *system.GetGameObject().QueryComponent<Transform>(); }

  // One frame of the update list, as the player loop runs it.
  static void Frame(float dt) { ParticleSystem::UpdateList(ParticleSystem::GetUpdateList(), dt, false); }
  static void Frames(int n, float dt)
  {
    for (int i = 0; i < n; ++i)
      Frame(dt);
  }

  TimeManager m_Time{kMemBaseObject, kCreateObjectDefault};
  PhysicsManager m_Physics{kMemBaseObject, kCreateObjectDefault};
  std::vector<GameObject*> m_GameObjects;
  bool m_OwnsScheduler = false;
};

// Appends the bytes of n elements: replay tests compare whole arrays bit
// for bit.
template<class T>
void AppendBytes(std::vector<uint8_t>& bytes, const T* data, size_t n)
{
  const auto* first = reinterpret_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), first, first + n * sizeof(T));
}

// Every per-particle array of the system and its state's bounds, time and
// emission carry-over, for comparing two systems bit for bit.
inline std::vector<uint8_t> ParticleSystemBytes(const ParticleSystem& system)
{
  std::vector<uint8_t> bytes;
  const ParticleSystemParticles& p = system.GetParticles();
  const size_t n = p.array_size();
  AppendBytes(bytes, &n, 1);
  AppendBytes(bytes, p.position.data(), n);
  AppendBytes(bytes, p.velocity.data(), n);
  AppendBytes(bytes, p.animatedVelocity.data(), n);
  AppendBytes(bytes, p.rotation.data(), n);
  AppendBytes(bytes, p.angularVelocity.data(), n);
  AppendBytes(bytes, p.size.data(), n);
  AppendBytes(bytes, p.color.data(), n);
  AppendBytes(bytes, p.randomSeed.data(), n);
  AppendBytes(bytes, p.lifetime.data(), n);
  AppendBytes(bytes, p.startLifetime.data(), n);
  AppendBytes(bytes, &system.GetState().bounds, 1);
  AppendBytes(bytes, &system.GetState().time, 1);
  AppendBytes(bytes, &system.GetState().emissionState, 1);
  return bytes;
}
