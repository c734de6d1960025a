// One simulation step of N four-wheel cars driving on a floor: through the
// physics kit's wheel shapes, and through Bullet's raycast vehicle on the
// same chassis, wheels, springs and solver settings (sleep off). Both cast
// one ray per wheel and push the chassis; the kit also turns the axles and
// solves the tyres of one body together, which Bullet's vehicle does with
// its own friction model.
#include <benchmark/benchmark.h>

#include <BulletDynamics/Vehicle/btRaycastVehicle.h>
#include <btBulletDynamicsCommon.h>
#include <cfloat>
#include <memory>
#include <vector>
#include "Benchmarks/PhysicsKitBenchmarkSupport.h"
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/PhysicsKitWheels.h"
#include "Tests/Support/PhysicsKitScenes.h"
#include "Tests/Support/RawBulletWorld.h"

namespace
{
// Builds the same grid of cars in two physics engines and times one fixed step of each world. The
// constants and the position function are shared, so chassis, wheel places, springs and drive stay
// equal, and each side converts them to its own units. All set-up happens before stepping starts.
// The Bullet side also has to take its objects out of the world before they are destroyed, because
// the world holds plain pointers to them.
constexpr float kStep = 1.0f / 60.0f;
constexpr int32_t kSolverIterations = 4;
constexpr float kChassisMass = 1000.0f;
constexpr float kRadius = 0.4f;
constexpr float kTravel = 0.3f;
constexpr float kSpring = 35000.0f;
constexpr float kDamper = 4500.0f;
constexpr float kDriveTorque = 600.0f;
const btVector3 kChassisHalf(1.0f, 0.25f, 2.0f);
// Entries 0 and 1 are at the front (+z) and 2 and 3 at the rear; the code below relies on this
// order to pick the driven wheels.
const btVector3 kWheelPlaces[4] = {{-0.9f, -0.2f, 1.5f}, {0.9f, -0.2f, 1.5f}, {-0.9f, -0.2f, -1.5f}, {0.9f, -0.2f, -1.5f}};

// Car i of n on a square grid, far enough apart never to meet.
btVector3 CarPosition(int32_t i, int32_t n)
{
  const int32_t side = SquareGridSide(n);
  // Columns are 6 m apart and rows 8 m, against a chassis of 2 m by 4 m. With a side of 4, car 9
  // is in column 1, row 2, at (6, 0.83, 16). The chassis underside starts at 0.83 - 0.25 = 0.58 m.
  return btVector3(float(i % side) * 6.0f, 0.83f, float(i / side) * 8.0f);
}

void KitWheels(benchmark::State& state)
{
  const int32_t n = int32_t(state.range(0));
  SleeplessKitScene kit;
  PhysicsScene* scene = kit.scene;
  PhysicsPose floorPose;
  // The box is 0.5 m in half height, so its top face lies at y = 0.
  floorPose.position = PhysicsVec3{0, -0.5f, 0};
  AddShapeActor(*scene, floorPose, kPhysicsShapeBox, PhysicsVec3{1000, 0.5f, 1000}, nullptr);
  // One description is shared by every wheel of every car, and shapes take its address, so it is
  // declared outside the loops.
  PhysicsWheelShapeDesc wheel;
  wheel.radius = kRadius;
  wheel.suspensionTravel = kTravel;
  wheel.suspension = PhysicsSpringDesc{kSpring, kDamper, 0.0f};
  wheel.inverseWheelMass = 1.0f / 20.0f;
  wheel.wheelFlags = kPhysicsWheelInputLateralSlipVelocity | kPhysicsWheelInputLongitudinalSlipVelocity;
  wheel.longitudalTireForceFunction = PhysicsTireFunctionDesc{1.0f, 20000.0f, 2.0f, 10000.0f, 1.0f};
  // The same tyre curve is used along and across the wheel.
  wheel.lateralTireForceFunction = wheel.longitudalTireForceFunction;
  PhysicsBodyDesc body;
  body.mass = kChassisMass;
  body.solverIterationCount = kSolverIterations;
  for (int32_t i = 0; i < n; ++i)
  {
    const btVector3 p = CarPosition(i, n);
    PhysicsPose pose;
    pose.position = PhysicsVec3{p.x(), p.y(), p.z()};
    PhysicsActor* car =
        AddShapeActor(*scene, pose, kPhysicsShapeBox, PhysicsVec3{kChassisHalf.x(), kChassisHalf.y(), kChassisHalf.z()}, &body);
    // Called before the wheel shapes are created, so they play no part in this mass update.
    car->UpdateMassFromShapes(0.0f, kChassisMass);
    for (int32_t w = 0; w < 4; ++w)
    {
      PhysicsShapeDesc shape;
      shape.type = kPhysicsShapeWheel;
      shape.wheel = &wheel;
      shape.localPose.position = PhysicsVec3{kWheelPlaces[w].x(), kWheelPlaces[w].y(), kWheelPlaces[w].z()};
      PhysicsShape* made = car->CreateShape(shape);
      // Only the rear pair is driven, as on the Bullet side.
      if (w >= 2)
        made->GetWheelShape()->SetMotorTorque(kDriveTorque);
    }
  }
  kit.Run(state, kStep, n);
}

void BulletVehicles(benchmark::State& state)
{
  const int32_t n = int32_t(state.range(0));
  RawBulletWorld raw;
  btDiscreteDynamicsWorld& world = raw.world;
  world.getSolverInfo().m_numIterations = kSolverIterations;
  // With split impulse on, Bullet applies it only to contacts whose penetration value is not above
  // this threshold. FLT_MAX therefore lets every contact qualify, not just deep ones.
  world.getSolverInfo().m_splitImpulsePenetrationThreshold = FLT_MAX;

  btBoxShape floorShape(btVector3(1000, 0.5f, 1000));
  btCollisionObject floor;
  floor.setCollisionShape(&floorShape);
  floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
  world.addCollisionObject(&floor, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);

  btBoxShape chassis(kChassisHalf);
  btVector3 inertia;
  chassis.calculateLocalInertia(kChassisMass, inertia);
  btDefaultVehicleRaycaster raycaster(&world);
  btRaycastVehicle::btVehicleTuning tuning;
  // Bullet multiplies suspension force by the chassis mass, so the constants are divided by it:
  // 35000 / 1000 = 35 and 4500 / 1000 = 4.5.
  tuning.m_suspensionStiffness = kSpring / kChassisMass;
  tuning.m_suspensionDamping = kDamper / kChassisMass;
  // Bullet has separate damping for compression and for rebound; both get the same value to match
  // the kit's single damper.
  tuning.m_suspensionCompression = kDamper / kChassisMass;
  // This field is in centimetres: 0.3 m becomes 30.
  tuning.m_maxSuspensionTravelCm = kTravel * 100.0f;
  tuning.m_frictionSlip = 2.0f;
  std::vector<std::unique_ptr<btDefaultMotionState>> motions;
  std::vector<std::unique_ptr<btRigidBody>> bodies;
  std::vector<std::unique_ptr<btRaycastVehicle>> vehicles;
  for (int32_t i = 0; i < n; ++i)
  {
    // The body keeps a plain pointer to its motion state. Declaring motions before bodies makes
    // the bodies go first on destruction.
    motions.push_back(std::make_unique<btDefaultMotionState>(btTransform(btQuaternion::getIdentity(), CarPosition(i, n))));
    btRigidBody::btRigidBodyConstructionInfo info(kChassisMass, motions.back().get(), &chassis, inertia);
    info.m_linearSleepingThreshold = 0.0f;
    info.m_angularSleepingThreshold = 0.0f;
    bodies.push_back(std::make_unique<btRigidBody>(info));
    // Keeps the body active for the whole run, so no step gets cheaper because a car fell asleep.
    bodies.back()->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(bodies.back().get());
    vehicles.push_back(std::make_unique<btRaycastVehicle>(tuning, bodies.back().get(), &raycaster));
    btRaycastVehicle& vehicle = *vehicles.back();
    // Axis indices for right, up and forward: x, y and z.
    vehicle.setCoordinateSystem(0, 1, 2);
    world.addAction(&vehicle);
    for (int32_t w = 0; w < 4; ++w)
      vehicle.addWheel(kWheelPlaces[w], btVector3(0, -1, 0), btVector3(-1, 0, 0), kTravel, kRadius, tuning, w < 2);
    // Bullet takes a force at the wheel where the kit takes a torque: 600 / 0.4 = 1500. The value
    // stays set on the wheel, so one call before the loop is enough.
    vehicle.applyEngineForce(kDriveTorque / kRadius, 2);
    vehicle.applyEngineForce(kDriveTorque / kRadius, 3);
  }
  for (auto _ : state)
    world.stepSimulation(kStep, 0);
  state.SetItemsProcessed(state.iterations() * n);
  for (size_t i = 0; i < bodies.size(); ++i)
  {
    // The vehicle leaves the world before its body, and both before the vectors free them.
    world.removeAction(vehicles[i].get());
    world.removeRigidBody(bodies[i].get());
  }
  // The floor is a local declared after the world, so it is destroyed first and must be
  // unregistered here.
  world.removeCollisionObject(&floor);
}
}

BENCHMARK(KitWheels)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BulletVehicles)->Arg(10)->Arg(100)->Unit(benchmark::kMicrosecond);
