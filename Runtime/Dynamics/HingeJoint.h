#pragma once
// HingeJoint: lets its body turn about one axis shared with the connected
// body (or the world), over the kit's revolute joint, with three effects each
// switched by its own flag: a spring towards a target angle, a motor driving
// at a target speed with a force limit, and angle limits with bounciness.
// Angles and speeds are degrees here and radians in the kit (JointRecords.h);
// the record getters answer the stored fields, the angle and velocity the
// kit's, or 0 without a kit joint.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointRecords.h"

class HingeJoint : public Joint
{
  BRIMO_OBJECT_CLASS(HingeJoint, Joint, 59)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  HingeJoint(MemLabelId label, ObjectCreationMode mode) : Joint(label, mode) {}

  void SetAxis(const Vector3f& axis) override;
  void SetAnchor(const Vector3f& anchor) override;
  void CreateJoint() override;

  const JointMotor& GetMotor() const { return m_Motor; }
  void SetMotor(const JointMotor& motor);
  const JointLimits& GetLimits() const { return m_Limits; }
  void SetLimits(const JointLimits& limits);
  const JointSpring& GetSpring() const { return m_Spring; }
  void SetSpring(const JointSpring& spring);
  bool GetUseMotor() const { return m_UseMotor; }
  void SetUseMotor(bool use);
  bool GetUseLimits() const { return m_UseLimits; }
  void SetUseLimits(bool use);
  bool GetUseSpring() const { return m_UseSpring; }
  void SetUseSpring(bool use);
  // Degrees per second and degrees.
  float GetVelocity() const;
  float GetAngle() const;

private:
  PhysicsRevoluteJoint* KitHinge() const { return m_Joint != nullptr ? m_Joint->IsRevoluteJoint() : nullptr; }
  void SetFlag(uint32_t flag, bool on);

  JointLimits m_Limits;
  JointSpring m_Spring;
  JointMotor m_Motor;
  bool m_UseLimits = false;
  bool m_UseMotor = false;
  bool m_UseSpring = false;
};

// The kit's records from the engine's, in radians; the limit pair is put in
// order when the converted limits come reversed.
PhysicsMotorDesc KitMotor(const JointMotor& motor);
PhysicsSpringDesc KitSpring(const JointSpring& spring);
PhysicsJointLimitPairDesc KitLimitPair(const JointLimits& limits);

template<class TransferFunction>
void HingeJoint::Transfer(TransferFunction& transfer)
{
  TransferHead(transfer, true, true);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_UseSpring, "m_UseSpring");
    transfer.Align();
    transfer.Transfer(m_Spring, "m_Spring");
    transfer.Transfer(m_UseMotor, "m_UseMotor");
    transfer.Align();
    transfer.Transfer(m_Motor, "m_Motor");
    transfer.Transfer(m_UseLimits, "m_UseLimits");
    transfer.Align();
    transfer.Transfer(m_Limits, "m_Limits");
  }
  TransferTail(transfer);
}
