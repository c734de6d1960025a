#pragma once
// The kit test fixture: an SDK over a counting allocator and a recording
// output stream, a scene stepped by exactly the time given, and actor helpers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Tests/Support/PhysicsKitScenes.h"
#include "Tests/Support/PhysicsKitVectorStream.h"

// Counts blocks and checks every one is aligned as asked (and to 16).
class CountingAllocator : public PhysicsAllocatorInterface
{
public:
  void* Allocate(size_t size, size_t alignment) override
  {
    alignments.push_back(alignment);
    ++live;
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  void Free(void* memory) override
  {
    --live;
    std::free(memory);
  }
  int64_t live = 0;
  std::vector<size_t> alignments;
};

class RecordingOutput : public PhysicsOutputStreamInterface
{
public:
  void ReportError(int32_t code, const char* message, const char*, int32_t) override
  {
    codes.push_back(code);
    messages.push_back(message);
  }
  int32_t ReportAssertViolation(const char* message, const char*, int32_t) override
  {
    messages.push_back(message);
    return 0;
  }
  void Print(const char* message) override { messages.push_back(message); }
  std::vector<int32_t> codes;
  std::vector<std::string> messages;
};

// A cooked square of two triangles in the xz plane, from -half to half.
inline PhysicsTriangleMesh* Quad(PhysicsSDK& sdk, float half, uint32_t flags = kPhysicsMesh16BitIndices)
{
  const PhysicsVec3 points[4] = {{-half, 0, -half}, {half, 0, -half}, {-half, 0, half}, {half, 0, half}};
  const uint16_t triangles[6] = {0, 2, 1, 1, 2, 3};
  PhysicsCookTriangleMeshDesc desc;
  desc.numVertices = 4;
  desc.numTriangles = 2;
  desc.triangleStrideBytes = 6;
  desc.points = points;
  desc.triangles = triangles;
  desc.flags = flags;
  VectorStream stream;
  if (!CookPhysicsTriangleMesh(desc, stream))
    return nullptr;
  return sdk.CreateTriangleMesh(stream);
}

// A shape over a kit convex or triangle mesh.
inline PhysicsShapeDesc MeshShape(PhysicsConvexMesh* convex, PhysicsTriangleMesh* triangles)
{
  PhysicsShapeDesc desc;
  desc.type = convex != nullptr ? kPhysicsShapeConvex : kPhysicsShapeMesh;
  desc.convexMesh = convex;
  desc.triangleMesh = triangles;
  return desc;
}

constexpr float kStep = 0.01f;

class PhysicsKit : public ::testing::Test
{
protected:
  void SetUp() override
  {
    sdk = CreatePhysicsSDK(kPhysicsKitVersion, &allocator, &output, PhysicsSDKDesc{});
    ASSERT_NE(nullptr, sdk);
    scene = CreateSteppedScene(*sdk, PhysicsVec3{0.0f, -10.0f, 0.0f});
    ASSERT_NE(nullptr, scene);
  }
  void TearDown() override
  {
    if (sdk != nullptr)
      ReleasePhysicsSDK(*sdk);
  }

  PhysicsActor* Box(PhysicsVec3 position, PhysicsVec3 half, bool dynamic, uint16_t group = 0, uint16_t material = 0)
  {
    return Actor(position, kPhysicsShapeBox, half, dynamic, group, material);
  }
  PhysicsActor* Actor(PhysicsVec3 position, int32_t type, PhysicsVec3 size, bool dynamic, uint16_t group, uint16_t material)
  {
    const PhysicsBodyDesc body;
    PhysicsPose pose;
    pose.position = position;
    return AddShapeActor(*scene, pose, type, size, dynamic ? &body : nullptr, group, material);
  }
  // A static actor on a cooked square (Quad); null when either was refused.
  PhysicsActor* StaticQuad(float half, PhysicsVec3 position = PhysicsVec3{0, 0, 0})
  {
    PhysicsTriangleMesh* quad = Quad(*sdk, half);
    if (quad == nullptr)
      return nullptr;
    const PhysicsShapeDesc shape = MeshShape(nullptr, quad);
    PhysicsActorDesc desc;
    desc.shapes = &shape;
    desc.shapeCount = 1;
    desc.globalPose.position = position;
    return scene->CreateActor(desc);
  }
  // A static floor whose top is at y = 0.
  PhysicsActor* Floor(uint16_t material = 0) { return Box(PhysicsVec3{0, -0.5f, 0}, PhysicsVec3{20, 0.5f, 20}, false, 0, material); }
  void Run(int32_t steps, float dt = kStep)
  {
    for (int32_t i = 0; i < steps; ++i)
    {
      scene->Simulate(dt);
      scene->FetchResults(true);
    }
  }

  CountingAllocator allocator;
  RecordingOutput output;
  PhysicsSDK* sdk = nullptr;
  PhysicsScene* scene = nullptr;
};
