/*
 * Turns the stored joint settings into a kit six-axis joint description and carries later changes
 * to the live kit joint. Changes take one of three routes: a drive target goes straight to the kit
 * joint, motions and other plain values re-send the whole set through UpdateJoint, and the
 * world-space and swap switches release the joint and build it again. Each setter stores its value
 * before touching the kit, so a value set while no kit joint exists is picked up by the next
 * CreateJoint.
 */
#include "Runtime/Dynamics/ConfigurableJoint.h"
#include "Runtime/Dynamics/KitConversions.h"

#include <utility>
#include "Runtime/Dynamics/CharacterJoint.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

namespace
{
PhysicsJointDriveDesc KitDrive(const JointDrive& drive)
{
  // The initialiser is positional, so its order must match the field order of
  // PhysicsJointDriveDesc.
  return PhysicsJointDriveDesc{drive.mode, drive.positionSpring, drive.positionDamper, drive.maximumForce};
}

}  // namespace

// Repeats the member initialisers of the class, so a default changed in one place must be changed
// in the other.
void ConfigurableJoint::Reset()
{
  Joint::Reset();
  for (int32_t& motion : m_Motions)
    motion = kPhysicsD6MotionFree;
  m_LinearLimit = m_LowAngularXLimit = m_HighAngularXLimit = m_AngularYLimit = m_AngularZLimit = SoftJointLimit();
  m_XDrive = m_YDrive = m_ZDrive = m_AngularYZDrive = m_AngularXDrive = m_SlerpDrive = JointDrive();
  m_ProjectionMode = 0;
  m_ProjectionDistance = 0.1f;
  m_ProjectionAngle = 5.0f;
  m_RotationDriveMode = 0;
  m_ConfiguredInWorldSpace = false;
  m_SwapBodies = false;
  m_TargetPosition = m_TargetVelocity = m_TargetAngularVelocity = Vector3f(0.0f, 0.0f, 0.0f);
  m_TargetRotation = Quaternionf::identity();
  m_SecondaryAxis = Vector3f(0.0f, 1.0f, 0.0f);
}

// Writes values only and leaves actors, break limits and frames alone, which lets it be laid over
// a description that already holds them.
void ConfigurableJoint::FillDescription(PhysicsD6JointDesc& desc) const
{
  desc.xMotion = m_Motions[kX];
  desc.yMotion = m_Motions[kY];
  desc.zMotion = m_Motions[kZ];
  // The kit splits rotation into twist about the joint's x axis and two swings: angular x is the
  // twist, y is swing1 and z is swing2. The limits below keep the same pairing.
  desc.twistMotion = m_Motions[kAngularX];
  desc.swing1Motion = m_Motions[kAngularY];
  desc.swing2Motion = m_Motions[kAngularZ];
  desc.linearLimit =
    PhysicsJointSoftLimitDesc{m_LinearLimit.limit, m_LinearLimit.bounciness, m_LinearLimit.spring, m_LinearLimit.damper};
  desc.swing1Limit = KitAngularLimit(m_AngularYLimit);
  desc.swing2Limit = KitAngularLimit(m_AngularZLimit);
  SetKitTwistPair(desc, m_LowAngularXLimit, m_HighAngularXLimit);
  desc.xDrive = KitDrive(m_XDrive);
  desc.yDrive = KitDrive(m_YDrive);
  desc.zDrive = KitDrive(m_ZDrive);
  // Both swings share one drive, so angular y and z cannot be driven differently here.
  desc.swingDrive = KitDrive(m_AngularYZDrive);
  desc.twistDrive = KitDrive(m_AngularXDrive);
  desc.slerpDrive = KitDrive(m_SlerpDrive);
  desc.projectionMode = m_ProjectionMode;
  desc.projectionDistance = m_ProjectionDistance;
  // Degrees become radians: the default 5 is sent as about 0.087.
  desc.projectionAngle = DegreesToKit(m_ProjectionAngle);
  // Any non-zero mode selects the slerp drive. This is an assignment, so flags already in the
  // description are replaced.
  desc.flags = m_RotationDriveMode != 0 ? kPhysicsD6SlerpDrive : 0u;
  desc.drivePosition = ToKit(m_TargetPosition);
  desc.driveOrientation = PhysicsQuat{m_TargetRotation.x, m_TargetRotation.y, m_TargetRotation.z, m_TargetRotation.w};
  desc.driveLinearVelocity = ToKit(m_TargetVelocity);
  desc.driveAngularVelocity = ToKit(m_TargetAngularVelocity);
}

void ConfigurableJoint::GetGlobalAnchorAndAxes(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
  GetGlobalFrame(m_SecondaryAxis, m_ConfiguredInWorldSpace, anchor, axis, normal);
}

void ConfigurableJoint::CreateJoint()
{
  PhysicsD6JointDesc desc;
  ReadBackIfSimulating(desc);
  // Filling after the read-back makes the stored settings win over the values the kit joint held.
  FillDescription(desc);
  if (!FinalizeCreateJoint(desc, m_SwapBodies))
    return;
  // Frames just computed put the own body first; with swapped bodies they
  // go with their actors. Frames read back from the kit joint are in place.
  if (m_SwapBodies && m_Joint == nullptr)
  {
    std::swap(desc.localNormal[0], desc.localNormal[1]);
    std::swap(desc.localAxis[0], desc.localAxis[1]);
    std::swap(desc.localAnchor[0], desc.localAnchor[1]);
  }
  if (m_Joint != nullptr)
  {
    m_Joint->LoadFromDesc(desc);
    // A broken joint is not kept after the load: it is released and a new one is made from the
    // same description.
    if (m_Joint->GetState() != kPhysicsJointBroken)
      return;
    ReleaseKitJoint();
  }
  m_Joint = GetPhysicsScene()->CreateJoint(desc);
}

void ConfigurableJoint::UpdateJoint()
{
  if (m_Joint == nullptr || m_Joint->GetState() == kPhysicsJointBroken)
    return;
  // Runs FillDescription over the joint's description, so one changed field re-sends all the
  // stored values.
  EditKitJoint<PhysicsD6JointDesc>([this](PhysicsD6JointDesc& desc) { FillDescription(desc); });
}

void ConfigurableJoint::SetMotion(Motion which, int32_t motion)
{
  // Guards the array index only; the motion value itself is passed on unchecked.
  if (which < 0 || which >= kMotionCount)
    return;
  Update(m_Motions[which], motion);
}

void ConfigurableJoint::SetTargetPosition(const Vector3f& position)
{
  m_TargetPosition = position;
  if (PhysicsD6Joint* d6 = KitD6())
    d6->SetDrivePosition(ToKit(position));
}

void ConfigurableJoint::SetTargetRotation(const Quaternionf& rotation)
{
  m_TargetRotation = rotation;
  if (PhysicsD6Joint* d6 = KitD6())
    d6->SetDriveOrientation(PhysicsQuat{rotation.x, rotation.y, rotation.z, rotation.w});
}

void ConfigurableJoint::SetTargetVelocity(const Vector3f& velocity)
{
  m_TargetVelocity = velocity;
  if (PhysicsD6Joint* d6 = KitD6())
    d6->SetDriveLinearVelocity(ToKit(velocity));
}

void ConfigurableJoint::SetTargetAngularVelocity(const Vector3f& velocity)
{
  m_TargetAngularVelocity = velocity;
  if (PhysicsD6Joint* d6 = KitD6())
    d6->SetDriveAngularVelocity(ToKit(velocity));
}

// A kit joint exists only while the game object is active: an inactive one
// gets its joint when it is activated.
void ConfigurableJoint::Recreate()
{
  // Releasing first leaves CreateJoint no joint to load into, so the frames are computed afresh
  // and swapped if needed.
  ReleaseKitJoint();
  if (IsActive())
    CreateJoint();
}

void ConfigurableJoint::SetConfiguredInWorldSpace(bool worldSpace)
{
  m_ConfiguredInWorldSpace = worldSpace;
  Recreate();
}

void ConfigurableJoint::SetSwapBodies(bool swap)
{
  m_SwapBodies = swap;
  Recreate();
}

void ConfigurableJoint::SetSecondaryAxis(const Vector3f& axis)
{
  ChangeFrame<PhysicsD6JointDesc>(m_SecondaryAxis, axis, kLocalAxes);
}

void ConfigurableJoint::SetAxis(const Vector3f& axis) { ChangeFrame<PhysicsD6JointDesc>(m_Axis, axis, kLocalAxes); }

void ConfigurableJoint::SetAnchor(const Vector3f& anchor) { ChangeFrame<PhysicsD6JointDesc>(m_Anchor, anchor, kLocalAnchors); }

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ConfigurableJoint)
