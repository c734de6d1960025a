/*
 * Mirrors a wheel's stored settings into a kit wheel shape and reads live state back from it.
 * CreateShape builds the shape from the fields, provided a rigidbody is found; after that each
 * setter updates its field, pushes the value to the kit and wakes the body. GetWheel is the gate
 * for nearly all of this: when it gives null, setters of stored values only store, torque and
 * steer calls do nothing, and readings are 0 or false. Sizes are scaled on the way to the kit, so
 * the fields stay unscaled.
 */
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Dynamics/KitConversions.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
// Floor for the divisor when the mass is inverted, which caps the inverse mass at about 100000.
constexpr float kMinimumMass = 0.00001f;
// The flags a wheel shape is made with.
constexpr uint32_t kWheelShapeFlags = 0x120008;
// The tyre functions read slip velocities, lateral and longitudinal.
constexpr uint32_t kWheelFlags = kPhysicsWheelInputLateralSlipVelocity | kPhysicsWheelInputLongitudinalSlipVelocity;
// Two pi at float precision, written out as a double.
constexpr double kRadiansPerTurn = 6.2831854820251465;
// In field order: slip 1 gives 20000, slip 2 gives 10000, stiffness 1. These differ from the
// defaults in WheelFrictionCurve itself.
constexpr WheelFrictionCurve kResetCurve{1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};

PhysicsSpringDesc KitSpring(const JointSpring& s) { return PhysicsSpringDesc{s.spring, s.damper, s.targetPosition}; }

PhysicsTireFunctionDesc KitCurve(const WheelFrictionCurve& c)
{
  return PhysicsTireFunctionDesc{c.extremumSlip, c.extremumValue, c.asymptoteSlip, c.asymptoteValue, c.stiffnessFactor};
}

}

// Writes the fields directly and leaves the kit wheel alone, unlike ResetFromContext, which goes
// through the setters.
void WheelCollider::Reset()
{
  Collider::Reset();
  m_Center = Vector3f(0.0f, 0.0f, 0.0f);
  m_SuspensionSpring = JointSpring{1.0f, 0.0f, 0.0f};
  m_ForwardFriction = kResetCurve;
  m_SidewaysFriction = kResetCurve;
  m_Radius = 1.0f;
  m_SuspensionDistance = 0.1f;
  m_Mass = 1.0f;
}

void WheelCollider::ResetFromContext()
{
  Collider::ResetFromContext();
  AABB bounds;
  if (CalculateLocalBounds(bounds))
  {
    // The y extent becomes the radius and a tenth of it the suspension travel: an extent of 0.5
    // gives 0.5 and 0.05.
    const float extent = bounds.GetExtent().y;
    SetCenter(bounds.GetCenter());
    SetRadius(extent);
    SetSuspensionDistance(float(0.1 * double(extent)));
  }
  else
  {
    SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
    SetRadius(1.0f);
    SetSuspensionDistance(0.1f);
  }
  SetForwardFriction(kResetCurve);
  SetSidewaysFriction(kResetCurve);
}

void WheelCollider::PostLoad(PostLoadMode mode)
{
  if (m_Shape != nullptr)
  {
    // Each setter stores only a change, so the kit takes what the file holds.
    SetCenter(m_Center);
    SetRadius(m_Radius);
    SetSuspensionDistance(m_SuspensionDistance);
    SetSuspensionSpring(m_SuspensionSpring);
    SetForwardFriction(m_ForwardFriction);
    SetSidewaysFriction(m_SidewaysFriction);
    SetMass(m_Mass);
  }
  Collider::PostLoad(mode);
  // The base re-applies the collider's material, which a wheel never has.
  if (m_Shape != nullptr)
    m_Shape->SetMaterialIndex(kWheelMaterialIndex);
}

// The absolute value keeps a mirrored transform usable: radius 0.5 under a y scale of -2 gives 1.
// A zero scale gives kMinimumShapeSize.
float WheelCollider::GetScaledRadius() const
{
  return std::max(std::fabs(m_Radius * GetTransform().GetLossyScale().y), kMinimumShapeSize);
}

float WheelCollider::GetScaledSuspensionDistance() const
{
  return std::max(std::fabs(m_SuspensionDistance * GetTransform().GetLossyScale().y), kMinimumShapeSize);
}

PhysicsWheelShape* WheelCollider::GetWheel() const { return m_Shape != nullptr ? m_Shape->GetWheelShape() : nullptr; }

// A sleeping body is not simulated, so without this a new torque or spring would show no effect
// until something else woke it.
void WheelCollider::WakeActor() const
{
  if (m_Shape != nullptr)
    m_Shape->GetActor().WakeUp();
}

// The old shape goes first, so when no rigidbody is found the collider ends up with no shape at
// all. Motor torque, brake torque and steer angle are not copied into the new description, so a
// rebuild does not carry them over.
void WheelCollider::CreateShape(Rigidbody* ignore)
{
  DestroyShape();
  PhysicsWheelShapeDesc wheel;
  wheel.radius = GetScaledRadius();
  wheel.suspensionTravel = GetScaledSuspensionDistance();
  wheel.suspension = KitSpring(m_SuspensionSpring);
  // A mass of 20 gives 0.05; a mass of 0 is raised to the floor instead of dividing by zero.
  wheel.inverseWheelMass = 1.0f / std::max(m_Mass, kMinimumMass);
  wheel.wheelFlags = kWheelFlags;
  wheel.longitudalTireForceFunction = KitCurve(m_ForwardFriction);
  wheel.lateralTireForceFunction = KitCurve(m_SidewaysFriction);
  PhysicsShapeDesc desc;
  desc.type = kPhysicsShapeWheel;
  desc.flags = kWheelShapeFlags;
  desc.materialIndex = kWheelMaterialIndex;
  // The description only points at the local wheel record, which therefore has to outlive the
  // FinalizeCreate call.
  desc.wheel = &wheel;
  m_IsTrigger = false;
  if (FindNewAttachedRigidbody(ignore) == nullptr)
  {
    if (!m_ReportedNoBody)
      ErrorStringObject("WheelCollider requires an attached Rigidbody to function.", GetInstanceID());
    m_ReportedNoBody = true;
    return;
  }
  FinalizeCreate(desc, false, ignore);
  if (m_Shape != nullptr)
    m_ReportedNoBody = false;
}

// Radius and travel both follow the y scale, so they are refreshed together; the spring, curves
// and mass do not depend on scale.
void WheelCollider::UpdateShapeSize()
{
  PhysicsWheelShape* wheel = GetWheel();
  if (wheel == nullptr)
    return;
  wheel->SetRadius(GetScaledRadius());
  wheel->SetSuspensionTravel(GetScaledSuspensionDistance());
  WakeActor();
}

// A change of parent keeps the wheel on its body, and no mass follows: the
// wheel weighs nothing in the body's mass.
void WheelCollider::TransformChanged(int32_t flags)
{
  PoseAndSizeShape(flags);
  WakeActor();
}

void WheelCollider::SetCenter(const Vector3f& center)
{
  if (center != m_Center)
    m_Center = center;
  if (m_Shape == nullptr)
    return;
  // The transform itself has not moved; the position and rotation flags are passed to have the
  // shape placed again around the new center. This runs even for an unchanged center, which
  // PostLoad relies on.
  TransformChanged(kPositionChanged | kRotationChanged);
}

// The push is outside the comparison on purpose of PostLoad, which passes m_Radius back to its own
// setter: nothing is stored, yet the kit still gets the value. The other setters of stored values
// follow the same pattern.
void WheelCollider::SetRadius(float radius)
{
  if (radius != m_Radius)
    m_Radius = radius;
  if (PhysicsWheelShape* wheel = GetWheel())
  {
    wheel->SetRadius(GetScaledRadius());
    WakeActor();
  }
}

void WheelCollider::SetSuspensionDistance(float distance)
{
  if (distance != m_SuspensionDistance)
    m_SuspensionDistance = distance;
  if (PhysicsWheelShape* wheel = GetWheel())
  {
    wheel->SetSuspensionTravel(GetScaledSuspensionDistance());
    WakeActor();
  }
}

void WheelCollider::SetSuspensionSpring(const JointSpring& spring)
{
  if (!(spring == m_SuspensionSpring))
    m_SuspensionSpring = spring;
  if (PhysicsWheelShape* wheel = GetWheel())
  {
    wheel->SetSuspension(KitSpring(m_SuspensionSpring));
    WakeActor();
  }
}

void WheelCollider::SetForwardFriction(const WheelFrictionCurve& curve)
{
  if (!(curve == m_ForwardFriction))
    m_ForwardFriction = curve;
  if (PhysicsWheelShape* wheel = GetWheel())
  {
    wheel->SetLongitudalTireForceFunction(KitCurve(m_ForwardFriction));
    WakeActor();
  }
}

void WheelCollider::SetSidewaysFriction(const WheelFrictionCurve& curve)
{
  if (!(curve == m_SidewaysFriction))
    m_SidewaysFriction = curve;
  if (PhysicsWheelShape* wheel = GetWheel())
  {
    wheel->SetLateralTireForceFunction(KitCurve(m_SidewaysFriction));
    WakeActor();
  }
}

// A changed mass is stored already raised to the floor. PostLoad passes the field itself, which
// compares equal, so a loaded 0 stays 0 in the field and is raised only for the kit.
void WheelCollider::SetMass(float mass)
{
  if (mass != m_Mass)
    m_Mass = std::max(mass, kMinimumMass);
  if (PhysicsWheelShape* wheel = GetWheel())
  {
    wheel->SetInverseWheelMass(1.0f / std::max(m_Mass, kMinimumMass));
    WakeActor();
  }
}

float WheelCollider::GetMotorTorque() const
{
  const PhysicsWheelShape* wheel = GetWheel();
  return wheel != nullptr ? wheel->GetMotorTorque() : 0.0f;
}

// No field backs this value, so a torque set while there is no wheel is dropped, not applied
// later.
void WheelCollider::SetMotorTorque(float torque)
{
  if (PhysicsWheelShape* wheel = GetWheel())
  {
    wheel->SetMotorTorque(torque);
    WakeActor();
  }
}

float WheelCollider::GetBrakeTorque() const
{
  const PhysicsWheelShape* wheel = GetWheel();
  return wheel != nullptr ? wheel->GetBrakeTorque() : 0.0f;
}

void WheelCollider::SetBrakeTorque(float torque)
{
  if (PhysicsWheelShape* wheel = GetWheel())
  {
    wheel->SetBrakeTorque(torque);
    WakeActor();
  }
}

float WheelCollider::GetSteerAngle() const
{
  const PhysicsWheelShape* wheel = GetWheel();
  return wheel != nullptr ? KitToDegrees(wheel->GetSteerAngle()) : 0.0f;
}

void WheelCollider::SetSteerAngle(float degrees)
{
  if (PhysicsWheelShape* wheel = GetWheel())
  {
    wheel->SetSteerAngle(DegreesToKit(degrees));
    WakeActor();
  }
}

// Axle speed is in radians per second: about 12.566 is two turns a second, hence 120 rpm. The sign
// is kept, so opposite spin reads negative.
float WheelCollider::GetRpm() const
{
  const PhysicsWheelShape* wheel = GetWheel();
  return wheel != nullptr ? float(double(wheel->GetAxleSpeed()) / kRadiansPerTurn * 60.0) : 0.0f;
}

bool WheelCollider::IsGrounded() const
{
  PhysicsWheelContactData contact;
  const PhysicsWheelShape* wheel = GetWheel();
  return wheel != nullptr && wheel->GetContact(contact) != nullptr;
}

// Tests for a contact before writing anything to hit.
bool WheelCollider::GetGroundHit(WheelHit& hit) const
{
  PhysicsWheelContactData contact;
  const PhysicsWheelShape* wheel = GetWheel();
  PhysicsShape* ground = wheel != nullptr ? wheel->GetContact(contact) : nullptr;
  if (ground == nullptr)
    return false;
  hit.point = FromKit(contact.contactPoint);
  hit.normal = FromKit(contact.contactNormal);
  hit.forwardDir = FromKit(contact.longitudalDirection);
  hit.sidewaysDir = FromKit(contact.lateralDirection);
  hit.force = contact.contactForce;
  hit.forwardSlip = contact.longitudalSlip;
  hit.sidewaysSlip = contact.lateralSlip;
  // The cast is unchecked and relies on the user data of a kit shape being its Collider pointer.
  hit.collider = static_cast<Collider*>(ground->GetUserData());
  return true;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(WheelCollider)
