// Reads a mesh from the input through the safe reader against the mesh's
// own stored tree (either byte order), then extracts, welds and cooks its
// collision forms as a mesh collider would: the shared convex and triangle
// forms, and a copy under a scale (mirrored when the mode says so), each
// created as a kit mesh. Submesh ranges, strip flags, counts and indices
// come from the input; nothing may be read or written outside the mesh.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Tests/Support/PhysicsKitFuzzStubs.h"
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/FuzzReaders.h"
#include "Tests/Support/HeapBlockCache.h"
#include "Tests/Support/StreamBytes.h"

namespace
{
PhysicsSDK& KitSDK()
{
  static FuzzMallocAllocator allocator;
  static FuzzSilentOutput output;
  static PhysicsSDK* const kSDK = [] {
    PhysicsSDK* sdk = CreatePhysicsSDK(kPhysicsKitVersion, &allocator, &output, PhysicsSDKDesc{});
    SetCollisionMeshSDK(sdk);
    return sdk;
  }();
  return *kSDK;
}

void ReleaseCopy(const CollisionKitMesh& copy)
{
  if (copy.convex != nullptr)
    KitSDK().ReleaseConvexMesh(*copy.convex);
  if (copy.triangles != nullptr)
    KitSDK().ReleaseTriangleMesh(*copy.triangles);
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  RegisterBuiltinSafeReadConversions();
  KitSDK();
  static Mesh* const kTreeSource = new Mesh(kMemDefault, kCreateObjectDefault);
  static const TypeTree kMeshTree = TypeTreeOf(*kTreeSource);
  uint8_t mode = 0;
  size_t blockSize = 0;
  if (!TakeReaderHeader(data, size, mode, blockSize))
    return 0;
  HeapBlockCache blocks(data, size, blockSize);
  Mesh mesh(kMemDefault, kCreateObjectDefault);
  ReadForFuzzing(mesh, blocks.Reader(), size, (mode & 4) != 0, (mode & 3) >= 2 ? &kMeshTree : nullptr);

  dynamic_array<Vector3f> vertices;
  dynamic_array<uint16_t> indices, remap;
  if (CollisionMeshData::ExtractTriangles(mesh, vertices, indices, remap))
  {
    for (uint16_t index : indices)
      if (index >= vertices.size())
        std::abort();
  }
  CollisionMeshData& collision = mesh.GetCollisionMesh();
  collision.GetTriangleMesh(mesh);
  collision.GetConvexMesh(mesh);
  Matrix4x4f scale = Matrix4x4f::identity;
  scale.m_Data[0] = (mode & 8) != 0 ? -2.0f : 2.0f;
  const int32_t flags = kNonUniformScaleTransform | ((mode & 8) != 0 ? kNegativeScaleTransform : 0);
  ReleaseCopy(collision.CookScaled(mesh, (mode & 16) != 0, scale, flags));
  return 0;
}
