// The physics manager's closest-ray query and its contact reports, each
// beside Bullet used directly on the same scene:
// - Raycast: PhysicsManager::Raycast over 1000 static boxes on 32 layers
//   with a mask of every other layer, beside a raw rayTest whose callback
//   applies the same layer filter;
// - Reports: a zero-time step of N resting bodies with every pair reporting
//   touch, the kit's step-to-step comparison, the engine's records and their
//   dispatch to the bodies' game objects; the same step with the reports
//   off; beside Bullet's collision pass with a raw walk over its manifolds
//   that sums each pair's impulses, and that walk alone.
#include <benchmark/benchmark.h>

#include <btBulletDynamicsCommon.h>
#include <cstdint>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/DynamicsClasses.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Support/RawBulletWorld.h"
#include "Tests/Support/StartClassSystem.h"

namespace
{
constexpr int32_t kShapeCount = 1000;
constexpr int32_t kRayCount = 256;
constexpr uint32_t kMask = 0x55555555u;
constexpr float kSkinWidth = 0.01f;

// The engine's class system and a physics manager in its slot, once.
PhysicsManager& Engine()
{
  static PhysicsManager* manager = [] {
    ProvideDynamicsClassImplementations();
    StartClassSystemAsThePlayerDoes();
    PhysicsManager* made = static_cast<PhysicsManager*>(CreateObjectOfClass(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kPhysicsManagerSlot, made);
    made->Reset();
    made->PostLoad(kPostLoadDefault);
    return made;
  }();
  return *manager;
}

// A fixed pseudo-random sequence, the same for both sides.
struct Sequence
{
  uint32_t state = 12345u;
  float Next(float range)
  {
    state = state * 1664525u + 1013904223u;
    return float(state >> 8) / float(1u << 24) * range;
  }
};

struct BoxSpec
{
  btVector3 center;
  btVector3 half;
  uint16_t layer;
};

std::vector<BoxSpec> ScatteredBoxes()
{
  Sequence random;
  std::vector<BoxSpec> boxes;
  for (int32_t i = 0; i < kShapeCount; ++i)
  {
    const btVector3 center(random.Next(100.0f), random.Next(100.0f), random.Next(100.0f));
    const btVector3 half(0.5f + random.Next(1.0f), 0.5f + random.Next(1.0f), 0.5f + random.Next(1.0f));
    boxes.push_back(BoxSpec{center, half, uint16_t(i % 32)});
  }
  return boxes;
}

// Rays from one face of the field across it.
std::vector<Ray> Rays()
{
  Sequence random;
  random.state = 777u;
  std::vector<Ray> rays;
  for (int32_t i = 0; i < kRayCount; ++i)
  {
    const Vector3f from(-5.0f, random.Next(100.0f), random.Next(100.0f));
    const Vector3f to(105.0f, random.Next(100.0f), random.Next(100.0f));
    rays.emplace_back(from, Normalize(to - from));
  }
  return rays;
}

void ManagerRaycast(benchmark::State& state)
{
  PhysicsManager& manager = Engine();
  PhysicsScene& scene = *GetPhysicsScene();
  std::vector<PhysicsActor*> actors;
  for (const BoxSpec& box : ScatteredBoxes())
  {
    PhysicsShapeDesc shape;
    shape.size = PhysicsVec3{box.half.x(), box.half.y(), box.half.z()};
    shape.group = box.layer;
    PhysicsActorDesc desc;
    desc.globalPose.position = PhysicsVec3{box.center.x(), box.center.y(), box.center.z()};
    desc.shapes = &shape;
    desc.shapeCount = 1;
    actors.push_back(scene.CreateActor(desc));
  }
  const std::vector<Ray> rays = Rays();
  int64_t hits = 0;
  for (auto _ : state)
  {
    for (const Ray& ray : rays)
    {
      RaycastHit hit;
      hits += manager.Raycast(ray, 200.0f, hit, kMask) ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits"] = double(hits) / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRayCount);
  for (PhysicsActor* actor : actors)
    scene.ReleaseActor(*actor);
}

// Bullet's closest-ray callback with the engine's layer filter.
struct LayerFilteredRay : btCollisionWorld::ClosestRayResultCallback
{
  LayerFilteredRay(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    return (kMask >> object->getUserIndex() & 1u) != 0;
  }
};

void RawRayTest(benchmark::State& state)
{
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &configuration);
  std::vector<btBoxShape*> shapes;
  std::vector<btCollisionObject*> objects;
  for (const BoxSpec& box : ScatteredBoxes())
  {
    btBoxShape* shape = new btBoxShape(box.half);
    shape->setMargin(kSkinWidth);
    btCollisionObject* object = new btCollisionObject();
    object->setCollisionShape(shape);
    object->setWorldTransform(btTransform(btQuaternion::getIdentity(), box.center));
    object->setUserIndex(box.layer);
    world.addCollisionObject(object, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    shapes.push_back(shape);
    objects.push_back(object);
  }
  const std::vector<Ray> rays = Rays();
  int64_t hits = 0;
  for (auto _ : state)
  {
    for (const Ray& ray : rays)
    {
      const btVector3 from(ray.GetOrigin().x, ray.GetOrigin().y, ray.GetOrigin().z);
      const btVector3 to = from + btVector3(ray.GetDirection().x, ray.GetDirection().y, ray.GetDirection().z) * 200.0f;
      LayerFilteredRay callback(from, to);
      world.rayTest(from, to, callback);
      hits += callback.hasHit() ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.counters["hits"] = double(hits) / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRayCount);
  for (btCollisionObject* object : objects)
  {
    world.removeCollisionObject(object);
    delete object;
  }
  for (btBoxShape* shape : shapes)
    delete shape;
}

// Body i of n resting on the floor, apart from every other.
Vector3f RestingPosition(int32_t i) { return Vector3f(float(i % 32) * 2.0f, 0.5f, float(i / 32) * 2.0f); }

// With reports off, what is left is the zero step itself (the kit's pair
// comparison included), so the difference is the records and their sends.
void ManagerStep(benchmark::State& state, bool reports)
{
  const int32_t n = int32_t(state.range(0));
  PhysicsManager& manager = Engine();
  GameObject& floor = CreateGameObject("Floor", "Transform", "BoxCollider", nullptr);
  floor.QueryComponent<Transform>()->SetPosition(Vector3f(32, -0.5f, 32));
  floor.QueryComponent<BoxCollider>()->SetSize(Vector3f(200, 1, 200));
  std::vector<GameObject*> bodies;
  for (int32_t i = 0; i < n; ++i)
  {
    GameObject& body = CreateGameObject("Body", "Transform", "Rigidbody", "BoxCollider", nullptr);
    body.QueryComponent<Transform>()->SetPosition(RestingPosition(i));
    // Every pair reports touch in every step.
    body.QueryComponent<Rigidbody>()->GetActor()->SetGroup(2);
    bodies.push_back(&body);
  }
  // Two steps: the pairs start, then they touch.
  manager.ZeroTimeStep();
  manager.ZeroTimeStep();
  DispatchPhysicsReports(manager.GetReportQueues());
  if (!reports)
    manager.ReleaseReports();
  size_t reported = 0;
  for (auto _ : state)
  {
    manager.ZeroTimeStep();
    reported += manager.GetReportQueues().contacts.size();
    DispatchPhysicsReports(manager.GetReportQueues());
  }
  state.counters["pairs"] = double(reported) / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * n);
  for (GameObject* body : bodies)
    DestroyObjectImmediate(body);
  DestroyObjectImmediate(&floor);
  manager.SetupReports();
}

void ManagerReports(benchmark::State& state) { ManagerStep(state, true); }
void ManagerStepWithoutReports(benchmark::State& state) { ManagerStep(state, false); }

// Bullet's collision pass and a walk over its manifolds; with the pass
// untimed, the walk alone.
void RawStep(benchmark::State& state, bool timePass)
{
  const int32_t n = int32_t(state.range(0));
  RawBulletWorld raw;
  btCollisionDispatcher& dispatcher = raw.dispatcher;
  btDiscreteDynamicsWorld& world = raw.world;
  btBoxShape floorShape(btVector3(100, 0.5f, 100));
  floorShape.setMargin(kSkinWidth);
  btCollisionObject floor;
  floor.setCollisionShape(&floorShape);
  floor.setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(32, -0.5f, 32)));
  world.addCollisionObject(&floor, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  btBoxShape boxShape(btVector3(0.5f, 0.5f, 0.5f));
  boxShape.setMargin(kSkinWidth);
  btVector3 inertia;
  boxShape.calculateLocalInertia(1.0f, inertia);
  std::vector<btRigidBody*> bodies;
  for (int32_t i = 0; i < n; ++i)
  {
    const Vector3f p = RestingPosition(i);
    btRigidBody* body = new btRigidBody(1.0f, nullptr, &boxShape, inertia);
    body->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(p.x, p.y, p.z)));
    body->setActivationState(DISABLE_DEACTIVATION);
    world.addRigidBody(body);
    bodies.push_back(body);
  }
  world.performDiscreteCollisionDetection();
  size_t reported = 0;
  for (auto _ : state)
  {
    if (!timePass)
      state.PauseTiming();
    world.performDiscreteCollisionDetection();
    if (!timePass)
      state.ResumeTiming();
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m)
    {
      const btPersistentManifold& manifold = *dispatcher.getManifoldByIndexInternal(m);
      btVector3 normal(0, 0, 0);
      for (int p = 0; p < manifold.getNumContacts(); ++p)
        normal += manifold.getContactPoint(p).m_normalWorldOnB * manifold.getContactPoint(p).m_appliedImpulse;
      benchmark::DoNotOptimize(normal);
      reported += manifold.getNumContacts() > 0 ? 1 : 0;
    }
  }
  state.counters["pairs"] = double(reported) / double(state.iterations());
  state.SetItemsProcessed(state.iterations() * n);
  for (btRigidBody* body : bodies)
  {
    world.removeRigidBody(body);
    delete body;
  }
  world.removeCollisionObject(&floor);
}

void RawPassAndManifoldWalk(benchmark::State& state) { RawStep(state, true); }
void RawManifoldWalk(benchmark::State& state) { RawStep(state, false); }
}

BENCHMARK(ManagerRaycast);
BENCHMARK(RawRayTest);
BENCHMARK(ManagerReports)->Arg(64)->Arg(512);
BENCHMARK(ManagerStepWithoutReports)->Arg(64)->Arg(512);
BENCHMARK(RawPassAndManifoldWalk)->Arg(64)->Arg(512);
BENCHMARK(RawManifoldWalk)->Arg(64)->Arg(512);
