#include "Platform/PhysicsKit/BulletPhysicsKitWheels.h"
#include "Platform/PhysicsKit/BulletKitValues.h"

#include <algorithm>
#include <cmath>

namespace BulletKit
{
namespace
{
// Below this ground speed the slip ratio divides by it instead, so a wheel
// starting from rest gets a finite slip.
constexpr float kSlowestRatioSpeed = 0.01f;

bool IsFiniteFunction(const PhysicsTireFunctionDesc& f)
{
  return IsFinite(f.extremumSlip) && IsFinite(f.extremumValue) && IsFinite(f.asymptoteSlip) && IsFinite(f.asymptoteValue) &&
         IsFinite(f.stiffnessFactor);
}

bool IsValidSuspension(const PhysicsSpringDesc& s)
{
  return IsFinite(s.spring) && IsFinite(s.damper) && IsFinite(s.targetValue) && s.spring >= 0.0f && s.damper >= 0.0f;
}

float Sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

// The impulse the tyre spends on a slip: what its function allows over the
// step, never more than what ends the slip (denominator: the slip's change
// per unit impulse).
float TyreImpulse(const PhysicsTireFunctionDesc& function, float curveSlip, float slipSpeed, float denominator, float timeStep)
{
  const float budget = EvaluatePhysicsTireFunction(function, std::fabs(curveSlip)) * timeStep;
  return std::clamp(slipSpeed / denominator, -budget, budget);
}
}  // namespace

KitWheel::KitWheel(const PhysicsWheelShapeDesc& desc, PhysicsOutputStreamInterface& output) : m_Desc(desc), m_Output(output) {}

bool KitWheel::CheckDesc(const PhysicsWheelShapeDesc& d)
{
  return IsFinite(d.radius) && d.radius > 0.0f && IsFinite(d.suspensionTravel) && d.suspensionTravel > 0.0f &&
         IsValidSuspension(d.suspension) && IsFinite(d.inverseWheelMass) && d.inverseWheelMass > 0.0f &&
         IsFiniteFunction(d.longitudalTireForceFunction) && IsFiniteFunction(d.lateralTireForceFunction) && IsFinite(d.motorTorque) &&
         IsFinite(d.brakeTorque) && d.brakeTorque >= 0.0f && IsFinite(d.steerAngle);
}

bool KitWheel::Check(bool valid, const char* message) const
{
  if (!valid)
    KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, message);
  return valid;
}

void KitWheel::SetRadius(float radius)
{
  if (Check(IsFinite(radius) && radius > 0.0f, "SetRadius: the wheel radius must be finite and above 0"))
    m_Desc.radius = radius;
}

void KitWheel::SetSuspensionTravel(float travel)
{
  if (Check(IsFinite(travel) && travel > 0.0f, "SetSuspensionTravel: the travel must be finite and above 0"))
    m_Desc.suspensionTravel = travel;
}

void KitWheel::SetSuspension(const PhysicsSpringDesc& spring)
{
  if (Check(IsValidSuspension(spring), "SetSuspension: the spring and damper must be finite and not negative"))
    m_Desc.suspension = spring;
}

void KitWheel::SetLongitudalTireForceFunction(const PhysicsTireFunctionDesc& function)
{
  if (Check(IsFiniteFunction(function), "SetLongitudalTireForceFunction: the values must be finite"))
    m_Desc.longitudalTireForceFunction = function;
}

void KitWheel::SetLateralTireForceFunction(const PhysicsTireFunctionDesc& function)
{
  if (Check(IsFiniteFunction(function), "SetLateralTireForceFunction: the values must be finite"))
    m_Desc.lateralTireForceFunction = function;
}

void KitWheel::SetInverseWheelMass(float inverseMass)
{
  if (Check(IsFinite(inverseMass) && inverseMass > 0.0f, "SetInverseWheelMass: the inverse mass must be finite and above 0"))
    m_Desc.inverseWheelMass = inverseMass;
}

void KitWheel::SetMotorTorque(float torque)
{
  if (Check(IsFinite(torque), "SetMotorTorque: the torque must be finite"))
    m_Desc.motorTorque = torque;
}

void KitWheel::SetBrakeTorque(float torque)
{
  if (Check(IsFinite(torque) && torque >= 0.0f, "SetBrakeTorque: the torque must be finite and not negative"))
    m_Desc.brakeTorque = torque;
}

void KitWheel::SetSteerAngle(float radians)
{
  if (Check(IsFinite(radians), "SetSteerAngle: the angle must be finite"))
    m_Desc.steerAngle = radians;
}

void KitWheel::SetAxleSpeed(float speed)
{
  if (Check(IsFinite(speed), "SetAxleSpeed: the speed must be finite"))
    m_AxleSpeed = speed;
}

PhysicsShape* KitWheel::GetContact(PhysicsWheelContactData& contact) const
{
  if (m_Ground != nullptr)
    contact = m_Contact;
  return m_Ground;
}

void KitWheel::ForgetGround(const PhysicsShape& shape)
{
  if (m_Ground == &shape)
    m_Ground = nullptr;
}

void KitWheel::Brake(float inverseInertia, float timeStep)
{
  const float slowing = m_Desc.brakeTorque * timeStep * inverseInertia;
  m_AxleSpeed = Sign(m_AxleSpeed) * std::max(0.0f, std::fabs(m_AxleSpeed) - slowing);
}

void KitWheel::Step(btRigidBody& body, const btTransform& pose, const KitWheelGround* ground, float timeStep)
{
  const float r = m_Desc.radius;
  const float inverseInertia = m_Desc.inverseWheelMass / (r * r);
  m_AxleSpeed += m_Desc.motorTorque * timeStep * inverseInertia;
  m_Ground = ground != nullptr ? ground->shape : nullptr;
  if (ground == nullptr)
  {
    Brake(inverseInertia, timeStep);
    return;
  }

  const btMatrix3x3& basis = pose.getBasis();
  const btVector3 up = basis.getColumn(1).normalized();
  const btVector3 forwardAxis = quatRotate(btQuaternion(up, m_Desc.steerAngle), basis.getColumn(2));
  const btVector3& n = ground->normal;
  btVector3 forward = forwardAxis - n * n.dot(forwardAxis);
  // A wheel facing straight into the ground rolls along its own axis.
  forward = forward.length2() > 1e-12f ? forward.normalized() : forwardAxis.normalized();
  const btVector3 side = n.cross(forward).normalized();
  const btVector3 point = ground->point;
  const btVector3 arm = point - body.getCenterOfMassPosition();
  btRigidBody* other = ground->body != nullptr && ground->body->getInvMass() > 0.0f ? ground->body : nullptr;
  auto relativeVelocity = [&] {
    btVector3 v = body.getVelocityInLocalPoint(arm);
    if (ground->body != nullptr)
      v -= ground->body->getVelocityInLocalPoint(point - ground->body->getCenterOfMassPosition());
    return v;
  };
  auto denominator = [&](const btVector3& direction) {
    float d = body.computeImpulseDenominator(point, direction);
    if (other != nullptr)
      d += other->computeImpulseDenominator(point, direction);
    return d;
  };
  auto push = [&](const btVector3& impulse) {
    body.applyImpulse(impulse, arm);
    if (other != nullptr)
    {
      other->activate();
      other->applyImpulse(-impulse, point - other->getCenterOfMassPosition());
    }
  };

  // Suspension.
  const float travel = m_Desc.suspensionTravel;
  const float extension = std::clamp(ground->distance - r, 0.0f, travel);
  const float compression = travel - extension;
  const PhysicsSpringDesc& spring = m_Desc.suspension;
  const float compressionSpeed = -relativeVelocity().dot(up);
  const float force =
      std::max(0.0f, spring.spring * (compression - spring.targetValue * travel) + spring.damper * compressionSpeed);
  push(up * (force * timeStep));

  // Tyre, longitudinal: a brake that can hold the wheel still locks it;
  // otherwise it slows the axle by its whole torque and the tyre couples
  // axle and ground.
  const btVector3 velocity = relativeVelocity();
  const float groundSpeed = velocity.dot(forward);
  const float lateralSpeed = velocity.dot(side);
  const bool slipVelocity = (m_Desc.wheelFlags & kPhysicsWheelInputLongitudinalSlipVelocity) != 0;
  auto curveSlip = [&](float slipSpeed) {
    return slipVelocity ? slipSpeed : slipSpeed / std::max(std::fabs(groundSpeed), kSlowestRatioSpeed);
  };
  const float forwardDenominator = denominator(forward);
  const float brakeImpulse = m_Desc.brakeTorque * timeStep;
  float longitudinal = 0.0f;
  float longitudinalSlip = 0.0f;
  bool locked = false;
  if (brakeImpulse > 0.0f)
  {
    longitudinalSlip = -groundSpeed;
    longitudinal = TyreImpulse(m_Desc.longitudalTireForceFunction, curveSlip(longitudinalSlip), longitudinalSlip, forwardDenominator, timeStep);
    // The brake's hold on the axle: what keeps it still against the tyre.
    locked = std::fabs(longitudinal * r - m_AxleSpeed / inverseInertia) <= brakeImpulse;
  }
  if (locked)
    m_AxleSpeed = 0.0f;
  else
  {
    if (brakeImpulse > 0.0f)
      m_AxleSpeed -= Sign(m_AxleSpeed != 0.0f ? m_AxleSpeed : groundSpeed) * brakeImpulse * inverseInertia;
    longitudinalSlip = m_AxleSpeed * r - groundSpeed;
    longitudinal = TyreImpulse(m_Desc.longitudalTireForceFunction, curveSlip(longitudinalSlip), longitudinalSlip,
                               m_Desc.inverseWheelMass + forwardDenominator, timeStep);
    m_AxleSpeed -= longitudinal * r * inverseInertia;
  }
  push(forward * longitudinal);

  // Tyre, lateral: the sideways speed is the slip.
  const bool lateralVelocity = (m_Desc.wheelFlags & kPhysicsWheelInputLateralSlipVelocity) != 0;
  const float lateralSlip =
      lateralVelocity ? lateralSpeed : std::atan2(lateralSpeed, std::max(std::fabs(groundSpeed), kSlowestRatioSpeed));
  const float lateral = -TyreImpulse(m_Desc.lateralTireForceFunction, lateralSlip, lateralSpeed, denominator(side), timeStep);
  push(side * lateral);

  m_Contact.contactPoint = FromBullet(point);
  m_Contact.contactNormal = FromBullet(n);
  m_Contact.longitudalDirection = FromBullet(forward);
  m_Contact.lateralDirection = FromBullet(side);
  m_Contact.contactForce = force;
  m_Contact.longitudalSlip = curveSlip(longitudinalSlip);
  m_Contact.lateralSlip = lateralSlip;
  m_Contact.longitudalImpulse = longitudinal;
  m_Contact.lateralImpulse = lateral;
  m_Contact.otherShapeMaterialIndex = ground->materialIndex;
  m_Contact.contactPosition = extension;
}
}  // namespace BulletKit

float EvaluatePhysicsTireFunction(const PhysicsTireFunctionDesc& f, float slip)
{
  if (!(slip > 0.0f))
    return 0.0f;
  float value = f.asymptoteValue;
  if (slip < f.extremumSlip)
  {
    const float t = slip / f.extremumSlip;
    value = f.extremumValue * t * (2.0f - t);
  }
  else if (slip < f.asymptoteSlip)
  {
    const float t = (slip - f.extremumSlip) / (f.asymptoteSlip - f.extremumSlip);
    value = f.extremumValue + (f.asymptoteValue - f.extremumValue) * t * t * (3.0f - 2.0f * t);
  }
  // A negative curve would push along the slip and feed it.
  return std::max(0.0f, value * f.stiffnessFactor);
}
