// The wheel collider through the player loop: a four-wheel chassis rests on
// its suspension, drives, turns and stops and repeats bit for bit; what the
// setters hand the kit (scaled sizes, the mass floor, radians, rpm); the
// Reset and construction values; a wheel without a body; refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/WheelCollider.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
// The pointers are borrowed: MakeCar adds the objects to the world and nothing here deletes them,
// so a Car must not be used once its PhysicsWorld is gone.
struct Car
{
  Rigidbody* body = nullptr;
  WheelCollider* wheels[4] = {};
};

// A 1000 kg box chassis facing +z on four wheels hung from children; the
// front pair first.
Car MakeCar(PhysicsWorld& world, float height = 1.0f)
{
  Car car;
  car.body = &world.AddBody("Car", Vector3f(0, height, 0));
  car.body->SetMass(1000.0f);
  Add<BoxCollider>(car.body->GetGameObject()).SetSize(Vector3f(2, 0.5f, 4));
  // Offsets from the chassis centre. The order is relied on by callers of ForWheels: 0 and 1 are
  // the front pair that steers, 2 and 3 the rear pair that drives.
  const Vector3f places[4] = {{-0.9f, -0.2f, 1.5f}, {0.9f, -0.2f, 1.5f}, {-0.9f, -0.2f, -1.5f}, {0.9f, -0.2f, -1.5f}};
  for (int i = 0; i < 4; ++i)
  {
    // The offset is added to the chassis position, so with height 1 a hub starts at y = 0.8. A
    // fully extended wheel reaches 0.3 + 0.4 below that, which leaves a drop of 0.1 before the
    // tyres touch.
    GameObject& hub = world.AddGameObject("Wheel", places[i] + Vector3f(0, height, 0), &car.body->GetGameObject());
    WheelCollider& wheel = Add<WheelCollider>(hub);
    wheel.SetRadius(0.4f);
    wheel.SetSuspensionDistance(0.3f);
    wheel.SetSuspensionSpring(JointSpring{35000.0f, 4500.0f, 0.0f});
    wheel.SetMass(20.0f);
    car.wheels[i] = &wheel;
  }
  return car;
}

// Calls one setter on the wheels from first up to first + count. The range is not checked, so it
// must stay within the four wheels; (2, 2) means the rear pair.
void ForWheels(Car& car, void (WheelCollider::*set)(float), float value, int first = 0, int count = 4)
{
  for (int i = first; i < first + count; ++i)
    (car.wheels[i]->*set)(value);
}

// Leaves out y, so that movement on the springs does not count as driving.
float FlatSpeed(const Rigidbody& body)
{
  const Vector3f v = body.GetVelocity();
  return std::sqrt(v.x * v.x + v.z * v.z);
}
}

TEST(WheelCollider, AChassisRestsDrivesTurnsAndStops)
{
  PhysicsWorld world;
  BoxCollider& floor = AddFloor(world, 200);
  Car car = MakeCar(world);
  // Lets the chassis drop and the springs settle before anything is measured.
  world.FixedSteps(90);
  // At rest each wheel carries a quarter of the weight. The tyres chatter
  // from step to step at rest, so the force is taken over the last ten.
  float force[4] = {};
  // Each step adds a tenth of its force, so the sums end as averages. A wheel that leaves the
  // ground in these steps ends the test.
  for (int step = 0; step < 10; ++step)
  {
    world.FixedSteps(1);
    for (int i = 0; i < 4; ++i)
    {
      WheelHit hit;
      ASSERT_TRUE(car.wheels[i]->GetGroundHit(hit));
      force[i] += hit.force / 10.0f;
    }
  }
  // The springs sag by 2452.5 / 35000, about 0.07. Travel 0.3 plus radius 0.4, less the sag, puts
  // the hub at 0.63, and the chassis centre sits 0.2 above its hubs: about 0.83.
  EXPECT_NEAR(0.3f + 0.4f - 1000.0f * 9.81f / 4.0f / 35000.0f + 0.2f, TransformOf(*car.body).GetPosition().y, 0.02f);
  for (int i = 0; i < 4; ++i)
  {
    WheelCollider* wheel = car.wheels[i];
    EXPECT_TRUE(wheel->IsGrounded());
    WheelHit hit;
    ASSERT_TRUE(wheel->GetGroundHit(hit));
    EXPECT_EQ(&floor, hit.collider);
    EXPECT_NEAR(1000.0f * 9.81f / 4.0f, force[i], 100.0f);
    EXPECT_NEAR(1.0f, hit.forwardDir.z, 1e-3f);
  }

  // Torque goes to the rear pair alone, so the front wheels can gain rpm only from the ground. At
  // radius 0.4, 100 rpm is about 4.2 units a second, in line with the speed bound of 4.
  ForWheels(car, &WheelCollider::SetMotorTorque, 600.0f, 2, 2);
  world.FixedSteps(150);
  EXPECT_GT(car.body->GetVelocity().z, 4.0f);
  EXPECT_NEAR(0.0f, car.body->GetVelocity().x, 0.05f);
  EXPECT_GT(car.wheels[0]->GetRpm(), 100.0f) << "the front wheels roll with the ground";

  // The rear torque is still on, since a set value holds from step to step. A positive angle must
  // turn the car towards +x, which is a positive turn rate about y.
  ForWheels(car, &WheelCollider::SetSteerAngle, 20.0f, 0, 2);
  world.FixedSteps(50);
  EXPECT_GT(car.body->GetVelocity().x, 0.5f);
  EXPECT_GT(car.body->GetAngularVelocity().y, 0.1f);

  // Steer and torque keep their values until set again, so both are zeroed here; otherwise the
  // motor would work against the brakes.
  ForWheels(car, &WheelCollider::SetSteerAngle, 0.0f, 0, 2);
  ForWheels(car, &WheelCollider::SetMotorTorque, 0.0f);
  ForWheels(car, &WheelCollider::SetBrakeTorque, 3000.0f);
  world.FixedSteps(200);
  EXPECT_LT(FlatSpeed(*car.body), 0.05f);
  // The brake must hold the wheel at exactly zero, while the body is allowed a small remaining
  // creep.
  EXPECT_EQ(0.0f, car.wheels[3]->GetRpm());
}

// Driving off and turning twice gives the same poses, bit for bit.
TEST(WheelCollider, ReplaysAreBitIdentical)
{
  // Each run builds its own world, so nothing carries over from the first to the second. The
  // inputs overlap on purpose: torque in steps 0 to 99, steer from step 61, brakes from step 100.
  const auto run = [] {
    PhysicsWorld world;
    AddFloor(world, 200);
    Car car = MakeCar(world);
    std::vector<Vector3f> poses;
    for (int i = 0; i < 150; ++i)
    {
      ForWheels(car, &WheelCollider::SetMotorTorque, i < 100 ? 500.0f : 0.0f, 2, 2);
      ForWheels(car, &WheelCollider::SetSteerAngle, i > 60 ? 15.0f : 0.0f, 0, 2);
      ForWheels(car, &WheelCollider::SetBrakeTorque, i >= 100 ? 2000.0f : 0.0f);
      world.FixedSteps(1);
      poses.push_back(TransformOf(*car.body).GetPosition());
      poses.push_back(TransformOf(*car.body).GetLocalEulerAngles());
    }
    return poses;
  };
  const std::vector<Vector3f> first = run(), second = run();
  ASSERT_EQ(first.size(), second.size());
  // memcmp tells 0 from -0, which == would not. Positions and angles alternate, so a failure at
  // index 121 means the angles after step 60, counted from 0.
  for (size_t i = 0; i < first.size(); ++i)
    ASSERT_EQ(0, std::memcmp(&first[i], &second[i], sizeof(Vector3f))) << i;
}

TEST(WheelCollider, SettersHandTheKitScaledSizesTheMassFloorAndRadians)
{
  PhysicsWorld world;
  // There is no floor in this world, so the wheel has nothing to touch when it is stepped at the
  // end.
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 10, 0));
  GameObject& hub = world.AddGameObject("Hub", Vector3f(0, 10, 0), &body.GetGameObject());
  WheelCollider& wheel = Add<WheelCollider>(hub);
  PhysicsWheelShape* kit = wheel.GetWheel();
  ASSERT_NE(nullptr, kit);
  EXPECT_EQ(2, wheel.GetShapeIfExists()->GetMaterialIndex());
  EXPECT_EQ(0u, wheel.GetShapeIfExists()->GetFlags() & kPhysicsShapeTrigger);

  // The kit radius is the radius times the size of the y scale, never below 0.00001. A scale of -3
  // with radius 0.5 gives 1.5, and a zero in either factor gives the floor value.
  const struct
  {
    float yScale, radius, kitRadius;
  } kSizes[] = {{2.0f, 0.5f, 1.0f}, {1.0f, 1.0f, 1.0f}, {-3.0f, 0.5f, 1.5f}, {0.0f, 0.5f, 0.00001f}, {1.0f, 0.0f, 0.00001f}};
  for (const auto& row : kSizes)
  {
    TransformOf(wheel).SetLocalScale(Vector3f(1, row.yScale, 1));
    wheel.SetRadius(row.radius);
    EXPECT_FLOAT_EQ(row.kitRadius, kit->GetRadius()) << row.yScale << " " << row.radius;
    // The suspension distance is not set in this test; 0.1 is what the new component came with. It
    // scales by y in the same way, so -3 gives 0.3.
    EXPECT_FLOAT_EQ(std::max(std::fabs(0.1f * row.yScale), 0.00001f), kit->GetSuspensionTravel()) << row.yScale;
  }

  // The stored mass itself is raised, so the getter returns 0.00001 and the inverse is 100000
  // instead of infinite.
  wheel.SetMass(0.0f);
  EXPECT_EQ(0.00001f, wheel.GetMass());
  EXPECT_FLOAT_EQ(100000.0f, kit->GetInverseWheelMass());
  wheel.SetSteerAngle(30.0f);
  // 30 degrees times pi / 180. The getter converts back, so callers see degrees throughout.
  EXPECT_FLOAT_EQ(0.5235988f, kit->GetSteerAngle());
  EXPECT_FLOAT_EQ(30.0f, wheel.GetSteerAngle());
  // Written straight into the kit to avoid simulating a spin: 2 pi radians a second is one turn a
  // second, or 60 rpm.
  kit->SetAxleSpeed(6.2831854820251465f);
  EXPECT_FLOAT_EQ(60.0f, wheel.GetRpm());
  wheel.SetMotorTorque(12.0f);
  wheel.SetBrakeTorque(3.0f);
  EXPECT_EQ(12.0f, wheel.GetMotorTorque());
  EXPECT_EQ(3.0f, wheel.GetBrakeTorque());

  // Every number differs, so a swapped field would show in the checks below.
  const WheelFrictionCurve grippy{0.5f, 3000.0f, 1.5f, 2000.0f, 2.0f};
  wheel.SetSidewaysFriction(grippy);
  wheel.SetSuspensionSpring(JointSpring{100.0f, 10.0f, 0.5f});
  EXPECT_EQ(2000.0f, kit->GetLateralTireForceFunction().asymptoteValue);
  EXPECT_EQ(2.0f, kit->GetLateralTireForceFunction().stiffnessFactor);
  EXPECT_EQ(0.5f, kit->GetSuspension().targetValue);

  // A new shape starts with no torque or steer and takes every stored value.
  wheel.RecreateShape();
  // The pointer taken earlier belongs to the replaced shape and must be fetched again.
  kit = wheel.GetWheel();
  EXPECT_EQ(0.0f, wheel.GetMotorTorque());
  EXPECT_EQ(0.0f, wheel.GetSteerAngle());
  EXPECT_EQ(0.5f, kit->GetLateralTireForceFunction().extremumSlip);
  EXPECT_EQ(10.0f, kit->GetSuspension().damper);
  EXPECT_FLOAT_EQ(100000.0f, kit->GetInverseWheelMass());

  WheelHit untouched;
  // The 7 is a marker: a failed GetGroundHit must leave the caller's struct as it was.
  untouched.force = 7.0f;
  world.FixedSteps(1);
  EXPECT_FALSE(wheel.IsGrounded());
  EXPECT_FALSE(wheel.GetGroundHit(untouched));
  EXPECT_EQ(7.0f, untouched.force);
}

TEST(WheelCollider, ResetValuesAndTheKitDefaultsOfANewWheel)
{
  // Created outside any game object, to see the constructed values before Reset runs. No world
  // holds it, so the test deletes it itself.
  WheelCollider& wheel =
      *static_cast<WheelCollider*>(CreateObjectOfClass(WheelCollider::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  // Value times stiffness agrees with the Reset curve: 0.02 and 0.01 times 1000000 are 20000 and
  // 10000, which Reset stores directly with stiffness 1.
  const WheelFrictionCurve kitDefault{1.0f, 0.02f, 2.0f, 0.01f, 1000000.0f};
  EXPECT_EQ(kitDefault, wheel.GetForwardFriction());
  EXPECT_EQ(kitDefault, wheel.GetSidewaysFriction());
  wheel.Reset();
  const WheelFrictionCurve reset{1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};
  EXPECT_EQ(reset, wheel.GetForwardFriction());
  EXPECT_EQ(reset, wheel.GetSidewaysFriction());
  EXPECT_EQ((JointSpring{1.0f, 0.0f, 0.0f}), wheel.GetSuspensionSpring());
  EXPECT_EQ(1.0f, wheel.GetRadius());
  EXPECT_EQ(0.1f, wheel.GetSuspensionDistance());
  EXPECT_EQ(1.0f, wheel.GetMass());
  EXPECT_EQ(Vector3f(0, 0, 0), wheel.GetCenter());
  DeleteObject(&wheel);
}

TEST(WheelCollider, WithoutARigidbodyItLogsAndOnlyStores)
{
  PhysicsWorld world;
  LogCapture log;
  // The capture must already be running here, because the message is logged while the component is
  // being added.
  WheelCollider& wheel = Add<WheelCollider>(world.AddGameObject("Loose", Vector3f(0, 1, 0)));
  // Adding a component runs its after-load step twice; the wheel says why once.
  const std::vector<std::string> messages = log.Take();
  ASSERT_EQ(1u, messages.size());
  EXPECT_NE(std::string::npos, messages[0].find("WheelCollider requires an attached Rigidbody to function.")) << messages[0];
  EXPECT_EQ(nullptr, wheel.GetShapeIfExists());
  wheel.SetSteerAngle(30.0f);
  wheel.SetMotorTorque(5.0f);
  wheel.SetRadius(0.7f);
  // Steer and torque live in the kit shape, so without one they are dropped and read as 0. The
  // radius is a stored value and survives.
  EXPECT_EQ(0.0f, wheel.GetSteerAngle());
  EXPECT_EQ(0.0f, wheel.GetMotorTorque());
  EXPECT_EQ(0.0f, wheel.GetRpm());
  EXPECT_FALSE(wheel.IsGrounded());
  EXPECT_EQ(0.7f, wheel.GetRadius());
}

TEST(WheelCollider, NonFiniteTorqueAndSteerAreRefusedAndTheWheelKeepsItsState)
{
  PhysicsWorld world;
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 10, 0));
  WheelCollider& wheel = Add<WheelCollider>(body.GetGameObject());
  wheel.SetMotorTorque(4.0f);
  wheel.SetBrakeTorque(2.0f);
  wheel.SetSteerAngle(10.0f);
  // Starts after the valid calls, so the three messages counted below come from the refusals, one
  // for each setter.
  LogCapture log;
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  wheel.SetMotorTorque(nan);
  wheel.SetBrakeTorque(inf);
  wheel.SetSteerAngle(-inf);
  EXPECT_EQ(3u, log.Take().size());
  EXPECT_EQ(4.0f, wheel.GetMotorTorque());
  EXPECT_EQ(2.0f, wheel.GetBrakeTorque());
  // The angle passes through radians and back, hence the looser comparison; the torques must match
  // exactly.
  EXPECT_FLOAT_EQ(10.0f, wheel.GetSteerAngle());
}
