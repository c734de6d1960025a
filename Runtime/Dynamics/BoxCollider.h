#pragma once
// BoxCollider: a box of m_Size (full edge lengths) around m_Center, in the
// collider's space; the kit box gets the lossy scale baked in. A zero scale
// or size gives a zero extent (a flat box). Version 1 data stored half
// edge lengths as m_Extents, read here doubled.

#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Math/Vector3.h"

class BoxCollider : public Collider
{
  BRIMO_OBJECT_CLASS(BoxCollider, Collider, 65)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  BoxCollider(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode) {}

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void ResetFromContext() override;

  void CreateShape(Rigidbody* ignore) override;
  void UpdateShapeSize() override;
  const Vector3f* GetShapeCenter() const override { return &m_Center; }
  void TransformChanged(int32_t flags) override { RefitShape(flags); }
  PhysicsCCDSkeleton* CreateCCDSkeleton(float scale) override;

  const Vector3f& GetSize() const { return m_Size; }
  void SetSize(const Vector3f& size);
  const Vector3f& GetCenter() const { return m_Center; }
  void SetCenter(const Vector3f& center);
  Vector3f GetScaledHalfExtents() const;

private:
  Vector3f m_Size{1.0f, 1.0f, 1.0f};
  Vector3f m_Center{0.0f, 0.0f, 0.0f};
};

template<class TransferFunction>
void BoxCollider::Transfer(TransferFunction& transfer)
{
  transfer.DeclareVersion(2);
  Super::Transfer(transfer);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    if (transfer.IsSafeRead() && !transfer.StoredVersionIs(2))
    {
      Vector3f extents = m_Size * 0.5f;
      transfer.Transfer(extents, "m_Extents");
      m_Size = extents * 2.0f;
    }
    else
      transfer.Transfer(m_Size, "m_Size", 0x800);
    transfer.Transfer(m_Center, "m_Center");
  }
}
