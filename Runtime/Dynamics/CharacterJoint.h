#pragma once
// CharacterJoint: the ball-and-socket joint of ragdolls, over the kit's
// six-axis joint with the three linear motions locked and the three angular
// ones limited: the twist about the primary axis between a low and a high
// angle, the swing of the primary axis within a cone of two angles (about
// the swing axis and about the third axis). Angles are degrees here and
// radians in the kit (JointRecords.h).
//
// The rotation drive reaches the kit with drive type 0, so the kit does not
// drive it: its mode is kept for scripts only. The target rotation is a
// world rotation; every creation of a kit joint resets it to the body's pose
// at that moment, and without a kit joint setting it changes nothing.
// Limits from a file are clamped by the consistency check (twist to
// [-180, 180], swing to [0, 180]); a script's values reach the kit as given.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointRecords.h"
#include "Runtime/Math/Quaternion.h"

class CharacterJoint : public Joint
{
  BRIMO_OBJECT_CLASS(CharacterJoint, Joint, 144)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  CharacterJoint(MemLabelId label, ObjectCreationMode mode) : Joint(label, mode) {}

  void CheckConsistency() override;
  void Reset() override;
  void SetAxis(const Vector3f& axis) override;
  void SetAnchor(const Vector3f& anchor) override;
  void GetGlobalAnchorAndAxes(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;
  void CreateJoint() override;
  virtual void SetSwingAxis(const Vector3f& axis);

  const Vector3f& GetSwingAxis() const { return m_SwingAxis; }
  const SoftJointLimit& GetLowTwistLimit() const { return m_LowTwistLimit; }
  void SetLowTwistLimit(const SoftJointLimit& limit);
  const SoftJointLimit& GetHighTwistLimit() const { return m_HighTwistLimit; }
  void SetHighTwistLimit(const SoftJointLimit& limit);
  const SoftJointLimit& GetSwing1Limit() const { return m_Swing1Limit; }
  void SetSwing1Limit(const SoftJointLimit& limit);
  const SoftJointLimit& GetSwing2Limit() const { return m_Swing2Limit; }
  void SetSwing2Limit(const SoftJointLimit& limit);
  const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
  void SetTargetRotation(const Quaternionf& rotation);
  const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
  void SetTargetAngularVelocity(const Vector3f& velocity);
  const JointDrive& GetRotationDrive() const { return m_RotationDrive; }
  void SetRotationDrive(const JointDrive& drive);

private:
  PhysicsD6Joint* KitD6() const { return m_Joint != nullptr ? m_Joint->IsD6Joint() : nullptr; }
  void SetLimitedMotionsAndTwist(PhysicsD6JointDesc& desc) const;
  void SetDrives(PhysicsD6JointDesc& desc) const;
  void SendDriveOrientation();

  Quaternionf m_TargetRotation = Quaternionf::identity();
  Vector3f m_TargetAngularVelocity{0.0f, 0.0f, 0.0f};
  // The joint frame's world rotation against the body's, from the last
  // world axes computed.
  mutable Quaternionf m_JointFrameRotation = Quaternionf::identity();
  Vector3f m_SwingAxis{0.0f, 1.0f, 0.0f};
  JointDrive m_RotationDrive;
  SoftJointLimit m_LowTwistLimit;
  SoftJointLimit m_HighTwistLimit;
  SoftJointLimit m_Swing1Limit;
  SoftJointLimit m_Swing2Limit;
};

// The kit's limit from the engine's, the angle converted to radians.
PhysicsJointSoftLimitDesc KitAngularLimit(const SoftJointLimit& limit);
// The twist pair, put in order when the converted limits come reversed.
void SetKitTwistPair(PhysicsD6JointDesc& desc, const SoftJointLimit& low, const SoftJointLimit& high);

template<class TransferFunction>
void CharacterJoint::Transfer(TransferFunction& transfer)
{
  TransferHead(transfer, true, true);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_SwingAxis, "m_SwingAxis");
    transfer.Transfer(m_LowTwistLimit, "m_LowTwistLimit");
    transfer.Transfer(m_HighTwistLimit, "m_HighTwistLimit");
    transfer.Transfer(m_Swing1Limit, "m_Swing1Limit");
    transfer.Transfer(m_Swing2Limit, "m_Swing2Limit");
  }
  TransferTail(transfer);
}
