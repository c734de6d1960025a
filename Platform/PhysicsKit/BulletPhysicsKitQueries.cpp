// The kit scene's queries over Bullet: rays, sweeps and overlaps, filtered
// by shape kind, group and flags (see BulletPhysicsKitObjects.h).
#include "Platform/PhysicsKit/BulletPhysicsKitObjects.h"

#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btPointCollector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>
#include <algorithm>
#include <cmath>

namespace BulletKit
{
// Answers only whether some accepted shape lies on the ray, with no hit record to fill. An invalid
// ray is reported as an error and then reads the same as a miss, so a caller can't tell the two
// apart from the result.
bool KitScene::RaycastAnyShape(const PhysicsRay& ray, int32_t shapesType, uint32_t groups, float maxDistance) const
{
  if (!RayIsValid(ray, maxDistance))
  {
    KIT_REPORT(Output(), kPhysicsErrorInvalidParameter, "RaycastAnyShape: invalid ray");
    return false;
  }
  // Bullet takes a ray as two end points, so the length must be settled before the far end is
  // worked out. A maxDistance beyond kLongestRay is shortened without an error.
  const float length = std::min(maxDistance, kLongestRay);
  KitClosestRay callback(KitRayFilter{shapesType, groups}, true);
  const btVector3 from = ToBullet(ray.origin);
  m_World->rayTest(from, from + ToBullet(ray.direction) * length, callback);
  return callback.hasHit();
}

PhysicsShape* KitScene::RaycastClosestShape(const PhysicsRay& ray, int32_t shapesType, PhysicsRaycastHit& hit, uint32_t groups,
                                            float maxDistance) const
{
  // Reset before the ray is checked, so a refused ray or a miss leaves default values and not
  // those of an earlier query.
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
  // The fraction runs from 0 at the origin to 1 at the far end. With a length of 50, a fraction of
  // 0.2 puts the impact a fifth of the way along and gives a distance of 10.
  hit.worldImpact = FromBullet(from.lerp(to, callback.fraction));
  hit.worldNormal = FromBullet(callback.normal.normalized());
  hit.distance = callback.fraction * length;
  FillMeshHit(*hit.shape, callback.face, hit);
  return hit.shape;
}

// --- Queries beyond the closest ray ----------------------------------------------

// Hands every accepted hit on the ray to the report, until it answers false.
struct KitAllRays : btCollisionWorld::RayResultCallback
{
  // The end points and length must be the ones given to rayTest, because fractions are turned back
  // into positions with them. The report is held by reference and has to outlive the test.
  KitAllRays(const KitRayFilter& filter, PhysicsUserRaycastReport& report, const btVector3& from, const btVector3& to, float length)
      : filter(filter), report(report), from(from), to(to), length(length)
  {
  }
  // First of two filter steps: it drops whole objects before Bullet tests their geometry. The
  // shape that was really struck is only known in addSingleResult, which filters again.
  bool needsCollision(btBroadphaseProxy* proxy) const override
  {
    return !stopped && filter.Accepts(static_cast<const btCollisionObject*>(proxy->m_clientObject));
  }
  btScalar addSingleResult(btCollisionWorld::LocalRayResult& result, bool normalInWorldSpace) override
  {
    const KitShape* shape = HitShape(result);
    // Handing back the current fraction leaves the ray as long as it was, so a refused shape
    // doesn't hide accepted ones behind it.
    if (stopped || !filter.Accepts(shape))
      return m_closestHitFraction;
    // Bullet may give the normal in the object's frame. Only the rotation is applied then, since a
    // direction must not be moved by the object's position.
    const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                : result.m_collisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    PhysicsRaycastHit hit;
    hit.shape = const_cast<KitShape*>(shape);
    hit.worldImpact = FromBullet(from.lerp(to, result.m_hitFraction));
    hit.worldNormal = FromBullet(normal.normalized());
    hit.distance = result.m_hitFraction * length;
    FillMeshHit(*shape, HitFace(result.m_localShapeInfo), hit);
    // Counted before the report answers, so the hit that ends the query is included in the total.
    ++count;
    // A fraction of 0 culls everything left.
    stopped = !report.OnHit(hit);
    // Staying at 1 keeps the whole ray open. Were the fraction lowered to a first hit at 0.7,
    // another at 0.9 would be culled and never reported. Hits therefore arrive in the order Bullet
    // finds them, not by distance.
    m_closestHitFraction = stopped ? 0.0f : 1.0f;
    return m_closestHitFraction;
  }
  KitRayFilter filter;
  PhysicsUserRaycastReport& report;
  btVector3 from, to;
  float length;
  uint32_t count = 0;
  // Backs up the zero fraction: both filter steps check it, so OnHit isn't called again after it
  // has answered false, even if Bullet still hands over results.
  bool stopped = false;
};

// Returns the number of hits reported, not of distinct shapes: a shape for which Bullet gives
// several hits counts once for each.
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

// An object can carry several kit shapes, so the child index from the result is needed to tell
// which one was struck.
const KitShape* SweepShape(const btCollisionWorld::LocalConvexResult& result)
{
  return ChildShape(result.m_hitCollisionObject, ChildIndex(result.m_localShapeInfo));
}

// Keeps the closest accepted hit, or every one up to the buffer's end.
struct KitSweepHits : btCollisionWorld::ConvexResultCallback
{
  // With all set, hits needs room for maxHits entries. Otherwise only the first entry is written,
  // and the caller must make sure that it exists.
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
    // Once the buffer is full, later hits are dropped even if they are nearer. What is kept
    // follows the order of arrival, and the entries aren't sorted by t.
    if (!filter.Accepts(shape) || (all && count >= maxHits))
      return m_closestHitFraction;
    PhysicsSweepQueryHit& hit = hits[all ? count : 0];
    // A fraction of the motion, not a distance: with a motion 4 units long, 0.25 means contact
    // after 1 unit.
    hit.t = result.m_hitFraction;
    hit.hitShape = const_cast<KitShape*>(shape);
    // Despite the member's name, Bullet gives this point in world space for convex sweeps, so the
    // object's transform is not applied.
    hit.point = FromBullet(result.m_hitPointLocal);
    const btVector3 normal = normalInWorldSpace ? result.m_hitNormalLocal
                                                : result.m_hitCollisionObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
    hit.normal = FromBullet(normal.normalized());
    // Sweeps give no face. Writing 0 keeps an old value in a reused buffer from showing through.
    hit.faceID = 0;
    if (all)
      ++count;
    else
    {
      // Bullet leaves out hits beyond m_closestHitFraction, so lowering it makes each later hit
      // replace the first entry only if it is no farther. After 0.6, a hit at 0.4 overwrites it
      // and the count stays 1; one at 0.8 is not handed over.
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

// A null buffer is fine as long as maxHits is 0. Zero motion also passes and is answered with no
// hits in SweepConvex.
bool SweepIsValid(const PhysicsVec3& motion, uint32_t maxHits, const PhysicsSweepQueryHit* hits)
{
  return IsFinite(motion) && (maxHits == 0 || hits != nullptr);
}

// The common end of the capsule and actor sweeps. It expects checked arguments, and flags carries
// two things at once: the mask of shape kinds and the choice between all hits and the closest.
uint32_t KitScene::SweepConvex(const btConvexShape& shape, const btTransform& from, const btVector3& motion, uint32_t flags,
                               uint32_t maxHits, PhysicsSweepQueryHit* hits, uint32_t groups, const KitActor* exclude,
                               uint32_t skipFlags) const
{
  // The closest-hit mode writes hits[0] without looking at maxHits, so 0 has to leave here. A
  // sweep without motion finds nothing, even where the shape already overlaps another.
  if (maxHits == 0 || motion.length2() == 0.0f)
    return 0;
  KitRayFilter filter{int32_t(flags & kPhysicsAllShapes), groups, skipFlags, exclude};
  KitSweepHits callback(filter, (flags & kPhysicsSweepAllHits) != 0, maxHits, hits);
  // The end pose copies the start's rotation and differs only in origin, so the shape slides
  // without turning.
  btTransform to = from;
  to.setOrigin(from.getOrigin() + motion);
  m_World->convexSweepTest(&shape, from, to, callback, 0.0f);
  return callback.count;
}

// The capsule's own frame: Bullet's capsules stand along y.
btTransform CapsuleFrame(const PhysicsCapsule& capsule, float& height)
{
  // For p0 (0,0,0) and p1 (4,0,0), height becomes 4, the origin (2,0,0), and the rotation turns y
  // onto x. The height is that of the segment alone, without the round caps, as btCapsuleShape
  // expects.
  const btVector3 p0 = ToBullet(capsule.p0);
  const btVector3 axis = ToBullet(capsule.p1) - p0;
  height = axis.length();
  btQuaternion rotation = btQuaternion::getIdentity();
  // Equal end points give no direction to divide out. The identity rotation serves, since such a
  // capsule is a sphere.
  if (height > 0.0f)
  {
    const btVector3 up(0.0f, 1.0f, 0.0f);
    const btVector3 direction = axis / height;
    // Turning up onto its opposite has no shortest arc: any half turn about x does.
    rotation = direction.dot(up) < -0.9999f ? btQuaternion(btVector3(1.0f, 0.0f, 0.0f), SIMD_PI) : shortestArcQuat(up, direction);
  }
  // Bullet's capsule is centred on its origin, hence the midpoint and not p0.
  return btTransform(rotation, p0 + axis * 0.5f);
}

bool CapsuleIsValid(const PhysicsCapsule& capsule)
{
  return IsFinite(capsule.p0) && IsFinite(capsule.p1) && IsFinite(capsule.radius) && capsule.radius >= 0.0f;
}

// The caller passes the refusal text, so the error names the public query that was called and not
// this helper.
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
  // A radius of 0 is valid input, but the probe always gets some thickness: 0 becomes 1e-5, while
  // 0.3 stays as it is.
  btCapsuleShape probe(std::max(capsule.radius, 1e-5f), height);
  return SweepConvex(probe, frame, ToBullet(motion), flags, maxHits, hits, groups, exclude, skipFlags);
}

uint32_t KitScene::LinearCapsuleSweep(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags, uint32_t maxHits,
                                      PhysicsSweepQueryHit* hits, uint32_t groups) const
{
  return SweepCapsule(capsule, motion, flags, maxHits, hits, groups, nullptr, kPhysicsShapeDisableRaycasting,
                      "LinearCapsuleSweep: invalid capsule, motion or hit buffer");
}

// Unlike LinearCapsuleSweep, this passes the trigger and disabled-collision flags to skip, not the
// raycasting one, and can leave out one actor, such as the one being moved.
uint32_t KitScene::LinearCapsuleSweepSolids(const PhysicsCapsule& capsule, const PhysicsVec3& motion, uint32_t flags,
                                            uint32_t maxHits, PhysicsSweepQueryHit* hits, uint32_t groups,
                                            const PhysicsActor* ignore) const
{
  return SweepCapsule(capsule, motion, flags, maxHits, hits, groups, FindActor(ignore),
                      kPhysicsShapeTrigger | kPhysicsShapeDisableCollision,
                      "LinearCapsuleSweepSolids: invalid capsule, motion or hit buffer");
}

// Sweeps the actor's shapes one by one through the world, passing over its triggers and excluding
// the actor itself so that it can't hit its own shapes.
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
  // In all-hits mode the loop ends when the buffer is full. In closest mode count stays 0 until
  // after the loop, so every shape is tried, unless maxHits is 0 and none is.
  for (int i = 0; i < m_Shapes.size() && count < maxHits; ++i)
  {
    const KitShape& shape = *m_Shapes[i];
    if ((shape.GetFlags() & kPhysicsShapeTrigger) != 0)
      continue;
    const btTransform from = ToBullet(shape.GetGlobalPose());
    // Bullet can sweep only convex shapes, and this cast is unchecked: it relies on Shape()
    // holding one.
    const btConvexShape& convex = *static_cast<const btConvexShape*>(shape.Shape());
    if (all)
    {
      // Each shape continues where the last one ended: with maxHits 8 and 3 found, the next gets 5
      // places from hits + 3. Something struck by two of the actor's shapes takes two entries.
      count += m_Scene.SweepConvex(convex, from, ToBullet(motion), flags, maxHits - count, hits + count, 0xFFFFFFFFu, this);
      continue;
    }
    PhysicsSweepQueryHit hit;
    // The fractions can be compared across shapes because all of them travel the same motion. On a
    // tie the earlier shape's hit stays.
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
  // Accepted shapes are appended to the caller's array, which is not cleared first.
  KitCandidates(const KitRayFilter& filter, const btVector3& min, const btVector3& max, btAlignedObjectArray<KitShape*>& shapes)
      : filter(filter), min(min), max(max), shapes(shapes)
  {
  }
  bool process(const btBroadphaseProxy* proxy) override
  {
    const btCollisionObject* object = static_cast<const btCollisionObject*>(proxy->m_clientObject);
    const KitShape* first = ShapeOf(object);
    // An object without a kit shape is passed over; answering true lets the search go on.
    if (first == nullptr)
      return true;
    first->Owner().AnyShapeOf(object, [this](const KitShape& shape) {
      PhysicsVec3 lo, hi;
      shape.GetWorldBounds(lo, hi);
      // The broadphase box belongs to the whole object and may span gaps between its shapes.
      // Testing each shape's own bounds drops those that merely share an object with a near one.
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
  // Sorting by ID makes the order independent of how the broadphase walks its tree. The size check
  // also keeps &shapes[0] away from an empty array.
  if (shapes.size() > 1)
    std::sort(&shapes[0], &shapes[0] + shapes.size(), [](const KitShape* a, const KitShape* b) { return a->ID() < b->ID(); });
}

bool SphereIsValid(const PhysicsSphere& sphere)
{
  return IsFinite(sphere.center) && IsFinite(sphere.radius) && sphere.radius >= 0.0f;
}

// Works on bounds alone: a tiny shape at (0.9, 0.9, 0.9) is reported for a sphere of radius 1 at
// the origin, though it is about 1.56 away. CheckOverlapSphere does the exact test.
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
  // The report gets all shapes in one call, and none at all when nothing was found. The array is
  // local, so the pointer to it is good only during the call.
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
    // The candidates only share bounds with the sphere; this settles it exactly, and the first
    // success ends the search.
    if (shapes[i]->CheckOverlapSphere(sphere))
      return true;
  }
  return false;
}

// Whether two convex shapes at their poses meet (GJK, margins included).
bool ConvexesMeet(const btConvexShape& a, const btTransform& poseA, const btConvexShape& b, const btTransform& poseB)
{
  // GJK measures the gap between separate shapes. Once they overlap it needs the penetration
  // solver, which yields a negative distance.
  btVoronoiSimplexSolver simplex;
  btGjkEpaPenetrationDepthSolver depth;
  btGjkPairDetector detector(&a, &b, &simplex, &depth);
  btGjkPairDetector::ClosestPointInput input;
  input.m_transformA = poseA;
  input.m_transformB = poseB;
  btPointCollector output;
  detector.getClosestPoints(input, output, nullptr);
  // Touching counts as meeting, at a distance of 0. Without a result the distance means nothing,
  // so that reads as apart.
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
  // The bounds come from the probe at its pose, so they include the caps and the smallest radius
  // set above.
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
  // Checked here too, because this method can be called on a shape directly, without the scene's
  // check.
  if (!SphereIsValid(sphere))
    return false;
  // In the shape's own frame the box is axis-aligned and the capsule stands along y, so clamping
  // is enough to find the nearest point.
  const btVector3 local = ToBullet(GetGlobalPose()).invXform(ToBullet(sphere.center));
  btVector3 nearest(0.0f, 0.0f, 0.0f);
  float reach = sphere.radius;
  switch (m_Type)
  {
  case kPhysicsShapeBox:
    // m_Size holds half extents here. With (1,1,1) and a centre at (3,0,0), the nearest point is
    // (1,0,0), so a radius of 2 just touches. A centre inside the box clamps to itself and
    // overlaps at any radius.
    nearest = btVector3(std::clamp(local.x(), -m_Size.x, m_Size.x), std::clamp(local.y(), -m_Size.y, m_Size.y),
                        std::clamp(local.z(), -m_Size.z, m_Size.z));
    break;
  case kPhysicsShapeSphere: reach += m_Size.x; break;
  default:
    // For the capsule, m_Size.y is the full segment length and m_Size.x the radius. With 2 and
    // 0.5, a centre at (0,3,0) has its nearest point at (0,1,0), 2 away, so a sphere of radius 1.5
    // just touches.
    nearest = btVector3(0.0f, std::clamp(local.y(), -0.5f * m_Size.y, 0.5f * m_Size.y), 0.0f);
    reach += m_Size.x;
    break;
  }
  // Comparing squares saves a root and is valid because neither the distance nor the reach is
  // negative.
  return (local - nearest).length2() <= reach * reach;
}
}  // namespace BulletKit
