// One 60 Hz step of a 64 x 64 cloth pinned at two corners, hanging under
// gravity, through the kit's cloth and through Bullet's soft body on the
// same mesh with the same solver iterations and bending links. The kit's
// cloth also writes its receive buffers (positions, normals, indices,
// parents) every step; the soft body keeps its results inside.
#include <benchmark/benchmark.h>

#include <BulletSoftBody/btSoftBodyHelpers.h>
#include <BulletSoftBody/btSoftBodyRigidBodyCollisionConfiguration.h>
#include <BulletSoftBody/btSoftRigidDynamicsWorld.h>
#include <btBulletDynamicsCommon.h>
#include <vector>
#include "Benchmarks/PhysicsKitBenchmarkSupport.h"
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Tests/Support/PhysicsKitClothGrid.h"
#include "Tests/Support/PhysicsKitScenes.h"
#include "Tests/Support/PhysicsKitVectorStream.h"

namespace
{
constexpr uint32_t kSide = 64;
constexpr float kSpacing = 1.0f / 63.0f;
constexpr float kStep = 1.0f / 60.0f;
constexpr int32_t kIterations = 5;
// Hang for a second before measuring, so both measure a moving, stretched cloth.
constexpr int32_t kWarmUpSteps = 60;

void KitCloth(benchmark::State& state)
{
  MallocAllocator allocator;
  QuietOutput output;
  PhysicsSDK* sdk = CreatePhysicsSDK(kPhysicsKitVersion, &allocator, &output, PhysicsSDKDesc{});
  PhysicsScene* scene = CreateSteppedScene(*sdk, PhysicsVec3{0, -9.81f, 0});
  const ClothGrid grid = MakeClothGrid(kSide, kSpacing, 2.0f);
  ClothReceive receive(kSide * kSide, uint32_t(grid.triangles.size()));
  VectorStream stream;
  CookPhysicsClothMesh(ClothMeshDescOf(grid, false), stream);
  PhysicsClothDesc desc;
  desc.clothMesh = sdk->CreateClothMesh(stream);
  desc.meshData = receive.Data();
  desc.solverIterations = kIterations;
  desc.flags = kPhysicsClothGravity | kPhysicsClothBending;
  desc.sleepLinearVelocity = 0.0f;
  PhysicsCloth* cloth = scene->CreateCloth(desc);
  for (float x : {0.0f, 1.0f})
  {
    PhysicsPose pose;
    pose.position = PhysicsVec3{x, 2.0f, 0.0f};
    PhysicsActor* pin = AddShapeActor(*scene, pose, kPhysicsShapeBox, PhysicsVec3{0.005f, 0.005f, 0.005f}, nullptr);
    cloth->AttachToShape(*pin->GetShape(0), 0);
  }
  for (int32_t i = 0; i < kWarmUpSteps; ++i)
    scene->Simulate(kStep);
  for (auto _ : state)
  {
    scene->Simulate(kStep);
    scene->FetchResults(true);
    benchmark::DoNotOptimize(receive.positions[kSide * kSide - 1]);
  }
  ReleasePhysicsSDK(*sdk);
}
BENCHMARK(KitCloth)->Unit(benchmark::kMicrosecond);

void BulletSoftBody(benchmark::State& state)
{
  btSoftBodyRigidBodyCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btSoftRigidDynamicsWorld world(&dispatcher, &broadphase, &solver, &configuration);
  world.setGravity(btVector3(0, -9.81f, 0));
  btSoftBodyWorldInfo& info = world.getWorldInfo();
  info.m_gravity = btVector3(0, -9.81f, 0);
  info.m_sparsesdf.Initialize();
  const ClothGrid grid = MakeClothGrid(kSide, kSpacing, 2.0f);
  std::vector<btScalar> points;
  for (const PhysicsVec3& p : grid.points)
    points.insert(points.end(), {p.x, p.y, p.z});
  std::vector<int> triangles(grid.triangles.begin(), grid.triangles.end());
  btSoftBody* body = btSoftBodyHelpers::CreateFromTriMesh(info, points.data(), triangles.data(), int(triangles.size() / 3));
  body->m_cfg.piterations = kIterations;
  body->generateBendingConstraints(2);
  body->setTotalMass(1.0f);
  body->setMass(0, 0.0f);
  body->setMass(int(kSide - 1), 0.0f);
  world.addSoftBody(body);
  for (int32_t i = 0; i < kWarmUpSteps; ++i)
    world.stepSimulation(kStep, 0);
  for (auto _ : state)
  {
    world.stepSimulation(kStep, 0);
    benchmark::DoNotOptimize(body->m_nodes[int(kSide * kSide - 1)].m_x);
  }
  world.removeSoftBody(body);
  delete body;
}
BENCHMARK(BulletSoftBody)->Unit(benchmark::kMicrosecond);
}  // namespace
