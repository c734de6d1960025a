#pragma once
// Building blocks of physics kit scenes for tests and benchmarks: a scene
// stepped by exactly the time given, and single-shape actors.

#include "Platform/PhysicsKit/PhysicsKit.h"

inline PhysicsScene* CreateSteppedScene(PhysicsSDK& sdk, const PhysicsVec3& gravity)
{
  PhysicsSceneDesc desc;
  desc.gravity = gravity;
  PhysicsScene* scene = sdk.CreateScene(desc);
  if (scene != nullptr)
    scene->SetTiming(1.0f, 8, kPhysicsTimeStepVariable);
  return scene;
}

// A one-shape actor: static without a body description.
inline PhysicsActor* AddShapeActor(PhysicsScene& scene, const PhysicsPose& pose, int32_t type, const PhysicsVec3& size,
                                   const PhysicsBodyDesc* body, uint16_t group = 0, uint16_t material = 0)
{
  PhysicsShapeDesc shape;
  shape.type = type;
  shape.size = size;
  shape.group = group;
  shape.materialIndex = material;
  PhysicsActorDesc desc;
  desc.globalPose = pose;
  desc.shapes = &shape;
  desc.shapeCount = 1;
  desc.body = body;
  return scene.CreateActor(desc);
}
