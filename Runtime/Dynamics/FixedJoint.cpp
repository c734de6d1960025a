/*
 * Pins a body by filling a six-axis kit description with all six motions locked and passing it
 * through the base class's read-back and finish steps.
 */
#include "Runtime/Dynamics/FixedJoint.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
PhysicsD6JointDesc LockedDesc()
{
  PhysicsD6JointDesc desc;
  desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
  desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLocked;
  return desc;
}
}

void FixedJoint::SetAxis(const Vector3f& axis) { ChangeFrame<PhysicsD6JointDesc>(m_Axis, axis, kLocalAxes); }

void FixedJoint::SetAnchor(const Vector3f& anchor) { ChangeFrame<PhysicsD6JointDesc>(m_Anchor, anchor, kLocalAnchors); }

void FixedJoint::CreateJoint()
{
  PhysicsD6JointDesc desc = LockedDesc();
  // Brings in the live joint's actors and local frames, which FinishCreateJoint compares against
  // and keeps.
  ReadBackIfSimulating(desc);
  FinishCreateJoint(desc);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(FixedJoint)
