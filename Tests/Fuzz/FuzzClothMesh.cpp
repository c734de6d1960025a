// Creates kit cloth meshes from arbitrary stream bytes, as a cooked cloth
// stream whose counts and indices lie would hand them. A mesh the kit
// accepts becomes a tearable cloth over receive buffers of the first byte's
// room, which is attached to a sphere, pulled and stepped, then released.

#include <cstddef>
#include <cstdint>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/Filters/Mesh/MemoryStream.h"
#include "Tests/Support/PhysicsKitFuzzStubs.h"
#include "Tests/Support/PhysicsKitScenes.h"

namespace
{
struct Kit
{
  FuzzMallocAllocator allocator;
  FuzzSilentOutput output;
  PhysicsSDK* sdk = CreatePhysicsSDK(kPhysicsKitVersion, &allocator, &output, PhysicsSDKDesc{});
  PhysicsScene* scene = CreateSteppedScene(*sdk, PhysicsVec3{0.0f, -10.0f, 0.0f});
  PhysicsActor* ball = AddShapeActor(*scene, PhysicsPose{}, kPhysicsShapeSphere, PhysicsVec3{0.5f, 0.0f, 0.0f}, nullptr);
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static Kit* const kKit = new Kit;
  if (size < 1 || size > 0xFFFFFFFFu)
    return 0;
  // Room for tearing: 1 to 4 times the cooked vertices.
  const uint32_t factor = 1u + (data[0] & 3u);
  MemoryStream stream(data + 1, uint32_t(size - 1));
  PhysicsClothMesh* mesh = kKit->sdk->CreateClothMesh(stream);
  if (mesh == nullptr)
    return 0;
  const uint32_t vertices = mesh->GetVertexCount() * factor;
  const uint32_t indices = mesh->GetTriangleCount() * 3 * factor;
  std::vector<PhysicsVec3> positions(vertices), normals(vertices);
  std::vector<uint16_t> triangles(indices), parents(vertices);
  uint32_t vertexCount = 0, indexCount = 0, parentCount = 0;
  PhysicsClothDesc desc;
  desc.clothMesh = mesh;
  desc.meshData.positions = positions.data();
  desc.meshData.normals = normals.data();
  desc.meshData.maxVertices = vertices;
  desc.meshData.numVertices = &vertexCount;
  desc.meshData.indices = triangles.data();
  desc.meshData.maxIndices = indices;
  desc.meshData.numIndices = &indexCount;
  desc.meshData.parentIndices = parents.data();
  desc.meshData.maxParentIndices = vertices;
  desc.meshData.numParentIndices = &parentCount;
  desc.tearFactor = 1.1f;
  desc.flags |= kPhysicsClothTearable | kPhysicsClothPressure | kPhysicsClothSelfCollision | kPhysicsClothBending;
  PhysicsCloth* cloth = kKit->scene->CreateCloth(desc);
  kKit->sdk->ReleaseClothMesh(*mesh);
  if (cloth == nullptr)
    return 0;
  cloth->AttachToShape(*kKit->ball->GetShape(0), kPhysicsClothAttachmentTearable);
  for (int step = 0; step < 3; ++step)
  {
    cloth->AddDirectedForceAtPos(PhysicsVec3{}, PhysicsVec3{0.0f, 50.0f, 0.0f}, 10.0f, kPhysicsVelocityChange);
    kKit->scene->Simulate(0.02f);
    kKit->scene->FetchResults(true);
  }
  // What the kit wrote stays inside the buffers and names its own vertices.
  if (vertexCount > vertices || indexCount > indices || parentCount > vertices)
    __builtin_trap();
  for (uint32_t i = 0; i < indexCount; ++i)
  {
    if (triangles[i] >= vertexCount)
      __builtin_trap();
  }
  kKit->scene->ReleaseCloth(*cloth);
  return 0;
}
