#pragma once
// OcclusionPortal (class 41): a baked portal of the level's occlusion data
// that scripts open and close at run time. The scene numbers the portal when
// it sets occlusion up (portalIndex, -1 until then) and from then on keeps
// the portal's bit in step: the stored m_Open while the game object is
// active, open otherwise (an inactive door must not hide what lies behind).
//
// Main thread only.

#include <cstdint>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"

class OcclusionPortal : public Component
{
  BRIMO_OBJECT_CLASS(OcclusionPortal, Component, 41)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  OcclusionPortal(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
  ~OcclusionPortal() override = default;

  void PostLoad(PostLoadMode mode) override;
  void Deactivate(DeactivateOperation operation) override;

  // The state the scene's bit takes: m_Open while the game object exists and
  // is active, else open.
  bool ComputeOpen() const;
  // Scripts' open setter: stores the flag and passes the state on.
  void SetOpen(bool open);
  bool GetOpen() const { return m_Open; }

  void SetPortalIndex(int32_t index) { m_PortalIndex = index; }
  int32_t GetPortalIndex() const { return m_PortalIndex; }
  const Vector3f& GetCenter() const { return m_Center; }
  const Vector3f& GetSize() const { return m_Size; }
  void SetCenter(const Vector3f& center) { m_Center = center; }
  void SetSize(const Vector3f& size) { m_Size = size; }

private:
  bool m_Open = true;
  Vector3f m_Center = Vector3f(0, 0, 0);
  Vector3f m_Size = Vector3f(1, 1, 1);
  int32_t m_PortalIndex = -1;
};

template<class TransferFunction>
void OcclusionPortal::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Open, "m_Open");
  transfer.Align();
  transfer.Transfer(m_Center, "m_Center");
  transfer.Transfer(m_Size, "m_Size");
}
