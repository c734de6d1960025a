/*
 * Simulates ray-cast wheels that hang from rigid bodies. For each awake, non-kinematic body,
 * StepWheels casts a ray down every wheel and hands the hit to BeginStep, which pushes the
 * suspension and fixes the tyre's slips and impulse budgets. Repeated SolveTyre passes then trade
 * impulses between axle, body and ground, and EndStep copies the outcome into the contact that
 * GetContact reports. The three calls share m_Step and depend on that order; its null body marks a
 * wheel in the air. Setters only replace checked settings, which the next BeginStep reads.
 */
#include "Platform/PhysicsKit/BulletPhysicsKitWheels.h"
#include "Platform/PhysicsKit/BulletKitValues.h"
#include "Platform/PhysicsKit/BulletPhysicsKitObjects.h"

#include <algorithm>
#include <cmath>

namespace BulletKit
{
namespace
{
// Below this ground speed the slip ratio divides by it instead, so a wheel
// starting from rest gets a finite slip.
constexpr float kSlowestRatioSpeed = 0.01f;

// Tests finiteness only, not the order of the slips: EvaluatePhysicsTireFunction copes with a zero
// extremum slip or an asymptote slip below the extremum by never entering the branch that would
// divide by them.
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
  // The curve yields a force, so the step's length makes it an impulse. Its result is never
  // negative, which keeps the clamp's lower bound at or below the upper one.
  const float budget = EvaluatePhysicsTireFunction(function, std::fabs(curveSlip)) * timeStep;
  return std::clamp(slipSpeed / denominator, -budget, budget);
}
}  // namespace

KitWheel::KitWheel(const PhysicsWheelShapeDesc& desc, PhysicsOutputStreamInterface& output) : m_Desc(desc), m_Output(output) {}

// The constructor stores its description without a test, so this has to pass first: BeginStep
// divides by the radius squared, and by the inverse inertia made from the inverse mass.
bool KitWheel::CheckDesc(const PhysicsWheelShapeDesc& d)
{
  return IsFinite(d.radius) && d.radius > 0.0f && IsFinite(d.suspensionTravel) && d.suspensionTravel > 0.0f &&
         IsValidSuspension(d.suspension) && IsFinite(d.inverseWheelMass) && d.inverseWheelMass > 0.0f &&
         IsFiniteFunction(d.longitudalTireForceFunction) && IsFiniteFunction(d.lateralTireForceFunction) && IsFinite(d.motorTorque) &&
         IsFinite(d.brakeTorque) && d.brakeTorque >= 0.0f && IsFinite(d.steerAngle);
}

// Hands the verdict back so that a setter can report and decide in one condition; a refused value
// leaves the old setting in place.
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

// In the air the caller's contact is left as it was, so the returned pointer must be tested before
// the data is read.
PhysicsShape* KitWheel::GetContact(PhysicsWheelContactData& contact) const
{
  if (m_Ground != nullptr)
    contact = m_Contact;
  return m_Ground;
}

// Clearing the pointer is enough to retire the stored contact too, since GetContact copies it only
// while there is a ground.
void KitWheel::ForgetGround(const PhysicsShape& shape)
{
  if (m_Ground == &shape)
    m_Ground = nullptr;
}

// Brakes an axle that has no tyre contact. The floor at 0 stops the brake from turning the wheel
// backwards: with a slowing of 4, a speed of -10 becomes -6 and a speed of 3 becomes 0.
void KitWheel::Brake(float inverseInertia, float timeStep)
{
  const float slowing = m_Desc.brakeTorque * timeStep * inverseInertia;
  m_AxleSpeed = Sign(m_AxleSpeed) * std::max(0.0f, std::fabs(m_AxleSpeed) - slowing);
}

// Velocity of the body at the contact point as seen from the ground there. It reads ground.body,
// not other, so ground with no inverse mass still carries the wheel along although it takes no
// impulse.
btVector3 KitWheel::RelativeVelocity() const
{
  const KitWheelGround& g = m_Step.ground;
  btVector3 v = m_Step.body->getVelocityInLocalPoint(m_Step.arm);
  if (g.body != nullptr)
    v -= g.body->getVelocityInLocalPoint(g.point - g.body->getCenterOfMassPosition());
  return v;
}

// Speed gained along the direction at the contact point per unit impulse, summed over both bodies;
// dividing a slip speed by it gives the impulse that would end the slip.
float KitWheel::Denominator(const btVector3& direction) const
{
  float d = m_Step.body->computeImpulseDenominator(m_Step.ground.point, direction);
  if (m_Step.other != nullptr)
    d += m_Step.other->computeImpulseDenominator(m_Step.ground.point, direction);
  return d;
}

void KitWheel::Push(const btVector3& impulse) const
{
  m_Step.body->applyImpulse(impulse, m_Step.arm);
  if (btRigidBody* other = m_Step.other)
  {
    // A sleeping body would not move on the impulse, so it is woken first.
    other->activate();
    other->applyImpulse(-impulse, m_Step.ground.point - other->getCenterOfMassPosition());
  }
}

void KitWheel::BeginStep(btRigidBody& body, const btTransform& pose, const KitWheelGround* ground, float timeStep)
{
  const float r = m_Desc.radius;
  // Clears the last step's impulses and body; if the wheel is in the air, the null body turns
  // SolveTyre and EndStep into no-ops.
  m_Step = StepState{};
  // Treats the wheel as a ring, with inertia mass * r * r: an inverse mass of 0.1 and a radius of
  // 0.5 give 0.4.
  m_Step.inverseInertia = m_Desc.inverseWheelMass / (r * r);
  m_AxleSpeed += m_Desc.motorTorque * timeStep * m_Step.inverseInertia;
  m_Ground = ground != nullptr ? ground->shape : nullptr;
  if (ground == nullptr)
  {
    Brake(m_Step.inverseInertia, timeStep);
    return;
  }
  m_Step.body = &body;
  m_Step.ground = *ground;
  // Only a ground body with a finite mass takes the counter-impulse and adds to the denominators.
  m_Step.other = ground->body != nullptr && ground->body->getInvMass() > 0.0f ? ground->body : nullptr;
  m_Step.arm = ground->point - body.getCenterOfMassPosition();

  const btMatrix3x3& basis = pose.getBasis();
  const btVector3 up = basis.getColumn(1).normalized();
  const btVector3 forwardAxis = quatRotate(btQuaternion(up, m_Desc.steerAngle), basis.getColumn(2));
  const btVector3& n = ground->normal;
  // Drops the part of the heading along the normal, so the tyre pushes within the ground plane
  // even on a slope.
  const btVector3 forward = forwardAxis - n * n.dot(forwardAxis);
  // A wheel facing straight into the ground rolls along its own axis.
  m_Step.forward = forward.length2() > 1e-12f ? forward.normalized() : forwardAxis.normalized();
  m_Step.side = n.cross(m_Step.forward).normalized();

  // Suspension.
  const float travel = m_Desc.suspensionTravel;
  // With radius 0.4, travel 0.3 and a hit at 0.6 the suspension is extended by 0.2. A hit nearer
  // than the radius counts as fully compressed.
  m_Step.extension = std::clamp(ground->distance - r, 0.0f, travel);
  const PhysicsSpringDesc& spring = m_Desc.suspension;
  const float compressionSpeed = -RelativeVelocity().dot(up);
  // targetValue is a fraction of the travel: with travel 0.3, extension 0.2 and target 0 the
  // spring is compressed by 0.1. The floor at 0 keeps the suspension from pulling the body down.
  m_Step.force = std::max(0.0f, spring.spring * (travel - m_Step.extension - spring.targetValue * travel) +
                                    spring.damper * compressionSpeed);
  Push(up * (m_Step.force * timeStep));

  // Tyre, longitudinal: a brake that can hold the wheel still locks it;
  // otherwise it slows the axle by its whole torque and the tyre couples
  // axle and ground.
  const btVector3 velocity = RelativeVelocity();
  // This velocity was read after the suspension's push, so the slips include what that push
  // changed.
  const float groundSpeed = velocity.dot(m_Step.forward);
  const bool slipVelocity = (m_Desc.wheelFlags & kPhysicsWheelInputLongitudinalSlipVelocity) != 0;
  auto curveSlip = [&](float slipSpeed) {
    // At ground speed 20 and rim speed 22 the ratio is 0.1; with the flag set the curve reads the
    // plain difference, 2.
    return slipVelocity ? slipSpeed : slipSpeed / std::max(std::fabs(groundSpeed), kSlowestRatioSpeed);
  };
  const float forwardDenominator = Denominator(m_Step.forward);
  const float brakeImpulse = m_Desc.brakeTorque * timeStep;
  if (brakeImpulse > 0.0f)
  {
    // The impulse the tyre would give if the rim stood still, where the whole ground speed is
    // slip.
    const float held = TyreImpulse(m_Desc.longitudalTireForceFunction, curveSlip(-groundSpeed), -groundSpeed, forwardDenominator, timeStep);
    // The brake's hold on the axle: what keeps it still against the tyre.
    m_Step.locked = std::fabs(held * r - m_AxleSpeed / m_Step.inverseInertia) <= brakeImpulse;
  }
  if (m_Step.locked)
  {
    m_AxleSpeed = 0.0f;
    m_Step.longitudinalDenominator = forwardDenominator;
  }
  else
  {
    // On a still axle the ground speed tells which way the tyre will turn it, and the brake works
    // against that.
    if (brakeImpulse > 0.0f)
      m_AxleSpeed -= Sign(m_AxleSpeed != 0.0f ? m_AxleSpeed : groundSpeed) * brakeImpulse * m_Step.inverseInertia;
    // A free axle yields as well: a unit impulse changes the rim speed by r * r * inverseInertia,
    // which is the inverse wheel mass. A locked one cannot yield, so its denominator leaves this
    // out.
    m_Step.longitudinalDenominator = m_Desc.inverseWheelMass + forwardDenominator;
  }
  m_Step.longitudinalSlip = curveSlip(m_AxleSpeed * r - groundSpeed);
  // Slip and budget are fixed here for the whole step; the passes change the speeds but do not
  // read the curve again.
  m_Step.longitudinalBudget = EvaluatePhysicsTireFunction(m_Desc.longitudalTireForceFunction, std::fabs(m_Step.longitudinalSlip)) * timeStep;

  // Tyre, lateral: the sideways speed is the slip.
  const float lateralSpeed = velocity.dot(m_Step.side);
  // By default the slip is an angle: 1 sideways at 10 forwards gives about 0.1 radians.
  m_Step.lateralSlip = (m_Desc.wheelFlags & kPhysicsWheelInputLateralSlipVelocity) != 0
                           ? lateralSpeed
                           : std::atan2(lateralSpeed, std::max(std::fabs(groundSpeed), kSlowestRatioSpeed));
  m_Step.lateralDenominator = Denominator(m_Step.side);
  m_Step.lateralBudget = EvaluatePhysicsTireFunction(m_Desc.lateralTireForceFunction, std::fabs(m_Step.lateralSlip)) * timeStep;
}

// One pass of the tyre: each direction's impulse so far moves towards what
// ends its slip now, never past what the tyre may spend in the step.
void KitWheel::SolveTyre()
{
  if (m_Step.body == nullptr)
    return;
  const btVector3 velocity = RelativeVelocity();
  const float rim = m_Step.locked ? 0.0f : m_AxleSpeed * m_Desc.radius;
  // The clamp is on the running total, not on this pass's share, so a later pass can take impulse
  // back. With a budget of 10 and 8 spent, a wish for 5 more adds 2; a following wish for -3
  // brings the total to 7.
  const float longitudinal = std::clamp(m_Step.longitudinal + (rim - velocity.dot(m_Step.forward)) / m_Step.longitudinalDenominator,
                                        -m_Step.longitudinalBudget, m_Step.longitudinalBudget);
  const float lateral = std::clamp(m_Step.lateral - velocity.dot(m_Step.side) / m_Step.lateralDenominator, -m_Step.lateralBudget,
                                   m_Step.lateralBudget);
  const btVector3 impulse = m_Step.forward * (longitudinal - m_Step.longitudinal) + m_Step.side * (lateral - m_Step.lateral);
  // The tyre's reaction on the axle: an impulse that drives the body forwards slows the wheel.
  if (!m_Step.locked)
    m_AxleSpeed -= (longitudinal - m_Step.longitudinal) * m_Desc.radius * m_Step.inverseInertia;
  m_Step.longitudinal = longitudinal;
  m_Step.lateral = lateral;
  Push(impulse);
}

void KitWheel::EndStep()
{
  if (m_Step.body == nullptr)
    return;
  m_Contact.contactPoint = FromBullet(m_Step.ground.point);
  m_Contact.contactNormal = FromBullet(m_Step.ground.normal);
  m_Contact.longitudalDirection = FromBullet(m_Step.forward);
  m_Contact.lateralDirection = FromBullet(m_Step.side);
  m_Contact.contactForce = m_Step.force;
  // These are the slips the curves were read with at the start of the step, while the impulses
  // below are the totals after the last pass.
  m_Contact.longitudalSlip = m_Step.longitudinalSlip;
  m_Contact.lateralSlip = m_Step.lateralSlip;
  m_Contact.longitudalImpulse = m_Step.longitudinal;
  m_Contact.lateralImpulse = m_Step.lateral;
  m_Contact.otherShapeMaterialIndex = m_Step.ground.materialIndex;
  m_Contact.contactPosition = m_Step.extension;
  // Ends the step: further SolveTyre or EndStep calls do nothing until BeginStep sets a body
  // again.
  m_Step.body = nullptr;
}
}  // namespace BulletKit

// The tyre curve in three pieces: a rise to the extremum, an eased passage to the asymptote, then
// a constant. Callers pass the slip's size and restore the direction themselves.
float EvaluatePhysicsTireFunction(const PhysicsTireFunctionDesc& f, float slip)
{
  // Written as a negation so that NaN gives 0 as well.
  if (!(slip > 0.0f))
    return 0.0f;
  float value = f.asymptoteValue;
  if (slip < f.extremumSlip)
  {
    const float t = slip / f.extremumSlip;
    // A parabola that is level at the extremum: halfway there it already gives 0.75 of the
    // extremum value.
    value = f.extremumValue * t * (2.0f - t);
  }
  else if (slip < f.asymptoteSlip)
  {
    const float t = (slip - f.extremumSlip) / (f.asymptoteSlip - f.extremumSlip);
    // The cubic weight is level at both ends, so the curve has no kink there. Between values 100
    // and 60 the midpoint gives 80.
    value = f.extremumValue + (f.asymptoteValue - f.extremumValue) * t * t * (3.0f - 2.0f * t);
  }
  // A negative curve would push along the slip and feed it.
  return std::max(0.0f, value * f.stiffnessFactor);
}

// --- The scene's wheels ------------------------------------------------------------
namespace BulletKit
{

constexpr int kWheelTyrePasses = 8;

// Needs a wheel shape, as it asks the wheel for its ray length. On a miss, ground is left
// untouched.
bool KitScene::CastWheel(const KitShape& shape, const btTransform& pose, KitWheelGround& ground) const
{
  // Solid shapes only, of the groups the wheel's group meets, never the
  // wheel's own body.
  KitClosestRay callback(KitRayFilter{kPhysicsAllShapes, m_GroupFlags[shape.GetGroup()],
                                      kPhysicsShapeTrigger | kPhysicsShapeDisableCollision, &shape.Owner()},
                         false);
  const btVector3 from = pose.getOrigin();
  const float length = shape.Wheel()->CastLength();
  // Casts along the shape's own downward axis, so the ray tilts with the body. Normalising the
  // axis keeps the length in world units.
  const btVector3 to = from - pose.getBasis().getColumn(1).normalized() * length;
  m_World->rayTest(from, to, callback);
  if (!callback.hasHit())
    return false;
  ground.shape = const_cast<KitShape*>(callback.hitShape);
  ground.point = from.lerp(to, callback.fraction);
  ground.normal = callback.normal.normalized();
  ground.distance = callback.fraction * length;
  ground.body = callback.hitShape->Owner().Body();
  ground.materialIndex = callback.hitShape->GetMaterialIndex();
  return true;
}

void KitScene::StepWheels(float timeStep)
{
  for (int a = 0; a < m_Actors.size(); ++a)
  {
    KitActor& actor = *m_Actors[a];
    btRigidBody* body = actor.Body();
    // The wheels of a skipped body keep their axle speed and last contact, so a sleeping car still
    // reports its ground.
    if (body == nullptr || !body->isActive() || (actor.GetBodyFlags() & kPhysicsBodyKinematic) != 0)
      continue;
    btAlignedObjectArray<KitShape*>& shapes = actor.Shapes();
    bool anyWheel = false;
    for (int i = 0; i < shapes.size(); ++i)
    {
      if (KitWheel* wheel = shapes[i]->Wheel())
      {
        const btTransform pose = ToBullet(actor.GetGlobalPose()) * ToBullet(shapes[i]->LocalPose());
        KitWheelGround ground;
        const bool onGround = CastWheel(*shapes[i], pose, ground);
        // BeginStep copies the ground into the wheel's step state, so this local may go out of
        // scope before the passes run.
        wheel->BeginStep(*body, pose, onGround ? &ground : nullptr, timeStep);
        anyWheel = true;
      }
    }
    // The wheels share one body: passes over all of them let each see the
    // others' impulses, so none is favoured by its order.
    for (int pass = 0; anyWheel && pass < kWheelTyrePasses; ++pass)
    {
      for (int i = 0; i < shapes.size(); ++i)
      {
        if (KitWheel* wheel = shapes[i]->Wheel())
          wheel->SolveTyre();
      }
    }
    // Runs after every pass is done, so each contact holds the final impulses.
    for (int i = 0; anyWheel && i < shapes.size(); ++i)
    {
      if (KitWheel* wheel = shapes[i]->Wheel())
        wheel->EndStep();
    }
  }
}
}  // namespace BulletKit
