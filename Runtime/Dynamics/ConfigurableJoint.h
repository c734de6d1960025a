#pragma once
// ConfigurableJoint: the kit's six-axis joint almost field for field. Per
// degree of freedom a motion (0 locked, 1 limited, 2 free), soft limits,
// position and velocity drives with targets, per-axis angular drives or one
// slerp drive (rotationDriveMode), projection; and two switches: axes given
// in world space, and swapped bodies (the connected body takes the kit's
// first actor slot, the frames go with their bodies). Angles are degrees
// here and radians in the kit; linear values are world units.
//
// Values reach the kit as stored: the kit refuses a motion outside 0..2 or
// a non-finite limit, target or drive value (it reports the error and the
// kit joint keeps what it had); the target rotation goes unnormalised.
//
// Changing the axis, secondary axis or anchor of a live joint re-sends
// frames computed with the own body in the first slot, swapped or not.

#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/JointRecords.h"
#include "Runtime/Math/Quaternion.h"

class ConfigurableJoint : public Joint
{
  BRIMO_OBJECT_CLASS(ConfigurableJoint, Joint, 153)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  ConfigurableJoint(MemLabelId label, ObjectCreationMode mode) : Joint(label, mode) {}

  void Reset() override;
  void SetAxis(const Vector3f& axis) override;
  void SetAnchor(const Vector3f& anchor) override;
  void GetGlobalAnchorAndAxes(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const override;
  void CreateJoint() override;
  virtual void SetSecondaryAxis(const Vector3f& axis);

  // The six motions, in the order x, y, z, angular x, y, z.
  enum Motion
  {
    kX,
    kY,
    kZ,
    kAngularX,
    kAngularY,
    kAngularZ,
    kMotionCount
  };
  int32_t GetMotion(Motion which) const { return m_Motions[which]; }
  void SetMotion(Motion which, int32_t motion);

  const SoftJointLimit& GetLinearLimit() const { return m_LinearLimit; }
  void SetLinearLimit(const SoftJointLimit& limit) { Update(m_LinearLimit, limit); }
  const SoftJointLimit& GetLowAngularXLimit() const { return m_LowAngularXLimit; }
  void SetLowAngularXLimit(const SoftJointLimit& limit) { Update(m_LowAngularXLimit, limit); }
  const SoftJointLimit& GetHighAngularXLimit() const { return m_HighAngularXLimit; }
  void SetHighAngularXLimit(const SoftJointLimit& limit) { Update(m_HighAngularXLimit, limit); }
  const SoftJointLimit& GetAngularYLimit() const { return m_AngularYLimit; }
  void SetAngularYLimit(const SoftJointLimit& limit) { Update(m_AngularYLimit, limit); }
  const SoftJointLimit& GetAngularZLimit() const { return m_AngularZLimit; }
  void SetAngularZLimit(const SoftJointLimit& limit) { Update(m_AngularZLimit, limit); }

  const JointDrive& GetXDrive() const { return m_XDrive; }
  void SetXDrive(const JointDrive& drive) { Update(m_XDrive, drive); }
  const JointDrive& GetYDrive() const { return m_YDrive; }
  void SetYDrive(const JointDrive& drive) { Update(m_YDrive, drive); }
  const JointDrive& GetZDrive() const { return m_ZDrive; }
  void SetZDrive(const JointDrive& drive) { Update(m_ZDrive, drive); }
  const JointDrive& GetAngularXDrive() const { return m_AngularXDrive; }
  void SetAngularXDrive(const JointDrive& drive) { Update(m_AngularXDrive, drive); }
  const JointDrive& GetAngularYZDrive() const { return m_AngularYZDrive; }
  void SetAngularYZDrive(const JointDrive& drive) { Update(m_AngularYZDrive, drive); }
  const JointDrive& GetSlerpDrive() const { return m_SlerpDrive; }
  void SetSlerpDrive(const JointDrive& drive) { Update(m_SlerpDrive, drive); }

  int32_t GetRotationDriveMode() const { return m_RotationDriveMode; }
  void SetRotationDriveMode(int32_t mode) { Update(m_RotationDriveMode, mode); }
  int32_t GetProjectionMode() const { return m_ProjectionMode; }
  void SetProjectionMode(int32_t mode) { Update(m_ProjectionMode, mode); }
  float GetProjectionDistance() const { return m_ProjectionDistance; }
  void SetProjectionDistance(float distance) { Update(m_ProjectionDistance, distance); }
  float GetProjectionAngle() const { return m_ProjectionAngle; }
  void SetProjectionAngle(float angle) { Update(m_ProjectionAngle, angle); }

  const Vector3f& GetTargetPosition() const { return m_TargetPosition; }
  void SetTargetPosition(const Vector3f& position);
  const Quaternionf& GetTargetRotation() const { return m_TargetRotation; }
  void SetTargetRotation(const Quaternionf& rotation);
  const Vector3f& GetTargetVelocity() const { return m_TargetVelocity; }
  void SetTargetVelocity(const Vector3f& velocity);
  const Vector3f& GetTargetAngularVelocity() const { return m_TargetAngularVelocity; }
  void SetTargetAngularVelocity(const Vector3f& velocity);

  bool GetConfiguredInWorldSpace() const { return m_ConfiguredInWorldSpace; }
  void SetConfiguredInWorldSpace(bool worldSpace);
  bool GetSwapBodies() const { return m_SwapBodies; }
  void SetSwapBodies(bool swap);
  const Vector3f& GetSecondaryAxis() const { return m_SecondaryAxis; }

  void FillDescription(PhysicsD6JointDesc& desc) const;

private:
  PhysicsD6Joint* KitD6() const { return m_Joint != nullptr ? m_Joint->IsD6Joint() : nullptr; }
  template<class T>
  void Update(T& field, const T& value)
  {
    field = value;
    UpdateJoint();
  }
  // The stored values to a live (unbound or simulating) kit joint; its
  // actors, break limits and frames stay.
  void UpdateJoint();
  // A new kit joint, for the switches that change actors or frames.
  void Recreate();

  int32_t m_Motions[kMotionCount] = {2, 2, 2, 2, 2, 2};
  SoftJointLimit m_LinearLimit;
  SoftJointLimit m_LowAngularXLimit;
  SoftJointLimit m_HighAngularXLimit;
  SoftJointLimit m_AngularYLimit;
  SoftJointLimit m_AngularZLimit;
  JointDrive m_XDrive;
  JointDrive m_YDrive;
  JointDrive m_ZDrive;
  JointDrive m_AngularYZDrive;
  JointDrive m_AngularXDrive;
  JointDrive m_SlerpDrive;
  int32_t m_ProjectionMode = 0;
  float m_ProjectionDistance = 0.1f;
  float m_ProjectionAngle = 5.0f;
  int32_t m_RotationDriveMode = 0;
  bool m_ConfiguredInWorldSpace = false;
  bool m_SwapBodies = false;
  Vector3f m_TargetPosition{0.0f, 0.0f, 0.0f};
  Quaternionf m_TargetRotation = Quaternionf::identity();
  Vector3f m_TargetVelocity{0.0f, 0.0f, 0.0f};
  Vector3f m_TargetAngularVelocity{0.0f, 0.0f, 0.0f};
  Vector3f m_SecondaryAxis{0.0f, 1.0f, 0.0f};
};

template<class TransferFunction>
void ConfigurableJoint::Transfer(TransferFunction& transfer)
{
  TransferHead(transfer, true, true);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_SecondaryAxis, "m_SecondaryAxis");
    transfer.Transfer(m_Motions[kX], "m_XMotion");
    transfer.Transfer(m_Motions[kY], "m_YMotion");
    transfer.Transfer(m_Motions[kZ], "m_ZMotion");
    transfer.Transfer(m_Motions[kAngularX], "m_AngularXMotion");
    transfer.Transfer(m_Motions[kAngularY], "m_AngularYMotion");
    transfer.Transfer(m_Motions[kAngularZ], "m_AngularZMotion");
    transfer.Transfer(m_LinearLimit, "m_LinearLimit");
    transfer.Transfer(m_LowAngularXLimit, "m_LowAngularXLimit");
    transfer.Transfer(m_HighAngularXLimit, "m_HighAngularXLimit");
    transfer.Transfer(m_AngularYLimit, "m_AngularYLimit");
    transfer.Transfer(m_AngularZLimit, "m_AngularZLimit");
    transfer.Transfer(m_TargetPosition, "m_TargetPosition");
    transfer.Transfer(m_TargetVelocity, "m_TargetVelocity");
    transfer.Transfer(m_XDrive, "m_XDrive");
    transfer.Transfer(m_YDrive, "m_YDrive");
    transfer.Transfer(m_ZDrive, "m_ZDrive");
    transfer.Transfer(m_TargetRotation, "m_TargetRotation");
    transfer.Transfer(m_TargetAngularVelocity, "m_TargetAngularVelocity");
    transfer.Transfer(m_RotationDriveMode, "m_RotationDriveMode");
    transfer.Transfer(m_AngularXDrive, "m_AngularXDrive");
    transfer.Transfer(m_AngularYZDrive, "m_AngularYZDrive");
    transfer.Transfer(m_SlerpDrive, "m_SlerpDrive");
    transfer.Transfer(m_ProjectionMode, "m_ProjectionMode");
    transfer.Transfer(m_ProjectionDistance, "m_ProjectionDistance");
    transfer.Transfer(m_ProjectionAngle, "m_ProjectionAngle");
    transfer.Transfer(m_ConfiguredInWorldSpace, "m_ConfiguredInWorldSpace");
    transfer.Transfer(m_SwapBodies, "m_SwapBodies");
    transfer.Align();
  }
  TransferTail(transfer);
}
