// Reads the legacy particle classes from raw bytes (the streamed reader in
// native or byte-swapped order, or the safe reader against the class's own
// tree in either order): an ellipsoid emitter, a mesh emitter and two
// particle animators, one on each emitter's game object. Then 30 frames of
// the player loop's legacy-particle step run what was read; they must end
// without a crash, a hang or a sanitizer report. The mesh emitter spawns on
// a small strip with degenerate triangles (its stored mesh reference is
// replaced), so every placement mode runs. The first byte picks the reader
// and the cache's block size; the rest edits a stored seed of each class,
// or stands as it is.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Filters/Mesh/MeshClassSystem.h"
#include "Runtime/Filters/Particles/EllipsoidParticleEmitter.h"
#include "Runtime/Filters/Particles/MeshParticleEmitter.h"
#include "Runtime/Filters/Particles/ParticleAnimator.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/MeshBuilder.h"
#include "Tests/Support/StreamBytes.h"

namespace
{
struct LegacyParticleWorld
{
  TimeManager time{kMemBaseObject, kCreateObjectDefault};
  DelayedCallManager calls{kMemBaseObject, kCreateObjectDefault};
  Mesh* strip = nullptr;
};

LegacyParticleWorld& StartLegacyParticleWorldOnce()
{
  static LegacyParticleWorld* world = [] {
    StartMeshClassSystem();
    auto* made = new LegacyParticleWorld;
    made->time.SetCaptureFramerate(50);
    SetManagerInSlot(kTimeManagerSlot, &made->time);
    SetManagerInSlot(kDelayedCallManagerSlot, &made->calls);
    made->strip = static_cast<Mesh*>(CreateObjectOfClass(Mesh::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    MeshContents contents{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}}, {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {1, 0, 0}},
                          {}, {}, {}, {}, {0, 0, 1, 2, 2, 3, 3}};
    contents.strip = true;
    FillMesh(*made->strip, contents);
    return made;
  }();
  return *world;
}

// Seeds with every setting away from its default, in both byte orders.
std::vector<std::vector<uint8_t>> LegacyParticleSeeds()
{
  EllipsoidParticleEmitter ellipsoid(kMemDefault, kCreateObjectDefault);
  ellipsoid.maxEmission = 400;
  ellipsoid.rndVelocity = Vector3f(1, 2, 3);
  ellipsoid.tangentVelocity = Vector3f(1, 1, 1);
  ellipsoid.rndRotation = true;
  ellipsoid.minEmitterRange = 0.5f;
  MeshParticleEmitter mesh(kMemDefault, kCreateObjectDefault);
  mesh.interpolateTriangles = true;
  mesh.maxNormalVelocity = 2;
  ParticleAnimator animator(kMemDefault, kCreateObjectDefault);
  animator.rndForce = Vector3f(1, 1, 1);
  animator.sizeGrow = 0.5f;
  animator.damping = 0.5f;
  animator.localRotationAxis = Vector3f(0, 1, 0);
  animator.SetAutodestruct(true);
  return {WriteStreamBytes<StreamWriteTransfer>(ellipsoid), WriteStreamBytes<SwappedStreamWriteTransfer>(ellipsoid),
          WriteStreamBytes<StreamWriteTransfer>(mesh),      WriteStreamBytes<SwappedStreamWriteTransfer>(mesh),
          WriteStreamBytes<StreamWriteTransfer>(animator),  WriteStreamBytes<SwappedStreamWriteTransfer>(animator)};
}

template<class T>
T& ReadLegacyComponent(GameObject& gameObject, uint8_t mode, const std::vector<uint8_t>& bytes)
{
  T& component = *static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  ReadObjectForFuzzing(component, mode, bytes.data(), bytes.size());
  gameObject.AttachComponent(component);
  return component;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  LegacyParticleWorld& world = StartLegacyParticleWorldOnce();
  static const std::vector<std::vector<uint8_t>> kSeeds = LegacyParticleSeeds();
  if (size < 2)
    return 0;
  const uint8_t mode = data[0];
  const std::vector<uint8_t> bytes = SeededFuzzInput(kSeeds, data + 1, size - 1);
  if (bytes.empty())
    return 0;

  GameObject& first = CreateGameObject("Ellipsoid", "Transform", nullptr);
  ReadLegacyComponent<EllipsoidParticleEmitter>(first, mode, bytes);
  ReadLegacyComponent<ParticleAnimator>(first, mode, bytes);
  GameObject& second = CreateGameObject("Mesh", "Transform", nullptr);
  MeshParticleEmitter& mesh = ReadLegacyComponent<MeshParticleEmitter>(second, mode, bytes);
  mesh.SetMesh(world.strip);
  ReadLegacyComponent<ParticleAnimator>(second, mode, bytes);

  for (int frame = 0; frame < 30; ++frame)
  {
    world.time.Update();
    GetPlayerLoopHooks().particleEmitterUpdateAll();
  }
  world.calls.ClearAll();
  DestroyObjectImmediate(&first);
  DestroyObjectImmediate(&second);
  return 0;
}
