#pragma once
// The kit's cooked meshes over Bullet (what they promise is in PhysicsKit.h).
// A triangle mesh keeps its points and 16-bit triangles with one bounding
// volume tree, built when the mesh is created from its stream and shared by
// every shape on it; a convex mesh keeps its hull. Shapes hold a reference,
// so a mesh released while shapes still use it goes with the last of them.
//
// The cooked stream is read as outside data: every count and index is
// checked before it sizes or indexes anything, and Bullet is never handed a
// serialized tree (it trusts the offsets inside one).
#include <btBulletDynamicsCommon.h>
#include "Platform/PhysicsKit/PhysicsKit.h"

namespace BulletKit
{
class KitMeshBase;

// The kinds of cooked stream.
constexpr uint32_t kCookedTriangleMesh = 1;
constexpr uint32_t kCookedConvexMesh = 2;
constexpr uint32_t kCookedClothMesh = 3;

// Points and triangles as a cooking description gives them.
struct CookedMeshSource
{
  const void* points;
  uint32_t numVertices;
  uint32_t pointStride;
  const void* triangles;
  uint32_t numTriangles;
  uint32_t triangleStride;
  bool shortIndices;
  bool flip;
};
// Checks and writes the kit's cooked layout of an indexed mesh of the kind;
// false, with nothing written, for a refused description.
bool CookIndexedMesh(const CookedMeshSource& source, uint32_t kind, uint32_t flags, PhysicsStream& stream);
// Reads a cooked mesh of the kind back, every count and index checked;
// false for anything but a whole mesh of that kind.
bool ReadCookedMesh(PhysicsStream& stream, uint32_t kind, uint32_t& flags, btAlignedObjectArray<PhysicsVec3>& points,
                    btAlignedObjectArray<uint16_t>& indices);

// The SDK's live (not yet released) meshes.
class KitMeshSet
{
public:
  KitMeshSet() = default;
  ~KitMeshSet();
  KitMeshSet(const KitMeshSet&) = delete;
  KitMeshSet& operator=(const KitMeshSet&) = delete;

  PhysicsTriangleMesh* CreateTriangleMesh(PhysicsStream& stream, PhysicsOutputStreamInterface& output);
  PhysicsConvexMesh* CreateConvexMesh(PhysicsStream& stream, PhysicsOutputStreamInterface& output);
  void ReleaseTriangleMesh(PhysicsTriangleMesh& mesh, PhysicsOutputStreamInterface& output);
  void ReleaseConvexMesh(PhysicsConvexMesh& mesh, PhysicsOutputStreamInterface& output);
  size_t TriangleMeshCount() const { return m_TriangleCount; }
  size_t ConvexMeshCount() const { return size_t(m_Meshes.size()) - m_TriangleCount; }

private:
  bool Release(KitMeshBase* mesh);
  btAlignedObjectArray<KitMeshBase*> m_Meshes;
  size_t m_TriangleCount = 0;
};

// Whether a convex or triangle-mesh description names its mesh (other
// types pass).
bool CheckMeshShapeDesc(const PhysicsShapeDesc& desc);
// The Bullet shape of a convex or triangle-mesh description, with margin;
// takes a reference on the kit mesh.
btCollisionShape* MakeMeshShape(const PhysicsShapeDesc& desc, float margin);
// Gives back the reference MakeMeshShape took.
void DropMeshReference(PhysicsConvexMesh* convex, PhysicsTriangleMesh* triangles);
// Hands callback, in the mesh's own space, every triangle of a kit triangle
// mesh whose bounds meet the box from lo to hi, found through the mesh's tree.
void ProcessMeshTriangles(const PhysicsTriangleMesh& mesh, btTriangleCallback& callback, const btVector3& lo,
                          const btVector3& hi);
// The volume of a convex shape's hull; 0 for every other shape.
float MeshShapeVolume(const PhysicsShape& shape);
// The face of a ray hit as Bullet names it in its shape info: the triangle
// index within a mesh part, or -1 for a hit that is on no mesh triangle.
int HitFace(const btCollisionWorld::LocalShapeInfo* info);
// Face index and barycentric (u, v) of a hit on a triangle-mesh shape
// (nothing for other shapes or faces out of range).
void FillMeshHit(const PhysicsShape& shape, int face, PhysicsRaycastHit& hit);
}  // namespace BulletKit
