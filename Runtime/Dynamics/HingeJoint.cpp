/*
 * Turns the hinge's stored motor, limits and spring, which are in degrees, into kit records in
 * radians, and keeps a live revolute joint in step with them. CreateJoint sends everything at
 * once, while each setter stores its value first and then updates the kit joint if there is one. A
 * value set without a kit joint therefore waits in its field until the next CreateJoint.
 */
#include "Runtime/Dynamics/HingeJoint.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <utility>

PhysicsMotorDesc KitMotor(const JointMotor& motor)
{
  return PhysicsMotorDesc{DegreesToKit(motor.targetVelocity), motor.force, motor.freeSpin};
}

PhysicsSpringDesc KitSpring(const JointSpring& spring)
{
  return PhysicsSpringDesc{spring.spring, spring.damper, DegreesToKit(spring.targetPosition)};
}

PhysicsJointLimitPairDesc KitLimitPair(const JointLimits& limits)
{
  PhysicsJointLimitPairDesc pair{{DegreesToKit(limits.min), limits.minBounce, limits.minHardness},
                                 {DegreesToKit(limits.max), limits.maxBounce, limits.maxHardness}};
  // The whole records are swapped, so each bounce stays with its angle: min 30 and max -45 become
  // low -0.785 and high 0.524. The stored limits keep the order they were given in.
  if (pair.high.value < pair.low.value)
    std::swap(pair.low, pair.high);
  return pair;
}

void HingeJoint::SetAxis(const Vector3f& axis) { ChangeFrame<PhysicsRevoluteJointDesc>(m_Axis, axis, kLocalAxes); }

void HingeJoint::SetAnchor(const Vector3f& anchor) { ChangeFrame<PhysicsRevoluteJointDesc>(m_Anchor, anchor, kLocalAnchors); }

void HingeJoint::CreateJoint()
{
  PhysicsRevoluteJointDesc desc;
  // Must come before the fields below are filled: the read-back would overwrite them with the live
  // joint's older values.
  ReadBackIfSimulating(desc);
  desc.motor = KitMotor(m_Motor);
  desc.limit = KitLimitPair(m_Limits);
  desc.spring = KitSpring(m_Spring);
  desc.flags = (m_UseMotor ? kPhysicsRevoluteMotorEnabled : 0u) | (m_UseLimits ? kPhysicsRevoluteLimitEnabled : 0u) |
               (m_UseSpring ? kPhysicsRevoluteSpringEnabled : 0u);
  FinishCreateJoint(desc);
}

void HingeJoint::SetFlag(uint32_t flag, bool on)
{
  // Reads the kit's flags first so that the other two effects keep their state.
  if (PhysicsRevoluteJoint* hinge = KitHinge())
    hinge->SetFlags(on ? hinge->GetFlags() | flag : hinge->GetFlags() & ~flag);
}

void HingeJoint::SetUseMotor(bool use)
{
  m_UseMotor = use;
  SetFlag(kPhysicsRevoluteMotorEnabled, use);
}

void HingeJoint::SetUseLimits(bool use)
{
  m_UseLimits = use;
  SetFlag(kPhysicsRevoluteLimitEnabled, use);
}

void HingeJoint::SetUseSpring(bool use)
{
  m_UseSpring = use;
  SetFlag(kPhysicsRevoluteSpringEnabled, use);
}

void HingeJoint::SetMotor(const JointMotor& motor)
{
  m_Motor = motor;
  if (PhysicsRevoluteJoint* hinge = KitHinge())
    hinge->SetMotor(KitMotor(m_Motor));
}

void HingeJoint::SetSpring(const JointSpring& spring)
{
  m_Spring = spring;
  if (PhysicsRevoluteJoint* hinge = KitHinge())
    hinge->SetSpring(KitSpring(m_Spring));
}

void HingeJoint::SetLimits(const JointLimits& limits)
{
  m_Limits = limits;
  if (PhysicsRevoluteJoint* hinge = KitHinge())
  {
    hinge->SetLimits(KitLimitPair(m_Limits));
    hinge->SetMotor(KitMotor(m_Motor));
  }
}

float HingeJoint::GetVelocity() const
{
  const PhysicsRevoluteJoint* hinge = KitHinge();
  return hinge != nullptr ? KitToDegrees(hinge->GetVelocity()) : 0.0f;
}

float HingeJoint::GetAngle() const
{
  const PhysicsRevoluteJoint* hinge = KitHinge();
  return hinge != nullptr ? KitToDegrees(hinge->GetAngle()) : 0.0f;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(HingeJoint)
