// The physics kit over Bullet. See PhysicsKit.h for what the kit adds to
// Bullet; this file keeps the kit's objects, the global allocation hooks and
// the two callbacks (pair filter, contact material) that Bullet calls.
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/BulletKitValues.h"
#include "Platform/PhysicsKit/BulletPhysicsKitCloth.h"
#include "Platform/PhysicsKit/BulletPhysicsKitJoints.h"
#include "Platform/PhysicsKit/BulletPhysicsKitMeshes.h"
#include "Platform/PhysicsKit/BulletPhysicsKitWheels.h"

#include <btBulletDynamicsCommon.h>
#include <LinearMath/btQuickprof.h>
#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <new>

// The kit's interface is single precision, and poses are copied straight
// into Bullet's own vectors.
static_assert(sizeof(btScalar) == sizeof(float), "the physics kit needs Bullet built with single precision");

using namespace BulletKit;

namespace
{
// --- Allocation hooks ---------------------------------------------------------
// Bullet's hooks are process-wide: one allocator serves them while any block
// is live. Bullet's vectors are 16-byte aligned, so nothing is served below 16.
PhysicsAllocatorInterface* gAllocator = nullptr;
// Meshes are cooked on the loading thread while the main thread steps.
std::atomic<size_t> gLiveBlocks{0};
size_t gLiveSDKs = 0;

void* KitAlignedAllocate(size_t size, int alignment)
{
  const size_t align = std::max<size_t>(size_t(alignment > 0 ? alignment : 16), 16);
  void* memory = gAllocator->Allocate(size == 0 ? 1 : size, align);
  if (memory != nullptr)
    ++gLiveBlocks;
  return memory;
}

void KitFree(void* memory)
{
  if (memory == nullptr)
    return;
  --gLiveBlocks;
  gAllocator->Free(memory);
}

void* KitAllocate(size_t size) { return KitAlignedAllocate(size, 16); }

void InstallAllocationHooks()
{
  btAlignedAllocSetCustom(&KitAllocate, &KitFree);
  btAlignedAllocSetCustomAligned(&KitAlignedAllocate, &KitFree);
}

void RemoveAllocationHooks()
{
  btAlignedAllocSetCustom(nullptr, nullptr);
  btAlignedAllocSetCustomAligned(nullptr, nullptr);
  gAllocator = nullptr;
}

// --- Values -------------------------------------------------------------------
// The ray's far end. An unbounded ray (the largest float) is cut to a length
// Bullet's bounding-box walk can still handle.
constexpr float kLongestRay = 1.0e15f;

bool RayIsValid(const PhysicsRay& ray, float maxDistance)
{
  return IsFinite(ray.origin) && IsFinite(ray.direction) && !std::isnan(maxDistance) && maxDistance >= 0.0f;
}

// The kit's validity test of a shape description: finite sizes and pose,
// no negative size (a flat or zero box is legal), a known type and group.
bool CheckShapeDesc(const PhysicsShapeDesc& desc)
{
  if (desc.type < kPhysicsShapeBox || desc.type > kPhysicsShapeWheel || !IsFinite(desc.size) || !IsFinite(desc.localPose) ||
      desc.group >= kPhysicsShapeGroupCount || !CheckMeshShapeDesc(desc))
    return false;
  if ((desc.type == kPhysicsShapeWheel) != (desc.wheel != nullptr))
    return false;
  const PhysicsVec3& s = desc.size;
  switch (desc.type)
  {
  case kPhysicsShapeBox: return s.x >= 0.0f && s.y >= 0.0f && s.z >= 0.0f;
  case kPhysicsShapeSphere: return s.x > 0.0f;
  case kPhysicsShapeCapsule: return s.x > 0.0f && s.y >= 0.0f;
  case kPhysicsShapeWheel: return KitWheel::CheckDesc(*desc.wheel);
  default: return true;
  }
}

// Defaults of the SDK parameters, in their enum order.
const float kParameterDefaults[kPhysicsParameterCount] = {0.025f, 0.0225f, 0.0196f, -2.0f, 7.0f, 0.0f, 0.01f, 1.0f};

float Combine(int32_t mode, float a, float b)
{
  switch (mode)
  {
  case kPhysicsCombineMin: return std::min(a, b);
  case kPhysicsCombineMultiply: return a * b;
  case kPhysicsCombineMax: return std::max(a, b);
  default: return (a + b) * 0.5f;
  }
}

class KitSDK;
class KitScene;
class KitActor;

class KitShape final : public PhysicsShape
{
public:
  KitShape(KitActor& actor, const PhysicsShapeDesc& desc, btCollisionShape* shape, uint32_t id, KitWheel* wheel)
      : m_Actor(actor), m_Type(desc.type), m_Size(desc.size), m_LocalPose(desc.localPose), m_Group(desc.group),
        m_MaterialIndex(desc.materialIndex), m_Flags(desc.flags), m_UserData(desc.userData), m_Shape(shape), m_ID(id),
        m_Skeleton(desc.ccdSkeleton), m_ConvexMesh(desc.convexMesh), m_TriangleMesh(desc.triangleMesh), m_MeshFlags(desc.meshFlags),
        m_Wheel(wheel)
  {
    m_Shape->setUserPointer(this);
  }
  ~KitShape()
  {
    DropMeshReference(m_ConvexMesh, m_TriangleMesh);
    KitDelete(m_Wheel);
  }
  int32_t GetType() const override { return m_Type; }
  PhysicsActor& GetActor() const override;
  uint16_t GetGroup() const override { return m_Group; }
  void SetGroup(uint16_t group) override;
  uint16_t GetMaterialIndex() const override { return m_MaterialIndex; }
  void SetMaterialIndex(uint16_t index) override { m_MaterialIndex = index; }
  uint32_t GetFlags() const override { return m_Flags; }
  void SetFlags(uint32_t flags) override;
  void* GetUserData() const override { return m_UserData; }
  void SetUserData(void* data) override { m_UserData = data; }
  PhysicsVec3 GetSize() const override { return m_Size; }
  void SetSize(const PhysicsVec3& size) override;
  void GetWorldBounds(PhysicsVec3& min, PhysicsVec3& max) const override;
  PhysicsPose GetLocalPose() const override { return m_LocalPose; }
  void SetLocalPose(const PhysicsPose& pose) override;
  PhysicsPose GetGlobalPose() const override;
  void SetGlobalPose(const PhysicsPose& pose) override;
  const PhysicsCCDSkeleton* GetCCDSkeleton() const override { return m_Skeleton; }
  bool Raycast(const PhysicsRay& ray, float maxDistance, PhysicsRaycastHit& hit) const override;
  bool CheckOverlapSphere(const PhysicsSphere& sphere) const override;
  PhysicsConvexMesh* GetConvexMesh() const override { return m_ConvexMesh; }
  PhysicsTriangleMesh* GetTriangleMesh() const override { return m_TriangleMesh; }
  uint32_t GetMeshFlags() const override { return m_MeshFlags; }
  PhysicsWheelShape* GetWheelShape() const override { return m_Wheel; }

  // A wheel never collides: it has no collision object and no part in the
  // body's compound or mass.
  KitWheel* Wheel() const { return m_Wheel; }
  KitActor& Owner() const { return m_Actor; }
  KitScene& Scene() const;
  uint32_t ID() const { return m_ID; }
  const PhysicsPose& LocalPose() const { return m_LocalPose; }
  btCollisionShape* Shape() const { return m_Shape; }
  // Static shapes own a collision object each; a dynamic actor's shape
  // shares the actor's body.
  btCollisionObject* Object() const { return m_Object; }
  void SetObject(btCollisionObject* object) { m_Object = object; }
  void ApplyTriggerFlag();

private:
  KitActor& m_Actor;
  int32_t m_Type;
  PhysicsVec3 m_Size;
  PhysicsPose m_LocalPose;
  uint16_t m_Group;
  uint16_t m_MaterialIndex;
  uint32_t m_Flags;
  void* m_UserData;
  btCollisionShape* m_Shape;
  btCollisionObject* m_Object = nullptr;
  uint32_t m_ID;
  const PhysicsCCDSkeleton* m_Skeleton;
  PhysicsConvexMesh* m_ConvexMesh;
  PhysicsTriangleMesh* m_TriangleMesh;
  uint32_t m_MeshFlags;
  KitWheel* m_Wheel;
};

class KitActor final : public PhysicsActor
{
public:
  KitActor(KitScene& scene, const PhysicsActorDesc& desc, uint32_t id)
      : m_Scene(scene), m_Pose(desc.globalPose), m_Group(desc.group), m_UserData(desc.userData), m_ID(id)
  {
  }
  ~KitActor();

  bool IsDynamic() const override { return m_Body != nullptr; }
  PhysicsScene& GetScene() const override;
  size_t GetShapeCount() const override { return size_t(m_Shapes.size()); }
  PhysicsShape* GetShape(size_t index) const override { return index < size_t(m_Shapes.size()) ? m_Shapes[int(index)] : nullptr; }
  PhysicsShape* CreateShape(const PhysicsShapeDesc& desc) override;
  void ReleaseShape(PhysicsShape& shape) override;
  PhysicsPose GetGlobalPose() const override { return m_Body != nullptr ? FromBullet(m_Body->getWorldTransform() * m_MassFrame.inverse()) : m_Pose; }
  void SetGlobalPose(const PhysicsPose& pose) override;
  PhysicsVec3 GetLinearVelocity() const override { return m_Body != nullptr ? FromBullet(m_Body->getLinearVelocity()) : PhysicsVec3{}; }
  void SetLinearVelocity(const PhysicsVec3& velocity) override { SetVelocity(&btRigidBody::setLinearVelocity, velocity); }
  PhysicsVec3 GetAngularVelocity() const override { return m_Body != nullptr ? FromBullet(m_Body->getAngularVelocity()) : PhysicsVec3{}; }
  void SetAngularVelocity(const PhysicsVec3& velocity) override { SetVelocity(&btRigidBody::setAngularVelocity, velocity); }
  float GetMass() const override { return m_Body != nullptr ? m_Mass : 0.0f; }
  int32_t GetSolverIterationCount() const override { return m_SolverIterations; }
  bool IsSleeping() const override { return m_Body != nullptr && m_Body->getActivationState() == ISLAND_SLEEPING; }
  void WakeUp() override
  {
    if (m_Body != nullptr)
      m_Body->activate(true);
  }
  uint16_t GetGroup() const override { return m_Group; }
  void SetGroup(uint16_t group) override;
  void* GetUserData() const override { return m_UserData; }
  void SetUserData(void* data) override { m_UserData = data; }

  void SetMass(float mass) override;
  PhysicsVec3 GetMassSpaceInertiaTensor() const override { return FromBullet(m_Inertia); }
  void SetMassSpaceInertiaTensor(const PhysicsVec3& inertia) override;
  PhysicsPose GetCMassLocalPose() const override { return FromBullet(m_MassFrame); }
  void SetCMassOffsetLocalPose(const PhysicsPose& pose) override;
  PhysicsVec3 GetCMassGlobalPosition() const override
  {
    return m_Body != nullptr ? FromBullet(m_Body->getWorldTransform().getOrigin()) : m_Pose.position;
  }
  bool UpdateMassFromShapes(float density, float totalMass) override;
  float GetLinearDamping() const override { return m_LinearDamping; }
  void SetLinearDamping(float damping) override;
  float GetAngularDamping() const override { return m_AngularDamping; }
  void SetAngularDamping(float damping) override;
  float GetMaxAngularVelocity() const override { return m_MaxAngularVelocity; }
  void SetMaxAngularVelocity(float velocity) override;
  float GetSleepLinearVelocity() const override { return m_Body != nullptr ? m_Body->getLinearSleepingThreshold() : 0.0f; }
  void SetSleepLinearVelocity(float velocity) override;
  float GetSleepAngularVelocity() const override { return m_Body != nullptr ? m_Body->getAngularSleepingThreshold() : 0.0f; }
  void SetSleepAngularVelocity(float velocity) override;
  void SetSolverIterationCount(int32_t count) override;
  uint32_t GetBodyFlags() const override { return m_BodyFlags; }
  void RaiseBodyFlag(uint32_t flags) override { ChangeBodyFlags(m_BodyFlags | flags); }
  void ClearBodyFlag(uint32_t flags) override { ChangeBodyFlags(m_BodyFlags & ~flags); }
  void MoveGlobalPose(const PhysicsPose& pose) override;
  void AddForce(const PhysicsVec3& force, int32_t mode, bool wakeUp) override { Push(force, false, false, mode, wakeUp); }
  void AddLocalForce(const PhysicsVec3& force, int32_t mode, bool wakeUp) override { Push(force, true, false, mode, wakeUp); }
  void AddTorque(const PhysicsVec3& torque, int32_t mode, bool wakeUp) override { Push(torque, false, true, mode, wakeUp); }
  void AddLocalTorque(const PhysicsVec3& torque, int32_t mode, bool wakeUp) override { Push(torque, true, true, mode, wakeUp); }
  void AddForceAtPos(const PhysicsVec3& force, const PhysicsVec3& position, int32_t mode, bool wakeUp) override;
  PhysicsVec3 GetPointVelocity(const PhysicsVec3& worldPoint) const override;
  void PutToSleep() override;
  bool SaveBodyToDesc(PhysicsBodyDesc& desc) const override;
  uint32_t LinearSweep(const PhysicsVec3& motion, uint32_t flags, uint32_t maxHits, PhysicsSweepQueryHit* hits) override;
  uint32_t GetActorFlags() const override { return m_ActorFlags; }
  void RaiseActorFlag(uint32_t flags) override { ChangeActorFlags(m_ActorFlags | flags); }
  void ClearActorFlag(uint32_t flags) override { ChangeActorFlags(m_ActorFlags & ~flags); }

  KitScene& Scene() const { return m_Scene; }
  // Creation order within the scene: reports walk pairs by it.
  uint32_t ID() const { return m_ID; }
  btAlignedObjectArray<KitShape*>& Shapes() { return m_Shapes; }
  btRigidBody* Body() const { return m_Body; }
  // Builds the body for a dynamic actor whose shapes are made.
  void MakeBody(const PhysicsBodyDesc& desc);
  float MaxAngularVelocity() const { return m_MaxAngularVelocity; }
  // Damping is a coefficient d per second: over a step the velocities shrink
  // by e^(-d dt), half before the solver adds gravity and contacts and half
  // after, so a body falling with drag d nears g / d at any step length.
  // Bullet's own damping runs wholly before gravity, and caps d at 1.
  void DampHalfStep(float timeStep);
  // After a change of a body's shapes: the compound, the trigger state, the
  // swept sphere and the cached pairs follow.
  void ShapesChanged();
  // Places a shape's own collision object (a static shape's, or a body's
  // trigger's) where actor and shape put it.
  void PlaceOwnObject(KitShape& shape);
  // After the body moved: its triggers follow.
  void PlaceTriggers();
  // Whether visit answers true for any kit shape the collision object stands
  // for: a body's compound stands for its solid shapes.
  template<class Visit>
  bool AnyShapeOf(const btCollisionObject* object, Visit visit) const;

private:
  void SetVelocity(void (btRigidBody::*set)(const btVector3&), const PhysicsVec3& velocity);
  // Reports and answers false for a static actor or a value refused.
  bool CheckBody(bool valid, const char* message) const;
  void ChangeBodyFlags(uint32_t flags);
  void ChangeActorFlags(uint32_t flags);
  void ApplyMassProperties();
  void PlaceChildren();
  void Push(const PhysicsVec3& value, bool local, bool torque, int32_t mode, bool wakeUp);

  KitScene& m_Scene;
  PhysicsPose m_Pose;
  uint16_t m_Group;
  void* m_UserData;
  btAlignedObjectArray<KitShape*> m_Shapes;
  btRigidBody* m_Body = nullptr;
  // A dynamic actor's shapes sit in a compound placed in the centre-of-mass
  // frame, since Bullet turns a body about its origin. A body without shapes
  // holds an empty placeholder, which keeps its bounds finite.
  btCompoundShape* m_Compound = nullptr;
  btEmptyShape* m_Placeholder = nullptr;
  btTransform m_MassFrame = btTransform::getIdentity();
  btVector3 m_Inertia{1.0f, 1.0f, 1.0f};
  float m_Mass = 0.0f;
  float m_LinearDamping = 0.0f;
  float m_AngularDamping = 0.0f;
  float m_MaxAngularVelocity = 0.0f;
  uint32_t m_BodyFlags = 0;
  uint32_t m_ActorFlags = 0;
  int32_t m_SolverIterations = 0;
  uint32_t m_ID;
};

template<class Visit>
bool KitActor::AnyShapeOf(const btCollisionObject* object, Visit visit) const
{
  if (m_Body == nullptr || object != m_Body)
  {
    const KitShape* shape = static_cast<const KitShape*>(object->getUserPointer());
    return shape != nullptr && visit(*shape);
  }
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    if (m_Shapes[i]->Object() == m_Body && visit(*m_Shapes[i]))
      return true;
  }
  return false;
}

class KitMaterial final : public PhysicsMaterial
{
public:
  KitMaterial(KitScene& scene, uint16_t index, const PhysicsMaterialDesc& desc) : m_Scene(scene), m_Index(index), m_Desc(desc) {}
  uint16_t GetMaterialIndex() const override { return m_Index; }
  void LoadFromDesc(const PhysicsMaterialDesc& desc) override;
  void SaveToDesc(PhysicsMaterialDesc& desc) const override { desc = m_Desc; }
  const PhysicsMaterialDesc& Desc() const { return m_Desc; }

private:
  KitScene& m_Scene;
  uint16_t m_Index;
  PhysicsMaterialDesc m_Desc;
};

class KitScene final : public PhysicsScene
{
public:
  KitScene(KitSDK& sdk, const PhysicsSceneDesc& desc);
  ~KitScene();

  void SetGravity(const PhysicsVec3& gravity) override;
  PhysicsVec3 GetGravity() const override { return FromBullet(m_World->getGravity()); }
  void SetTiming(float maxTimestep, int32_t maxIter, int32_t method) override;
  PhysicsActor* CreateActor(const PhysicsActorDesc& desc) override;
  void ReleaseActor(PhysicsActor& actor) override;
  size_t GetActorCount() const override { return size_t(m_Actors.size()); }
  size_t GetStaticShapeCount() const override { return m_StaticShapeCount; }
  size_t GetJointCount() const override { return m_Joints->Count(); }
  PhysicsMaterial* CreateMaterial(const PhysicsMaterialDesc& desc) override;
  void ReleaseMaterial(PhysicsMaterial& material) override;
  PhysicsMaterial* GetMaterialFromIndex(uint16_t index) const override
  {
    return index < m_Materials.size() ? m_Materials[index] : nullptr;
  }
  void SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable) override;
  bool GetGroupCollisionFlag(uint16_t group1, uint16_t group2) const override;
  void SetActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags) override;
  uint32_t GetActorGroupPairFlags(uint16_t group1, uint16_t group2) const override;
  void SetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2, uint32_t flags) override;
  uint32_t GetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2) const override;
  void Simulate(float elapsedTime) override;
  bool FetchResults(bool) override;
  void FlushCaches() override {}
  size_t GetTouchingPairCount() const override
  {
    size_t touching = 0;
    for (int i = 0; i < m_Dispatcher->getNumManifolds(); ++i)
      touching += m_Dispatcher->getManifoldByIndexInternal(i)->getNumContacts() > 0 ? 1 : 0;
    return touching;
  }
  bool RaycastAnyShape(const PhysicsRay& ray, int32_t shapesType, uint32_t groups, float maxDistance) const override;
  PhysicsShape* RaycastClosestShape(const PhysicsRay& ray, int32_t shapesType, PhysicsRaycastHit& hit, uint32_t groups,
                                    float maxDistance) const override;
  uint32_t RaycastAllShapes(const PhysicsRay& ray, PhysicsUserRaycastReport& report, int32_t shapesType, uint32_t groups,
                            float maxDistance) const override;
  uint32_t LinearCapsuleSweep(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags, uint32_t maxHits,
                              PhysicsSweepQueryHit* hits, uint32_t groups) const override;
  uint32_t LinearCapsuleSweepSolids(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags, uint32_t maxHits,
                                    PhysicsSweepQueryHit* hits, uint32_t groups, const PhysicsActor* ignore) const override;
  uint32_t OverlapSphereShapes(const PhysicsSphere& sphere, int32_t shapesType, PhysicsUserEntityReport& report,
                               uint32_t groups) const override;
  bool CheckOverlapSphere(const PhysicsSphere& sphere, int32_t shapesType, uint32_t groups) const override;
  bool CheckOverlapCapsule(const PhysicsCapsule& capsule, int32_t shapesType, uint32_t groups) const override;
  void SetUserContactReport(PhysicsUserContactReport* report) override { m_ContactReport = report; }
  PhysicsUserContactReport* GetUserContactReport() const override { return m_ContactReport; }
  void SetUserTriggerReport(PhysicsUserTriggerReport* report) override { m_TriggerReport = report; }
  PhysicsUserTriggerReport* GetUserTriggerReport() const override { return m_TriggerReport; }
  PhysicsJoint* CreateJoint(const PhysicsJointDesc& desc) override { return m_Joints->Create(desc); }
  void ReleaseJoint(PhysicsJoint& joint) override { m_Joints->Release(joint); }
  void SetUserNotify(PhysicsUserNotify* notify) override { m_UserNotify = notify; }
  PhysicsUserNotify* GetUserNotify() const override { return m_UserNotify; }
  PhysicsCloth* CreateCloth(const PhysicsClothDesc& desc) override { return m_Cloths->Create(desc); }
  void ReleaseCloth(PhysicsCloth& cloth) override { m_Cloths->Release(cloth); }
  size_t GetClothCount() const override { return m_Cloths->Count(); }
  PhysicsCloth* GetCloth(size_t index) const override { return m_Cloths->Get(index); }
  // The actor of this scene the interface names, or null.
  KitActor* FindActor(const PhysicsActor* actor) const
  {
    for (int i = 0; i < m_Actors.size(); ++i)
    {
      if (m_Actors[i] == actor)
        return m_Actors[i];
    }
    return nullptr;
  }
  // Sweeps a convex shape from a pose along the motion (see LinearSweep).
  uint32_t SweepCapsule(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags, uint32_t maxHits,
                        PhysicsSweepQueryHit* hits, uint32_t groups, const KitActor* exclude, uint32_t skipFlags,
                        const char* refusal) const;
  uint32_t SweepConvex(const btConvexShape& shape, const btTransform& from, const btVector3& motion, uint32_t flags,
                       uint32_t maxHits, PhysicsSweepQueryHit* hits, uint32_t groups, const KitActor* exclude,
                       uint32_t skipFlags = kPhysicsShapeDisableRaycasting) const;

  KitSDK& SDK() const { return m_SDK; }
  PhysicsOutputStreamInterface& Output() const;
  btDiscreteDynamicsWorld& World() const { return *m_World; }
  // Whether Bullet may let the two shapes touch (the pair filter).
  bool PairCollides(const KitShape& a, const KitShape& b) const;
  // The same for two collision objects: a body stands for its solid shapes,
  // and collides when any pair of them does.
  bool ObjectsCollide(const btCollisionObject* a, const btCollisionObject* b) const;
  const PhysicsMaterialDesc& MaterialOrDefault(uint16_t index) const
  {
    const KitMaterial* m = index < m_Materials.size() ? m_Materials[index] : nullptr;
    return m != nullptr ? m->Desc() : m_Materials[0]->Desc();
  }
  void ForgetShape(const KitShape& shape);
  // A new shape of the actor, or null (reported) for a refused description.
  KitShape* NewShape(KitActor& actor, const PhysicsShapeDesc& desc);
  void AddStaticObject(KitShape& shape, const btTransform& actorPose);
  void RemoveStaticObject(KitShape& shape);
  // Drops the pairs Bullet cached for an object whose shape changed.
  void ForgetPairs(btCollisionObject& object);
  // Bullet never wakes a sleeping body for a change of its surroundings:
  // every body whose broadphase bounds meet the object's is woken. Called
  // before an object leaves, shrinks, moves or changes what it collides
  // with, and after it moves, so nothing hangs on a support that went.
  void WakeAround(const btCollisionObject& object) const;
  // Wakes both bodies of every broadphase pair the pick accepts.
  template<class Pick>
  void WakePairs(Pick pick) const;
  // A body's trigger shape gets a collision object of its own that pushes nothing.
  void AddTriggerObject(KitShape& shape);
  void RemoveTriggerObject(KitShape& shape);
  btCollisionShape* MakeShape(int32_t type, const PhysicsVec3& size) const;
  void AddSolverIterations(int32_t count, int32_t delta);

private:
  // The pair state the reports compare against, each sorted by its key.
  struct ContactPairState
  {
    uint64_t key;
    KitActor* actors[2];
  };
  struct TriggerPairState
  {
    uint64_t key;
    KitShape* trigger;
    KitShape* other;
  };
  // The step's touching pairs against the last step's, reported in key order.
  void ReportContacts();
  void ReportTriggers();
  // Shape candidates of a query box, sorted by creation.
  void CollectCandidates(const btVector3& min, const btVector3& max, int32_t shapesType, uint32_t groups,
                         btAlignedObjectArray<KitShape*>& shapes) const;
  // Drops the report state that names the actor.
  void ForgetActorPairs(const KitActor& actor);

  bool CheckGroups(uint16_t group1, uint16_t group2, uint16_t count, const char* what) const;
  void RefreshSolverInfo();
  // Bullet's pre-tick callback: caps the angular speeds before every
  // internal step, however many one simulate call takes.
  static void PreTick(btDynamicsWorld* world, btScalar timeStep);
  // Bullet's post-tick callback: joints over their limits break.
  static void PostTick(btDynamicsWorld* world, btScalar timeStep);
  void ClampAngularVelocities();
  // Every wheel of an awake body that is not kinematic, in creation order.
  void StepWheels(float timeStep);
  bool CastWheel(const KitShape& shape, const btTransform& pose, KitWheelGround& ground) const;

  KitSDK& m_SDK;
  btDefaultCollisionConfiguration* m_Configuration;
  btCollisionDispatcher* m_Dispatcher;
  btDbvtBroadphase* m_Broadphase;
  btSequentialImpulseConstraintSolver* m_Solver;
  btDiscreteDynamicsWorld* m_World;
  float m_MaxTimestep;
  int32_t m_MaxIter;
  int32_t m_TimeStepMethod;
  btAlignedObjectArray<KitActor*> m_Actors;
  btAlignedObjectArray<KitMaterial*> m_Materials;
  size_t m_StaticShapeCount = 0;
  uint32_t m_GroupFlags[kPhysicsShapeGroupCount];
  uint32_t m_ActorGroupPairFlags[kPhysicsActorGroupCount][kPhysicsActorGroupCount] = {};
  // Ignored shape pairs, each as (lower id << 32 | higher id), kept sorted.
  btAlignedObjectArray<uint64_t> m_IgnoredPairs;
  uint32_t m_NextShapeID = 1;
  uint32_t m_NextActorID = 1;
  PhysicsUserContactReport* m_ContactReport = nullptr;
  PhysicsUserTriggerReport* m_TriggerReport = nullptr;
  PhysicsUserNotify* m_UserNotify = nullptr;
  KitJointSet* m_Joints = nullptr;
  KitClothSet* m_Cloths = nullptr;
  // The length of the step whose reports FetchResults still owes; below 0: none.
  float m_PendingReportStep = -1.0f;
  btAlignedObjectArray<ContactPairState> m_ContactPairs;
  btAlignedObjectArray<TriggerPairState> m_TriggerPairs;
  // How many dynamic actors ask for each solver iteration count (1..255):
  // the world iterates as often as the most demanding one.
  int32_t m_SolverIterationUsers[256] = {};

};

// The scene's joints find bodies among the scene's own actors.
class KitSceneJoints final : public KitJointSet
{
public:
  explicit KitSceneJoints(KitScene& scene) : KitJointSet(scene, scene.World(), scene.Output()), m_KitScene(scene) {}
  bool ResolveBody(PhysicsActor* actor, btRigidBody*& body) const override
  {
    body = nullptr;
    if (actor == nullptr)
      return true;
    const KitActor* kit = m_KitScene.FindActor(actor);
    body = kit != nullptr ? kit->Body() : nullptr;
    return kit != nullptr;
  }

private:
  KitScene& m_KitScene;
};

class KitCCDSkeleton final : public PhysicsCCDSkeleton
{
public:
  size_t GetVertexCount() const override { return size_t(m_Vertices.size()); }
  const PhysicsVec3* GetVertices() const override { return m_Vertices.size() > 0 ? &m_Vertices[0] : nullptr; }
  size_t GetTriangleCount() const override { return size_t(m_Indices.size() / 3); }
  const uint32_t* GetTriangles() const override { return m_Indices.size() > 0 ? &m_Indices[0] : nullptr; }

  btAlignedObjectArray<PhysicsVec3> m_Vertices;
  btAlignedObjectArray<uint32_t> m_Indices;
};

// The radius of a sphere that fits inside the skeleton's box: the body's
// swept sphere for continuous collision.
float InnerRadius(const PhysicsCCDSkeleton& skeleton)
{
  const PhysicsVec3* v = skeleton.GetVertices();
  if (skeleton.GetVertexCount() == 0)
    return 0.0f;
  PhysicsVec3 lo = v[0], hi = v[0];
  for (size_t i = 1; i < skeleton.GetVertexCount(); ++i)
  {
    lo = PhysicsVec3{std::min(lo.x, v[i].x), std::min(lo.y, v[i].y), std::min(lo.z, v[i].z)};
    hi = PhysicsVec3{std::max(hi.x, v[i].x), std::max(hi.y, v[i].y), std::max(hi.z, v[i].z)};
  }
  return 0.5f * std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

class KitSDK final : public PhysicsSDK
{
public:
  KitSDK(PhysicsOutputStreamInterface& output) : m_Output(output)
  {
    std::copy(std::begin(kParameterDefaults), std::end(kParameterDefaults), m_Parameters);
  }
  ~KitSDK()
  {
    while (m_Scenes.size() > 0)
      ReleaseScene(*m_Scenes[m_Scenes.size() - 1]);
    for (int i = 0; i < m_Skeletons.size(); ++i)
      KitDelete(m_Skeletons[i]);
  }
  bool SetParameter(int32_t parameter, float value) override
  {
    if (parameter < 0 || parameter >= kPhysicsParameterCount)
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "SetParameter: unknown parameter");
      return false;
    }
    if (!IsFinite(value))
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "SetParameter: the value must be finite");
      return false;
    }
    m_Parameters[parameter] = value;
    return true;
  }
  float GetParameter(int32_t parameter) const override
  {
    if (parameter < 0 || parameter >= kPhysicsParameterCount)
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "GetParameter: unknown parameter");
      return 0.0f;
    }
    return m_Parameters[parameter];
  }
  PhysicsScene* CreateScene(const PhysicsSceneDesc& desc) override
  {
    if (!IsFinite(desc.gravity) || !IsFinite(desc.maxTimestep) || desc.maxTimestep <= 0.0f || desc.maxIter < 1)
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "CreateScene: invalid scene description");
      return nullptr;
    }
    KitScene* scene = KitNew<KitScene>(*this, desc);
    m_Scenes.push_back(scene);
    return scene;
  }
  void ReleaseScene(PhysicsScene& scene) override
  {
    KitScene* kit = static_cast<KitScene*>(&scene);
    if (m_Scenes.findLinearSearch(kit) == m_Scenes.size())
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidOperation, "ReleaseScene: the scene is not this SDK's");
      return;
    }
    m_Scenes.remove(kit);
    KitDelete(kit);
  }
  size_t GetSceneCount() const override { return size_t(m_Scenes.size()); }

  PhysicsCCDSkeleton* CreateCCDSkeleton(const PhysicsTriangleMeshDesc& desc) override
  {
    bool valid = desc.points != nullptr && desc.pointCount > 0 && desc.triangles != nullptr && desc.triangleCount > 0 &&
                 desc.pointStrideBytes >= 12 && desc.triangleStrideBytes >= 12 && desc.pointCount <= 0x7FFFFFFF &&
                 desc.triangleCount <= 0x7FFFFFFF / 3;
    KitCCDSkeleton* skeleton = valid ? KitNew<KitCCDSkeleton>() : nullptr;
    for (size_t i = 0; valid && i < desc.pointCount; ++i)
    {
      const float* p = reinterpret_cast<const float*>(reinterpret_cast<const char*>(desc.points) + i * desc.pointStrideBytes);
      const PhysicsVec3 v{p[0], p[1], p[2]};
      valid = IsFinite(v);
      skeleton->m_Vertices.push_back(v);
    }
    for (size_t i = 0; valid && i < desc.triangleCount; ++i)
    {
      const uint32_t* t = reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(desc.triangles) + i * desc.triangleStrideBytes);
      for (int corner = 0; corner < 3 && valid; ++corner)
      {
        valid = t[corner] < desc.pointCount;
        skeleton->m_Indices.push_back(t[corner]);
      }
    }
    if (!valid)
    {
      KitDelete(skeleton);
      KIT_REPORT(m_Output, kPhysicsErrorInvalidParameter, "CreateCCDSkeleton: invalid triangle mesh");
      return nullptr;
    }
    m_Skeletons.push_back(skeleton);
    return skeleton;
  }
  void ReleaseCCDSkeleton(PhysicsCCDSkeleton& skeleton) override
  {
    KitCCDSkeleton* kit = static_cast<KitCCDSkeleton*>(&skeleton);
    if (m_Skeletons.findLinearSearch(kit) == m_Skeletons.size())
    {
      KIT_REPORT(m_Output, kPhysicsErrorInvalidOperation, "ReleaseCCDSkeleton: the skeleton is not this SDK's");
      return;
    }
    m_Skeletons.remove(kit);
    KitDelete(kit);
  }
  size_t GetCCDSkeletonCount() const override { return size_t(m_Skeletons.size()); }

  PhysicsTriangleMesh* CreateTriangleMesh(PhysicsStream& stream) override { return m_Meshes.CreateTriangleMesh(stream, m_Output); }
  PhysicsConvexMesh* CreateConvexMesh(PhysicsStream& stream) override { return m_Meshes.CreateConvexMesh(stream, m_Output); }
  void ReleaseTriangleMesh(PhysicsTriangleMesh& mesh) override { m_Meshes.ReleaseTriangleMesh(mesh, m_Output); }
  void ReleaseConvexMesh(PhysicsConvexMesh& mesh) override { m_Meshes.ReleaseConvexMesh(mesh, m_Output); }
  size_t GetTriangleMeshCount() const override { return m_Meshes.TriangleMeshCount(); }
  size_t GetConvexMeshCount() const override { return m_Meshes.ConvexMeshCount(); }
  PhysicsClothMesh* CreateClothMesh(PhysicsStream& stream) override { return m_ClothMeshes.Create(stream, m_Output); }
  void ReleaseClothMesh(PhysicsClothMesh& mesh) override { m_ClothMeshes.Release(mesh, m_Output); }
  size_t GetClothMeshCount() const override { return m_ClothMeshes.Count(); }

  PhysicsOutputStreamInterface& Output() const { return m_Output; }
  float Parameter(PhysicsParameter p) const { return m_Parameters[p]; }

private:
  PhysicsOutputStreamInterface& m_Output;
  float m_Parameters[kPhysicsParameterCount];
  btAlignedObjectArray<KitScene*> m_Scenes;
  btAlignedObjectArray<KitCCDSkeleton*> m_Skeletons;
  // After the scenes in the member order, so it goes once no shape uses a mesh.
  KitMeshSet m_Meshes;
  KitClothMeshSet m_ClothMeshes;
};

// --- Callbacks Bullet calls ---------------------------------------------------
void IgnoreProfileZoneEntry(const char*) {}
void IgnoreProfileZoneExit() {}

const KitShape* ShapeOf(const btCollisionObject* object)
{
  return object != nullptr ? static_cast<const KitShape*>(object->getUserPointer()) : nullptr;
}

// Every broadphase pair passes here each step: a filtered pair loses its
// contact state at once, so a filter change applies to touching pairs too.
void KitNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
  const btCollisionObject* objectA = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const btCollisionObject* objectB = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  const KitShape* a = ShapeOf(objectA);
  if (a == nullptr || ShapeOf(objectB) == nullptr || a->Scene().ObjectsCollide(objectA, objectB))
  {
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    return;
  }
  if (pair.m_algorithm != nullptr)
  {
    pair.m_algorithm->~btCollisionAlgorithm();
    dispatcher.freeCollisionAlgorithm(pair.m_algorithm);
    pair.m_algorithm = nullptr;
  }
}

// A body's compound collides every child it holds; its children are filtered
// here one by one, so a child on an ignored layer or in an ignored pair passes
// through while its siblings collide.
bool KitChildPairCollides(const btCollisionShape* shape0, const btCollisionShape* shape1)
{
  const KitShape* a = static_cast<const KitShape*>(shape0->getUserPointer());
  const KitShape* b = static_cast<const KitShape*>(shape1->getUserPointer());
  return a == nullptr || b == nullptr || a->Scene().PairCollides(*a, *b);
}

// The kit shape a contact wrapper stands for: a body's compound hands over
// its child, whose collision shape knows its kit shape.
const KitShape* ShapeOf(const btCollisionObjectWrapper* wrap)
{
  const KitShape* shape = static_cast<const KitShape*>(wrap->getCollisionShape()->getUserPointer());
  return shape != nullptr ? shape : ShapeOf(wrap->getCollisionObject());
}

// The friction a material gives a contact point, and the world direction of
// its anisotropy on the contact plane when it has one (see kPhysicsMaterialAnisotropic).
float PointFriction(const PhysicsMaterialDesc& m, const KitShape& shape, const btVector3& normal, btVector3& direction);

// Friction and restitution of a new contact point from the two materials.
bool KitContactAdded(btManifoldPoint& point, const btCollisionObjectWrapper* wrap0, int, int,
                     const btCollisionObjectWrapper* wrap1, int, int)
{
  const KitShape* a = ShapeOf(wrap0);
  const KitShape* b = ShapeOf(wrap1);
  if (a == nullptr || b == nullptr)
    return false;
  const KitScene& scene = a->Scene();
  const PhysicsMaterialDesc& m0 = scene.MaterialOrDefault(a->GetMaterialIndex());
  const PhysicsMaterialDesc& m1 = scene.MaterialOrDefault(b->GetMaterialIndex());
  const bool frictionOff = ((m0.flags | m1.flags) & kPhysicsMaterialDisableFriction) != 0;
  btVector3 direction(0.0f, 0.0f, 0.0f);
  const float f0 = PointFriction(m0, *a, point.m_normalWorldOnB, direction);
  const float f1 = PointFriction(m1, *b, point.m_normalWorldOnB, direction);
  point.m_combinedFriction = frictionOff ? 0.0f : Combine(std::max(m0.frictionCombineMode, m1.frictionCombineMode), f0, f1);
  point.m_combinedRestitution =
      Combine(std::max(m0.restitutionCombineMode, m1.restitutionCombineMode), m0.restitution, m1.restitution);
  if (!direction.isZero())
  {
    point.m_lateralFrictionDir1 = direction;
    point.m_lateralFrictionDir2 = point.m_normalWorldOnB.cross(direction);
    point.m_contactPointFlags |= BT_CONTACT_FLAG_LATERAL_FRICTION_INITIALIZED;
  }
  return true;
}

float PointFriction(const PhysicsMaterialDesc& m, const KitShape& shape, const btVector3& normal, btVector3& direction)
{
  if ((m.flags & kPhysicsMaterialAnisotropic) == 0)
    return m.dynamicFriction;
  const btVector3 world = ToBullet(shape.GetGlobalPose()).getBasis() * ToBullet(m.dirOfAnisotropy);
  const btVector3 onPlane = world - normal * normal.dot(world);
  if (onPlane.length2() > 1e-6f)
    direction = onPlane.normalized();
  return 0.5f * (m.dynamicFriction + m.dynamicFrictionV);
}

// --- Shapes and actors ----------------------------------------------------------
// The closest hit of a single-shape ray, with its mesh face.
struct ClosestRayWithFace : btCollisionWorld::ClosestRayResultCallback
{
  using btCollisionWorld::ClosestRayResultCallback::ClosestRayResultCallback;
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
  {
    face = HitFace(result.m_localShapeInfo);
    return ClosestRayResultCallback::addSingleResult(result, normalInWorldSpace);
  }
  int face = -1;
};

PhysicsActor& KitShape::GetActor() const { return m_Actor; }
KitScene& KitShape::Scene() const { return m_Actor.Scene(); }

void KitShape::SetGroup(uint16_t group)
{
  if (group >= kPhysicsShapeGroupCount)
  {
    KIT_REPORT(Scene().Output(), kPhysicsErrorInvalidParameter, "SetGroup: shape groups are 0 to 31");
    return;
  }
  if (group != m_Group && m_Object != nullptr)
    Scene().WakeAround(*m_Object);
  m_Group = group;
}

void KitShape::GetWorldBounds(PhysicsVec3& min, PhysicsVec3& max) const
{
  // A body's world transform is its centre-of-mass frame; the shape sits in
  // the actor's frame.
  const btTransform world = ToBullet(m_Actor.GetGlobalPose()) * ToBullet(m_LocalPose);
  btVector3 lo, hi;
  if (m_Wheel != nullptr)
  {
    // The wheel anywhere along its travel.
    const btVector3 top = world.getOrigin();
    const btVector3 bottom = top - world.getBasis().getColumn(1) * m_Wheel->GetSuspensionTravel();
    const btVector3 r(m_Wheel->GetRadius(), m_Wheel->GetRadius(), m_Wheel->GetRadius());
    lo = top;
    lo.setMin(bottom);
    hi = top;
    hi.setMax(bottom);
    lo -= r;
    hi += r;
  }
  else
    m_Shape->getAabb(world, lo, hi);
  min = FromBullet(lo);
  max = FromBullet(hi);
}

void KitShape::SetFlags(uint32_t flags)
{
  if (flags != m_Flags && m_Object != nullptr)
    Scene().WakeAround(*m_Object);
  m_Flags = flags;
  ApplyTriggerFlag();
}

void KitShape::SetSize(const PhysicsVec3& size)
{
  if (m_Wheel != nullptr)
  {
    KIT_REPORT(Scene().Output(), kPhysicsErrorInvalidOperation, "SetSize: a wheel is sized through its wheel");
    return;
  }
  PhysicsShapeDesc desc;
  desc.type = m_Type;
  desc.size = size;
  if (!CheckShapeDesc(desc))
  {
    KIT_REPORT(Scene().Output(), kPhysicsErrorInvalidParameter, "SetSize: the size must be finite and not negative");
    return;
  }
  btCollisionShape* old = m_Shape;
  m_Size = size;
  m_Shape = Scene().MakeShape(m_Type, size);
  m_Shape->setUserPointer(this);
  if (m_Actor.IsDynamic())
    m_Actor.ShapesChanged();
  else if (m_Object != nullptr)
  {
    Scene().WakeAround(*m_Object);
    m_Object->setCollisionShape(m_Shape);
    Scene().ForgetPairs(*m_Object);
    Scene().World().updateSingleAabb(m_Object);
    Scene().WakeAround(*m_Object);
  }
  KitDelete(old);
}

void KitShape::SetLocalPose(const PhysicsPose& pose)
{
  if (!IsFinite(pose))
  {
    KIT_REPORT(Scene().Output(), kPhysicsErrorInvalidParameter, "SetLocalPose: the pose must be finite");
    return;
  }
  m_LocalPose = FromBullet(ToBullet(pose));
  if (m_Actor.IsDynamic())
    m_Actor.ShapesChanged();
  else
    m_Actor.PlaceOwnObject(*this);
}

PhysicsPose KitShape::GetGlobalPose() const { return FromBullet(ToBullet(m_Actor.GetGlobalPose()) * ToBullet(m_LocalPose)); }

void KitShape::SetGlobalPose(const PhysicsPose& pose)
{
  if (!IsFinite(pose))
  {
    KIT_REPORT(Scene().Output(), kPhysicsErrorInvalidParameter, "SetGlobalPose: the pose must be finite");
    return;
  }
  SetLocalPose(FromBullet(ToBullet(m_Actor.GetGlobalPose()).inverse() * ToBullet(pose)));
}

bool KitShape::Raycast(const PhysicsRay& ray, float maxDistance, PhysicsRaycastHit& hit) const
{
  hit = PhysicsRaycastHit{};
  if (!RayIsValid(ray, maxDistance))
  {
    KIT_REPORT(Scene().Output(), kPhysicsErrorInvalidParameter, "Raycast: invalid ray");
    return false;
  }
  const float length = std::min(maxDistance, kLongestRay);
  const btVector3 from = ToBullet(ray.origin);
  const btVector3 to = from + ToBullet(ray.direction) * length;
  ClosestRayWithFace callback(from, to);
  btCollisionObject probe;
  probe.setCollisionShape(m_Shape);
  const btTransform world = ToBullet(GetGlobalPose());
  probe.setWorldTransform(world);
  btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from), btTransform(btQuaternion::getIdentity(), to), &probe,
                                  m_Shape, world, callback);
  if (!callback.hasHit())
    return false;
  hit.shape = const_cast<KitShape*>(this);
  hit.worldImpact = FromBullet(from.lerp(to, callback.m_closestHitFraction));
  hit.worldNormal = FromBullet(callback.m_hitNormalWorld.normalized());
  hit.distance = callback.m_closestHitFraction * length;
  FillMeshHit(*this, callback.face, hit);
  return true;
}

void KitShape::ApplyTriggerFlag()
{
  if (m_Actor.IsDynamic())
  {
    m_Actor.ShapesChanged();
    return;
  }
  if (m_Object == nullptr)
    return;
  int collisionFlags = m_Object->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if ((m_Flags & kPhysicsShapeTrigger) != 0)
    collisionFlags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  else
    collisionFlags &= ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
  m_Object->setCollisionFlags(collisionFlags);
}

PhysicsScene& KitActor::GetScene() const { return m_Scene; }

KitActor::~KitActor()
{
  btDiscreteDynamicsWorld& world = m_Scene.World();
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    if (m_Body != nullptr)
      m_Scene.RemoveTriggerObject(*m_Shapes[i]);
  }
  if (m_Body != nullptr)
  {
    m_Scene.WakeAround(*m_Body);
    world.removeRigidBody(m_Body);
    m_Scene.AddSolverIterations(m_SolverIterations, -1);
    KitDelete(m_Body->getMotionState());
    KitDelete(m_Body);
    KitDelete(m_Compound);
    KitDelete(m_Placeholder);
  }
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    KitShape* shape = m_Shapes[i];
    m_Scene.ForgetShape(*shape);
    if (m_Body == nullptr)
      m_Scene.RemoveStaticObject(*shape);
    KitDelete(shape->Shape());
    KitDelete(shape);
  }
}

PhysicsShape* KitActor::CreateShape(const PhysicsShapeDesc& desc)
{
  // Bullet gives a triangle mesh no mass: only a kinematic body may carry one.
  if (desc.type == kPhysicsShapeMesh && m_Body != nullptr && (m_BodyFlags & kPhysicsBodyKinematic) == 0)
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidParameter, "CreateShape: a triangle mesh needs a static actor or a kinematic body");
    return nullptr;
  }
  if (desc.type == kPhysicsShapeWheel && m_Body == nullptr)
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidParameter, "CreateShape: a wheel needs a dynamic actor");
    return nullptr;
  }
  KitShape* shape = m_Scene.NewShape(*this, desc);
  if (shape == nullptr)
    return nullptr;
  m_Shapes.push_back(shape);
  if (m_Body == nullptr)
  {
    m_Scene.AddStaticObject(*shape, ToBullet(m_Pose));
    return shape;
  }
  if (shape->Wheel() == nullptr)
    shape->SetObject(m_Body);
  ShapesChanged();
  return shape;
}

void KitActor::ReleaseShape(PhysicsShape& released)
{
  KitShape* shape = static_cast<KitShape*>(&released);
  if (m_Shapes.findLinearSearch(shape) == m_Shapes.size())
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidOperation, "ReleaseShape: the shape is not this actor's");
    return;
  }
  m_Shapes.remove(shape);
  m_Scene.ForgetShape(*shape);
  if (m_Body == nullptr)
    m_Scene.RemoveStaticObject(*shape);
  else
  {
    m_Scene.WakeAround(*m_Body);
    m_Scene.RemoveTriggerObject(*shape);
    ShapesChanged();
  }
  KitDelete(shape->Shape());
  KitDelete(shape);
}

void KitActor::ShapesChanged()
{
  if (m_Body == nullptr)
    return;
  // Bullet answers contacts per collision object, so a trigger cannot sit
  // in the body's compound: it gets an object of its own that follows the body.
  KitShape* firstSolid = nullptr;
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    KitShape& shape = *m_Shapes[i];
    if (shape.Wheel() != nullptr)
      continue;
    const bool trigger = (shape.GetFlags() & kPhysicsShapeTrigger) != 0;
    if (trigger && (shape.Object() == m_Body || shape.Object() == nullptr))
      m_Scene.AddTriggerObject(shape);
    else if (!trigger && shape.Object() != m_Body)
    {
      m_Scene.RemoveTriggerObject(shape);
      shape.SetObject(m_Body);
    }
    if (trigger)
    {
      shape.Object()->setCollisionShape(shape.Shape());
      m_Scene.ForgetPairs(*shape.Object());
    }
    else if (firstSolid == nullptr)
      firstSolid = &shape;
  }
  PlaceChildren();
  PlaceTriggers();
  m_Body->setUserPointer(firstSolid != nullptr ? firstSolid : m_Shapes.size() > 0 ? m_Shapes[0] : nullptr);
  float sweep = 0.0f;
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    if (const PhysicsCCDSkeleton* skeleton = m_Shapes[i]->GetCCDSkeleton())
    {
      const float r = InnerRadius(*skeleton);
      sweep = sweep == 0.0f ? r : std::min(sweep, r);
    }
  }
  // Bullet sweeps the body's sphere once it moves further than the sphere
  // in one step.
  m_Body->setCcdSweptSphereRadius(sweep);
  m_Body->setCcdMotionThreshold(sweep);
  m_Scene.ForgetPairs(*m_Body);
  if (m_Body->isInWorld())
  {
    m_Scene.World().updateSingleAabb(m_Body);
    m_Scene.WakeAround(*m_Body);
  }
}

void KitActor::PlaceOwnObject(KitShape& shape)
{
  if (shape.Object() == nullptr || shape.Object() == m_Body)
    return;
  // A body's triggers follow it every step and support nothing.
  const bool supports = m_Body == nullptr;
  if (supports)
    m_Scene.WakeAround(*shape.Object());
  shape.Object()->setWorldTransform(ToBullet(GetGlobalPose()) * ToBullet(shape.LocalPose()));
  if (shape.Object()->getBroadphaseHandle() != nullptr)
    m_Scene.World().updateSingleAabb(shape.Object());
  if (supports)
    m_Scene.WakeAround(*shape.Object());
}

void KitActor::PlaceTriggers()
{
  for (int i = 0; m_Body != nullptr && i < m_Shapes.size(); ++i)
    PlaceOwnObject(*m_Shapes[i]);
}

void KitActor::SetGlobalPose(const PhysicsPose& pose)
{
  if (!IsFinite(pose))
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidParameter, "SetGlobalPose: the pose must be finite");
    return;
  }
  m_Pose = pose;
  const btTransform transform = ToBullet(pose);
  if (m_Body != nullptr)
  {
    // A teleported body wakes, with what rested on it and what it lands among.
    const btTransform body = transform * m_MassFrame;
    m_Scene.WakeAround(*m_Body);
    m_Body->setWorldTransform(body);
    m_Body->getMotionState()->setWorldTransform(body);
    m_Body->setInterpolationWorldTransform(body);
    m_Scene.World().updateSingleAabb(m_Body);
    m_Scene.WakeAround(*m_Body);
    PlaceTriggers();
    return;
  }
  for (int i = 0; i < m_Shapes.size(); ++i)
    PlaceOwnObject(*m_Shapes[i]);
}

void KitActor::ChangeActorFlags(uint32_t flags)
{
  if (flags == m_ActorFlags)
    return;
  m_ActorFlags = flags;
  // What collided with the actor may no longer, and the reverse.
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    if (m_Shapes[i]->Object() != nullptr)
      m_Scene.WakeAround(*m_Shapes[i]->Object());
  }
}

void KitActor::SetVelocity(void (btRigidBody::*set)(const btVector3&), const PhysicsVec3& velocity)
{
  if (m_Body == nullptr || !IsFinite(velocity))
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidParameter, "SetVelocity: a dynamic actor and a finite velocity are needed");
    return;
  }
  (m_Body->*set)(ToBullet(velocity));
}

void KitActor::SetGroup(uint16_t group)
{
  if (group >= kPhysicsActorGroupCount)
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidParameter, "SetGroup: actor groups are 0 to 2");
    return;
  }
  m_Group = group;
}

bool KitActor::CheckBody(bool valid, const char* message) const
{
  if (m_Body != nullptr && valid)
    return true;
  KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidParameter, message);
  return false;
}

// Volume of one kit shape, for mass from density.
float ShapeVolume(const KitShape& shape)
{
  const PhysicsVec3 s = shape.GetSize();
  const float pi = 3.14159265f;
  switch (shape.GetType())
  {
  case kPhysicsShapeBox: return 8.0f * s.x * s.y * s.z;
  case kPhysicsShapeSphere: return 4.0f / 3.0f * pi * s.x * s.x * s.x;
  case kPhysicsShapeCapsule: return pi * s.x * s.x * s.y + 4.0f / 3.0f * pi * s.x * s.x * s.x;
  case kPhysicsShapeWheel: return 0.0f;
  default: return MeshShapeVolume(shape);
  }
}

void KitActor::MakeBody(const PhysicsBodyDesc& desc)
{
  m_BodyFlags = desc.flags | (desc.kinematic ? kPhysicsBodyKinematic : 0u);
  m_Mass = desc.mass;
  m_LinearDamping = desc.linearDamping;
  m_AngularDamping = desc.angularDamping;
  m_MassFrame = ToBullet(desc.massLocalPose);
  m_Compound = KitNew<btCompoundShape>(true, 1);
  KitShape* shape = m_Shapes.size() > 0 && m_Shapes[0]->Wheel() == nullptr ? m_Shapes[0] : nullptr;
  m_Placeholder = KitNew<btEmptyShape>();
  PlaceChildren();
  m_Inertia = ToBullet(desc.massSpaceInertia);
  if (m_Inertia.isZero())
  {
    m_Inertia.setValue(1.0f, 1.0f, 1.0f);
    if (shape != nullptr)
      shape->Shape()->calculateLocalInertia(desc.mass, m_Inertia);
  }
  const btTransform pose = ToBullet(m_Pose) * m_MassFrame;
  btDefaultMotionState* motion = KitNew<btDefaultMotionState>(pose);
  btRigidBody::btRigidBodyConstructionInfo info(0.0f, motion, m_Compound, btVector3(0.0f, 0.0f, 0.0f));
  const KitSDK& sdk = m_Scene.SDK();
  info.m_linearSleepingThreshold = desc.sleepLinearVelocity >= 0.0f ? desc.sleepLinearVelocity
                                   : std::sqrt(std::max(0.0f, sdk.Parameter(kPhysicsDefaultSleepLinVelSquared)));
  info.m_angularSleepingThreshold = desc.sleepAngularVelocity >= 0.0f ? desc.sleepAngularVelocity
                                    : std::sqrt(std::max(0.0f, sdk.Parameter(kPhysicsDefaultSleepAngVelSquared)));
  m_Body = KitNew<btRigidBody>(info);
  m_Body->setUserPointer(shape);
  // Bullet's own damping stays off: see DampHalfStep.
  m_Body->setDamping(0.0f, 0.0f);
  m_Body->setLinearVelocity(ToBullet(desc.linearVelocity));
  m_Body->setAngularVelocity(ToBullet(desc.angularVelocity));
  m_MaxAngularVelocity = desc.maxAngularVelocity >= 0.0f ? desc.maxAngularVelocity : sdk.Parameter(kPhysicsMaxAngularVelocity);
  m_SolverIterations = desc.solverIterationCount;
  m_Body->setCollisionFlags(m_Body->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  m_Scene.AddSolverIterations(m_SolverIterations, 1);
  const uint32_t flags = m_BodyFlags;
  // The kinematic switch below adds the body to the world.
  m_BodyFlags = flags ^ kPhysicsBodyKinematic;
  m_Scene.World().addRigidBody(m_Body);
  ChangeBodyFlags(flags);
  if (shape != nullptr)
  {
    shape->SetObject(m_Body);
    ShapesChanged();
  }
}

void KitActor::PlaceChildren()
{
  while (m_Compound->getNumChildShapes() > 0)
    m_Compound->removeChildShapeByIndex(m_Compound->getNumChildShapes() - 1);
  const btTransform toMass = m_MassFrame.inverse();
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    if (m_Shapes[i]->Object() == m_Body)
      m_Compound->addChildShape(toMass * ToBullet(m_Shapes[i]->LocalPose()), m_Shapes[i]->Shape());
  }
  if (m_Compound->getNumChildShapes() == 0)
    m_Compound->addChildShape(toMass, m_Placeholder);
}

void KitActor::ApplyMassProperties()
{
  // Bullet holds a kinematic body as one of infinite mass.
  if ((m_BodyFlags & kPhysicsBodyKinematic) != 0)
    m_Body->setMassProps(0.0f, btVector3(0.0f, 0.0f, 0.0f));
  else
    m_Body->setMassProps(m_Mass, m_Inertia);
  m_Body->updateInertiaTensor();
  const uint32_t f = m_BodyFlags;
  m_Body->setLinearFactor(btVector3((f & kPhysicsBodyFrozenPositionX) ? 0.0f : 1.0f, (f & kPhysicsBodyFrozenPositionY) ? 0.0f : 1.0f,
                                    (f & kPhysicsBodyFrozenPositionZ) ? 0.0f : 1.0f));
  m_Body->setAngularFactor(btVector3((f & kPhysicsBodyFrozenRotationX) ? 0.0f : 1.0f, (f & kPhysicsBodyFrozenRotationY) ? 0.0f : 1.0f,
                                     (f & kPhysicsBodyFrozenRotationZ) ? 0.0f : 1.0f));
}

void KitActor::ChangeBodyFlags(uint32_t flags)
{
  if (!CheckBody(true, "body flags need a dynamic actor"))
    return;
  const bool wasKinematic = (m_BodyFlags & kPhysicsBodyKinematic) != 0 && m_Body->isInWorld();
  const bool kinematic = (flags & kPhysicsBodyKinematic) != 0;
  m_BodyFlags = flags;
  btDiscreteDynamicsWorld& world = m_Scene.World();
  if (wasKinematic != kinematic)
  {
    // Bullet sorts static and kinematic bodies apart when they join the world.
    if (m_Body->isInWorld())
      world.removeRigidBody(m_Body);
    if (kinematic)
    {
      m_Body->setCollisionFlags(m_Body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
      m_Body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
      m_Body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
      m_Body->forceActivationState(DISABLE_DEACTIVATION);
    }
    else
    {
      m_Body->setCollisionFlags(m_Body->getCollisionFlags() & ~btCollisionObject::CF_KINEMATIC_OBJECT);
      m_Body->forceActivationState(ACTIVE_TAG);
    }
    // No move target is left behind.
    m_Body->getMotionState()->setWorldTransform(m_Body->getWorldTransform());
    m_Body->setInterpolationWorldTransform(m_Body->getWorldTransform());
    ApplyMassProperties();
    world.addRigidBody(m_Body);
  }
  ApplyMassProperties();
  if ((flags & kPhysicsBodyDisableGravity) != 0)
  {
    m_Body->setFlags(m_Body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
    m_Body->setGravity(btVector3(0.0f, 0.0f, 0.0f));
  }
  else
  {
    m_Body->setFlags(m_Body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
    m_Body->setGravity(world.getGravity());
  }
}

void KitActor::SetMass(float mass)
{
  if (!CheckBody(IsFinite(mass) && mass > 0.0f, "SetMass: the mass must be finite and above 0"))
    return;
  m_Mass = mass;
  ApplyMassProperties();
}

void KitActor::SetMassSpaceInertiaTensor(const PhysicsVec3& inertia)
{
  if (!CheckBody(IsFinite(inertia) && inertia.x > 0.0f && inertia.y > 0.0f && inertia.z > 0.0f,
                 "SetMassSpaceInertiaTensor: the inertia must be finite and above 0"))
    return;
  m_Inertia = ToBullet(inertia);
  ApplyMassProperties();
}

void KitActor::SetCMassOffsetLocalPose(const PhysicsPose& pose)
{
  if (!CheckBody(IsFinite(pose), "SetCMassOffsetLocalPose: the pose must be finite"))
    return;
  // The actor stays where it is; only the frame the body turns about moves.
  const PhysicsPose actorPose = GetGlobalPose();
  m_MassFrame = ToBullet(pose);
  PlaceChildren();
  SetGlobalPose(actorPose);
}

bool KitActor::UpdateMassFromShapes(float density, float totalMass)
{
  if (!CheckBody(IsFinite(density) && IsFinite(totalMass) && (density > 0.0f || totalMass > 0.0f),
                 "UpdateMassFromShapes: a density or total mass above 0 is needed"))
    return false;
  // The solid shapes in the actor's frame, each weighing its share.
  btCompoundShape solids(false, m_Shapes.size());
  btAlignedObjectArray<btScalar> masses;
  float volume = 0.0f;
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    if ((m_Shapes[i]->GetFlags() & kPhysicsShapeTrigger) != 0 || m_Shapes[i]->Wheel() != nullptr)
      continue;
    solids.addChildShape(ToBullet(m_Shapes[i]->LocalPose()), m_Shapes[i]->Shape());
    masses.push_back(ShapeVolume(*m_Shapes[i]));
    volume += masses[masses.size() - 1];
  }
  if (masses.size() == 0)
    return false;
  const float mass = totalMass > 0.0f ? totalMass : density * volume;
  if (!(mass > 0.0f) || !IsFinite(mass))
    return false;
  for (int i = 0; i < masses.size(); ++i)
    masses[i] = volume > 0.0f ? mass * masses[i] / volume : mass / float(masses.size());
  btTransform principal;
  btVector3 inertia(0.0f, 0.0f, 0.0f);
  solids.calculatePrincipalAxisTransform(&masses[0], principal, inertia);
  // Shapes without volume give no inertia; the body still needs some to turn.
  const float floor = 1e-7f * mass;
  m_Mass = mass;
  m_Inertia = btVector3(std::max(inertia.x(), floor), std::max(inertia.y(), floor), std::max(inertia.z(), floor));
  SetCMassOffsetLocalPose(FromBullet(principal));
  ApplyMassProperties();
  return true;
}

void KitActor::SetLinearDamping(float damping)
{
  if (!CheckBody(IsFinite(damping) && damping >= 0.0f, "SetLinearDamping: the damping must be finite and not negative"))
    return;
  m_LinearDamping = damping;
}

void KitActor::SetAngularDamping(float damping)
{
  if (!CheckBody(IsFinite(damping) && damping >= 0.0f, "SetAngularDamping: the damping must be finite and not negative"))
    return;
  m_AngularDamping = damping;
}

void KitActor::DampHalfStep(float timeStep)
{
  if (m_Body == nullptr || !m_Body->isActive() || m_Body->isStaticOrKinematicObject())
    return;
  const float half = 0.5f * timeStep;
  m_Body->setLinearVelocity(m_Body->getLinearVelocity() * std::exp(-m_LinearDamping * half));
  m_Body->setAngularVelocity(m_Body->getAngularVelocity() * std::exp(-m_AngularDamping * half));
}

void KitActor::SetMaxAngularVelocity(float velocity)
{
  if (CheckBody(IsFinite(velocity), "SetMaxAngularVelocity: the velocity must be finite"))
    m_MaxAngularVelocity = velocity;
}

void KitActor::SetSleepLinearVelocity(float velocity)
{
  if (!CheckBody(IsFinite(velocity), "SetSleepLinearVelocity: the velocity must be finite"))
    return;
  const float value = velocity >= 0.0f ? velocity : std::sqrt(std::max(0.0f, m_Scene.SDK().Parameter(kPhysicsDefaultSleepLinVelSquared)));
  m_Body->setSleepingThresholds(value, m_Body->getAngularSleepingThreshold());
}

void KitActor::SetSleepAngularVelocity(float velocity)
{
  if (!CheckBody(IsFinite(velocity), "SetSleepAngularVelocity: the velocity must be finite"))
    return;
  const float value = velocity >= 0.0f ? velocity : std::sqrt(std::max(0.0f, m_Scene.SDK().Parameter(kPhysicsDefaultSleepAngVelSquared)));
  m_Body->setSleepingThresholds(m_Body->getLinearSleepingThreshold(), value);
}

void KitActor::SetSolverIterationCount(int32_t count)
{
  if (!CheckBody(count >= 1 && count <= 255, "SetSolverIterationCount: the count must be 1 to 255"))
    return;
  m_Scene.AddSolverIterations(m_SolverIterations, -1);
  m_SolverIterations = count;
  m_Scene.AddSolverIterations(count, 1);
}

void KitActor::MoveGlobalPose(const PhysicsPose& pose)
{
  if (!CheckBody(IsFinite(pose) && (m_BodyFlags & kPhysicsBodyKinematic) != 0, "MoveGlobalPose: a kinematic actor and a finite pose are needed"))
    return;
  // Bullet moves a kinematic body to its motion state's pose in the next
  // step and gives it the velocity that gets it there.
  m_Body->getMotionState()->setWorldTransform(ToBullet(pose) * m_MassFrame);
}

void KitActor::Push(const PhysicsVec3& value, bool local, bool torque, int32_t mode, bool wakeUp)
{
  const bool known = mode == kPhysicsForce || mode == kPhysicsImpulse || mode == kPhysicsVelocityChange || mode == kPhysicsAcceleration;
  if (!CheckBody(IsFinite(value) && known, "AddForce: a finite value and a known mode are needed"))
    return;
  if ((m_BodyFlags & kPhysicsBodyKinematic) != 0)
    return;
  btVector3 v = ToBullet(value);
  if (local)
    v = m_Body->getWorldTransform().getBasis() * (m_MassFrame.getBasis().transpose() * v);
  const bool massless = mode == kPhysicsVelocityChange || mode == kPhysicsAcceleration;
  if (massless)
  {
    if (torque)
      v = m_Body->getInvInertiaTensorWorld().inverse() * v;
    else
      v *= m_Mass;
  }
  const bool once = mode == kPhysicsImpulse || mode == kPhysicsVelocityChange;
  if (torque)
    once ? m_Body->applyTorqueImpulse(v) : m_Body->applyTorque(v);
  else
    once ? m_Body->applyCentralImpulse(v) : m_Body->applyCentralForce(v);
  if (wakeUp)
    m_Body->activate(true);
}

void KitActor::AddForceAtPos(const PhysicsVec3& force, const PhysicsVec3& position, int32_t mode, bool wakeUp)
{
  if (!CheckBody(IsFinite(position), "AddForceAtPos: the position must be finite"))
    return;
  Push(force, false, false, mode, wakeUp);
  if ((m_BodyFlags & kPhysicsBodyKinematic) != 0 || !IsFinite(force))
    return;
  // The force's turning part about the centre of mass.
  btVector3 f = ToBullet(force);
  if (mode == kPhysicsVelocityChange || mode == kPhysicsAcceleration)
    f *= m_Mass;
  const btVector3 torque = (ToBullet(position) - m_Body->getCenterOfMassPosition()).cross(f);
  if (mode == kPhysicsImpulse || mode == kPhysicsVelocityChange)
    m_Body->applyTorqueImpulse(torque);
  else
    m_Body->applyTorque(torque);
}

PhysicsVec3 KitActor::GetPointVelocity(const PhysicsVec3& worldPoint) const
{
  if (m_Body == nullptr || !IsFinite(worldPoint))
    return PhysicsVec3{};
  return FromBullet(m_Body->getVelocityInLocalPoint(ToBullet(worldPoint) - m_Body->getCenterOfMassPosition()));
}

void KitActor::PutToSleep()
{
  if (!CheckBody(true, "PutToSleep: a dynamic actor is needed") || (m_BodyFlags & kPhysicsBodyKinematic) != 0)
    return;
  m_Body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
  m_Body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
  m_Body->setActivationState(ISLAND_SLEEPING);
}

bool KitActor::SaveBodyToDesc(PhysicsBodyDesc& desc) const
{
  if (m_Body == nullptr)
    return false;
  desc.mass = m_Mass;
  desc.linearDamping = m_LinearDamping;
  desc.angularDamping = m_AngularDamping;
  desc.solverIterationCount = m_SolverIterations;
  desc.kinematic = false;
  desc.flags = m_BodyFlags;
  desc.linearVelocity = GetLinearVelocity();
  desc.angularVelocity = GetAngularVelocity();
  desc.massSpaceInertia = FromBullet(m_Inertia);
  desc.massLocalPose = FromBullet(m_MassFrame);
  desc.maxAngularVelocity = m_MaxAngularVelocity;
  desc.sleepLinearVelocity = m_Body->getLinearSleepingThreshold();
  desc.sleepAngularVelocity = m_Body->getAngularSleepingThreshold();
  return true;
}

void KitMaterial::LoadFromDesc(const PhysicsMaterialDesc& desc)
{
  const bool finite = IsFinite(desc.dynamicFriction) && IsFinite(desc.staticFriction) && IsFinite(desc.restitution) &&
                      IsFinite(desc.dynamicFrictionV) && IsFinite(desc.staticFrictionV) && IsFinite(desc.dirOfAnisotropy);
  const bool modes = desc.frictionCombineMode >= kPhysicsCombineAverage && desc.frictionCombineMode <= kPhysicsCombineMax &&
                     desc.restitutionCombineMode >= kPhysicsCombineAverage && desc.restitutionCombineMode <= kPhysicsCombineMax;
  if (!finite || !modes)
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidParameter, "LoadFromDesc: invalid material description");
    return;
  }
  m_Desc = desc;
}

// --- Scene ----------------------------------------------------------------------
KitScene::KitScene(KitSDK& sdk, const PhysicsSceneDesc& desc)
    : m_SDK(sdk), m_MaxTimestep(desc.maxTimestep), m_MaxIter(desc.maxIter), m_TimeStepMethod(desc.timeStepMethod)
{
  m_Configuration = KitNew<btDefaultCollisionConfiguration>();
  m_Dispatcher = KitNew<btCollisionDispatcher>(m_Configuration);
  m_Dispatcher->setNearCallback(&KitNearCallback);
  m_Broadphase = KitNew<btDbvtBroadphase>();
  m_Solver = KitNew<btSequentialImpulseConstraintSolver>();
  m_World = KitNew<btDiscreteDynamicsWorld>(m_Dispatcher, m_Broadphase, m_Solver, m_Configuration);
  m_World->setGravity(ToBullet(desc.gravity));
  m_World->setInternalTickCallback(&KitScene::PreTick, this, true);
  m_World->setInternalTickCallback(&KitScene::PostTick, this, false);
  m_Joints = KitNew<KitSceneJoints>(*this);
  m_Cloths = KitNew<KitClothSet>(*this, Output());
  // Penetration is always resolved by moving bodies apart, never by adding
  // velocity: a bounce then returns exactly the combined restitution.
  m_World->getSolverInfo().m_splitImpulsePenetrationThreshold = FLT_MAX;
  std::fill(std::begin(m_GroupFlags), std::end(m_GroupFlags), 0xFFFFFFFFu);
  // Bullet's contact hook is process-wide and dispatches per world: set
  // once, so scenes made later never write it while others step on workers.
  static const bool contactHookInstalled = (gContactAddedCallback = &KitContactAdded, gCompoundChildShapePairCallback = &KitChildPairCollides,
                                            gCompoundCompoundChildShapePairCallback = &KitChildPairCollides, true);
  (void)contactHookInstalled;
  m_Materials.push_back(KitNew<KitMaterial>(*this, uint16_t(0), PhysicsMaterialDesc{}));
}

KitScene::~KitScene()
{
  // Cloths hold on to shapes through their attachments: they go first.
  KitDelete(m_Cloths);
  m_Cloths = nullptr;
  while (m_Actors.size() > 0)
    ReleaseActor(*m_Actors[m_Actors.size() - 1]);
  KitDelete(m_Joints);
  for (int i = 0; i < m_Materials.size(); ++i)
    KitDelete(m_Materials[i]);
  KitDelete(m_World);
  KitDelete(m_Solver);
  KitDelete(m_Broadphase);
  KitDelete(m_Dispatcher);
  KitDelete(m_Configuration);
}

PhysicsOutputStreamInterface& KitScene::Output() const { return m_SDK.Output(); }

void KitScene::SetGravity(const PhysicsVec3& gravity)
{
  if (!IsFinite(gravity))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "SetGravity: the gravity must be finite");
    return;
  }
  m_World->setGravity(ToBullet(gravity));
}

void KitScene::SetTiming(float maxTimestep, int32_t maxIter, int32_t method)
{
  if (!IsFinite(maxTimestep) || maxTimestep <= 0.0f || maxIter < 1 ||
      (method != kPhysicsTimeStepFixed && method != kPhysicsTimeStepVariable))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "SetTiming: invalid timing");
    return;
  }
  m_MaxTimestep = maxTimestep;
  m_MaxIter = maxIter;
  m_TimeStepMethod = method;
}

btCollisionShape* KitScene::MakeShape(int32_t type, const PhysicsVec3& size) const
{
  switch (type)
  {
  case kPhysicsShapeBox:
  {
    // Bullet keeps a box's margin inside its extents: the margin is the skin
    // width, but never more than the smallest extent, so the box answers
    // exactly the size given and no inner extent goes negative.
    btBoxShape* box = KitNew<btBoxShape>(ToBullet(size));
    box->setMargin(std::max(0.0f, std::min({m_SDK.Parameter(kPhysicsSkinWidth), size.x, size.y, size.z})));
    return box;
  }
  case kPhysicsShapeSphere: return KitNew<btSphereShape>(size.x);
  // The wheel's rays stand for it; this only keeps every kit shape one Bullet shape.
  case kPhysicsShapeWheel: return KitNew<btEmptyShape>();
  default: return KitNew<btCapsuleShape>(size.x, size.y);
  }
}

KitShape* KitScene::NewShape(KitActor& actor, const PhysicsShapeDesc& desc)
{
  if (!CheckShapeDesc(desc))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "CreateShape: invalid shape description");
    return nullptr;
  }
  btCollisionShape* shape = desc.type == kPhysicsShapeConvex || desc.type == kPhysicsShapeMesh
                                ? MakeMeshShape(desc, m_SDK.Parameter(kPhysicsSkinWidth))
                                : MakeShape(desc.type, desc.size);
  KitWheel* wheel = desc.wheel != nullptr ? KitNew<KitWheel>(*desc.wheel, Output()) : nullptr;
  return KitNew<KitShape>(actor, desc, shape, m_NextShapeID++, wheel);
}

void KitScene::AddStaticObject(KitShape& shape, const btTransform& actorPose)
{
  btCollisionObject* object = KitNew<btCollisionObject>();
  object->setCollisionShape(shape.Shape());
  object->setWorldTransform(actorPose * ToBullet(shape.LocalPose()));
  object->setUserPointer(&shape);
  shape.SetObject(object);
  shape.ApplyTriggerFlag();
  m_World->addCollisionObject(object, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  ++m_StaticShapeCount;
}

void KitScene::RemoveStaticObject(KitShape& shape)
{
  if (shape.Object() == nullptr)
    return;
  WakeAround(*shape.Object());
  m_World->removeCollisionObject(shape.Object());
  KitDelete(shape.Object());
  shape.SetObject(nullptr);
  --m_StaticShapeCount;
}

void KitScene::AddTriggerObject(KitShape& shape)
{
  btCollisionObject* object = KitNew<btCollisionObject>();
  object->setCollisionShape(shape.Shape());
  object->setUserPointer(&shape);
  object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  shape.SetObject(object);
  shape.Owner().PlaceOwnObject(shape);
  m_World->addCollisionObject(object, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
}

void KitScene::RemoveTriggerObject(KitShape& shape)
{
  btCollisionObject* object = shape.Object();
  if (object == nullptr || object == shape.Owner().Body())
    return;
  m_World->removeCollisionObject(object);
  KitDelete(object);
  shape.SetObject(nullptr);
}

// Wakes the dynamic bodies among the broadphase proxies it is shown.
struct KitWakeBodies : btBroadphaseAabbCallback
{
  static void Wake(const btCollisionObject* object)
  {
    btRigidBody* body = object != nullptr ? const_cast<btRigidBody*>(btRigidBody::upcast(object)) : nullptr;
    if (body != nullptr && !body->isStaticOrKinematicObject())
      body->activate(true);
  }
  bool process(const btBroadphaseProxy* proxy) override
  {
    Wake(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    return true;
  }
};

void KitScene::WakeAround(const btCollisionObject& object) const
{
  const btBroadphaseProxy* proxy = object.getBroadphaseHandle();
  if (proxy == nullptr)
    return;
  KitWakeBodies wake;
  m_Broadphase->aabbTest(proxy->m_aabbMin, proxy->m_aabbMax, wake);
}

template<class Pick>
void KitScene::WakePairs(Pick pick) const
{
  const btBroadphasePairArray& pairs = m_Broadphase->getOverlappingPairCache()->getOverlappingPairArray();
  for (int i = 0; i < pairs.size(); ++i)
  {
    const btCollisionObject* a = static_cast<const btCollisionObject*>(pairs[i].m_pProxy0->m_clientObject);
    const btCollisionObject* b = static_cast<const btCollisionObject*>(pairs[i].m_pProxy1->m_clientObject);
    if (pick(a, b))
    {
      KitWakeBodies::Wake(a);
      KitWakeBodies::Wake(b);
    }
  }
}

void KitScene::ForgetPairs(btCollisionObject& object)
{
  if (object.getBroadphaseHandle() != nullptr)
    m_Broadphase->getOverlappingPairCache()->cleanProxyFromPairs(object.getBroadphaseHandle(), m_Dispatcher);
}

void KitScene::AddSolverIterations(int32_t count, int32_t delta)
{
  m_SolverIterationUsers[std::clamp(count, 1, 255)] += delta;
}

PhysicsActor* KitScene::CreateActor(const PhysicsActorDesc& desc)
{
  bool valid = (desc.shapeCount == 0 || desc.shapes != nullptr) && IsFinite(desc.globalPose) && desc.group < kPhysicsActorGroupCount;
  for (size_t i = 0; valid && i < desc.shapeCount; ++i)
    valid = CheckShapeDesc(desc.shapes[i]) && (desc.body != nullptr || desc.shapes[i].type != kPhysicsShapeWheel);
  if (valid && desc.body != nullptr)
  {
    const PhysicsBodyDesc& body = *desc.body;
    const bool kinematic = body.kinematic || (body.flags & kPhysicsBodyKinematic) != 0;
    const PhysicsVec3& inertia = body.massSpaceInertia;
    valid = desc.shapeCount <= 1 && IsFinite(body.mass) && body.mass >= 0.0f && IsFinite(body.linearDamping) &&
            body.linearDamping >= 0.0f && IsFinite(body.angularDamping) && body.angularDamping >= 0.0f &&
            IsFinite(body.linearVelocity) && IsFinite(body.angularVelocity) && IsFinite(inertia) && inertia.x >= 0.0f &&
            inertia.y >= 0.0f && inertia.z >= 0.0f && IsFinite(body.massLocalPose) && IsFinite(body.maxAngularVelocity) &&
            IsFinite(body.sleepLinearVelocity) && IsFinite(body.sleepAngularVelocity) && body.solverIterationCount >= 1 &&
            body.solverIterationCount <= 255 && (body.mass > 0.0f || kinematic) &&
            (kinematic || desc.shapeCount == 0 || desc.shapes[0].type != kPhysicsShapeMesh);
  }
  else
    valid = valid && desc.shapeCount > 0;
  if (!valid)
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter,
               "CreateActor: invalid actor description (a static actor takes shapes, a dynamic one at most one and a mass)");
    return nullptr;
  }
  KitActor* actor = KitNew<KitActor>(*this, desc, m_NextActorID++);
  const btTransform pose = ToBullet(desc.globalPose);
  for (size_t i = 0; i < desc.shapeCount; ++i)
    actor->Shapes().push_back(NewShape(*actor, desc.shapes[i]));

  if (desc.body == nullptr)
  {
    for (int i = 0; i < actor->Shapes().size(); ++i)
      AddStaticObject(*actor->Shapes()[i], pose);
  }
  else
    actor->MakeBody(*desc.body);
  m_Actors.push_back(actor);
  return actor;
}

void KitScene::ReleaseActor(PhysicsActor& actor)
{
  KitActor* kit = static_cast<KitActor*>(&actor);
  if (m_Actors.findLinearSearch(kit) == m_Actors.size())
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidOperation, "ReleaseActor: the actor is not in this scene");
    return;
  }
  m_Actors.remove(kit);
  m_Joints->ActorReleased(*kit);
  ForgetActorPairs(*kit);
  KitDelete(kit);
}

PhysicsMaterial* KitScene::CreateMaterial(const PhysicsMaterialDesc& desc)
{
  // Freed indices are handed out again, lowest first, as stored shapes name
  // materials by index.
  int index = 1;
  while (index < m_Materials.size() && m_Materials[index] != nullptr)
    ++index;
  if (index > 0xFFFF)
  {
    KIT_REPORT(Output(), kPhysicsErrorOutOfMemory, "CreateMaterial: no material index is free");
    return nullptr;
  }
  KitMaterial* material = KitNew<KitMaterial>(*this, uint16_t(index), PhysicsMaterialDesc{});
  material->LoadFromDesc(desc);
  if (index == m_Materials.size())
    m_Materials.push_back(material);
  else
    m_Materials[index] = material;
  return material;
}

void KitScene::ReleaseMaterial(PhysicsMaterial& material)
{
  const uint16_t index = material.GetMaterialIndex();
  if (index == 0 || index >= m_Materials.size() || m_Materials[index] != &material)
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidOperation, "ReleaseMaterial: the default material stays; others must be this scene's");
    return;
  }
  KitDelete(m_Materials[index]);
  m_Materials[index] = nullptr;
}

bool KitScene::CheckGroups(uint16_t group1, uint16_t group2, uint16_t count, const char* what) const
{
  if (group1 < count && group2 < count)
    return true;
  KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, what);
  return false;
}

void KitScene::SetGroupCollisionFlag(uint16_t group1, uint16_t group2, bool enable)
{
  if (!CheckGroups(group1, group2, kPhysicsShapeGroupCount, "SetGroupCollisionFlag: shape groups are 0 to 31"))
    return;
  if (GetGroupCollisionFlag(group1, group2) == enable)
    return;
  const auto inGroup = [](const btCollisionObject* object, uint16_t group) {
    const KitShape* shape = ShapeOf(object);
    return shape != nullptr && shape->Owner().AnyShapeOf(object, [group](const KitShape& s) { return s.GetGroup() == group; });
  };
  WakePairs([&](const btCollisionObject* a, const btCollisionObject* b) {
    return (inGroup(a, group1) && inGroup(b, group2)) || (inGroup(a, group2) && inGroup(b, group1));
  });
  if (enable)
  {
    m_GroupFlags[group1] |= 1u << group2;
    m_GroupFlags[group2] |= 1u << group1;
  }
  else
  {
    m_GroupFlags[group1] &= ~(1u << group2);
    m_GroupFlags[group2] &= ~(1u << group1);
  }
}

bool KitScene::GetGroupCollisionFlag(uint16_t group1, uint16_t group2) const
{
  if (!CheckGroups(group1, group2, kPhysicsShapeGroupCount, "GetGroupCollisionFlag: shape groups are 0 to 31"))
    return false;
  return (m_GroupFlags[group1] >> group2 & 1u) != 0;
}

void KitScene::SetActorGroupPairFlags(uint16_t group1, uint16_t group2, uint32_t flags)
{
  if (!CheckGroups(group1, group2, kPhysicsActorGroupCount, "SetActorGroupPairFlags: actor groups are 0 to 2"))
    return;
  m_ActorGroupPairFlags[group1][group2] = flags;
  m_ActorGroupPairFlags[group2][group1] = flags;
}

uint32_t KitScene::GetActorGroupPairFlags(uint16_t group1, uint16_t group2) const
{
  if (!CheckGroups(group1, group2, kPhysicsActorGroupCount, "GetActorGroupPairFlags: actor groups are 0 to 2"))
    return 0;
  return m_ActorGroupPairFlags[group1][group2];
}

uint64_t PairKey(uint32_t a, uint32_t b) { return a < b ? (uint64_t(a) << 32 | b) : (uint64_t(b) << 32 | a); }

void KitScene::SetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2, uint32_t flags)
{
  KitShape& a = static_cast<KitShape&>(shape1);
  KitShape& b = static_cast<KitShape&>(shape2);
  if (&a.Scene() != this || &b.Scene() != this || (flags & ~kPhysicsIgnorePair) != 0)
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "SetShapePairFlags: both shapes must be this scene's and the flags known");
    return;
  }
  const uint64_t key = PairKey(a.ID(), b.ID());
  uint64_t* begin = m_IgnoredPairs.size() > 0 ? &m_IgnoredPairs[0] : nullptr;
  uint64_t* end = begin + m_IgnoredPairs.size();
  uint64_t* at = std::lower_bound(begin, end, key);
  const bool present = at != end && *at == key;
  const int position = int(at - begin);
  if (present != ((flags & kPhysicsIgnorePair) != 0))
  {
    KitWakeBodies::Wake(a.Object());
    KitWakeBodies::Wake(b.Object());
  }
  if ((flags & kPhysicsIgnorePair) != 0 && !present)
  {
    m_IgnoredPairs.push_back(key);
    for (int i = m_IgnoredPairs.size() - 1; i > position; --i)
      m_IgnoredPairs[i] = m_IgnoredPairs[i - 1];
    m_IgnoredPairs[position] = key;
  }
  else if ((flags & kPhysicsIgnorePair) == 0 && present)
  {
    for (int i = position; i + 1 < m_IgnoredPairs.size(); ++i)
      m_IgnoredPairs[i] = m_IgnoredPairs[i + 1];
    m_IgnoredPairs.pop_back();
  }
}

uint32_t KitScene::GetShapePairFlags(PhysicsShape& shape1, PhysicsShape& shape2) const
{
  const uint64_t key = PairKey(static_cast<KitShape&>(shape1).ID(), static_cast<KitShape&>(shape2).ID());
  if (m_IgnoredPairs.size() == 0)
    return 0;
  const uint64_t* begin = &m_IgnoredPairs[0];
  return std::binary_search(begin, begin + m_IgnoredPairs.size(), key) ? kPhysicsIgnorePair : 0;
}

void KitScene::ForgetShape(const KitShape& shape)
{
  if (m_Cloths != nullptr)
    m_Cloths->ForgetShape(shape);
  for (int a = 0; a < m_Actors.size(); ++a)
  {
    for (int i = 0; i < m_Actors[a]->Shapes().size(); ++i)
    {
      if (KitWheel* wheel = m_Actors[a]->Shapes()[i]->Wheel())
        wheel->ForgetGround(shape);
    }
  }
  int keptTriggers = 0;
  for (int i = 0; i < m_TriggerPairs.size(); ++i)
  {
    if (m_TriggerPairs[i].trigger != &shape && m_TriggerPairs[i].other != &shape)
      m_TriggerPairs[keptTriggers++] = m_TriggerPairs[i];
  }
  m_TriggerPairs.resize(keptTriggers);
  // A released shape's pairs go, so no later shape can inherit them.
  int kept = 0;
  for (int i = 0; i < m_IgnoredPairs.size(); ++i)
  {
    const uint64_t key = m_IgnoredPairs[i];
    if (uint32_t(key >> 32) != shape.ID() && uint32_t(key) != shape.ID())
      m_IgnoredPairs[kept++] = key;
  }
  m_IgnoredPairs.resize(kept);
}

bool KitScene::PairCollides(const KitShape& a, const KitShape& b) const
{
  if (((a.GetFlags() | b.GetFlags()) & kPhysicsShapeDisableCollision) != 0 || &a.Owner() == &b.Owner() ||
      ((a.Owner().GetActorFlags() | b.Owner().GetActorFlags()) & kPhysicsActorDisableCollision) != 0)
    return false;
  if ((m_GroupFlags[a.GetGroup()] >> b.GetGroup() & 1u) == 0)
    return false;
  if (m_IgnoredPairs.size() == 0)
    return true;
  const uint64_t* begin = &m_IgnoredPairs[0];
  return !std::binary_search(begin, begin + m_IgnoredPairs.size(), PairKey(a.ID(), b.ID()));
}

bool KitScene::ObjectsCollide(const btCollisionObject* a, const btCollisionObject* b) const
{
  const KitShape* shapeA = ShapeOf(a);
  const KitShape* shapeB = ShapeOf(b);
  return shapeA->Owner().AnyShapeOf(a, [&](const KitShape& first) {
    return shapeB->Owner().AnyShapeOf(b, [&](const KitShape& second) { return PairCollides(first, second); });
  });
}

void KitScene::RefreshSolverInfo()
{
  btContactSolverInfo& info = m_World->getSolverInfo();
  // Bounce threshold is kept negative, as a velocity along the normal.
  info.m_restitutionVelocityThreshold = std::max(0.0f, -m_SDK.Parameter(kPhysicsBounceThreshold));
  int iterations = 1;
  for (int count = 255; count >= 1; --count)
  {
    if (m_SolverIterationUsers[count] > 0)
    {
      iterations = count;
      break;
    }
  }
  info.m_numIterations = iterations;
}

void KitScene::PreTick(btDynamicsWorld* world, btScalar timeStep)
{
  KitScene* scene = static_cast<KitScene*>(world->getWorldUserInfo());
  for (int i = 0; i < scene->m_Actors.size(); ++i)
    scene->m_Actors[i]->DampHalfStep(timeStep);
  scene->ClampAngularVelocities();
  scene->StepWheels(timeStep);
  scene->m_Joints->BeforeTick(timeStep);
}

void KitScene::PostTick(btDynamicsWorld* world, btScalar timeStep)
{
  KitScene* scene = static_cast<KitScene*>(world->getWorldUserInfo());
  for (int i = 0; i < scene->m_Actors.size(); ++i)
    scene->m_Actors[i]->DampHalfStep(timeStep);
  scene->m_Joints->AfterTick(timeStep);
}

void KitScene::ClampAngularVelocities()
{
  for (int i = 0; i < m_Actors.size(); ++i)
  {
    btRigidBody* body = m_Actors[i]->Body();
    if (body == nullptr)
      continue;
    const float cap = m_Actors[i]->MaxAngularVelocity();
    const btVector3 w = body->getAngularVelocity();
    const float speed2 = w.length2();
    if (cap >= 0.0f && speed2 > cap * cap)
      body->setAngularVelocity(w * (cap / std::sqrt(speed2)));
  }
}

void KitScene::Simulate(float elapsedTime)
{
  if (!IsFinite(elapsedTime) || elapsedTime < 0.0f)
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "Simulate: the elapsed time must be finite and not negative");
    return;
  }
  RefreshSolverInfo();
  m_PendingReportStep = elapsedTime;
  if (elapsedTime == 0.0f)
  {
    // Nothing moves, but the touching pairs are found.
    m_World->performDiscreteCollisionDetection();
    return;
  }
  if (m_TimeStepMethod == kPhysicsTimeStepVariable)
    m_World->stepSimulation(elapsedTime, 0);
  else
    m_World->stepSimulation(elapsedTime, m_MaxIter, m_MaxTimestep);
  for (int i = 0; i < m_Actors.size(); ++i)
    m_Actors[i]->PlaceTriggers();
  // Cloths meet the bodies where this step left them.
  m_Cloths->Step(elapsedTime);
}

// Queries see shapes by kind, group and flags.
struct KitRayFilter
{
  int32_t shapesType;
  uint32_t groups;
  // Shapes with any of these flags are left out.
  uint32_t skipFlags = kPhysicsShapeDisableRaycasting;
  // Whose shapes are left out (a sweeping actor's own).
  const KitActor* exclude = nullptr;

  bool Accepts(const KitShape* shape) const
  {
    if (shape == nullptr || (shape->GetFlags() & skipFlags) != 0 || (groups >> shape->GetGroup() & 1u) == 0 ||
        &shape->Owner() == exclude)
      return false;
    const int32_t kind = shape->Owner().IsDynamic() ? kPhysicsDynamicShapes : kPhysicsStaticShapes;
    return (shapesType & kind) != 0;
  }
  bool Accepts(const btCollisionObject* object) const
  {
    const KitShape* shape = ShapeOf(object);
    return shape != nullptr && shape->Owner().AnyShapeOf(object, [this](const KitShape& s) { return Accepts(&s); });
  }
};

// The kit shape a hit or contact met: a body's compound names its child by
// index, any other object stands for its own shape.
KitShape* ChildShape(const btCollisionObject* object, int childIndex)
{
  const btCollisionShape* shape = object->getCollisionShape();
  if (!shape->isCompound() || childIndex < 0)
    return const_cast<KitShape*>(ShapeOf(object));
  const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
  return childIndex < compound->getNumChildShapes() ? static_cast<KitShape*>(compound->getChildShape(childIndex)->getUserPointer())
                                                    : nullptr;
}

// A compound names its child with part -1; a mesh names its triangle with its part.
int ChildIndex(const btCollisionWorld::LocalShapeInfo* info)
{
  return info != nullptr && info->m_shapePart < 0 ? info->m_triangleIndex : -1;
}

const KitShape* HitShape(const btCollisionWorld::LocalRayResult& result)
{
  return ChildShape(result.m_collisionObject, ChildIndex(result.m_localShapeInfo));
}

struct KitClosestRay : btCollisionWorld::RayResultCallback
{
  KitClosestRay(const KitRayFilter& filter, bool stopAtFirst) : filter(filter), stopAtFirst(stopAtFirst) {}
  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
  {
    const KitShape* shape = HitShape(result);
    if (!filter.Accepts(shape))
      return m_closestHitFraction;
    hitShape = shape;
    face = HitFace(result.m_localShapeInfo);
    m_collisionObject = result.m_collisionObject;
    normal = normalInWorldSpace ? result.m_hitNormalLocal
                                : m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    // A fraction of 0 ends the walk: any hit will do.
    m_closestHitFraction = stopAtFirst ? 0.0f : result.m_hitFraction;
    fraction = result.m_hitFraction;
    return m_closestHitFraction;
  }
  KitRayFilter filter;
  bool stopAtFirst;
  const KitShape* hitShape = nullptr;
  btVector3 normal{0.0f, 0.0f, 0.0f};
  float fraction = 1.0f;
  int face = -1;
};


bool KitScene::RaycastAnyShape(const PhysicsRay& ray, int32_t shapesType, uint32_t groups, float maxDistance) const
{
  if (!RayIsValid(ray, maxDistance))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "RaycastAnyShape: invalid ray");
    return false;
  }
  const float length = std::min(maxDistance, kLongestRay);
  KitClosestRay callback(KitRayFilter{shapesType, groups}, true);
  const btVector3 from = ToBullet(ray.origin);
  m_World->rayTest(from, from + ToBullet(ray.direction) * length, callback);
  return callback.hasHit();
}

PhysicsShape* KitScene::RaycastClosestShape(const PhysicsRay& ray, int32_t shapesType, PhysicsRaycastHit& hit, uint32_t groups,
                                            float maxDistance) const
{
  hit = PhysicsRaycastHit{};
  if (!RayIsValid(ray, maxDistance))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "RaycastClosestShape: invalid ray");
    return nullptr;
  }
  const float length = std::min(maxDistance, kLongestRay);
  KitClosestRay callback(KitRayFilter{shapesType, groups}, false);
  const btVector3 from = ToBullet(ray.origin);
  const btVector3 to = from + ToBullet(ray.direction) * length;
  m_World->rayTest(from, to, callback);
  if (!callback.hasHit())
    return nullptr;
  hit.shape = const_cast<KitShape*>(callback.hitShape);
  hit.worldImpact = FromBullet(from.lerp(to, callback.fraction));
  hit.worldNormal = FromBullet(callback.normal.normalized());
  hit.distance = callback.fraction * length;
  FillMeshHit(*hit.shape, callback.face, hit);
  return hit.shape;
}

// --- Wheels ----------------------------------------------------------------------

constexpr int kWheelTyrePasses = 8;

bool KitScene::CastWheel(const KitShape& shape, const btTransform& pose, KitWheelGround& ground) const
{
  // Solid shapes only, of the groups the wheel's group meets, never the
  // wheel's own body.
  KitClosestRay callback(KitRayFilter{kPhysicsAllShapes, m_GroupFlags[shape.GetGroup()],
                                      kPhysicsShapeTrigger | kPhysicsShapeDisableCollision, &shape.Owner()},
                         false);
  const btVector3 from = pose.getOrigin();
  const float length = shape.Wheel()->CastLength();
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
    for (int i = 0; anyWheel && i < shapes.size(); ++i)
    {
      if (KitWheel* wheel = shapes[i]->Wheel())
        wheel->EndStep();
    }
  }
}

// --- Queries beyond the closest ray ----------------------------------------------

// Hands every accepted hit on the ray to the report, until it answers false.
struct KitAllRays : btCollisionWorld::RayResultCallback
{
  KitAllRays(const KitRayFilter& filter, PhysicsUserRaycastReport& report, const btVector3& from, const btVector3& to, float length)
      : filter(filter), report(report), from(from), to(to), length(length)
  {
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    return !stopped && filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
  {
    const KitShape* shape = HitShape(result);
    if (stopped || !filter.Accepts(shape))
      return m_closestHitFraction;
    const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    PhysicsRaycastHit hit;
    hit.shape = const_cast<KitShape*>(shape);
    hit.worldImpact = FromBullet(from.lerp(to, result.m_hitFraction));
    hit.worldNormal = FromBullet(normal.normalized());
    hit.distance = result.m_hitFraction * length;
    FillMeshHit(*shape, HitFace(result.m_localShapeInfo), hit);
    ++count;
    // A fraction of 0 culls everything left.
    stopped = !report.OnHit(hit);
    m_closestHitFraction = stopped ? 0.0f : 1.0f;
    return m_closestHitFraction;
  }
  KitRayFilter filter;
  PhysicsUserRaycastReport& report;
  btVector3 from, to;
  float length;
  uint32_t count = 0;
  bool stopped = false;
};

uint32_t KitScene::RaycastAllShapes(const PhysicsRay& ray, PhysicsUserRaycastReport& report, int32_t shapesType, uint32_t groups,
                                    float maxDistance) const
{
  if (!RayIsValid(ray, maxDistance))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "RaycastAllShapes: invalid ray");
    return 0;
  }
  const float length = std::min(maxDistance, kLongestRay);
  const btVector3 from = ToBullet(ray.origin);
  const btVector3 to = from + ToBullet(ray.direction) * length;
  KitAllRays callback(KitRayFilter{shapesType, groups}, report, from, to, length);
  m_World->rayTest(from, to, callback);
  return callback.count;
}

const KitShape* SweepShape(const btCollisionWorld::LocalConvexResult& result)
{
  return ChildShape(result.m_hitCollisionObject, ChildIndex(result.m_localShapeInfo));
}

// Keeps the closest accepted hit, or every one up to the buffer's end.
struct KitSweepHits : btCollisionWorld::ConvexResultCallback
{
  KitSweepHits(const KitRayFilter& filter, bool all, uint32_t maxHits, PhysicsSweepQueryHit* hits)
      : filter(filter), all(all), maxHits(maxHits), hits(hits)
  {
  }
  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    return filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override
  {
    const KitShape* shape = SweepShape(result);
    if (!filter.Accepts(shape) || (all && count >= maxHits))
      return m_closestHitFraction;
    PhysicsSweepQueryHit& hit = hits[all ? count : 0];
    hit.t = result.m_hitFraction;
    hit.hitShape = const_cast<KitShape*>(shape);
    hit.point = FromBullet(result.m_hitPointLocal);
    const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    hit.normal = FromBullet(normal.normalized());
    hit.faceID = 0;
    if (all)
      ++count;
    else
    {
      count = 1;
      m_closestHitFraction = result.m_hitFraction;
    }
    return m_closestHitFraction;
  }
  KitRayFilter filter;
  bool all;
  uint32_t maxHits;
  PhysicsSweepQueryHit* hits;
  uint32_t count = 0;
};

bool SweepIsValid(const PhysicsVec3& motion, uint32_t maxHits, const PhysicsSweepQueryHit* hits)
{
  return IsFinite(motion) && (maxHits == 0 || hits != nullptr);
}

uint32_t KitScene::SweepConvex(const btConvexShape& shape, const btTransform& from, const btVector3& motion, uint32_t flags,
                               uint32_t maxHits, PhysicsSweepQueryHit* hits, uint32_t groups, const KitActor* exclude,
                               uint32_t skipFlags) const
{
  if (maxHits == 0 || motion.length2() == 0.0f)
    return 0;
  KitRayFilter filter{int32_t(flags & kPhysicsAllShapes), groups, skipFlags, exclude};
  KitSweepHits callback(filter, (flags & kPhysicsSweepAllHits) != 0, maxHits, hits);
  btTransform to = from;
  to.setOrigin(from.getOrigin() + motion);
  m_World->convexSweepTest(&shape, from, to, callback, 0.0f);
  return callback.count;
}

// The capsule's own frame: Bullet's capsules stand along y.
btTransform CapsuleFrame(const PhysicsCapsule& capsule, float& height)
{
  const btVector3 p0 = ToBullet(capsule.p0);
  const btVector3 axis = ToBullet(capsule.p1) - p0;
  height = axis.length();
  btQuaternion rotation = btQuaternion::getIdentity();
  if (height > 0.0f)
  {
    const btVector3 up(0.0f, 1.0f, 0.0f);
    const btVector3 direction = axis / height;
    // Turning up onto its opposite has no shortest arc: any half turn about x does.
    rotation = direction.dot(up) < -0.9999f ? btQuaternion(btVector3(1.0f, 0.0f, 0.0f), SIMD_PI) : shortestArcQuat(up, direction);
  }
  return btTransform(rotation, p0 + axis * 0.5f);
}

bool CapsuleIsValid(const PhysicsCapsule& capsule)
{
  return IsFinite(capsule.p0) && IsFinite(capsule.p1) && IsFinite(capsule.radius) && capsule.radius >= 0.0f;
}

uint32_t KitScene::SweepCapsule(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags, uint32_t maxHits,
                                PhysicsSweepQueryHit* hits, uint32_t groups, const KitActor* exclude, uint32_t skipFlags,
                                const char* refusal) const
{
  if (!CapsuleIsValid(capsule) || !SweepIsValid(motion, maxHits, hits))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, refusal);
    return 0;
  }
  float height = 0.0f;
  const btTransform frame = CapsuleFrame(capsule, height);
  btCapsuleShape probe(std::max(capsule.radius, 1e-5f), height);
  return SweepConvex(probe, frame, ToBullet(motion), flags, maxHits, hits, groups, exclude, skipFlags);
}

uint32_t KitScene::LinearCapsuleSweep(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags, uint32_t maxHits,
                                      PhysicsSweepQueryHit* hits, uint32_t groups) const
{
  return SweepCapsule(capsule, motion, flags, maxHits, hits, groups, nullptr, kPhysicsShapeDisableRaycasting,
                      "LinearCapsuleSweep: invalid capsule, motion or hit buffer");
}

uint32_t KitScene::LinearCapsuleSweepSolids(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags,
                                            uint32_t maxHits, PhysicsSweepQueryHit* hits, uint32_t groups,
                                            const PhysicsActor* ignore) const
{
  return SweepCapsule(capsule, motion, flags, maxHits, hits, groups, FindActor(ignore),
                      kPhysicsShapeTrigger | kPhysicsShapeDisableCollision,
                      "LinearCapsuleSweepSolids: invalid capsule, motion or hit buffer");
}

uint32_t KitActor::LinearSweep(const PhysicsVec3& motion, uint32_t flags, uint32_t maxHits, PhysicsSweepQueryHit* hits)
{
  if (!SweepIsValid(motion, maxHits, hits))
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidParameter, "LinearSweep: invalid motion or hit buffer");
    return 0;
  }
  const bool all = (flags & kPhysicsSweepAllHits) != 0;
  uint32_t count = 0;
  PhysicsSweepQueryHit closest;
  for (int i = 0; i < m_Shapes.size() && count < maxHits; ++i)
  {
    const KitShape& shape = *m_Shapes[i];
    if ((shape.GetFlags() & kPhysicsShapeTrigger) != 0)
      continue;
    const btTransform from = ToBullet(shape.GetGlobalPose());
    const btConvexShape& convex = *static_cast<const btConvexShape*>(shape.Shape());
    if (all)
    {
      count += m_Scene.SweepConvex(convex, from, ToBullet(motion), flags, maxHits - count, hits + count, 0xFFFFFFFFu, this);
      continue;
    }
    PhysicsSweepQueryHit hit;
    if (m_Scene.SweepConvex(convex, from, ToBullet(motion), flags, 1, &hit, 0xFFFFFFFFu, this) != 0 &&
        (closest.hitShape == nullptr || hit.t < closest.t))
      closest = hit;
  }
  if (!all && closest.hitShape != nullptr && maxHits > 0)
  {
    hits[0] = closest;
    count = 1;
  }
  return count;
}

// Candidates of a query box: the shapes whose own bounds meet it.
struct KitCandidates : btBroadphaseAabbCallback
{
  KitCandidates(const KitRayFilter& filter, const btVector3& min, const btVector3& max, btAlignedObjectArray<KitShape*>& shapes)
      : filter(filter), min(min), max(max), shapes(shapes)
  {
  }
  bool process(const btBroadphaseProxy* proxy) override
  {
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const KitShape* first = ShapeOf(object);
    if (first == nullptr)
      return true;
    first->Owner().AnyShapeOf(object, [this](const KitShape& shape) {
      PhysicsVec3 lo, hi;
      shape.GetWorldBounds(lo, hi);
      if (filter.Accepts(&shape) && TestAabbAgainstAabb2(min, max, ToBullet(lo), ToBullet(hi)))
        shapes.push_back(const_cast<KitShape*>(&shape));
      return false;
    });
    return true;
  }
  KitRayFilter filter;
  btVector3 min, max;
  btAlignedObjectArray<KitShape*>& shapes;
};

void KitScene::CollectCandidates(const btVector3& min, const btVector3& max, int32_t shapesType, uint32_t groups,
                                 btAlignedObjectArray<KitShape*>& shapes) const
{
  // Overlap queries see trigger shapes and shapes rays skip.
  KitCandidates callback(KitRayFilter{shapesType, groups, 0u, nullptr}, min, max, shapes);
  m_Broadphase->aabbTest(min, max, callback);
  if (shapes.size() > 1)
    std::sort(&shapes[0], &shapes[0] + shapes.size(), [](const KitShape* a, const KitShape* b) { return a->ID() < b->ID(); });
}

bool SphereIsValid(const PhysicsSphere& sphere)
{
  return IsFinite(sphere.center) && IsFinite(sphere.radius) && sphere.radius >= 0.0f;
}

uint32_t KitScene::OverlapSphereShapes(const PhysicsSphere& sphere, int32_t shapesType, PhysicsUserEntityReport& report,
                                       uint32_t groups) const
{
  if (!SphereIsValid(sphere))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "OverlapSphereShapes: invalid sphere");
    return 0;
  }
  const btVector3 r(sphere.radius, sphere.radius, sphere.radius);
  btAlignedObjectArray<KitShape*> shapes;
  CollectCandidates(ToBullet(sphere.center) - r, ToBullet(sphere.center) + r, shapesType, groups, shapes);
  if (shapes.size() == 0)
    return 0;
  report.OnEvent(size_t(shapes.size()), reinterpret_cast<PhysicsShape* const*>(&shapes[0]));
  return uint32_t(shapes.size());
}

bool KitScene::CheckOverlapSphere(const PhysicsSphere& sphere, int32_t shapesType, uint32_t groups) const
{
  if (!SphereIsValid(sphere))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "CheckOverlapSphere: invalid sphere");
    return false;
  }
  const btVector3 r(sphere.radius, sphere.radius, sphere.radius);
  btAlignedObjectArray<KitShape*> shapes;
  CollectCandidates(ToBullet(sphere.center) - r, ToBullet(sphere.center) + r, shapesType, groups, shapes);
  for (int i = 0; i < shapes.size(); ++i)
  {
    if (shapes[i]->CheckOverlapSphere(sphere))
      return true;
  }
  return false;
}

// Whether two convex shapes at their poses meet (GJK, margins included).
bool ConvexesMeet(const btConvexShape& a, const btTransform& poseA, const btConvexShape& b, const btTransform& poseB)
{
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver depth;
  btGjkPairDetector detector(&a, &b, &simplex, &depth);
  btGjkPairDetector::ClosestPointInput input;
  input.m_transformA = poseA;
  input.m_transformB = poseB;
  btPointCollector output;
  detector.getClosestPoints(input, output, nullptr);
  return output.m_hasResult && output.m_distance <= 0.0f;
}

bool KitScene::CheckOverlapCapsule(const PhysicsCapsule& capsule, int32_t shapesType, uint32_t groups) const
{
  if (!CapsuleIsValid(capsule))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "CheckOverlapCapsule: invalid capsule");
    return false;
  }
  float height = 0.0f;
  const btTransform frame = CapsuleFrame(capsule, height);
  btCapsuleShape probe(std::max(capsule.radius, 1e-5f), height);
  btVector3 min, max;
  probe.getAabb(frame, min, max);
  btAlignedObjectArray<KitShape*> shapes;
  CollectCandidates(min, max, shapesType, groups, shapes);
  for (int i = 0; i < shapes.size(); ++i)
  {
    const btConvexShape& convex = *static_cast<const btConvexShape*>(shapes[i]->Shape());
    if (ConvexesMeet(probe, frame, convex, ToBullet(shapes[i]->GetGlobalPose())))
      return true;
  }
  return false;
}

// Exact and closed-form for the kit's three primitives: the sphere's centre
// in the shape's frame against the box, the centre or the capsule's segment.
bool KitShape::CheckOverlapSphere(const PhysicsSphere& sphere) const
{
  if (!SphereIsValid(sphere))
    return false;
  const btVector3 local = ToBullet(GetGlobalPose()).invXform(ToBullet(sphere.center));
  btVector3 nearest(0.0f, 0.0f, 0.0f);
  float reach = sphere.radius;
  switch (m_Type)
  {
  case kPhysicsShapeBox:
    nearest = btVector3(std::clamp(local.x(), -m_Size.x, m_Size.x), std::clamp(local.y(), -m_Size.y, m_Size.y),
                        std::clamp(local.z(), -m_Size.z, m_Size.z));
    break;
  case kPhysicsShapeSphere: reach += m_Size.x; break;
  default:
    nearest = btVector3(0.0f, std::clamp(local.y(), -0.5f * m_Size.y, 0.5f * m_Size.y), 0.0f);
    reach += m_Size.x;
    break;
  }
  return (local - nearest).length2() <= reach * reach;
}

// --- Contact and trigger reports -------------------------------------------------

bool IsTrigger(const KitShape& shape) { return (shape.GetFlags() & kPhysicsShapeTrigger) != 0; }

uint64_t OrderedKey(uint32_t first, uint32_t second) { return uint64_t(first) << 32 | second; }

// One contact point of the step, keyed for its place in the report order.
struct KitPointEntry
{
  uint64_t actorKey;
  uint64_t shapeKey;
  uint32_t sequence;
  KitActor* actors[2];
  PhysicsContactPoint point;
  btVector3 normalImpulse;
  btVector3 frictionImpulse;
};

template<class T, class Less>
void SortArray(btAlignedObjectArray<T>& array, Less less)
{
  if (array.size() > 1)
    std::sort(&array[0], &array[0] + array.size(), less);
}

void KitScene::ReportContacts()
{
  btAlignedObjectArray<KitPointEntry> entries;
  for (int m = 0; m < m_Dispatcher->getNumManifolds(); ++m)
  {
    const btPersistentManifold& manifold = *m_Dispatcher->getManifoldByIndexInternal(m);
    const btCollisionObject* object0 = manifold.getBody0();
    const btCollisionObject* object1 = manifold.getBody1();
    if (!object0->hasContactResponse() || !object1->hasContactResponse())
      continue;
    for (int p = 0; p < manifold.getNumContacts(); ++p)
    {
      const btManifoldPoint& point = manifold.getContactPoint(p);
      KitShape* shape0 = ChildShape(object0, point.m_index0);
      KitShape* shape1 = ChildShape(object1, point.m_index1);
      if (shape0 == nullptr || shape1 == nullptr || !PairCollides(*shape0, *shape1))
        continue;
      // Bullet's normal points from its second object to its first; the
      // pair's first actor is the one made first.
      const bool swap = shape0->Owner().ID() > shape1->Owner().ID();
      const float sign = swap ? -1.0f : 1.0f;
      KitShape* first = swap ? shape1 : shape0;
      KitShape* second = swap ? shape0 : shape1;
      KitPointEntry entry;
      entry.actorKey = OrderedKey(first->Owner().ID(), second->Owner().ID());
      entry.shapeKey = OrderedKey(first->ID(), second->ID());
      entry.sequence = uint32_t(entries.size());
      entry.actors[0] = &first->Owner();
      entry.actors[1] = &second->Owner();
      entry.point.shapes[0] = first;
      entry.point.shapes[1] = second;
      entry.point.point = FromBullet((point.getPositionWorldOnA() + point.getPositionWorldOnB()) * 0.5f);
      entry.point.normal = FromBullet(point.m_normalWorldOnB * sign);
      entry.normalImpulse = point.m_normalWorldOnB * (point.m_appliedImpulse * sign);
      entry.frictionImpulse =
          (point.m_lateralFrictionDir1 * point.m_appliedImpulseLateral1 + point.m_lateralFrictionDir2 * point.m_appliedImpulseLateral2) * sign;
      entries.push_back(entry);
    }
  }
  SortArray(entries, [](const KitPointEntry& a, const KitPointEntry& b) {
    return a.actorKey != b.actorKey ? a.actorKey < b.actorKey : a.shapeKey != b.shapeKey ? a.shapeKey < b.shapeKey : a.sequence < b.sequence;
  });

  const float perStep = m_PendingReportStep > 0.0f ? 1.0f / m_PendingReportStep : 0.0f;
  btAlignedObjectArray<PhysicsContactPoint> points;
  btAlignedObjectArray<ContactPairState> current;
  const auto report = [this](PhysicsContactPair& pair, uint32_t events) {
    const KitActor& a = *static_cast<KitActor*>(pair.actors[0]);
    const KitActor& b = *static_cast<KitActor*>(pair.actors[1]);
    events &= m_ActorGroupPairFlags[a.GetGroup()][b.GetGroup()];
    if (events != 0 && m_ContactReport != nullptr)
      m_ContactReport->OnContactNotify(pair, events);
  };
  int previous = 0;
  int e = 0;
  while (e < entries.size() || previous < m_ContactPairs.size())
  {
    const uint64_t key = e < entries.size() ? entries[e].actorKey : ~uint64_t(0);
    // Pairs that touched last step and no longer do, ahead of this key.
    if (previous < m_ContactPairs.size() && m_ContactPairs[previous].key < key)
    {
      PhysicsContactPair ended;
      ended.actors[0] = m_ContactPairs[previous].actors[0];
      ended.actors[1] = m_ContactPairs[previous].actors[1];
      report(ended, kPhysicsNotifyOnEndTouch);
      ++previous;
      continue;
    }
    const bool continuing = previous < m_ContactPairs.size() && m_ContactPairs[previous].key == key;
    if (continuing)
      ++previous;
    PhysicsContactPair pair;
    pair.actors[0] = entries[e].actors[0];
    pair.actors[1] = entries[e].actors[1];
    btVector3 normal(0.0f, 0.0f, 0.0f), friction(0.0f, 0.0f, 0.0f);
    points.resize(0);
    for (; e < entries.size() && entries[e].actorKey == key; ++e)
    {
      points.push_back(entries[e].point);
      normal += entries[e].normalImpulse;
      friction += entries[e].frictionImpulse;
    }
    pair.sumNormalForce = FromBullet(normal * perStep);
    pair.sumFrictionForce = FromBullet(friction * perStep);
    pair.points = &points[0];
    pair.pointCount = size_t(points.size());
    current.push_back(ContactPairState{key, {static_cast<KitActor*>(pair.actors[0]), static_cast<KitActor*>(pair.actors[1])}});
    report(pair, continuing ? kPhysicsNotifyOnTouch : kPhysicsNotifyOnStartTouch);
  }
  m_ContactPairs = current;
}

void KitScene::ReportTriggers()
{
  btAlignedObjectArray<TriggerPairState> current;
  for (int m = 0; m < m_Dispatcher->getNumManifolds(); ++m)
  {
    const btPersistentManifold& manifold = *m_Dispatcher->getManifoldByIndexInternal(m);
    const btCollisionObject* object0 = manifold.getBody0();
    const btCollisionObject* object1 = manifold.getBody1();
    if (object0->hasContactResponse() && object1->hasContactResponse())
      continue;
    for (int p = 0; p < manifold.getNumContacts(); ++p)
    {
      const btManifoldPoint& point = manifold.getContactPoint(p);
      KitShape* shape0 = ChildShape(object0, point.m_index0);
      KitShape* shape1 = ChildShape(object1, point.m_index1);
      // Two triggers never report each other.
      if (shape0 == nullptr || shape1 == nullptr || IsTrigger(*shape0) == IsTrigger(*shape1) || !PairCollides(*shape0, *shape1))
        continue;
      KitShape* trigger = IsTrigger(*shape0) ? shape0 : shape1;
      KitShape* other = trigger == shape0 ? shape1 : shape0;
      current.push_back(TriggerPairState{OrderedKey(trigger->ID(), other->ID()), trigger, other});
    }
  }
  SortArray(current, [](const TriggerPairState& a, const TriggerPairState& b) { return a.key < b.key; });
  int unique = 0;
  for (int i = 0; i < current.size(); ++i)
  {
    if (unique == 0 || current[unique - 1].key != current[i].key)
      current[unique++] = current[i];
  }
  current.resize(unique);

  const auto report = [this](const TriggerPairState& pair, uint32_t status) {
    if ((pair.trigger->GetFlags() & status) != 0 && m_TriggerReport != nullptr)
      m_TriggerReport->OnTrigger(*pair.trigger, *pair.other, status);
  };
  int previous = 0;
  for (int i = 0; i <= current.size(); ++i)
  {
    const uint64_t key = i < current.size() ? current[i].key : ~uint64_t(0);
    for (; previous < m_TriggerPairs.size() && m_TriggerPairs[previous].key < key; ++previous)
      report(m_TriggerPairs[previous], kPhysicsShapeTriggerOnLeave);
    if (i == current.size())
      break;
    const bool staying = previous < m_TriggerPairs.size() && m_TriggerPairs[previous].key == key;
    if (staying)
      ++previous;
    report(current[i], staying ? kPhysicsShapeTriggerOnStay : kPhysicsShapeTriggerOnEnter);
  }
  m_TriggerPairs = current;
}

bool KitScene::FetchResults(bool)
{
  if (m_PendingReportStep < 0.0f)
    return true;
  ReportTriggers();
  ReportContacts();
  m_PendingReportStep = -1.0f;
  m_Joints->ReportBreaks(m_UserNotify);
  return true;
}

void KitScene::ForgetActorPairs(const KitActor& actor)
{
  int kept = 0;
  for (int i = 0; i < m_ContactPairs.size(); ++i)
  {
    if (m_ContactPairs[i].actors[0] != &actor && m_ContactPairs[i].actors[1] != &actor)
      m_ContactPairs[kept++] = m_ContactPairs[i];
  }
  m_ContactPairs.resize(kept);
}
}  // namespace

PhysicsSDK* CreatePhysicsSDK(uint32_t version, PhysicsAllocatorInterface* allocator, PhysicsOutputStreamInterface* output,
                             const PhysicsSDKDesc&)
{
  if (output == nullptr)
    return nullptr;
  if (version != kPhysicsKitVersion || allocator == nullptr)
  {
    KIT_REPORT(*output, kPhysicsErrorInvalidParameter, "CreatePhysicsSDK: unknown version or no allocator");
    return nullptr;
  }
  if (gAllocator != nullptr && gAllocator != allocator && gLiveBlocks != 0)
  {
    KIT_REPORT(*output, kPhysicsErrorInvalidOperation, "CreatePhysicsSDK: another allocator still serves the kit's memory");
    return nullptr;
  }
  gAllocator = allocator;
  InstallAllocationHooks();
  // Bullet's built-in profiler hands threads their slots from a plain
  // counter, so two threads first stepping at once may share one profile
  // tree; cloth scenes step on workers, and the kit reads no profile.
  static const bool profilingOff = (btSetCustomEnterProfileZoneFunc(&IgnoreProfileZoneEntry),
                                    btSetCustomLeaveProfileZoneFunc(&IgnoreProfileZoneExit), true);
  (void)profilingOff;
  ++gLiveSDKs;
  return KitNew<KitSDK>(*output);
}

void ReleasePhysicsSDK(PhysicsSDK& sdk)
{
  KitDelete(static_cast<KitSDK*>(&sdk));
  --gLiveSDKs;
  if (gLiveSDKs == 0 && gLiveBlocks == 0)
    RemoveAllocationHooks();
}

size_t GetPhysicsKitLiveBlockCount() { return gLiveBlocks; }

bool IsPhysicsShapeDescValid(const PhysicsShapeDesc& desc) { return CheckShapeDesc(desc); }

float GetPhysicsParameterDefault(int32_t parameter)
{
  return parameter >= 0 && parameter < kPhysicsParameterCount ? kParameterDefaults[parameter] : 0.0f;
}
