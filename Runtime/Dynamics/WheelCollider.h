#pragma once
// WheelCollider: a vehicle wheel, the kit's wheel shape on the nearest
// rigidbody. The kit finds the ground within the suspension travel, holds
// the body up with the suspension spring and turns slip into tyre forces
// through the two friction curves; scripts set motor torque, brake torque
// and a steer angle (which live only in the kit shape) and read the axle's
// rpm and the ground contact. Only the y scale sizes the wheel.
//
// What it does with outside values: stored values reach the kit raised to
// its floors (radius and travel at least 0.00001, mass at least 0.00001, so
// the inverse mass stays finite); a non-finite torque or steer angle is
// refused by the kit with an error and the wheel keeps its state. A wheel
// with no rigidbody above it logs an error and has no shape: its setters
// only store and its live values read 0 or false. The stored layout has no
// material and no trigger flag: a wheel is never a trigger and always uses
// kit material 2 (friction off, so only the tyre model grips).

#include "Runtime/Dynamics/Collider.h"
#include "Platform/PhysicsKit/PhysicsKitWheels.h"
#include "Runtime/Dynamics/JointRecords.h"
#include "Runtime/Math/Vector3.h"

class PhysicsWheelShape;

// A tyre friction curve: rising to the extremum, then easing to the
// asymptote, all times the stiffness.
struct WheelFrictionCurve
{
  BRIMO_DECLARE_SERIALIZE(WheelFrictionCurve)
  float extremumSlip = 1.0f;
  float extremumValue = 0.02f;
  float asymptoteSlip = 2.0f;
  float asymptoteValue = 0.01f;
  float stiffnessFactor = 1000000.0f;

  bool operator==(const WheelFrictionCurve&) const = default;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(extremumSlip, "extremumSlip", 0x800);
    transfer.Transfer(extremumValue, "extremumValue", 0x800);
    transfer.Transfer(asymptoteSlip, "asymptoteSlip", 0x800);
    transfer.Transfer(asymptoteValue, "asymptoteValue", 0x800);
    transfer.Transfer(stiffnessFactor, "stiffnessFactor", 0x800);
  }
};

// The ground contact handed to scripts (15 floats, then the collider).
struct WheelHit
{
  Vector3f point;
  Vector3f normal;
  Vector3f forwardDir;
  Vector3f sidewaysDir;
  float force = 0.0f;
  float forwardSlip = 0.0f;
  float sidewaysSlip = 0.0f;
  Collider* collider = nullptr;
};

class WheelCollider : public Collider
{
  BRIMO_OBJECT_CLASS(WheelCollider, Collider, 146)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  WheelCollider(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode) {}

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void ResetFromContext() override;

  void CreateShape(Rigidbody* ignore) override;
  void UpdateShapeSize() override;
  void TransformChanged(int32_t flags) override;
  const Vector3f* GetShapeCenter() const override { return &m_Center; }

  const Vector3f& GetCenter() const { return m_Center; }
  void SetCenter(const Vector3f& center);
  float GetRadius() const { return m_Radius; }
  void SetRadius(float radius);
  float GetSuspensionDistance() const { return m_SuspensionDistance; }
  void SetSuspensionDistance(float distance);
  const JointSpring& GetSuspensionSpring() const { return m_SuspensionSpring; }
  void SetSuspensionSpring(const JointSpring& spring);
  const WheelFrictionCurve& GetForwardFriction() const { return m_ForwardFriction; }
  void SetForwardFriction(const WheelFrictionCurve& curve);
  const WheelFrictionCurve& GetSidewaysFriction() const { return m_SidewaysFriction; }
  void SetSidewaysFriction(const WheelFrictionCurve& curve);
  float GetMass() const { return m_Mass; }
  void SetMass(float mass);

  float GetMotorTorque() const;
  void SetMotorTorque(float torque);
  float GetBrakeTorque() const;
  void SetBrakeTorque(float torque);
  // Degrees.
  float GetSteerAngle() const;
  void SetSteerAngle(float degrees);
  float GetRpm() const;
  bool IsGrounded() const;
  // False, with the record untouched, without a ground contact.
  bool GetGroundHit(WheelHit& hit) const;

  float GetScaledRadius() const;
  float GetScaledSuspensionDistance() const;
  // The kit wheel of the shape, or null.
  PhysicsWheelShape* GetWheel() const;

private:
  void WakeActor() const;

  Vector3f m_Center{0.0f, 0.0f, 0.0f};
  JointSpring m_SuspensionSpring;
  WheelFrictionCurve m_ForwardFriction;
  WheelFrictionCurve m_SidewaysFriction;
  float m_Radius = 0.0f;
  float m_SuspensionDistance = 0.0f;
  float m_Mass = 0.0f;
  // The missing body was reported: adding a component post-loads it twice,
  // and one attempt says it. Cleared once a shape is made.
  bool m_ReportedNoBody = false;
};

template<class TransferFunction>
void WheelCollider::Transfer(TransferFunction& transfer)
{
  // The collider's material and trigger fields are not stored for a wheel.
  Component::Transfer(transfer);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_SuspensionDistance, "m_SuspensionDistance", 0x800);
    transfer.Transfer(m_SuspensionSpring, "m_SuspensionSpring", 0x800);
    transfer.Transfer(m_Mass, "m_Mass", 0x800);
    transfer.Transfer(m_ForwardFriction, "m_ForwardFriction");
    transfer.Transfer(m_SidewaysFriction, "m_SidewaysFriction");
    transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
    transfer.Align();
  }
}
