#pragma once
// MeshCollider: collides with the triangles of a Mesh, as the mesh itself
// (a kit triangle-mesh shape) or as its convex hull. An unscaled collider
// shares the kit mesh the mesh's CollisionMeshData cooked; a scaled one, or
// one whose mesh changed since it was cooked, cooks a copy of its own with
// the scale baked into the vertices and releases it with its shape. The
// shape's pose carries the transform's position and rotation only.
//
// A mesh without vertices or triangles, or one the kit cannot cook, leaves
// the collider without a shape and without a message. The kit gives a
// triangle mesh no mass, so it refuses one on a body that is not kinematic:
// such a collider stays without a shape, as when the kit refuses any other
// description (the base's message).

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Filters/Mesh/CollisionMeshData.h"
#include "Runtime/Filters/Mesh/Mesh.h"
#include "Runtime/Utilities/IntrusiveList.h"

class MeshCollider : public Collider
{
  BRIMO_OBJECT_CLASS(MeshCollider, Collider, 64)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  MeshCollider(MemLabelId label, ObjectCreationMode mode);
  ~MeshCollider() override;

  static void InitializeClass();

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;

  void CreateShape(Rigidbody* ignore) override;
  void UpdateShapeSize() override;
  void DestroyShape() override;
  void RecreateShape() override;
  void TransformChanged(int32_t flags) override;

  PPtr<Mesh> GetSharedMesh() const { return m_Mesh; }
  void SetSharedMesh(PPtr<Mesh> mesh);
  bool GetConvex() const { return m_Convex; }
  void SetConvex(bool convex);
  bool GetSmoothSphereCollisions() const { return m_SmoothSphereCollisions; }
  void SetSmoothSphereCollisions(bool smooth);
  // Whether the shape's kit mesh is the mesh's shared one (else the collider's own).
  bool IsSharedKitMesh() const { return m_SharedKitMesh; }
  int32_t GetMeshInUse() const { return m_MeshInUse; }

private:
  void CreateWithMesh(const CollisionKitMesh& kitMesh, Rigidbody* ignore);
  void MeshDeletedMessage(int32_t messageID, MessageData& data);
  CollisionKitMesh ShapeKitMesh() const;

  bool m_SmoothSphereCollisions = false;
  bool m_Convex = false;
  bool m_SharedKitMesh = false;
  PPtr<Mesh> m_Mesh;
  int32_t m_MeshInUse = 0;
  ListNode<Object> m_MeshNode;
};

template<class TransferFunction>
void MeshCollider::Transfer(TransferFunction& transfer)
{
  transfer.DeclareVersion(2);
  Super::Transfer(transfer);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_SmoothSphereCollisions, "m_SmoothSphereCollisions", 0);
    transfer.Transfer(m_Convex, "m_Convex", 0);
    transfer.Align();
  }
  transfer.Transfer(m_Mesh, "m_Mesh", 0);
}
