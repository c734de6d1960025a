/*
 * Gives a collider a kit shape cooked from a Mesh and tracks who owns the cooked data. CreateShape
 * either borrows the kit mesh held with the mesh or cooks a copy, records which in
 * m_SharedKitMesh, and hands it to CreateWithMesh. DestroyShape reads that flag to decide whether
 * the kit mesh is released too, so the flag must keep describing the current shape until that
 * shape is gone. Setters, scale changes and PostLoad rebuild through CreateShape, while
 * RecreateShape reuses the cooked mesh.
 */
#include "Runtime/Dynamics/MeshCollider.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Transform/Transform.h"

namespace
{
void ReleaseKitMesh(const CollisionKitMesh& kitMesh)
{
  PhysicsSDK* sdk = GetPhysicsSDK();
  if (sdk == nullptr)
    return;
  if (kitMesh.convex != nullptr)
    sdk->ReleaseConvexMesh(*kitMesh.convex);
  if (kitMesh.triangles != nullptr)
    sdk->ReleaseTriangleMesh(*kitMesh.triangles);
}

bool IsGameObjectActive(const Component& component)
{
  const GameObject* gameObject = component.GetGameObjectPtr();
  return gameObject != nullptr && gameObject->IsActive();
}
}

MeshCollider::MeshCollider(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode), m_MeshNode(this) {}

// The qualified call names the version that runs: virtual dispatch in a destructor goes no further
// than this class.
MeshCollider::~MeshCollider() { MeshCollider::DestroyShape(); }

void MeshCollider::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnDidModifyMeshDelete, &MessageHandlerForMember<MeshCollider, &MeshCollider::MeshDeletedMessage>,
                         kOnDidModifyMeshDelete.parameterKind);
}

void MeshCollider::MeshDeletedMessage(int32_t, MessageData&) { DestroyShape(); }

// --- The shape ------------------------------------------------------------------------

void MeshCollider::CreateShape(Rigidbody* ignore)
{
  // Goes first because DestroyShape still needs the old m_SharedKitMesh, which is overwritten
  // below.
  if (m_Shape != nullptr)
    DestroyShape();
  Mesh* mesh = m_Mesh.Dereference();
  if (mesh == nullptr)
  {
    m_MeshInUse = 0;
    return;
  }
  // Recorded before the empty-mesh test, so a mesh without triangles still counts as the one in
  // use.
  m_MeshInUse = mesh->GetInstanceID();
  if (mesh->GetVertexCount() == 0 || mesh->GetTotalTriangleCount() == 0)
    return;
  Matrix4x4f scale;
  const int32_t flags = GetTransform().CalculateWorldScaleMatrix(scale);
  CollisionMeshData& data = mesh->GetCollisionMesh();
  CollisionKitMesh kitMesh;
  if ((flags & (kUniformScaleTransform | kNonUniformScaleTransform)) != 0 || data.IsOutOfDate())
  {
    m_SharedKitMesh = false;
    kitMesh = data.CookScaled(*mesh, m_Convex, scale, flags);
  }
  else
  {
    m_SharedKitMesh = true;
    if (m_Convex)
      kitMesh.convex = data.GetConvexMesh(*mesh);
    else
      kitMesh.triangles = data.GetTriangleMesh(*mesh);
  }
  if (!kitMesh)
    return;
  // Linked before CreateWithMesh, which unlinks the node again if the kit refuses the shape.
  mesh->AddObjectUser(m_MeshNode);
  CreateWithMesh(kitMesh, ignore);
}

void MeshCollider::CreateWithMesh(const CollisionKitMesh& kitMesh, Rigidbody* ignore)
{
  PhysicsShapeDesc desc;
  desc.type = m_Convex ? kPhysicsShapeConvex : kPhysicsShapeMesh;
  desc.convexMesh = m_Convex ? kitMesh.convex : nullptr;
  desc.triangleMesh = m_Convex ? nullptr : kitMesh.triangles;
  desc.meshFlags = m_SmoothSphereCollisions ? kPhysicsMeshSmoothSphereCollisions : 0u;
  FinalizeCreate(desc, true, ignore);
  // A refused shape would leave an owned copy with nobody to release it.
  if (m_Shape == nullptr)
  {
    m_MeshNode.RemoveFromList();
    if (!m_SharedKitMesh)
      ReleaseKitMesh(kitMesh);
  }
}

CollisionKitMesh MeshCollider::ShapeKitMesh() const
{
  CollisionKitMesh kitMesh;
  if (m_Shape != nullptr)
  {
    kitMesh.convex = m_Shape->GetConvexMesh();
    kitMesh.triangles = m_Shape->GetTriangleMesh();
  }
  return kitMesh;
}

void MeshCollider::DestroyShape()
{
  m_MeshNode.RemoveFromList();
  if (m_Shape == nullptr)
    return;
  // The kit meshes are fetched while the shape still exists and released after it, since the shape
  // refers to them.
  const CollisionKitMesh kitMesh = ShapeKitMesh();
  Collider::DestroyShape();
  if (!m_SharedKitMesh)
    ReleaseKitMesh(kitMesh);
}

void MeshCollider::RecreateShape()
{
  if (m_Shape == nullptr)
    return;
  const CollisionKitMesh kitMesh = ShapeKitMesh();
  // Calls the base version, not this class's own, so an owned kit mesh survives to be used again
  // and the node stays in the mesh's list.
  Collider::DestroyShape();
  CreateWithMesh(kitMesh, nullptr);
}

// A new size means choosing or cooking the kit mesh again, since the shape itself has no scale to
// change.
void MeshCollider::UpdateShapeSize() { CreateShape(nullptr); }

void MeshCollider::TransformChanged(int32_t flags)
{
  Collider::TransformChanged(flags);
  if (m_Shape == nullptr)
    return;
  const bool scaleChanged = (flags & kScaleChanged) != 0;
  Rigidbody* body = GetRigidbody();
  if (body == nullptr)
  {
    UpdateShapePose();
    if (scaleChanged)
      UpdateShapeSize();
    return;
  }
  Matrix4x4f local;
  if (ComputeShapeLocalPose(GetTransform(), body->GetTransform(), local))
    m_Shape->SetLocalPose(PoseFromMatrix(local));
  // Moving the body's own object carries the collider along, so its place in the body and the mass
  // stay as they were; a collider on another object shifts relative to the body and needs the mass
  // worked out again.
  if (body->GetGameObjectPtr() == GetGameObjectPtr() && !scaleChanged)
    return;
  UpdateRigidbodyMass();
  if (scaleChanged)
    UpdateShapeSize();
}

// --- Settings -----------------------------------------------------------------------------

void MeshCollider::SetSharedMesh(PPtr<Mesh> mesh)
{
  if (mesh.GetInstanceID() == m_MeshInUse)
    return;
  m_Mesh = mesh;
  if (IsGameObjectActive(*this))
    CreateShape(nullptr);
}

void MeshCollider::SetConvex(bool convex)
{
  m_Convex = convex;
  if (m_Shape != nullptr)
    CreateShape(nullptr);
}

void MeshCollider::SetSmoothSphereCollisions(bool smooth)
{
  m_SmoothSphereCollisions = smooth;
  if (m_Shape != nullptr)
    CreateShape(nullptr);
}

void MeshCollider::PostLoad(PostLoadMode mode)
{
  // Loading can change the fields under a live shape, so they are compared with what the shape was
  // made from. A rebuild uses all the current fields, and it may leave no shape, hence the second
  // null test.
  if (m_Shape != nullptr && (m_Shape->GetType() == kPhysicsShapeConvex) != m_Convex)
    CreateShape(nullptr);
  if (m_Shape != nullptr)
  {
    if (((m_Shape->GetMeshFlags() & kPhysicsMeshSmoothSphereCollisions) != 0) != m_SmoothSphereCollisions)
      CreateShape(nullptr);
    if (m_Mesh.GetInstanceID() != m_MeshInUse && IsGameObjectActive(*this))
      CreateShape(nullptr);
  }
  Collider::PostLoad(mode);
}

void MeshCollider::Reset()
{
  Collider::Reset();
  GameObject* gameObject = GetGameObjectPtr();
  if (m_Mesh.GetInstanceID() == 0 && gameObject != nullptr)
  {
    const MeshFilter* filter = gameObject->QueryComponent<MeshFilter>();
    if (filter != nullptr && filter->GetSharedMesh().GetInstanceID() != 0)
    {
      m_Mesh = filter->GetSharedMesh();
      if (gameObject->IsActive())
        CreateShape(nullptr);
    }
  }
  m_SmoothSphereCollisions = false;
  m_Convex = false;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(MeshCollider)
