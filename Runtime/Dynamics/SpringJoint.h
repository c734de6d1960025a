#pragma once
// SpringJoint: keeps its anchor between a minimum and a maximum distance
// from the anchor point on the connected body (or in the world), free inside
// the band and pulled back by a damped spring outside it, over the kit's
// distance joint. The band reaches the kit ordered, whichever end is set
// larger. It stores no axis: the axis stays (1, 0, 0) unless a script sets it.

#include "Runtime/Dynamics/Joint.h"

class SpringJoint : public Joint
{
  BRIMO_OBJECT_CLASS(SpringJoint, Joint, 145)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  SpringJoint(MemLabelId label, ObjectCreationMode mode) : Joint(label, mode) {}

  void Reset() override;
  void SetAxis(const Vector3f& axis) override;
  void SetAnchor(const Vector3f& anchor) override;
  void CreateJoint() override;

  float GetSpring() const { return m_Spring; }
  void SetSpring(float spring);
  float GetDamper() const { return m_Damper; }
  void SetDamper(float damper);
  float GetMinDistance() const { return m_MinDistance; }
  void SetMinDistance(float distance);
  float GetMaxDistance() const { return m_MaxDistance; }
  void SetMaxDistance(float distance);

private:
  void SetBand(PhysicsDistanceJointDesc& desc) const;
  template<class Edit>
  void UpdateKitJoint(Edit edit)
  {
    EditKitJoint<PhysicsDistanceJointDesc>(edit);
  }

  float m_MinDistance = 0.0f;
  float m_MaxDistance = 0.0f;
  float m_Spring = 0.0f;
  float m_Damper = 0.0f;
};

template<class TransferFunction>
void SpringJoint::Transfer(TransferFunction& transfer)
{
  TransferHead(transfer, true, false);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_Spring, "m_Spring", 0x800);
    transfer.Transfer(m_Damper, "m_Damper", 0x800);
    transfer.Transfer(m_MinDistance, "m_MinDistance", 0x800);
    transfer.Transfer(m_MaxDistance, "m_MaxDistance", 0x800);
  }
  TransferTail(transfer);
}
