#pragma once
// The physics kit's wheels: shapes of a dynamic actor that cast to the ground
// and push their body by suspension and tyres (the kit itself is in
// PhysicsKit.h).
#include "Platform/PhysicsKit/PhysicsKit.h"

// --- Wheels ---------------------------------------------------------------------------
// Bullet's raycast vehicle is a vehicle object with its own friction model,
// so the kit has its own wheel: a shape of a dynamic actor that never
// collides itself. The shape's pose is the top of the suspension; before
// every internal step a ray goes down the shape's -y by the suspension
// travel plus the radius, through the solid shapes whose groups the wheel's
// group collides with (never the wheel's own actor). On ground:
// - the suspension pushes the body up along the shape's y at the contact
//   with spring x (compression - targetValue x travel) + damper x the
//   compression speed, never pulling; compression 0 is fully extended;
// - the axle speed takes the motor torque, then the brake torque (which
//   holds the wheel still when it can), then the tyre: longitudinal slip
//   (rim speed - ground speed) and lateral slip (sideways ground speed) give
//   forces through the two tyre functions, spent as impulses between body
//   (and a dynamic ground) and axle;
// - no impulse is larger than the one that ends its slip within the step,
//   so a stiff tyre cannot overshoot and make the body shake.
// The axle has the inertia of a ring, mass / radius^2; in the air it only
// takes the motor and brake. Forward is the shape's +z turned about its y
// by the steer angle (radians; positive turns towards +x). The wheel stands
// still while its body sleeps or is kinematic.
//
// Outside values: a non-finite setting, a radius or travel not above 0, a
// negative spring, damper or inverse mass is refused through the scene's
// output stream and the wheel keeps its state.

// Wheel flags: the slips the tyre functions read are slip velocities (the
// kit's default for both is the slip ratio and the slip angle).
constexpr uint32_t kPhysicsWheelInputLateralSlipVelocity = 2;
constexpr uint32_t kPhysicsWheelInputLongitudinalSlipVelocity = 4;

// A tyre function: from slip 0 to the extremum it rises (with slope
// 2 x value / slip at 0) to extremumValue, levels there, then eases to
// asymptoteValue at asymptoteSlip and stays; every value times the stiffness.
struct PhysicsTireFunctionDesc
{
  float extremumSlip = 1.0f;
  float extremumValue = 0.02f;
  float asymptoteSlip = 2.0f;
  float asymptoteValue = 0.01f;
  float stiffnessFactor = 1000000.0f;
};

// The function's force for a slip of that size (0 for no slip).
float EvaluatePhysicsTireFunction(const PhysicsTireFunctionDesc& function, float slip);

struct PhysicsWheelShapeDesc
{
  float radius = 1.0f;
  float suspensionTravel = 1.0f;
  PhysicsSpringDesc suspension;
  float inverseWheelMass = 1.0f;
  uint32_t wheelFlags = 0;
  PhysicsTireFunctionDesc longitudalTireForceFunction;
  PhysicsTireFunctionDesc lateralTireForceFunction;
  float motorTorque = 0.0f;
  float brakeTorque = 0.0f;
  float steerAngle = 0.0f;
};

// The ground contact of the last step.
struct PhysicsWheelContactData
{
  PhysicsVec3 contactPoint;
  PhysicsVec3 contactNormal;
  PhysicsVec3 longitudalDirection;
  PhysicsVec3 lateralDirection;
  // The suspension's push.
  float contactForce = 0.0f;
  float longitudalSlip = 0.0f;
  float lateralSlip = 0.0f;
  float longitudalImpulse = 0.0f;
  float lateralImpulse = 0.0f;
  uint16_t otherShapeMaterialIndex = 0;
  // How far the wheel hangs below the top of its travel.
  float contactPosition = 0.0f;
};

class PhysicsWheelShape
{
public:
  virtual void SetRadius(float radius) = 0;
  virtual float GetRadius() const = 0;
  virtual void SetSuspensionTravel(float travel) = 0;
  virtual float GetSuspensionTravel() const = 0;
  virtual void SetSuspension(const PhysicsSpringDesc& spring) = 0;
  virtual PhysicsSpringDesc GetSuspension() const = 0;
  virtual void SetLongitudalTireForceFunction(const PhysicsTireFunctionDesc& function) = 0;
  virtual PhysicsTireFunctionDesc GetLongitudalTireForceFunction() const = 0;
  virtual void SetLateralTireForceFunction(const PhysicsTireFunctionDesc& function) = 0;
  virtual PhysicsTireFunctionDesc GetLateralTireForceFunction() const = 0;
  virtual void SetInverseWheelMass(float inverseMass) = 0;
  virtual float GetInverseWheelMass() const = 0;
  virtual void SetWheelFlags(uint32_t flags) = 0;
  virtual uint32_t GetWheelFlags() const = 0;
  virtual void SetMotorTorque(float torque) = 0;
  virtual float GetMotorTorque() const = 0;
  virtual void SetBrakeTorque(float torque) = 0;
  virtual float GetBrakeTorque() const = 0;
  virtual void SetSteerAngle(float radians) = 0;
  virtual float GetSteerAngle() const = 0;
  // Radians per second; positive rolls forward.
  virtual void SetAxleSpeed(float speed) = 0;
  virtual float GetAxleSpeed() const = 0;
  // The shape the last step's ray met, with its contact; null (the record
  // untouched) in the air.
  virtual PhysicsShape* GetContact(PhysicsWheelContactData& contact) const = 0;

protected:
  ~PhysicsWheelShape() = default;
};
