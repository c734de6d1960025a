/*
 * Builds a kit six-axis joint from the stored limits, drive and targets, and keeps that joint in
 * step with later edits. CreateJoint fills a whole description and ends by resetting the target
 * rotation; the limit and drive setters store their value first, then rewrite only their own part
 * of the description through EditKitJoint. GetGlobalAnchorAndAxes caches the joint frame's
 * rotation against the body, and SendDriveOrientation relies on that cache to express the target
 * in the joint's frame.
 */
#include "Runtime/Dynamics/CharacterJoint.h"

#include <algorithm>
#include <utility>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Serialize/TransferFunctions.h"

// Only the angle changes unit: 90 degrees becomes about 1.571, while bounciness, spring and damper
// pass through as they are.
PhysicsJointSoftLimitDesc KitAngularLimit(const SoftJointLimit& limit)
{
  return PhysicsJointSoftLimitDesc{DegreesToKit(limit.limit), limit.bounciness, limit.spring, limit.damper};
}

void SetKitTwistPair(PhysicsD6JointDesc& desc, const SoftJointLimit& low, const SoftJointLimit& high)
{
  desc.twistLimitLow = KitAngularLimit(low);
  desc.twistLimitHigh = KitAngularLimit(high);
  // Whole limits are swapped, not just their angles, so each angle keeps its own spring and
  // damper. A low of 30 and a high of -10 reach the kit as -10 and 30; the stored members stay as
  // the user set them.
  if (desc.twistLimitHigh.value < desc.twistLimitLow.value)
    std::swap(desc.twistLimitLow, desc.twistLimitHigh);
}

namespace
{
PhysicsJointDriveDesc KitUndrivenDrive(const JointDrive& drive)
{
  return PhysicsJointDriveDesc{0, drive.positionSpring, drive.positionDamper, drive.maximumForce};
}
}  // namespace

void CharacterJoint::Reset()
{
  Joint::Reset();
  m_LowTwistLimit = SoftJointLimit{-20.0f, 0.0f, 0.0f, 0.0f};
  m_HighTwistLimit = SoftJointLimit{70.0f, 0.0f, 0.0f, 0.0f};
  m_Swing1Limit = SoftJointLimit{40.0f, 0.0f, 0.0f, 0.0f};
  m_Swing2Limit = SoftJointLimit{0.0f, 0.0f, 0.0f, 0.0f};
  // The mode stays: only scripts read it.
  m_RotationDrive.positionSpring = 50.0f;
  m_RotationDrive.positionDamper = 5.0f;
  m_RotationDrive.maximumForce = 20.0f;
}

// Only the angles are clamped. A low twist above the high one is left as it is, since
// SetKitTwistPair orders the pair on its way to the kit.
void CharacterJoint::CheckConsistency()
{
  Joint::CheckConsistency();
  m_LowTwistLimit.limit = std::clamp(m_LowTwistLimit.limit, -180.0f, 180.0f);
  m_HighTwistLimit.limit = std::clamp(m_HighTwistLimit.limit, -180.0f, 180.0f);
  m_Swing1Limit.limit = std::clamp(m_Swing1Limit.limit, 0.0f, 180.0f);
  m_Swing2Limit.limit = std::clamp(m_Swing2Limit.limit, 0.0f, 180.0f);
}

// Although const, this refreshes m_JointFrameRotation, so the cache is as recent as the last call.
// With an unrotated body the cache is just the frame's own rotation.
void CharacterJoint::GetGlobalAnchorAndAxes(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
  GetGlobalFrame(m_SwingAxis, false, anchor, axis, normal);
  const Transform& transform = *GetGameObject().QueryComponent<Transform>();
  Matrix3x3f frame;
  frame.SetRows(axis, normal, Cross(axis, normal));
  m_JointFrameRotation = MultiplyQuaternions(MatrixToQuaternion(frame), Conjugate(transform.GetRotation()));
}

// Both twist limits are rewritten even when one has changed, because the new value may reverse the
// pair's order.
void CharacterJoint::SetLimitedMotionsAndTwist(PhysicsD6JointDesc& desc) const
{
  desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLimited;
  SetKitTwistPair(desc, m_LowTwistLimit, m_HighTwistLimit);
}

void CharacterJoint::SetDrives(PhysicsD6JointDesc& desc) const
{
  desc.swingDrive = desc.twistDrive = desc.slerpDrive = KitUndrivenDrive(m_RotationDrive);
}

void CharacterJoint::CreateJoint()
{
  PhysicsD6JointDesc desc;
  // Comes before the assignments, so that the members set below win over anything it puts into the
  // description.
  ReadBackIfSimulating(desc);
  desc.xMotion = desc.yMotion = desc.zMotion = kPhysicsD6MotionLocked;
  SetLimitedMotionsAndTwist(desc);
  desc.swing1Limit = KitAngularLimit(m_Swing1Limit);
  desc.swing2Limit = KitAngularLimit(m_Swing2Limit);
  desc.flags = kPhysicsD6SlerpDrive;
  desc.driveAngularVelocity = PhysicsVec3{m_TargetAngularVelocity.x, m_TargetAngularVelocity.y, m_TargetAngularVelocity.z};
  SetDrives(desc);
  FinishCreateJoint(desc);
  // Has to follow FinishCreateJoint, because SetTargetRotation returns at once while m_Joint is
  // null.
  SetTargetRotation(GetGameObject().QueryComponent<Transform>()->GetRotation());
}

void CharacterJoint::SetLowTwistLimit(const SoftJointLimit& limit)
{
  m_LowTwistLimit = limit;
  EditKitJoint<PhysicsD6JointDesc>([this](PhysicsD6JointDesc& desc) { SetLimitedMotionsAndTwist(desc); });
}

void CharacterJoint::SetHighTwistLimit(const SoftJointLimit& limit)
{
  m_HighTwistLimit = limit;
  EditKitJoint<PhysicsD6JointDesc>([this](PhysicsD6JointDesc& desc) { SetLimitedMotionsAndTwist(desc); });
}

void CharacterJoint::SetSwing1Limit(const SoftJointLimit& limit)
{
  m_Swing1Limit = limit;
  // Only this swing limit is replaced; the other limits stay as the description brought them.
  EditKitJoint<PhysicsD6JointDesc>([this](PhysicsD6JointDesc& desc) {
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLimited;
    desc.swing1Limit = KitAngularLimit(m_Swing1Limit);
  });
}

void CharacterJoint::SetSwing2Limit(const SoftJointLimit& limit)
{
  m_Swing2Limit = limit;
  EditKitJoint<PhysicsD6JointDesc>([this](PhysicsD6JointDesc& desc) {
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLimited;
    desc.swing2Limit = KitAngularLimit(m_Swing2Limit);
  });
}

void CharacterJoint::SetRotationDrive(const JointDrive& drive)
{
  m_RotationDrive = drive;
  EditKitJoint<PhysicsD6JointDesc>([this](PhysicsD6JointDesc& desc) {
    desc.swing1Motion = desc.swing2Motion = desc.twistMotion = kPhysicsD6MotionLimited;
    SetDrives(desc);
  });
}

// Kept even without a kit joint, unlike the target rotation, because CreateJoint copies it into
// the next description.
void CharacterJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
  m_TargetAngularVelocity = velocity;
  if (PhysicsD6Joint* d6 = KitD6())
    d6->SetDriveAngularVelocity(PhysicsVec3{velocity.x, velocity.y, velocity.z});
}

void CharacterJoint::SetTargetRotation(const Quaternionf& rotation)
{
  if (m_Joint == nullptr)
    return;
  // SendDriveOrientation uses the conjugate as the inverse, which holds only for a unit
  // quaternion.
  m_TargetRotation = NormalizeSafeQuaternion(rotation);
  SendDriveOrientation();
}

// The target as the kit takes it: in the joint frame, against the frame.
void CharacterJoint::SendDriveOrientation()
{
  PhysicsD6Joint* d6 = KitD6();
  if (d6 == nullptr)
    return;
  const Quaternionf& f = m_JointFrameRotation;
  // Carries the inverse of the target into the joint frame. An identity target gives f times its
  // own conjugate, which is identity again whatever the frame.
  const Quaternionf q = MultiplyQuaternions(MultiplyQuaternions(f, Conjugate(m_TargetRotation)), Conjugate(f));
  d6->SetDriveOrientation(PhysicsQuat{q.x, q.y, q.z, q.w});
}

// The read-back keeps the angular motions limited, as creation made them.
void CharacterJoint::SetSwingAxis(const Vector3f& axis) { ChangeFrame<PhysicsD6JointDesc>(m_SwingAxis, axis, kLocalAxes); }

void CharacterJoint::SetAxis(const Vector3f& axis) { ChangeFrame<PhysicsD6JointDesc>(m_Axis, axis, kLocalAxes); }

void CharacterJoint::SetAnchor(const Vector3f& anchor) { ChangeFrame<PhysicsD6JointDesc>(m_Anchor, anchor, kLocalAnchors); }

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(CharacterJoint)
