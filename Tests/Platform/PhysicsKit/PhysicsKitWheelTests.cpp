// The kit's wheels on their own: a four-wheel chassis rests on its
// suspension, drives, turns and stops; wheels in the air; the tyre curve;
// the values the wheel refuses at its boundary.
#include <cmath>
#include <limits>
#include "Tests/Platform/PhysicsKit/PhysicsKitFixture.h"
#include "Platform/PhysicsKit/PhysicsKitWheels.h"

namespace
{
constexpr float kChassisMass = 1000.0f;
constexpr float kWheelTop = -0.2f;
// Front pair first (z = 1.5), then the rear pair; Car creates the wheels in this order, so indices
// 0 and 1 steer and 2 and 3 drive in the tests below.
const PhysicsVec3 kWheelPlaces[4] = {{-0.9f, kWheelTop, 1.5f}, {0.9f, kWheelTop, 1.5f}, {-0.9f, kWheelTop, -1.5f}, {0.9f, kWheelTop, -1.5f}};

PhysicsWheelShapeDesc CarWheel()
{
  PhysicsWheelShapeDesc wheel;
  wheel.radius = 0.4f;
  wheel.suspensionTravel = 0.3f;
  wheel.suspension = PhysicsSpringDesc{35000.0f, 4500.0f, 0.0f};
  // Inverse of a 20 kg wheel; the airborne test builds its ring inertia from the same 20 and the
  // 0.4 radius, so these change together.
  wheel.inverseWheelMass = 1.0f / 20.0f;
  wheel.wheelFlags = kPhysicsWheelInputLateralSlipVelocity | kPhysicsWheelInputLongitudinalSlipVelocity;
  // Peak force 20000 at slip 1, easing to 10000 from slip 2; the fifth number scales both forces
  // and is neutral at 1.
  wheel.longitudalTireForceFunction = PhysicsTireFunctionDesc{1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};
  wheel.lateralTireForceFunction = wheel.longitudalTireForceFunction;
  return wheel;
}

class PhysicsKitWheels : public PhysicsKit
{
protected:
  // A box chassis of 1000 kg on four wheels, facing +z.
  PhysicsActor* Car(float height = 1.0f)
  {
    PhysicsBodyDesc body;
    body.mass = kChassisMass;
    PhysicsPose pose;
    pose.position = PhysicsVec3{0.0f, height, 0.0f};
    PhysicsActor* car = AddShapeActor(*scene, pose, kPhysicsShapeBox, PhysicsVec3{1.0f, 0.25f, 2.0f}, &body);
    if (car == nullptr)
      return nullptr;
    // Called while the box is the only shape, with the whole 1000 kg given as the total; the first
    // test checks that the wheels added afterwards leave it unchanged.
    car->UpdateMassFromShapes(0.0f, kChassisMass);
    const PhysicsWheelShapeDesc wheel = CarWheel();
    for (const PhysicsVec3& place : kWheelPlaces)
    {
      PhysicsShapeDesc shape;
      shape.type = kPhysicsShapeWheel;
      shape.wheel = &wheel;
      shape.localPose.position = place;
      shape.materialIndex = 2;
      wheels.push_back(car->CreateShape(shape)->GetWheelShape());
    }
    return car;
  }
  // Applies one setter to wheels first to first + count - 1, by default all four; 0, 2 picks the
  // front pair and 2, 2 the rear. The range must stay within the wheels Car has added.
  void ForEachWheel(void (PhysicsWheelShape::*set)(float), float value, int first = 0, int count = 4)
  {
    for (int i = first; i < first + count; ++i)
      (wheels[size_t(i)]->*set)(value);
  }
  std::vector<PhysicsWheelShape*> wheels;
};
}

TEST_F(PhysicsKitWheels, ChassisRestsOnItsSuspensionWithoutWeighingTheWheels)
{
  Floor();
  PhysicsActor* car = Car();
  ASSERT_NE(nullptr, car);
  EXPECT_FLOAT_EQ(kChassisMass, car->GetMass());
  Run(300);
  // Each wheel carries a quarter of the weight: the springs sit 0.0714 in.
  const float compression = kChassisMass * 10.0f / 4.0f / 35000.0f;
  // With the floor at y = 0, the mount hangs at travel + radius - compression = 0.3 + 0.4 - 0.0714
  // = 0.6286; it lies 0.2 below the body's origin, so the origin rests at 0.8286.
  EXPECT_NEAR(0.3f + 0.4f - compression - kWheelTop, car->GetGlobalPose().position.y, 0.01f);
  EXPECT_NEAR(0.0f, car->GetLinearVelocity().y, 0.01f);
  // Wheel contacts are not counted as touching pairs: all four wheels carry load here and the
  // count is still zero.
  EXPECT_EQ(0u, scene->GetTouchingPairCount()) << "the chassis box never reaches the floor";
  for (PhysicsWheelShape* wheel : wheels)
  {
    PhysicsWheelContactData contact;
    ASSERT_NE(nullptr, wheel->GetContact(contact));
    EXPECT_NEAR(kChassisMass * 10.0f / 4.0f, contact.contactForce, 100.0f);
    EXPECT_NEAR(1.0f, contact.contactNormal.y, 1e-5f);
    EXPECT_NEAR(0.0f, contact.contactPoint.y, 1e-3f);
    EXPECT_NEAR(1.0f, contact.longitudalDirection.z, 1e-3f);
    EXPECT_NEAR(1.0f, contact.lateralDirection.x, 1e-3f);
  }
}

TEST_F(PhysicsKitWheels, DrivesForwardTurnsWithTheSteerAngleAndStopsUnderTheBrake)
{
  Floor();
  PhysicsActor* car = Car();
  ASSERT_NE(nullptr, car);
  Run(100);
  ForEachWheel(&PhysicsWheelShape::SetMotorTorque, 600.0f, 2, 2);
  Run(200);
  const PhysicsVec3 speed = car->GetLinearVelocity();
  // Two rear wheels at 600 / 0.4 = 1500 N each push 1000 kg at up to 3 m/s², so 2 s give a little
  // under 6 m/s.
  EXPECT_GT(speed.z, 4.0f);
  EXPECT_NEAR(0.0f, speed.x, 0.05f);
  // Rolling without slip: the rim turns as fast as the ground passes.
  EXPECT_NEAR(speed.z, wheels[0]->GetAxleSpeed() * 0.4f, 0.2f);

  ForEachWheel(&PhysicsWheelShape::SetSteerAngle, 0.3f, 0, 2);
  Run(100);
  EXPECT_GT(car->GetLinearVelocity().x, 0.5f) << "a positive steer angle turns towards +x";
  EXPECT_GT(car->GetAngularVelocity().y, 0.1f);

  ForEachWheel(&PhysicsWheelShape::SetSteerAngle, 0.0f, 0, 2);
  ForEachWheel(&PhysicsWheelShape::SetMotorTorque, 0.0f);
  ForEachWheel(&PhysicsWheelShape::SetBrakeTorque, 3000.0f);
  Run(400);
  const PhysicsVec3 stopped = car->GetLinearVelocity();
  EXPECT_LT(std::sqrt(stopped.x * stopped.x + stopped.z * stopped.z), 0.05f);
  for (PhysicsWheelShape* wheel : wheels)
    EXPECT_EQ(0.0f, wheel->GetAxleSpeed()) << "a brake that holds the wheel locks it";
}

TEST_F(PhysicsKitWheels, AWheelInTheAirOnlySpinsUnderItsTorquesAndKeepsNoContact)
{
  // No floor is made, so the car falls freely and the axle speed is changed by the wheel's torques
  // alone.
  PhysicsActor* car = Car(50.0f);
  ASSERT_NE(nullptr, car);
  wheels[0]->SetMotorTorque(8.0f);
  Run(10);
  // Ring inertia: mass x radius^2 = 20 x 0.16; 10 steps of 0.01 s.
  EXPECT_NEAR(8.0f / (20.0f * 0.16f) * 0.1f, wheels[0]->GetAxleSpeed(), 1e-5f);
  // The marker 7 shows that GetContact leaves the caller's struct alone when it returns null.
  PhysicsWheelContactData untouched;
  untouched.contactForce = 7.0f;
  EXPECT_EQ(nullptr, wheels[0]->GetContact(untouched));
  EXPECT_EQ(7.0f, untouched.contactForce);
  wheels[0]->SetMotorTorque(0.0f);
  // In one step this brake could take off 1000 / 3.2 × 0.01 = 3.1 rad/s, far above the 0.25 rad/s
  // reached, so without a stop at zero the axle would reverse.
  wheels[0]->SetBrakeTorque(1000.0f);
  Run(1);
  EXPECT_EQ(0.0f, wheels[0]->GetAxleSpeed()) << "the brake stops the axle and does not turn it back";
}

TEST_F(PhysicsKitWheels, AReleasedGroundIsNoLongerTheContact)
{
  PhysicsActor* floor = Floor();
  Car();
  Run(50);
  PhysicsWheelContactData contact;
  ASSERT_EQ(floor->GetShape(0), wheels[0]->GetContact(contact));
  // No step runs between the release and the query, so releasing the actor must itself clear the
  // contact the wheel remembers.
  scene->ReleaseActor(*floor);
  EXPECT_EQ(nullptr, wheels[0]->GetContact(contact));
}

TEST(PhysicsKitTireFunction, RisesToTheExtremumThenEasesToTheAsymptote)
{
  // The fifth number, 2, doubles both forces: the peak is 40000 at slip 1 and the plateau 20000
  // from slip 2.
  const PhysicsTireFunctionDesc curve{1.0f, 20000.0f, 2.0f, 10000.0f, 2.0f};
  // Halfway up, slip 0.5 gives 30000 rather than a linear 20000; halfway down, 1.5 gives the mean,
  // 30000. Negative slip gives no force.
  const struct
  {
    float slip;
    float force;
  } rows[] = {{0.0f, 0.0f}, {-1.0f, 0.0f}, {0.5f, 30000.0f}, {1.0f, 40000.0f}, {1.5f, 30000.0f}, {2.0f, 20000.0f}, {9.0f, 20000.0f}};
  for (const auto& row : rows)
    EXPECT_FLOAT_EQ(row.force, EvaluatePhysicsTireFunction(curve, row.slip)) << row.slip;
}

TEST_F(PhysicsKitWheels, RefusesBadValuesAndKeepsItsState)
{
  Floor();
  ASSERT_NE(nullptr, Car());
  PhysicsWheelShape& wheel = *wheels[0];
  wheel.SetMotorTorque(5.0f);
  wheel.SetBrakeTorque(6.0f);
  wheel.SetSteerAngle(0.5f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // Each of the nine refused calls below must report exactly one code, so a silent refusal or a
  // double report breaks the count.
  const size_t before = output.codes.size();
  wheel.SetMotorTorque(nan);
  wheel.SetBrakeTorque(inf);
  wheel.SetBrakeTorque(-1.0f);
  wheel.SetSteerAngle(-inf);
  wheel.SetRadius(0.0f);
  wheel.SetSuspensionTravel(nan);
  wheel.SetInverseWheelMass(0.0f);
  wheel.SetSuspension(PhysicsSpringDesc{-1.0f, 0.0f, 0.0f});
  wheel.SetLateralTireForceFunction(PhysicsTireFunctionDesc{nan, 1.0f, 2.0f, 1.0f, 1.0f});
  EXPECT_EQ(before + 9, output.codes.size());
  EXPECT_EQ(5.0f, wheel.GetMotorTorque());
  EXPECT_EQ(6.0f, wheel.GetBrakeTorque());
  EXPECT_EQ(0.5f, wheel.GetSteerAngle());
  EXPECT_EQ(0.4f, wheel.GetRadius());
  EXPECT_EQ(0.3f, wheel.GetSuspensionTravel());
  EXPECT_EQ(1.0f / 20.0f, wheel.GetInverseWheelMass());
  EXPECT_EQ(35000.0f, wheel.GetSuspension().spring);
  EXPECT_EQ(1.0f, wheel.GetLateralTireForceFunction().extremumSlip);
}

TEST_F(PhysicsKitWheels, AWheelNeedsABodyAndAWholeDescription)
{
  PhysicsWheelShapeDesc wheel = CarWheel();
  PhysicsShapeDesc shape;
  shape.type = kPhysicsShapeWheel;
  shape.wheel = &wheel;
  PhysicsActorDesc still;
  still.shapes = &shape;
  still.shapeCount = 1;
  EXPECT_EQ(nullptr, scene->CreateActor(still));
  PhysicsActor* ground = Floor();
  EXPECT_EQ(nullptr, ground->CreateShape(shape));

  PhysicsActor* body = Box(PhysicsVec3{0, 5, 0}, PhysicsVec3{1, 1, 1}, true);
  shape.wheel = nullptr;
  EXPECT_EQ(nullptr, body->CreateShape(shape)) << "a wheel without its wheel description";
  shape.wheel = &wheel;
  wheel.radius = 0.0f;
  EXPECT_EQ(nullptr, body->CreateShape(shape));
  wheel.radius = 0.4f;
  PhysicsShape* made = body->CreateShape(shape);
  ASSERT_NE(nullptr, made);
  // Resizing a wheel through the general shape interface leaves its radius as it was.
  made->SetSize(PhysicsVec3{1, 1, 1});
  EXPECT_EQ(0.4f, made->GetWheelShape()->GetRadius());
  PhysicsShapeDesc box;
  box.wheel = &wheel;
  EXPECT_EQ(nullptr, body->CreateShape(box)) << "wheel settings on a shape that is no wheel";
}
