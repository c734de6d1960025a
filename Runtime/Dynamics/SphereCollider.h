/*
 * Keeps a sphere's unscaled radius and local center and offers them to the collider base through
 * overrides. The base reads the center through a pointer, a transform change goes straight to
 * RefitShape, and loading or saving runs the base's fields first, then these two.
 */
#pragma once
// SphereCollider: a sphere of m_Radius around m_Center; the kit radius is
// the radius times the largest absolute lossy scale, raised to 0.00001.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector3.h"

class SphereCollider : public Collider
{
  BRIMO_OBJECT_CLASS(SphereCollider, Collider, 135)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  SphereCollider(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode) {}

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void ResetFromContext() override;

  AABB GetBounds() const override;
  void CreateShape(Rigidbody* ignore) override;
  void UpdateShapeSize() override;
  // Points into this object, so it sees later changes to m_Center and is valid only while the
  // collider lives.
  const Vector3f* GetShapeCenter() const override { return &m_Center; }
  void TransformChanged(int32_t flags) override { RefitShape(flags); }
  PhysicsCCDSkeleton* CreateCCDSkeleton(float scale) override;

  float GetRadius() const { return m_Radius; }
  void SetRadius(float radius);
  const Vector3f& GetCenter() const { return m_Center; }
  void SetCenter(const Vector3f& center);
  float GetScaledRadius() const;

private:
  float m_Radius = 0.5f;
  Vector3f m_Center{0.0f, 0.0f, 0.0f};
};

template<class TransferFunction>
void SphereCollider::Transfer(TransferFunction& transfer)
{
  transfer.DeclareVersion(2);
  Super::Transfer(transfer);
  // A remap pass is after object references, and neither field holds one.
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_Center, "m_Center");
  }
}
