#pragma once
// ConstantForce: pushes the rigidbody of its game object with the same force
// and torque (world and body-relative) in every fixed step, from the
// FixedUpdate behaviour list with execution order -1. Without a rigidbody
// the step does nothing; a kinematic body ignores it.

#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"

class ConstantForce : public Behaviour
{
  BRIMO_OBJECT_CLASS(ConstantForce, Behaviour, 75)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  static constexpr int32_t kExecutionOrder = -1;

  ConstantForce(MemLabelId label, ObjectCreationMode mode);
  ~ConstantForce() override;

  void Reset() override;
  void FixedUpdate() override;
  void JoinManagers() override;
  void LeaveManagers() override;

  Vector3f m_Force{0.0f, 0.0f, 0.0f};
  Vector3f m_RelativeForce{0.0f, 0.0f, 0.0f};
  Vector3f m_Torque{0.0f, 0.0f, 0.0f};
  Vector3f m_RelativeTorque{0.0f, 0.0f, 0.0f};

private:
  ListNode<Behaviour> m_FixedUpdateNode;
};

template<class TransferFunction>
void ConstantForce::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Force, "m_Force");
  transfer.Transfer(m_RelativeForce, "m_RelativeForce");
  transfer.Transfer(m_Torque, "m_Torque");
  transfer.Transfer(m_RelativeTorque, "m_RelativeTorque");
}
