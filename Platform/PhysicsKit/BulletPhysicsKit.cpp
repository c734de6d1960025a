// The physics kit over Bullet. See PhysicsKit.h for what the kit adds to
// Bullet; this file keeps the global allocation hooks, the callbacks Bullet
// calls (pair filters, contact material), the scene with its filters, steps
// and reports, and the kit's entry points. The objects are declared in
// BulletPhysicsKitObjects.h.
#include "Platform/PhysicsKit/BulletPhysicsKitObjects.h"

#include <BulletCollision/CollisionDispatch/btCollisionDispatcher.h>
#include <BulletCollision/CollisionDispatch/btCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btManifoldResult.h>
#include <LinearMath/btQuickprof.h>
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
  // Anything below 16 is raised to 16: 4 or 0 becomes 16, while 32 stays 32.
  const size_t align = std::max<size_t>(size_t(alignment > 0 ? alignment : 16), 16);
  // A request for zero bytes becomes one byte, so the allocator is not asked for an empty block.
  // Only a successful block is counted, to match the null test in KitFree.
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

// Null functions bring back Bullet's own allocator. No block may be live here: it would later be
// freed by a different allocator than the one that made it. Clearing gAllocator lets the next
// CreatePhysicsSDK bring another one.
void RemoveAllocationHooks()
{
  btAlignedAllocSetCustom(nullptr, nullptr);
  btAlignedAllocSetCustomAligned(nullptr, nullptr);
  gAllocator = nullptr;
}

float Combine(int32_t mode, float a, float b)
{
  // For 0.2 and 0.6: minimum 0.2, product 0.12, maximum 0.6, and average 0.4, which also serves
  // unknown modes.
  switch (mode)
  {
  case kPhysicsCombineMin: return std::min(a, b);
  case kPhysicsCombineMultiply: return a * b;
  case kPhysicsCombineMax: return std::max(a, b);
  default: return (a + b) * 0.5f;
  }
}

// --- Callbacks Bullet calls ---------------------------------------------------
void IgnoreProfileZoneEntry(const char*) {}
void IgnoreProfileZoneExit() {}
// Every broadphase pair passes here each step: a filtered pair loses its
// contact state at once, so a filter change applies to touching pairs too.
void KitNearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info)
{
  const btCollisionObject* objectA = static_cast<const btCollisionObject*>(pair.m_pProxy0->m_clientObject);
  const btCollisionObject* objectB = static_cast<const btCollisionObject*>(pair.m_pProxy1->m_clientObject);
  const KitShape* a = ShapeOf(objectA);
  // The order of the tests matters: ObjectsCollide reads the kit shapes of both objects, so it is
  // reached only when neither is null. Objects without a kit shape are left to Bullet.
  if (a == nullptr || ShapeOf(objectB) == nullptr || a->Scene().ObjectsCollide(objectA, objectB))
  {
    btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
    return;
  }
  if (pair.m_algorithm != nullptr)
  {
    // The dispatcher made the algorithm in its own memory, so it is destroyed by hand and handed
    // back there. Its contact manifold goes with it, and the null pointer makes Bullet build a new
    // algorithm if the pair passes the filter later.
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
  return shape != nullptr ? shape : BulletKit::ShapeOf(wrap->getCollisionObject());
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
  // Both calls write the same direction: it stays zero if neither material has one, and the second
  // material's replaces the first's if both do.
  const float f0 = PointFriction(m0, *a, point.m_normalWorldOnB, direction);
  const float f1 = PointFriction(m1, *b, point.m_normalWorldOnB, direction);
  // The larger mode value decides for both materials, so one that asks for the maximum prevails
  // over any other mode.
  point.m_combinedFriction = frictionOff ? 0.0f : Combine(std::max(m0.frictionCombineMode, m1.frictionCombineMode), f0, f1);
  point.m_combinedRestitution =
      Combine(std::max(m0.restitutionCombineMode, m1.restitutionCombineMode), m0.restitution, m1.restitution);
  if (!direction.isZero())
  {
    // The two directions span the contact plane at right angles. The flag tells Bullet's solver to
    // use them instead of choosing its own.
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
  // Takes out the part along the normal: with normal (0, 1, 0), (0.6, 0.8, 0) becomes (0.6, 0, 0)
  // and is normalized to (1, 0, 0). A direction almost parallel to the normal leaves nothing to
  // normalize, so the output is not touched.
  const btVector3 onPlane = world - normal * normal.dot(world);
  if (onPlane.length2() > 1e-6f)
    direction = onPlane.normalized();
  // A point holds one combined friction, so the two directional values are averaged: 0.2 and 0.6
  // give 0.4.
  return 0.5f * (m.dynamicFriction + m.dynamicFrictionV);
}
}  // namespace

namespace BulletKit
{
bool RayIsValid(const PhysicsRay& ray, float maxDistance)
{
  return IsFinite(ray.origin) && IsFinite(ray.direction) && !std::isnan(maxDistance) && maxDistance >= 0.0f;
}

bool CheckShapeDesc(const PhysicsShapeDesc& desc)
{
  const bool knownType = (desc.type >= kPhysicsShapeBox && desc.type <= kPhysicsShapeWheel) || desc.type == kPhysicsShapeHeightField;
  if (!knownType || !IsFinite(desc.size) || !IsFinite(desc.localPose) || desc.group >= kPhysicsShapeGroupCount ||
      !CheckMeshShapeDesc(desc) || !CheckHeightFieldShapeDesc(desc))
    return false;
  // True when the two disagree: a wheel without a wheel description, or a wheel description on
  // another type. CheckDesc below can therefore count on a pointer that is not null.
  if ((desc.type == kPhysicsShapeWheel) != (desc.wheel != nullptr))
    return false;
  const PhysicsVec3& s = desc.size;
  switch (desc.type)
  {
  // A box may be flat, with zero extents, and a capsule may have zero height, but a radius must be
  // positive.
  case kPhysicsShapeBox: return s.x >= 0.0f && s.y >= 0.0f && s.z >= 0.0f;
  case kPhysicsShapeSphere: return s.x > 0.0f;
  case kPhysicsShapeCapsule: return s.x > 0.0f && s.y >= 0.0f;
  case kPhysicsShapeWheel: return KitWheel::CheckDesc(*desc.wheel);
  default: return true;
  }
}

// The kit shape a hit or contact met: a body's compound names its child by
// index, any other object stands for its own shape.
KitShape* ChildShape(const btCollisionObject* object, int childIndex)
{
  const btCollisionShape* shape = object->getCollisionShape();
  // A height field stands for one kit shape as a whole, so it is answered by its object even when
  // it is a compound, as is a contact with a negative index.
  if (!shape->isCompound() || childIndex < 0 || IsHeightFieldShape(shape))
    return const_cast<KitShape*>(ShapeOf(object));
  const btCompoundShape* compound = static_cast<const btCompoundShape*>(shape);
  return childIndex < compound->getNumChildShapes() ? static_cast<KitShape*>(compound->getChildShape(childIndex)->getUserPointer())
                                                    : nullptr;
}

void KitMaterial::LoadFromDesc(const PhysicsMaterialDesc& desc)
{
  // All fields are checked before any is stored, so a refused description leaves the material as
  // it was.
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
  // The dispatcher needs the configuration, and the world needs all four objects made before it,
  // so the destructor tears them down in the opposite order.
  m_Configuration = KitNew<btDefaultCollisionConfiguration>();
  m_Dispatcher = KitNew<btCollisionDispatcher>(m_Configuration);
  m_Dispatcher->setNearCallback(&KitNearCallback);
  m_Broadphase = KitNew<btDbvtBroadphase>();
  m_Solver = KitNew<btSequentialImpulseConstraintSolver>();
  m_World = KitNew<btDiscreteDynamicsWorld>(m_Dispatcher, m_Broadphase, m_Solver, m_Configuration);
  m_World->setGravity(ToBullet(desc.gravity));
  // The last argument picks the slot: true runs before each internal tick, false after. Both calls
  // store this scene as the world's user info, where PreTick and PostTick find it.
  m_World->setInternalTickCallback(&KitScene::PreTick, this, true);
  m_World->setInternalTickCallback(&KitScene::PostTick, this, false);
  m_Joints = KitNew<KitSceneJoints>(*this);
  m_Cloths = KitNew<KitClothSet>(*this, Output());
  // Penetration is always resolved by moving bodies apart, never by adding
  // velocity: a bounce then returns exactly the combined restitution.
  m_World->getSolverInfo().m_splitImpulsePenetrationThreshold = FLT_MAX;
  // A stack at rest carries the same impulses from step to step: starting
  // each step from all of last step's impulse, and leaving a millimetre of
  // penetration uncorrected, keeps the contact order's small imbalances from
  // tipping a stack of aligned boxes sideways before it sleeps.
  m_World->getSolverInfo().m_warmstartingFactor = 1.0f;
  m_World->getSolverInfo().m_linearSlop = 0.001f;
  // All bits set: every shape group starts out colliding with every other and with itself.
  std::fill(std::begin(m_GroupFlags), std::end(m_GroupFlags), 0xFFFFFFFFu);
  // Bullet's contact hook is process-wide and dispatches per world: set
  // once, so scenes made later never write it while others step on workers.
  static const bool contactHookInstalled = (gContactAddedCallback = &KitContactAdded, gCompoundChildShapePairCallback = &KitChildPairCollides,
                                            gCompoundCompoundChildShapePairCallback = &KitChildPairCollides, true);
  (void)contactHookInstalled;
  // Index 0 is the default material. CreateMaterial starts handing out at 1 and ReleaseMaterial
  // refuses 0, so it lasts as long as the scene.
  m_Materials.push_back(KitNew<KitMaterial>(*this, uint16_t(0), PhysicsMaterialDesc{}));
}

KitScene::~KitScene()
{
  // Cloths hold on to shapes through their attachments: they go first.
  KitDelete(m_Cloths);
  // ForgetShape tests this pointer, so it can still run while the actors below are released.
  m_Cloths = nullptr;
  // ReleaseActor removes the actor from the array, which is what ends the loop. It also calls
  // m_Joints, so the joints are deleted afterwards.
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
  // At least one iteration is needed: Bullet takes zero substeps as a request for a variable step,
  // which Simulate makes only for the variable method.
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
    // With a skin width of 0.025 and extents of (1, 0.01, 1) the margin becomes 0.01.
    box->setMargin(std::max(0.0f, std::min({m_SDK.Parameter(kPhysicsSkinWidth), size.x, size.y, size.z})));
    return box;
  }
  case kPhysicsShapeSphere: return KitNew<btSphereShape>(size.x);
  // The wheel's rays stand for it; this only keeps every kit shape one Bullet shape.
  case kPhysicsShapeWheel: return KitNew<btEmptyShape>();
  // For a capsule x is the radius and y the distance between the centres of its two end caps, so
  // its full height is y + 2x.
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
                            : desc.type == kPhysicsShapeHeightField ? MakeHeightFieldShape(desc)
                                                                    : MakeShape(desc.type, desc.size);
  KitWheel* wheel = desc.wheel != nullptr ? KitNew<KitWheel>(*desc.wheel, Output()) : nullptr;
  // Shape IDs count up and are not taken back on release. The ignored pairs and the report order
  // are keyed by them.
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
  // The mask leaves out other static objects, so two static shapes never become a pair, while
  // triggers, in a group of their own, still meet them.
  m_World->addCollisionObject(object, btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
  ++m_StaticShapeCount;
}

void KitScene::RemoveStaticObject(KitShape& shape)
{
  if (shape.Object() == nullptr)
    return;
  // Waking comes first because it looks up the object's box through its broadphase proxy, which
  // the removal destroys. Bodies asleep on the shape would otherwise hang in the air.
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
  // Without contact response the overlaps are still found but push nothing; ReportTriggers picks
  // its manifolds by this flag.
  object->setCollisionFlags(btCollisionObject::CF_NO_CONTACT_RESPONSE | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
  shape.SetObject(object);
  // Placed before it is added, since the world computes the broadphase box from the transform at
  // that moment.
  shape.Owner().PlaceOwnObject(shape);
  m_World->addCollisionObject(object, btBroadphaseProxy::SensorTrigger, btBroadphaseProxy::AllFilter);
}

void KitScene::RemoveTriggerObject(KitShape& shape)
{
  btCollisionObject* object = shape.Object();
  // The shape's object may be the body of its actor, which is not this function's to delete.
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
  // Tests boxes, not shapes, so a body that is only near is woken as well.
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
  // Drops the algorithms and contacts of the object's pairs but keeps the pairs, so the next
  // collision pass builds them anew under the current filter.
  if (object.getBroadphaseHandle() != nullptr)
    m_Broadphase->getOverlappingPairCache()->cleanProxyFromPairs(object.getBroadphaseHandle(), m_Dispatcher);
}

void KitScene::AddSolverIterations(int32_t count, int32_t delta)
{
  // Counts the users of each iteration count, with delta adding or taking away. RefreshSolverInfo
  // takes the highest count in use: with users at 4 and 10 it is 10, and back to 4 once the user
  // at 10 has been taken away.
  m_SolverIterationUsers[std::clamp(count, 1, 255)] += delta;
}

PhysicsActor* KitScene::CreateActor(const PhysicsActorDesc& desc)
{
  // The whole description is checked before anything is made, so a refusal has nothing to undo. A
  // null shape array is fine when the count is zero.
  bool valid = (desc.shapeCount == 0 || desc.shapes != nullptr) && IsFinite(desc.globalPose) && desc.group < kPhysicsActorGroupCount;
  // Wheels need a body and height fields need a static actor. The loop stops at the first bad
  // shape.
  for (size_t i = 0; valid && i < desc.shapeCount; ++i)
    valid = CheckShapeDesc(desc.shapes[i]) && (desc.body != nullptr || desc.shapes[i].type != kPhysicsShapeWheel) &&
            (desc.body == nullptr || desc.shapes[i].type != kPhysicsShapeHeightField);
  if (valid && desc.body != nullptr)
  {
    const PhysicsBodyDesc& body = *desc.body;
    // Either the field or the flag makes the body kinematic, which lifts the demands below for a
    // positive mass and for a shape other than a mesh.
    const bool kinematic = body.kinematic || (body.flags & kPhysicsBodyKinematic) != 0;
    const PhysicsVec3& inertia = body.massSpaceInertia;
    // A body takes at most one shape here. The angular velocity cap only has to be finite:
    // ClampAngularVelocities reads a negative one as no cap.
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
  // Bullet's remove moves the last actor into the gap, so the array does not keep creation order;
  // the contact report sorts by actor ID instead.
  m_Actors.remove(kit);
  // The joints are told and the remembered contact pairs dropped while the actor still exists, as
  // those pairs hold its pointer.
  m_Joints->ActorReleased(*kit);
  ForgetActorPairs(*kit);
  KitDelete(kit);
}

PhysicsMaterial* KitScene::CreateMaterial(const PhysicsMaterialDesc& desc)
{
  // Freed indices are handed out again, lowest first, as stored shapes name
  // materials by index.
  int index = 1;
  // With slots 0, 1 and 3 taken and 2 freed, the search stops at 2. Without a gap it stops at the
  // array's size, which means append.
  while (index < m_Materials.size() && m_Materials[index] != nullptr)
    ++index;
  if (index > 0xFFFF)
  {
    KIT_REPORT(Output(), kPhysicsErrorOutOfMemory, "CreateMaterial: no material index is free");
    return nullptr;
  }
  KitMaterial* material = KitNew<KitMaterial>(*this, uint16_t(index), PhysicsMaterialDesc{});
  // Loading over defaults means that an invalid description is reported but still yields a
  // material, with default values.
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
  // The address is compared as well, as another scene may have a material with the same index.
  if (index == 0 || index >= m_Materials.size() || m_Materials[index] != &material)
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidOperation, "ReleaseMaterial: the default material stays; others must be this scene's");
    return;
  }
  KitDelete(m_Materials[index]);
  // The slot is emptied, not removed, so the other materials keep their indices.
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
    // The table stays symmetric, so PairCollides needs to read one row only: for groups 3 and 7,
    // bit 7 of row 3 and bit 3 of row 7 change together.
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
  // Both orders are written, as ReportContacts looks flags up by the order of the pair's actors.
  // The flags replace the earlier ones and select which contact events are sent.
  m_ActorGroupPairFlags[group1][group2] = flags;
  m_ActorGroupPairFlags[group2][group1] = flags;
}

uint32_t KitScene::GetActorGroupPairFlags(uint16_t group1, uint16_t group2) const
{
  if (!CheckGroups(group1, group2, kPhysicsActorGroupCount, "GetActorGroupPairFlags: actor groups are 0 to 2"))
    return 0;
  return m_ActorGroupPairFlags[group1][group2];
}

// The same key for both orders: (5, 2) and (2, 5) both give 2 in the high half and 5 in the low
// half.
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
  // m_IgnoredPairs is kept sorted and without duplicates, which the binary searches in
  // PairCollides and GetShapePairFlags depend on.
  const uint64_t key = PairKey(a.ID(), b.ID());
  // Taking the address of element 0 is valid only when there is one; with nothing in the array the
  // search ends at once and position is 0.
  uint64_t* begin = m_IgnoredPairs.size() > 0 ? &m_IgnoredPairs[0] : nullptr;
  uint64_t* end = begin + m_IgnoredPairs.size();
  uint64_t* at = std::lower_bound(begin, end, key);
  const bool present = at != end && *at == key;
  const int position = int(at - begin);
  // Sleeping bodies are woken only if the pair really changes, so that they notice the new filter.
  if (present != ((flags & kPhysicsIgnorePair) != 0))
  {
    KitWakeBodies::Wake(a.Object());
    KitWakeBodies::Wake(b.Object());
  }
  if ((flags & kPhysicsIgnorePair) != 0 && !present)
  {
    // push_back may move the array, so the code goes on with position and not with the pointers.
    // The extra element only makes room: inserting 25 into 10, 20, 30 gives 10, 20, 30, 25, then
    // 30 moves up and 25 lands at position 2.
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

// Makes cloths, wheels, remembered trigger pairs and ignored pairs let go of a shape before it
// disappears. No leave event follows for its trigger pairs, since ReportTriggers no longer finds
// them.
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
  // Kept pairs move to the front in their old order, as ReportTriggers merges this list by rising
  // key.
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
    // The shape's ID may be in either half of the key. Order is kept, so the list remains sorted.
    if (uint32_t(key >> 32) != shape.ID() && uint32_t(key) != shape.ID())
      m_IgnoredPairs[kept++] = key;
  }
  m_IgnoredPairs.resize(kept);
}

bool KitScene::PairCollides(const KitShape& a, const KitShape& b) const
{
  // Shapes of one actor never collide with each other, and a disable flag on either shape or
  // either actor is enough.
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
  // One colliding pair of children is enough to keep the objects' pair; KitChildPairCollides then
  // sorts out the single children. Both objects must have a kit shape, which KitNearCallback has
  // checked.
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
  // One count serves the whole world, so the most demanding user sets it. Without users it stays
  // at 1.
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
  // Damping is split around the tick, one half here and the other in PostTick.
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
    // Compares squares, so a root is taken only when the cap is exceeded. With a cap of 7 and a
    // speed of 10 the velocity is scaled by 0.7, which keeps its axis. A negative cap means no
    // limit.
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
  // Also marks that reports are due: zero or more means a step is waiting for FetchResults,
  // negative means none.
  m_PendingReportStep = elapsedTime;
  if (elapsedTime == 0.0f)
  {
    // Nothing moves, but the touching pairs are found.
    m_World->performDiscreteCollisionDetection();
    return;
  }
  // Zero substeps make Bullet take the elapsed time in one step. The fixed method cuts it up: 0.05
  // with a timestep of 0.02 runs two ticks and carries 0.01 to the next call. Time beyond
  // m_MaxIter ticks is dropped.
  if (m_TimeStepMethod == kPhysicsTimeStepVariable)
    m_World->stepSimulation(elapsedTime, 0);
  else
    m_World->stepSimulation(elapsedTime, m_MaxIter, m_MaxTimestep);
  // Trigger shapes have collision objects of their own, which Bullet does not move, so they are
  // brought to where the step left their actors.
  for (int i = 0; i < m_Actors.size(); ++i)
    m_Actors[i]->PlaceTriggers();
  // Cloths meet the bodies where this step left them.
  m_Cloths->Step(elapsedTime);
}

// --- Contact and trigger reports -------------------------------------------------

bool IsTrigger(const KitShape& shape) { return (shape.GetFlags() & kPhysicsShapeTrigger) != 0; }

// Unlike PairKey this keeps the order, so (5, 2) and (2, 5) differ. The callers put the pair's
// first actor or its shape, or the trigger, in the high half.
uint64_t OrderedKey(uint32_t first, uint32_t second) { return uint64_t(first) << 32 | second; }

// One contact point of the step, keyed for its place in the report order.
struct KitPointEntry
{
  uint64_t actorKey;
  uint64_t shapeKey;
  // Order of discovery: breaks ties, as std::sort does not keep equal elements in order.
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
      // The filter is asked again, so a pair switched off since the step is not reported.
      if (shape0 == nullptr || shape1 == nullptr || !PairCollides(*shape0, *shape1))
        continue;
      // Bullet's normal points from its second object to its first; the
      // pair's first actor is the one made first.
      const bool swap = shape0->Owner().ID() > shape1->Owner().ID();
      // Exchanging the shapes turns the normal round too, so it points from the pair's second
      // actor to its first in either case. The impulses take the same sign.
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
  // Sorted by actors, then shapes, then discovery, so the order in which pairs are reported does
  // not depend on the order of Bullet's manifolds.
  SortArray(entries, [](const KitPointEntry& a, const KitPointEntry& b) {
    return a.actorKey != b.actorKey ? a.actorKey < b.actorKey : a.shapeKey != b.shapeKey ? a.shapeKey < b.shapeKey : a.sequence < b.sequence;
  });

  // Turns impulses into forces: 0.2 over a step of 0.02 is a force of 10. A step of zero gives
  // zero forces instead of a division by zero.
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
  // Walks two lists sorted by actor key side by side, last step's pairs and this step's points. If
  // pairs A and B touched before and pairs B and C touch now, A ends, B goes on and C starts.
  while (e < entries.size() || previous < m_ContactPairs.size())
  {
    // With the points used up, the largest key makes the remaining old pairs count as ended.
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
    // points is reused for the next pair, so this pointer holds only during the callback.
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
      // A pair appears here once per contact point; the duplicates go after sorting.
      current.push_back(TriggerPairState{OrderedKey(trigger->ID(), other->ID()), trigger, other});
    }
  }
  SortArray(current, [](const TriggerPairState& a, const TriggerPairState& b) { return a.key < b.key; });
  int unique = 0;
  for (int i = 0; i < current.size(); ++i)
  {
    // Equal keys are neighbours now: 4, 4, 7 shrinks to 4, 7.
    if (unique == 0 || current[unique - 1].key != current[i].key)
      current[unique++] = current[i];
  }
  current.resize(unique);

  const auto report = [this](const TriggerPairState& pair, uint32_t status) {
    // The status values are also the shape's flag bits, so a trigger gets only the events it has
    // asked for.
    if ((pair.trigger->GetFlags() & status) != 0 && m_TriggerReport != nullptr)
      m_TriggerReport->OnTrigger(*pair.trigger, *pair.other, status);
  };
  int previous = 0;
  // Runs one round past the end: there the key is the largest possible, so all old pairs still
  // left are reported as leaving.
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
  // Nothing has been simulated since the last fetch, so no event is sent twice.
  if (m_PendingReportStep < 0.0f)
    return true;
  ReportTriggers();
  ReportContacts();
  // Cleared after the contact report, which needs the step to turn impulses into forces.
  m_PendingReportStep = -1.0f;
  m_Joints->ReportBreaks(m_UserNotify);
  return true;
}

// Drops the pairs of an actor about to be deleted, so later reports do not touch its pointer; no
// end event is sent for them. The order stays sorted for ReportContacts.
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
}  // namespace BulletKit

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
  // KitFree hands each block to the current allocator, so a new one may take over only when no
  // block of the old one is live. The same allocator may be given again at any time.
  if (gAllocator != nullptr && gAllocator != allocator && gLiveBlocks != 0)
  {
    KIT_REPORT(*output, kPhysicsErrorInvalidOperation, "CreatePhysicsSDK: another allocator still serves the kit's memory");
    return nullptr;
  }
  // Set before the hooks and before KitNew, which allocates the SDK object itself through them.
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
  // Deleted first, so that its own blocks are gone from the count tested below.
  KitDelete(static_cast<KitSDK*>(&sdk));
  --gLiveSDKs;
  // If another kit or any block remains, the hooks stay, so what is left can still go back to its
  // allocator.
  if (gLiveSDKs == 0 && gLiveBlocks == 0)
    RemoveAllocationHooks();
}

size_t GetPhysicsKitLiveBlockCount() { return gLiveBlocks; }

bool IsPhysicsShapeDescValid(const PhysicsShapeDesc& desc) { return CheckShapeDesc(desc); }

float GetPhysicsParameterDefault(int32_t parameter)
{
  return parameter >= 0 && parameter < kPhysicsParameterCount ? kParameterDefaults[parameter] : 0.0f;
}
