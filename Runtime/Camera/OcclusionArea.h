#pragma once
// OcclusionArea (class 192): a volume the occlusion bake reads (where views
// may be and what must be resolved). The player keeps it only as data:
// scripts read and write its centre and size.
//
// Data stored under the old name "m_Resolution" reads as m_TargetResolution.

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class OcclusionArea : public Component
{
  BRIMO_OBJECT_CLASS(OcclusionArea, Component, 192)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  OcclusionArea(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
  ~OcclusionArea() override = default;

  static void InitializeClass();

  void Reset() override;

  const Vector3f& GetCenter() const { return m_Center; }
  const Vector3f& GetSize() const { return m_Size; }
  void SetCenter(const Vector3f& center) { m_Center = center; }
  void SetSize(const Vector3f& size) { m_Size = size; }
  bool IsViewVolume() const { return m_IsViewVolume; }
  bool IsTargetVolume() const { return m_IsTargetVolume; }
  int32_t GetTargetResolution() const { return m_TargetResolution; }

private:
  Vector3f m_Size = Vector3f(1, 1, 1);
  Vector3f m_Center = Vector3f(0, 0, 0);
  bool m_IsViewVolume = true;
  bool m_IsTargetVolume = true;
  int32_t m_TargetResolution = 0;
};

template<class TransferFunction>
void OcclusionArea::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.DeclareVersion(2);
  transfer.Transfer(m_Size, "m_Size");
  transfer.Transfer(m_Center, "m_Center");
  transfer.Transfer(m_IsViewVolume, "m_IsViewVolume");
  transfer.Transfer(m_IsTargetVolume, "m_IsTargetVolume");
  transfer.Align();
  transfer.Transfer(m_TargetResolution, "m_TargetResolution");
}
