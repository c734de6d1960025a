#pragma once
// FixedJoint: holds its body fast to the connected body, or to the world,
// over the kit's six-axis joint with every motion locked. It stores no
// anchor or axis: those keep their constructed or Reset values.

#include "Runtime/Dynamics/Joint.h"

class FixedJoint : public Joint
{
  BRIMO_OBJECT_CLASS(FixedJoint, Joint, 138)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  FixedJoint(MemLabelId label, ObjectCreationMode mode) : Joint(label, mode) {}

  void SetAxis(const Vector3f& axis) override;
  void SetAnchor(const Vector3f& anchor) override;
  void CreateJoint() override;
};

template<class TransferFunction>
void FixedJoint::Transfer(TransferFunction& transfer)
{
  TransferHead(transfer, false, false);
  TransferTail(transfer);
}
