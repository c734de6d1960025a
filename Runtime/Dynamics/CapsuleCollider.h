#pragma once
// CapsuleCollider: a capsule of m_Radius and total m_Height along the axis
// m_Direction (0 x, 1 y, 2 z; other values y) around m_Center. The kit
// capsule lies along its own y axis, so a direction rotation turns it; its
// radius takes the larger of the x and z scales and its height only the y
// scale, whatever the direction. Sizes are raised to 0.00001.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class CapsuleCollider : public Collider
{
  BRIMO_OBJECT_CLASS(CapsuleCollider, Collider, 136)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  CapsuleCollider(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode) {}

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void ResetFromContext() override;

  AABB GetBounds() const override;
  void CreateShape(Rigidbody* ignore) override;
  void UpdateShapeSize() override;
  bool ComputeShapeLocalPose(const Transform& own, const Transform& body, Matrix4x4f& result) const override;
  void TransformChanged(int32_t flags) override { RefitShape(flags); }
  void UpdateShapePose() override;
  PhysicsCCDSkeleton* CreateCCDSkeleton(float scale) override;

  float GetRadius() const { return m_Radius; }
  void SetRadius(float radius);
  float GetHeight() const { return m_Height; }
  void SetHeight(float height);
  int32_t GetDirection() const { return m_Direction; }
  void SetDirection(int32_t direction);
  const Vector3f& GetCenter() const { return m_Center; }
  void SetCenter(const Vector3f& center);
  // x: the radius, y: the cylinder height between the caps' centres.
  Vector2f GetScaledSize() const;
  // The same for any capsule standing along y (the character controller's too).
  static Vector2f ScaledSize(float radius, float height, const Vector3f& lossyScale);
  // The kit capsule's world rotation and position.
  Matrix4x4f ComputeWorldMatrix() const;
  static Quaternionf DirectionRotation(int32_t direction);

private:
  float m_Radius = 0.5f;
  float m_Height = 1.0f;
  int32_t m_Direction = 1;
  Vector3f m_Center{0.0f, 0.0f, 0.0f};
};

template<class TransferFunction>
void CapsuleCollider::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_Height, "m_Height", 0x800);
    transfer.Transfer(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center");
  }
}
