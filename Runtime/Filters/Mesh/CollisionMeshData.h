#pragma once
// CollisionMeshData: the physics kit's cooked forms of one mesh. The
// unscaled convex and triangle-mesh forms are cooked on first request and
// shared by every mesh collider of the mesh; scaled copies are cooked for
// one caller, who owns them. A mesh that asks for it in its usage flags is
// cooked on the loading thread and only turned into kit meshes on the main
// thread. Changing the mesh marks the data out of date for good: the shared
// forms stay as cooked and colliders cook copies of their own instead.
//
// What it does with the mesh's data: the triangles of every submesh are
// checked before cooking. No vertices, more than 65535 of them (16-bit
// indices), a position that is not finite, an index at or past the vertex
// count, a submesh range outside the index buffer or a list whose length is
// no multiple of three give no kit mesh and no message; a failed shared form
// is tried again on the next request.

#include <cstdint>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/dynamic_array.h"

class Matrix4x4f;
class MemoryStream;
class Mesh;
class PhysicsConvexMesh;
class PhysicsSDK;
class PhysicsTriangleMesh;

// Usage flags of a mesh that ask for cooking at load.
inline constexpr int32_t kMeshUsageCookConvex = 2;
inline constexpr int32_t kMeshUsageCookTriangles = 4;

// A kit mesh of one kind or the other; both null when cooking failed.
struct CollisionKitMesh
{
  PhysicsConvexMesh* convex = nullptr;
  PhysicsTriangleMesh* triangles = nullptr;
  explicit operator bool() const { return convex != nullptr || triangles != nullptr; }
};

class CollisionMeshData
{
public:
  CollisionMeshData() = default;
  ~CollisionMeshData() { Release(); }
  CollisionMeshData(const CollisionMeshData&) = delete;
  CollisionMeshData& operator=(const CollisionMeshData&) = delete;

  PhysicsTriangleMesh* GetTriangleMesh(const Mesh& mesh);
  PhysicsConvexMesh* GetConvexMesh(const Mesh& mesh);
  // A copy with the scale matrix baked in when flags (TransformType bits)
  // hold a scale; flipped windings for a mirroring scale.
  CollisionKitMesh CookScaled(const Mesh& mesh, bool convex, const Matrix4x4f& scale, int32_t flags) const;
  static bool Cook(const Mesh& mesh, bool convex, const Matrix4x4f& scale, int32_t flags, MemoryStream& stream);
  // The triangles of every submesh in order, strips as lists, welded.
  static bool ExtractTriangles(const Mesh& mesh, dynamic_array<Vector3f>& vertices, dynamic_array<uint16_t>& indices,
                               dynamic_array<uint16_t>& remap);

  void Invalidate();
  // Loading thread: cooks what the usage flags ask for into pending streams.
  void PrecookThreaded(const Mesh& mesh);
  void PostLoad(PostLoadMode mode);
  void Release();

  bool IsOutOfDate() const { return m_OutOfDate; }
  // The shared forms as they stand (null when not made).
  PhysicsConvexMesh* GetExistingConvexMesh() const;
  PhysicsTriangleMesh* GetExistingTriangleMesh() const;
  bool HasPendingStreams() const { return m_PendingConvex != nullptr || m_PendingTriangles != nullptr; }

private:
  // Forgets kit meshes of an SDK that has gone since they were made.
  void ForgetStaleMeshes();

  PhysicsConvexMesh* m_Convex = nullptr;
  PhysicsTriangleMesh* m_Triangles = nullptr;
  MemoryStream* m_PendingConvex = nullptr;
  MemoryStream* m_PendingTriangles = nullptr;
  // The SDK generation the kit meshes belong to.
  uint32_t m_Generation = 0;
  bool m_OutOfDate = false;
};

// The SDK cooked meshes are created in; the physics manager sets it while
// its SDK lives and clears it before releasing it (the kit meshes go with
// the SDK, so data made before is forgotten, never released twice).
void SetCollisionMeshSDK(PhysicsSDK* sdk);
PhysicsSDK* GetCollisionMeshSDK();
