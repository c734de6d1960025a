#pragma once
// CollisionMeshData: the cooked physics data a mesh keeps (a convex and a
// triangle mesh, none at first) and whether it is out of date. Cooking and
// the physics meshes come with the collision mesh code; until then nothing
// is ever cooked, so there is nothing to mark or release.

#include "Runtime/BaseClasses/BaseObject.h"

class CollisionMeshData
{
public:
  CollisionMeshData() = default;
  CollisionMeshData(const CollisionMeshData&) = delete;
  CollisionMeshData& operator=(const CollisionMeshData&) = delete;

  // Marks cooked data out of date; without any, nothing happens.
  void Invalidate()
  {
    if (m_ConvexMesh != nullptr || m_TriangleMesh != nullptr)
      m_OutOfDate = true;
  }
  // Data loaded from disk stays current; data cooked on the loading thread
  // would be turned into physics meshes here.
  void PostLoad(PostLoadMode) {}

  bool IsOutOfDate() const { return m_OutOfDate; }
  void* GetConvexMesh() const { return m_ConvexMesh; }
  void* GetTriangleMesh() const { return m_TriangleMesh; }

private:
  void* m_ConvexMesh = nullptr;
  void* m_TriangleMesh = nullptr;
  bool m_OutOfDate = false;
};
