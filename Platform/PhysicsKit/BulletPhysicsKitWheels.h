#pragma once
// The kit's wheel (what it promises is in PhysicsKit.h): the settings one
// wheel shape holds, its axle, and the step that turns what its ray met into
// impulses on the body it hangs from. The scene casts the ray; the wheel
// does the rest, so that its dynamics stay apart from the scene's queries.
#include <btBulletDynamicsCommon.h>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitWheels.h"

namespace BulletKit
{
// What the wheel's ray met.
struct KitWheelGround
{
  PhysicsShape* shape = nullptr;
  btVector3 point{0.0f, 0.0f, 0.0f};
  btVector3 normal{0.0f, 1.0f, 0.0f};
  // Along the ray, from the top of the suspension.
  float distance = 0.0f;
  // The ground's body when it has one (static ground: null).
  btRigidBody* body = nullptr;
  uint16_t materialIndex = 0;
};

class KitWheel final : public PhysicsWheelShape
{
public:
  KitWheel(const PhysicsWheelShapeDesc& desc, PhysicsOutputStreamInterface& output);
  // Whether the kit takes the description.
  static bool CheckDesc(const PhysicsWheelShapeDesc& desc);

  void SetRadius(float radius) override;
  float GetRadius() const override { return m_Desc.radius; }
  void SetSuspensionTravel(float travel) override;
  float GetSuspensionTravel() const override { return m_Desc.suspensionTravel; }
  void SetSuspension(const PhysicsSpringDesc& spring) override;
  PhysicsSpringDesc GetSuspension() const override { return m_Desc.suspension; }
  void SetLongitudalTireForceFunction(const PhysicsTireFunctionDesc& function) override;
  PhysicsTireFunctionDesc GetLongitudalTireForceFunction() const override { return m_Desc.longitudalTireForceFunction; }
  void SetLateralTireForceFunction(const PhysicsTireFunctionDesc& function) override;
  PhysicsTireFunctionDesc GetLateralTireForceFunction() const override { return m_Desc.lateralTireForceFunction; }
  void SetInverseWheelMass(float inverseMass) override;
  float GetInverseWheelMass() const override { return m_Desc.inverseWheelMass; }
  void SetWheelFlags(uint32_t flags) override { m_Desc.wheelFlags = flags; }
  uint32_t GetWheelFlags() const override { return m_Desc.wheelFlags; }
  void SetMotorTorque(float torque) override;
  float GetMotorTorque() const override { return m_Desc.motorTorque; }
  void SetBrakeTorque(float torque) override;
  float GetBrakeTorque() const override { return m_Desc.brakeTorque; }
  void SetSteerAngle(float radians) override;
  float GetSteerAngle() const override { return m_Desc.steerAngle; }
  void SetAxleSpeed(float speed) override;
  float GetAxleSpeed() const override { return m_AxleSpeed; }
  PhysicsShape* GetContact(PhysicsWheelContactData& contact) const override;

  // How far down the ray reaches from the top of the suspension.
  float CastLength() const { return m_Desc.suspensionTravel + m_Desc.radius; }
  // One internal step, in three parts so that the wheels of one body share
  // their tyre solve: BeginStep (the suspension's push, the motor and brake,
  // the slips and what the tyre may spend on them) for the wheel whose
  // suspension top stands at pose, with what its ray met (null: the air);
  // SolveTyre once per pass over the body's wheels; EndStep (the contact).
  void BeginStep(btRigidBody& body, const btTransform& pose, const KitWheelGround* ground, float timeStep);
  void SolveTyre();
  void EndStep();
  // A released shape is no longer the ground.
  void ForgetGround(const PhysicsShape& shape);

private:
  // What one step works with between its parts.
  struct StepState
  {
    btRigidBody* body = nullptr;
    KitWheelGround ground;
    // The ground's body when impulses reach it too (dynamic ground).
    btRigidBody* other = nullptr;
    btVector3 arm{0.0f, 0.0f, 0.0f};
    btVector3 forward{0.0f, 0.0f, 1.0f};
    btVector3 side{1.0f, 0.0f, 0.0f};
    float inverseInertia = 0.0f;
    float force = 0.0f;
    float extension = 0.0f;
    bool locked = false;
    // Per direction: the slip the tyre function read, what it may spend,
    // how the slip changes per unit impulse, and what is spent so far.
    float longitudinalSlip = 0.0f;
    float longitudinalBudget = 0.0f;
    float longitudinalDenominator = 1.0f;
    float longitudinal = 0.0f;
    float lateralSlip = 0.0f;
    float lateralBudget = 0.0f;
    float lateralDenominator = 1.0f;
    float lateral = 0.0f;
  };

  // False (reported) for a refused value.
  bool Check(bool valid, const char* message) const;
  void Brake(float inverseInertia, float timeStep);
  btVector3 RelativeVelocity() const;
  float Denominator(const btVector3& direction) const;
  void Push(const btVector3& impulse) const;

  PhysicsWheelShapeDesc m_Desc;
  PhysicsOutputStreamInterface& m_Output;
  float m_AxleSpeed = 0.0f;
  PhysicsShape* m_Ground = nullptr;
  PhysicsWheelContactData m_Contact;
  StepState m_Step;
};
}  // namespace BulletKit
