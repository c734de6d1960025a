#pragma once
// Collider: the component that gives its game object a collision shape in
// the kit's main scene. Each concrete collider fills a shape description;
// this base completes it (trigger flags, material, layer), decides where the
// shape lives and keeps it in step with the game object:
// - on the actor of the nearest active rigidbody (own game object first,
//   then the ancestors), with a local pose in world units: the body's scale
//   is never in the pose, each collider bakes the lossy scale into its size;
// - otherwise on a static actor of its own.
//
// What it does with outside data: a description the kit refuses (a NaN or
// infinite size or pose) gives "This collider has some illegal parameters.
// Choose 'Reset' in the component popup menu to fix it." and no shape; a
// non-finite local pose gives "Invalid parameter because it was infinity or
// nan." and keeps the old pose; a material reference that does not resolve
// is kit material 0.

#include <cstdint>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/PhysicMaterial.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class Ray;
class Rigidbody;
class Transform;

// Bit 31 of the transform-change flags: a size, direction or centre changed
// and the body recomputes its mass.
constexpr int32_t kColliderShapeChanged = int32_t(0x80000000u);

class Collider : public Component
{
  BRIMO_OBJECT_CLASS(Collider, Component, 56)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  Collider(MemLabelId label, ObjectCreationMode mode);
  ~Collider() override;

  static void InitializeClass();

  void PostLoad(PostLoadMode mode) override;
  void Deactivate(DeactivateOperation operation) override;
  void SupportedMessagesDidChange(uint32_t messageMask) override;

  virtual void SetEnabled(bool enabled);
  virtual AABB GetBounds() const;
  // Every subclass destroys an existing shape, fills its description and
  // calls FinalizeCreate.
  virtual void CreateShape(Rigidbody* ignore) = 0;
  // Pushes the scaled size to the existing shape.
  virtual void UpdateShapeSize() = 0;
  virtual void DestroyShape();
  virtual void RecreateShape();
  virtual bool ComputeShapeLocalPose(const Transform& own, const Transform& body, Matrix4x4f& result) const;
  virtual void TransformChanged(int32_t flags);
  virtual void UpdateShapePose();
  virtual PhysicsCCDSkeleton* CreateCCDSkeleton(float scale);
  // The centre, in the collider's space, of a shape placed off the
  // transform; null for a shape centred on it.
  virtual const Vector3f* GetShapeCenter() const { return nullptr; }
  // The texture coordinate of a world point on a collider whose coordinate
  // follows from the point alone (a terrain's); false for the others.
  virtual bool GetPointTexCoord(const Vector3f&, Vector2f&) const { return false; }

  bool GetEnabled() const { return m_Enabled; }
  bool GetIsTrigger() const { return m_IsTrigger; }
  void SetIsTrigger(bool trigger);
  PPtr<PhysicMaterial> GetMaterial() const { return m_Material; }
  void SetMaterial(PPtr<PhysicMaterial> material);
  // The collider's own copy of its material, made on first use.
  PhysicMaterial* GetMaterialInstance();
  int32_t GetMaterialIndex() const;

  void FinalizeCreate(PhysicsShapeDesc& desc, bool applyMaterial, Rigidbody* ignore);
  Rigidbody* FindNewAttachedRigidbody(Rigidbody* ignore) const;
  Rigidbody* GetRigidbody() const;
  // Creates the shape first when there is none and the collider is live.
  PhysicsShape* GetShape();
  PhysicsShape* GetShapeIfExists() const { return m_Shape; }
  void CreateWhenActive(Rigidbody* ignore);
  void UpdateRigidbodyMass();
  bool ComputeLocalPoseWithCenter(const Transform& own, const Transform& body, const Vector3f& center, Matrix4x4f& result) const;
  void UpdateShapePoseWithCenter(const Vector3f& center);
  bool Raycast(const Ray& ray, float distance, RaycastHit& hit) const;
  void ClosestPointOnBounds(const Vector3f& position, Vector3f& point, float& squaredDistance) const;

  Transform& GetTransform() const;

protected:
  // The refit of the colliders that follow scale: the base's parent check,
  // the pose on a body or static actor, the mass and, on a scale change, the size.
  void RefitShape(int32_t flags);
  bool IsLive() const;
  // Poses the shape on its body (or its static actor moves) and, on a scale
  // change, resizes it; no parent check and no mass update.
  void PoseAndSizeShape(int32_t flags);
  // After a centre setter stored the new centre.
  void CenterChanged();
  // Places the shape on its body from the given local pose.
  // The game object's own bounds from its renderer or mesh, for sizing a
  // new collider; false when it has none.
  bool CalculateLocalBounds(AABB& bounds) const;
  // A closed triangle mesh as a kit skeleton (null without an SDK).
  static PhysicsCCDSkeleton* MakeCCDSkeleton(const Vector3f* vertices, size_t vertexCount, const uint32_t* triangles,
                                             size_t triangleCount);

  PhysicsShape* m_Shape = nullptr;
  PPtr<PhysicMaterial> m_Material;
  bool m_IsTrigger = false;
  bool m_Enabled = true;

private:
  void LayersChangedMessage(int32_t messageID, MessageData& data);
  void ForceRecreateMessage(int32_t messageID, MessageData& data);
  void TransformChangedMessage(int32_t messageID, MessageData& data);
  // The trigger flags the shape gets for m_IsTrigger.
  uint32_t TriggerFlags() const;
};

// True when no element outside the bottom row is NaN or infinite.
bool IsFiniteMatrix(const Matrix4x4f& m);
// A pose from a matrix of rotation and translation.
PhysicsPose PoseFromMatrix(const Matrix4x4f& m);

template<class TransferFunction>
void Collider::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Material, "m_Material", 0x800);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_IsTrigger, "m_IsTrigger", 0x800);
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
  }
}
