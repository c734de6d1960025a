// Creates kit meshes from arbitrary stream bytes, as a cooked stream whose
// counts and indices lie would hand them: the first byte picks a triangle
// or a convex mesh, the rest is the stream. A mesh the kit accepts is then
// used: a static shape on it is hit by a ray through its bounds and the
// mesh is released while the shape still holds it.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Tests/Support/PhysicsKitFuzzStubs.h"
#include "Runtime/Filters/Mesh/MemoryStream.h"

namespace
{
struct Kit
{
  FuzzMallocAllocator allocator;
  FuzzSilentOutput output;
  PhysicsSDK* sdk = CreatePhysicsSDK(kPhysicsKitVersion, &allocator, &output, PhysicsSDKDesc{});
  PhysicsScene* scene = sdk->CreateScene(PhysicsSceneDesc{});
};
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  static Kit* const kKit = new Kit;
  if (size < 1 || size > 0xFFFFFFFFu)
    return 0;
  const bool convex = (data[0] & 1) != 0;
  MemoryStream stream(data + 1, uint32_t(size - 1));
  PhysicsShapeDesc shape;
  if (convex)
  {
    shape.type = kPhysicsShapeConvex;
    shape.convexMesh = kKit->sdk->CreateConvexMesh(stream);
  }
  else
  {
    shape.type = kPhysicsShapeMesh;
    shape.triangleMesh = kKit->sdk->CreateTriangleMesh(stream);
  }
  if (shape.convexMesh == nullptr && shape.triangleMesh == nullptr)
    return 0;
  PhysicsActorDesc actorDesc;
  actorDesc.shapes = &shape;
  actorDesc.shapeCount = 1;
  PhysicsActor* actor = kKit->scene->CreateActor(actorDesc);
  if (convex)
    kKit->sdk->ReleaseConvexMesh(*shape.convexMesh);
  else
    kKit->sdk->ReleaseTriangleMesh(*shape.triangleMesh);
  if (actor == nullptr)
    std::abort();
  PhysicsVec3 lo, hi;
  actor->GetShape(0)->GetWorldBounds(lo, hi);
  const PhysicsRay ray{PhysicsVec3{(lo.x + hi.x) * 0.5f, hi.y + 1.0f, (lo.z + hi.z) * 0.5f}, PhysicsVec3{0.0f, -1.0f, 0.0f}};
  PhysicsRaycastHit hit;
  kKit->scene->RaycastClosestShape(ray, kPhysicsAllShapes, hit, 0xFFFFFFFFu, 3.4028235e38f);
  kKit->scene->ReleaseActor(*actor);
  return 0;
}
