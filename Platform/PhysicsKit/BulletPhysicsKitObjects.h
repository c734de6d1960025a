#pragma once
// The kit's objects over Bullet, shared by the kit's source files: shapes,
// actors, materials, scenes and the SDK (what they promise is in
// PhysicsKit.h). Bodies and shapes are in BulletPhysicsKitBodies.cpp, the
// scene's queries in BulletPhysicsKitQueries.cpp, its wheels in
// BulletPhysicsKitWheels.cpp, and the scene's set-up, filters, steps and
// reports in BulletPhysicsKit.cpp.
#include <btBulletDynamicsCommon.h>
#include <algorithm>
#include <iterator>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Platform/PhysicsKit/BulletKitValues.h"
#include "Platform/PhysicsKit/BulletPhysicsKitCloth.h"
#include "Platform/PhysicsKit/BulletPhysicsKitHeightFields.h"
#include "Platform/PhysicsKit/BulletPhysicsKitJoints.h"
#include "Platform/PhysicsKit/BulletPhysicsKitMeshes.h"
#include "Platform/PhysicsKit/BulletPhysicsKitWheels.h"

namespace BulletKit
{
// The ray's far end. An unbounded ray (the largest float) is cut to a length
// Bullet's bounding-box walk can still handle.
constexpr float kLongestRay = 1.0e15f;

// Defaults of the SDK parameters, in their enum order.
inline constexpr float kParameterDefaults[kPhysicsParameterCount] = {0.025f, 0.0225f, 0.0196f, -2.0f, 7.0f, 0.0f, 0.01f, 1.0f};

bool RayIsValid(const PhysicsRay& ray, float maxDistance);
// The kit's validity test of a shape description: finite sizes and pose,
// no negative size (a flat or zero box is legal), a known type and group.
bool CheckShapeDesc(const PhysicsShapeDesc& desc);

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
  PhysicsPose GetMoveTarget() const override;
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
  PhysicsHeightField* CreateHeightField(const PhysicsHeightFieldDesc& desc) override { return m_HeightFields.Create(desc, m_Output); }
  void ReleaseHeightField(PhysicsHeightField& field) override { m_HeightFields.Release(field, m_Output); }
  size_t GetHeightFieldCount() const override { return m_HeightFields.Count(); }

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
  KitHeightFieldSet m_HeightFields;
};

inline const KitShape* ShapeOf(const btCollisionObject* object)
{
  return object != nullptr ? static_cast<const KitShape*>(object->getUserPointer()) : nullptr;
}

// The kit shape a hit or contact met: a body's compound names its child by
// index, any other object stands for its own shape.
KitShape* ChildShape(const btCollisionObject* object, int childIndex);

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

// A compound names its child with part -1; a mesh names its triangle with its part.
inline int ChildIndex(const btCollisionWorld::LocalShapeInfo* info)
{
  return info != nullptr && info->m_shapePart < 0 ? info->m_triangleIndex : -1;
}

inline const KitShape* HitShape(const btCollisionWorld::LocalRayResult& result)
{
  return ChildShape(result.m_collisionObject, ChildIndex(result.m_localShapeInfo));
}

// The closest (or, stopping at the first, any) accepted hit on a ray, for
// the scene's rays and its wheels.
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
}  // namespace BulletKit
