// One simulation step of N boxes resting on a plane, through the physics kit
// and through Bullet used directly on the same scene with the same solver
// settings (iterations, split impulse, sleep off), so the difference is the
// kit's own work: its pair filter, its contact material callback and its
// angular speed cap.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>
#include <cfloat>
#include <cstdlib>
#include <vector>
#include "Benchmarks/PhysicsKitBenchmarkSupport.h"
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Tests/Support/PhysicsKitScenes.h"
#include "Tests/Support/RawBulletWorld.h"

namespace
{
constexpr float kStep = 1.0f / 60.0f;
constexpr int32_t kSolverIterations = 4;

// Box i of n: a square grid, each box resting on the plane.
btVector3 BoxPosition(int32_t i, int32_t n)
{
  const int32_t side = SquareGridSide(n);
  return btVector3(float(i % side) * 1.5f, 0.5f, float(i / side) * 1.5f);
}

void KitStep(benchmark::State& state)
{
  const int32_t n = int32_t(state.range(0));
  SleeplessKitScene kit;
  PhysicsScene* scene = kit.scene;
  PhysicsPose planePose;
  planePose.position = PhysicsVec3{0, -0.5f, 0};
  AddShapeActor(*scene, planePose, kPhysicsShapeBox, PhysicsVec3{100, 0.5f, 100}, nullptr);
  PhysicsBodyDesc body;
  body.solverIterationCount = kSolverIterations;
  for (int32_t i = 0; i < n; ++i)
  {
    const btVector3 p = BoxPosition(i, n);
    PhysicsPose pose;
    pose.position = PhysicsVec3{p.x(), p.y(), p.z()};
    AddShapeActor(*scene, pose, kPhysicsShapeBox, PhysicsVec3{0.5f, 0.5f, 0.5f}, &body);
  }
  kit.Run(state, kStep, n);
}

void BulletStep(benchmark::State& state)
{
  const int32_t n = int32_t(state.range(0));
  RawBulletWorld raw;
  btDiscreteDynamicsWorld& world = raw.world;
  world.getSolverInfo().m_numIterations = kSolverIterations;
  world.getSolverInfo().m_splitImpulsePenetrationThreshold = FLT_MAX;

  btBoxShape planeShape(btVector3(100, 0.5f, 100));
  btCollisionObject plane;
  plane.setCollisionShape(&planeShape);
  plane.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)));
  world.addCollisionObject(&plane, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);

  btBoxShape cube(btVector3(0.5f, 0.5f, 0.5f));
  btVector3 inertia;
  cube.calculateLocalInertia(1.0f, inertia);
  std::vector<btDefaultMotionState*> motions;
  std::vector<btRigidBody*> bodies;
  for (int32_t i = 0; i < n; ++i)
  {
    motions.push_back(new btDefaultMotionState(btTransform(btQuaternion::getIdentity(), BoxPosition(i, n))));
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, motions.back(), &cube, inertia);
    info.m_angularDamping = 0.05f;
    info.m_linearSleepingThreshold = 0.0f;
    info.m_angularSleepingThreshold = 0.0f;
    bodies.push_back(new btRigidBody(info));
    world.addRigidBody(bodies.back());
  }
  for (auto _ : state)
    world.stepSimulation(kStep, 0);
  state.SetItemsProcessed(state.iterations() * n);
  for (size_t i = 0; i < bodies.size(); ++i)
  {
    world.removeRigidBody(bodies[i]);
    delete bodies[i];
    delete motions[i];
  }
  world.removeCollisionObject(&plane);
}
}

BENCHMARK(KitStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BulletStep)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
