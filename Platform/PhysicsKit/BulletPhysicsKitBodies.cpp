// The kit's shapes and actors over Bullet: a static shape owns a collision
// object, a body's solid shapes sit in one compound, and its triggers follow
// it in objects of their own (see BulletPhysicsKitObjects.h).
#include "Platform/PhysicsKit/BulletPhysicsKitObjects.h"

#include <algorithm>
#include <cmath>

namespace BulletKit
{
// The radius of a sphere that fits inside the skeleton's box: the body's
// swept sphere for continuous collision.
float InnerRadius(const PhysicsCCDSkeleton& skeleton)
{
  // The radius comes from the box the vertices span, taken as if they were all solid. With no
  // vertices there is no box, so the function returns before v[0] is read.
  const PhysicsVec3* v = skeleton.GetVertices();
  if (skeleton.GetVertexCount() == 0)
    return 0.0f;
  PhysicsVec3 lo = v[0], hi = v[0];
  for (size_t i = 1; i < skeleton.GetVertexCount(); ++i)
  {
    lo = PhysicsVec3{std::min(lo.x, v[i].x), std::min(lo.y, v[i].y), std::min(lo.z, v[i].z)};
    hi = PhysicsVec3{std::max(hi.x, v[i].x), std::max(hi.y, v[i].y), std::max(hi.z, v[i].z)};
  }
  // Half the shortest side: a skeleton of 2 by 4 by 6 gives 0.5 * 2 = 1. A flat skeleton has a
  // side of 0 and so gives 0.
  return 0.5f * std::min({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z});
}

// --- Shapes and actors ----------------------------------------------------------
// The closest hit of a single-shape ray, with its mesh face.
struct ClosestRayWithFace : btCollisionWorld::ClosestRayResultCallback
{
  using btCollisionWorld::ClosestRayResultCallback::ClosestRayResultCallback;
  // Bullet reports a ray hit here only when it is nearer than the ones before, so the face written
  // last belongs to the closest hit. The base class then stores the fraction and normal and
  // shortens the search.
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
  // A sleeping neighbour would not notice that its contact with this shape is now filtered
  // differently. Setting the same group again wakes nothing.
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
    // The suspension runs down the wheel's local Y axis. With the hub at height 1, travel 0.3 and
    // radius 0.4, the centre spans 0.7 to 1 and the bounds span 0.3 to 1.4.
    const btVector3 bottom = top - world.getBasis().getColumn(1) * m_Wheel->GetSuspensionTravel();
    const btVector3 r(m_Wheel->GetRadius(), m_Wheel->GetRadius(), m_Wheel->GetRadius());
    lo = top;
    // On a tilted or overturned car the bottom end can be the larger one on some axis, so both
    // ends go through setMin and setMax.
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
  // The wake comes before the flags change because ApplyTriggerFlag may give a dynamic actor's
  // shape a different collision object.
  if (flags != m_Flags && m_Object != nullptr)
    Scene().WakeAround(*m_Object);
  m_Flags = flags;
  // Reads m_Flags, so the new value has to be stored first.
  ApplyTriggerFlag();
}

void KitShape::SetSize(const PhysicsVec3& size)
{
  if (m_Wheel != nullptr)
  {
    KIT_REPORT(Scene().Output(), kPhysicsErrorInvalidOperation, "SetSize: a wheel is sized through its wheel");
    return;
  }
  // Only the type and size go into this description; it exists to run the same check as shape
  // creation.
  PhysicsShapeDesc desc;
  desc.type = m_Type;
  desc.size = size;
  if (!CheckShapeDesc(desc))
  {
    KIT_REPORT(Scene().Output(), kPhysicsErrorInvalidParameter, "SetSize: the size must be finite and not negative");
    return;
  }
  // The old Bullet shape must outlive the swap: the compound or the static object points to it
  // until ShapesChanged or setCollisionShape has put the new one in place. It is deleted last.
  btCollisionShape* old = m_Shape;
  m_Size = size;
  m_Shape = Scene().MakeShape(m_Type, size);
  // The Bullet shape carries a pointer back to its KitShape, and a replacement starts without one.
  m_Shape->setUserPointer(this);
  if (m_Actor.IsDynamic())
    m_Actor.ShapesChanged();
  else if (m_Object != nullptr)
  {
    // Woken twice: here for what touches the old extent, and after the box is updated for what the
    // new extent reaches.
    Scene().WakeAround(*m_Object);
    m_Object->setCollisionShape(m_Shape);
    // Bullet caches a collision algorithm per overlapping pair, chosen for the shapes of that
    // moment, so pairs made with the old shape cannot be kept.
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
  // The round trip through Bullet's transform stores the pose in the form in which Bullet hands it
  // back.
  m_LocalPose = FromBullet(ToBullet(pose));
  // A body's shape may be a child of the compound, which has to be rebuilt. A static shape only
  // has its own object to move.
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
  // Solves world = actor * local for local. With an unrotated actor at x = 10 and a wanted world x
  // of 12, the local x becomes 2.
  SetLocalPose(FromBullet(ToBullet(m_Actor.GetGlobalPose()).inverse() * ToBullet(pose)));
}

// Tests this shape alone through a temporary collision object, without asking the world. Groups
// and flags therefore play no part. The hit is cleared first, so a miss or a refused ray leaves it
// empty.
bool KitShape::Raycast(const PhysicsRay& ray, float maxDistance, PhysicsRaycastHit& hit) const
{
  hit = PhysicsRaycastHit{};
  if (!RayIsValid(ray, maxDistance))
  {
    KIT_REPORT(Scene().Output(), kPhysicsErrorInvalidParameter, "Raycast: invalid ray");
    return false;
  }
  // The cap keeps the end point within a range Bullet can work with when the caller passes a huge
  // distance.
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
  // The fraction is of the capped length, not of maxDistance: 0.25 along a ray of 40 is a distance
  // of 10.
  hit.distance = callback.m_closestHitFraction * length;
  FillMeshHit(*this, callback.face, hit);
  return true;
}

// On a body the flag decides whether the shape sits in the compound or has an object of its own,
// which ShapesChanged sorts out. On a static actor the object stays and only stops or resumes
// answering contacts.
void KitShape::ApplyTriggerFlag()
{
  if (m_Actor.IsDynamic())
  {
    m_Actor.ShapesChanged();
    return;
  }
  if (m_Object == nullptr)
    return;
  // Bullet calls its contact-added callback only for pairs in which an object carries the custom
  // material flag, so it is set again along with the trigger bit.
  int collisionFlags = m_Object->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK;
  if ((m_Flags & kPhysicsShapeTrigger) != 0)
    collisionFlags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  else
    collisionFlags &= ~btCollisionObject::CF_NO_CONTACT_RESPONSE;
  m_Object->setCollisionFlags(collisionFlags);
}

PhysicsScene& KitActor::GetScene() const { return m_Scene; }

// Takes things down from user to used: trigger objects, then the body, then its compound, and the
// shapes last, because the objects before them point to the shapes.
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
    // Has to come while the body is still in the world, since afterwards there is nothing left to
    // find its neighbours by.
    m_Scene.WakeAround(*m_Body);
    world.removeRigidBody(m_Body);
    // Takes back the count that MakeBody or SetSolverIterationCount registered with the scene.
    m_Scene.AddSolverIterations(m_SolverIterations, -1);
    // A btRigidBody does not own its motion state. The pointer is read from the body, so this goes
    // before the body's own deletion.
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
  if (desc.type == kPhysicsShapeHeightField && m_Body != nullptr)
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidParameter, "CreateShape: a height field needs a static actor");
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
  // ShapesChanged walks m_Shapes, so the shape must be listed before it runs.
  m_Shapes.push_back(shape);
  if (m_Body == nullptr)
  {
    m_Scene.AddStaticObject(*shape, ToBullet(m_Pose));
    return shape;
  }
  // Naming the body as the shape's object marks it as solid for now. ShapesChanged then leaves a
  // solid in the compound and gives a trigger its own object. A wheel gets no collision object.
  if (shape->Wheel() == nullptr)
    shape->SetObject(m_Body);
  ShapesChanged();
  return shape;
}

// The shape leaves the list first, so that ShapesChanged rebuilds the compound without it, and its
// memory goes last, when the world no longer refers to it.
void KitActor::ReleaseShape(PhysicsShape& released)
{
  KitShape* shape = static_cast<KitShape*>(&released);
  if (m_Shapes.findLinearSearch(shape) == m_Shapes.size())
  {
    KIT_REPORT(m_Scene.Output(), kPhysicsErrorInvalidOperation, "ReleaseShape: the shape is not this actor's");
    return;
  }
  // Bullet's remove swaps the last element into the gap, so the order of m_Shapes can change, and
  // with it which shape counts as the first solid.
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

// Brings the body in line with m_Shapes after a shape is added, removed, resized, moved or
// switched between solid and trigger. It first settles which object each shape belongs to, then
// rebuilds the compound, places the triggers and refreshes the continuous collision values. A
// static actor has nothing to rebuild.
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
    // An object equal to the body, or none, means that the trigger has not yet been given one of
    // its own.
    if (trigger && (shape.Object() == m_Body || shape.Object() == nullptr))
      m_Scene.AddTriggerObject(shape);
    else if (!trigger && shape.Object() != m_Body)
    {
      // The shape was a trigger until now: its own object goes, and pointing it at the body is
      // what makes PlaceChildren take it in.
      m_Scene.RemoveTriggerObject(shape);
      shape.SetObject(m_Body);
    }
    if (trigger)
    {
      // SetSize may have replaced the Bullet shape, so the trigger's object is pointed at the
      // present one each time.
      shape.Object()->setCollisionShape(shape.Shape());
      m_Scene.ForgetPairs(*shape.Object());
    }
    else if (firstSolid == nullptr)
      firstSolid = &shape;
  }
  // Takes in the shapes whose object is the body, so it has to follow the loop that decides this.
  PlaceChildren();
  PlaceTriggers();
  // The body points to its first solid shape, or to its first shape of another kind when it has
  // only triggers or wheels, or to null when it has none.
  m_Body->setUserPointer(firstSolid != nullptr ? firstSolid : m_Shapes.size() > 0 ? m_Shapes[0] : nullptr);
  float sweep = 0.0f;
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    if (const PhysicsCCDSkeleton* skeleton = m_Shapes[i]->GetCCDSkeleton())
    {
      const float r = InnerRadius(*skeleton);
      // Zero stands for no radius yet, and after that the smallest wins: skeletons with radii 0.5
      // and 0.2 give a sweep of 0.2.
      sweep = sweep == 0.0f ? r : std::min(sweep, r);
    }
  }
  // Bullet sweeps the body's sphere once it moves further than the sphere
  // in one step.
  m_Body->setCcdSweptSphereRadius(sweep);
  // Bullet reads a threshold of 0 as continuous collision switched off, which is what a body
  // without a skeleton gets.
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
  // Covers wheels, which have no object, and solids, which move with the body's compound.
  if (shape.Object() == nullptr || shape.Object() == m_Body)
    return;
  // A body's triggers follow it every step and support nothing.
  const bool supports = m_Body == nullptr;
  // Wakes what rests on the shape where it stands now; the second wake below covers the place it
  // arrives at.
  if (supports)
    m_Scene.WakeAround(*shape.Object());
  shape.Object()->setWorldTransform(ToBullet(GetGlobalPose()) * ToBullet(shape.LocalPose()));
  // An object outside the world has no broadphase entry to update.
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
    // A kinematic body takes its pose from the motion state in the next step, so without this it
    // would go back to the old place.
    m_Body->getMotionState()->setWorldTransform(body);
    // Bullet works out a kinematic body's velocity from the step between this transform and the
    // new one, so a stale value would turn the teleport into a very fast move.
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

// The setter is passed as a member pointer, so that one check and one report serve whichever
// velocity the caller wants to set.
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

// Shared guard of the body setters: it reports both a missing body and a bad argument. The caller
// evaluates valid before the call, even for a static actor, so that expression must not touch
// m_Body.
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
  // A box size holds half extents: (1, 2, 3) is a box of 2 by 4 by 6 with volume 48. A capsule has
  // its radius in x and the length of its cylinder in y, so radius 1 and length 2 give 2 pi + 4/3
  // pi, about 10.47.
  const PhysicsVec3 s = shape.GetSize();
  const float pi = 3.14159265f;
  switch (shape.GetType())
  {
  case kPhysicsShapeBox: return 8.0f * s.x * s.y * s.z;
  case kPhysicsShapeSphere: return 4.0f / 3.0f * pi * s.x * s.x * s.x;
  case kPhysicsShapeCapsule: return pi * s.x * s.x * s.y + 4.0f / 3.0f * pi * s.x * s.x * s.x;
  case kPhysicsShapeWheel:
  case kPhysicsShapeHeightField: return 0.0f;
  default: return MeshShapeVolume(shape);
  }
}

// Builds the Bullet body with mass 0 and lets ChangeBodyFlags give it its real mass, kinematic
// state and gravity. The mass frame and the compound must exist first, because the body's start
// pose and shape come from them.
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
  // A zero inertia in the description asks for one computed from the first shape; without such a
  // shape it stays at 1 on each axis.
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
  // A negative threshold selects the SDK's default, which is kept squared: a parameter of 0.0225
  // becomes 0.15. The max keeps a negative parameter out of the square root.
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
  // The stored kinematic bit is flipped on purpose, so that ChangeBodyFlags sees a change
  // whichever state is wanted and runs its whole switch.
  const uint32_t flags = m_BodyFlags;
  // The kinematic switch below adds the body to the world.
  m_BodyFlags = flags ^ kPhysicsBodyKinematic;
  // ChangeBodyFlags counts a body as having been kinematic only while it is in the world. Without
  // this early add, a body meant to be dynamic would show no change and skip the switch.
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
  // Emptied from the back, so that no child has to be moved into a gap.
  while (m_Compound->getNumChildShapes() > 0)
    m_Compound->removeChildShapeByIndex(m_Compound->getNumChildShapes() - 1);
  // Shapes are placed in the actor's frame, but Bullet puts a body's origin at its centre of mass.
  // With the mass frame at y = 1, a shape at the actor's origin becomes a child at y = -1.
  const btTransform toMass = m_MassFrame.inverse();
  for (int i = 0; i < m_Shapes.size(); ++i)
  {
    if (m_Shapes[i]->Object() == m_Body)
      m_Compound->addChildShape(toMass * ToBullet(m_Shapes[i]->LocalPose()), m_Shapes[i]->Shape());
  }
  // A body with only triggers or wheels still gets one child, an empty shape that collides with
  // nothing.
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
  // Bullet caches the inverse inertia in world axes, which setMassProps leaves as it was.
  m_Body->updateInertiaTensor();
  const uint32_t f = m_BodyFlags;
  // A factor of 0 cancels motion along that world axis, 1 leaves it free.
  m_Body->setLinearFactor(btVector3((f & kPhysicsBodyFrozenPositionX) ? 0.0f : 1.0f, (f & kPhysicsBodyFrozenPositionY) ? 0.0f : 1.0f,
                                    (f & kPhysicsBodyFrozenPositionZ) ? 0.0f : 1.0f));
  m_Body->setAngularFactor(btVector3((f & kPhysicsBodyFrozenRotationX) ? 0.0f : 1.0f, (f & kPhysicsBodyFrozenRotationY) ? 0.0f : 1.0f,
                                     (f & kPhysicsBodyFrozenRotationZ) ? 0.0f : 1.0f));
}

// A change of the kinematic bit takes the body out of the world and puts it back. The other flags
// are applied in place. Gravity is set last, since adding a body to the world or changing its mass
// can overwrite it.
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
      // A speed left over from dynamic motion would otherwise carry on in a body that now moves by
      // its targets.
      m_Body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
      m_Body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
      // Bullet does not read the motion state of a sleeping kinematic body, so it must not fall
      // asleep. Forcing is needed on the way back too, because a plain setActivationState does not
      // leave this state.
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
    // addRigidBody looks at the static flag that a mass of 0 sets, so the mass has to be right
    // before the body joins.
    ApplyMassProperties();
    world.addRigidBody(m_Body);
  }
  ApplyMassProperties();
  if ((flags & kPhysicsBodyDisableGravity) != 0)
  {
    // The flag stops the world from handing its gravity to the body later; the zero vector clears
    // what it already has.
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
  // Bullet takes a mass of 0 for a static object, so 0 is refused. On a kinematic body the mass is
  // only remembered until the body turns dynamic.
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
  // The pose has to be read before the frame changes, because it is derived from it. For an actor
  // at y = 5 and a new frame at y = 1, the body moves to y = 6 and its child to y = -1, so the
  // shape stays at 5.
  m_MassFrame = ToBullet(pose);
  PlaceChildren();
  SetGlobalPose(actorPose);
}

// Finds mass, centre of mass and principal inertia from the solid shapes. A total mass above 0
// takes precedence over the density. It returns false, with the body unchanged, when there is no
// solid shape or no usable mass comes out.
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
  // Written as a negation so that NaN fails too. A density with shapes of no volume also ends
  // here.
  if (!(mass > 0.0f) || !IsFinite(mass))
    return false;
  // Shares go by volume: density 2 with volumes 1 and 3 gives a mass of 8, split 2 and 6. When no
  // shape has volume, they all weigh the same.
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
  // Runs after the move, because the world inertia depends on the orientation that
  // SetCMassOffsetLocalPose has just given the body.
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
  // Bullet sets both thresholds in one call, so the other one is read back and passed through.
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
  // The old count must be withdrawn while m_SolverIterations still holds it.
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

// The motion state holds the target until the step reaches it, and every
// teleport writes it too, so it is the pose the body goes to next.
PhysicsPose KitActor::GetMoveTarget() const
{
  if (m_Body == nullptr)
    return m_Pose;
  btTransform target;
  m_Body->getMotionState()->getWorldTransform(target);
  return FromBullet(target * m_MassFrame.inverse());
}

// Turns the four modes into the two things Bullet takes, a force gathered until the step or an
// impulse applied at once. A kinematic body ignores the call without a report.
void KitActor::Push(const PhysicsVec3& value, bool local, bool torque, int32_t mode, bool wakeUp)
{
  const bool known = mode == kPhysicsForce || mode == kPhysicsImpulse || mode == kPhysicsVelocityChange || mode == kPhysicsAcceleration;
  if (!CheckBody(IsFinite(value) && known, "AddForce: a finite value and a known mode are needed"))
    return;
  if ((m_BodyFlags & kPhysicsBodyKinematic) != 0)
    return;
  btVector3 v = ToBullet(value);
  // The value is given in the actor's axes. The transposed mass frame turns it into the body's
  // axes, and the body's rotation turns that into world axes.
  if (local)
    v = m_Body->getWorldTransform().getBasis() * (m_MassFrame.getBasis().transpose() * v);
  const bool massless = mode == kPhysicsVelocityChange || mode == kPhysicsAcceleration;
  // Bullet divides by the mass, so a mode that ignores mass multiplies by it first: an
  // acceleration of 3 on a mass of 4 becomes a force of 12. For turning, the world inertia takes
  // the mass's place.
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

// Push applies the force at the centre of mass and does the waking; the rest adds only the turning
// it causes.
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
  // Lever arm crossed with force: 1 along X from the centre with a force of 5 along Y turns the
  // body with 5 about Z.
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
  // Bullet wants the offset from the centre of mass, in world axes, and adds the spin crossed with
  // it to the linear velocity.
  return FromBullet(m_Body->getVelocityInLocalPoint(ToBullet(worldPoint) - m_Body->getCenterOfMassPosition()));
}

void KitActor::PutToSleep()
{
  if (!CheckBody(true, "PutToSleep: a dynamic actor is needed") || (m_BodyFlags & kPhysicsBodyKinematic) != 0)
    return;
  // Without this the body would go on at its old speed when something wakes it.
  m_Body->setLinearVelocity(btVector3(0.0f, 0.0f, 0.0f));
  m_Body->setAngularVelocity(btVector3(0.0f, 0.0f, 0.0f));
  m_Body->setActivationState(ISLAND_SLEEPING);
}

bool KitActor::SaveBodyToDesc(PhysicsBodyDesc& desc) const
{
  if (m_Body == nullptr)
    return false;
  // Mass and inertia come from the kit's own copies, because Bullet holds 0 for a kinematic body.
  desc.mass = m_Mass;
  desc.linearDamping = m_LinearDamping;
  desc.angularDamping = m_AngularDamping;
  desc.solverIterationCount = m_SolverIterations;
  // The kinematic state travels in the flags, and MakeBody accepts it from either place.
  desc.kinematic = false;
  desc.flags = m_BodyFlags;
  desc.linearVelocity = GetLinearVelocity();
  desc.angularVelocity = GetAngularVelocity();
  desc.massSpaceInertia = FromBullet(m_Inertia);
  desc.massLocalPose = FromBullet(m_MassFrame);
  desc.maxAngularVelocity = m_MaxAngularVelocity;
  // These are the thresholds in force, so a default chosen by a negative value is saved as the
  // number it stood for.
  desc.sleepLinearVelocity = m_Body->getLinearSleepingThreshold();
  desc.sleepAngularVelocity = m_Body->getAngularSleepingThreshold();
  return true;
}
}  // namespace BulletKit
