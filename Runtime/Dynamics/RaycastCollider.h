#pragma once
// RaycastCollider: a legacy collider standing for a downward ray segment,
// from m_Center along the collider's negative y axis for m_Length. The kit
// has no ray shape, so a very thin capsule lies along the segment: radius
// 0.05 for a trigger and 0.00001 otherwise, chosen when the shape is made.
// Its height takes the y scale (at least 0.00001); its place uses the
// unscaled half length. The base's transform-change handler reaches this
// class's refit, which skips the parent check. It never weighs in a body's mass, and it keeps the
// actor it was made on when re-parented (no parent check).

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector3.h"

class RaycastCollider : public Collider
{
  BRIMO_OBJECT_CLASS(RaycastCollider, Collider, 140)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  RaycastCollider(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode) {}

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void ResetFromContext() override;

  void CreateShape(Rigidbody* ignore) override;
  void UpdateShapeSize() override;
  bool ComputeShapeLocalPose(const Transform& own, const Transform& body, Matrix4x4f& result) const override;
  void TransformChanged(int32_t flags) override;
  void UpdateShapePose() override;

  const Vector3f& GetCenter() const { return m_Center; }
  void SetCenter(const Vector3f& center);
  float GetLength() const { return m_Length; }
  void SetLength(float length);
  float GetScaledLength() const;
  // The capsule's world rotation and position.
  Matrix4x4f ComputeWorldMatrix() const;

private:
  Vector3f m_Center{0.0f, 0.0f, 0.0f};
  float m_Length = 1.0f;
};

template<class TransferFunction>
void RaycastCollider::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Align();
    transfer.Transfer(m_Center, "m_Center", 0x800);
    transfer.Transfer(m_Length, "m_Length", 0x800);
  }
}
