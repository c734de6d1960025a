// The physics manager's scene queries: rays, capsule casts and sphere and
// capsule overlaps on the main scene. The all-hits queries fill arrays that
// live for the process and are reused by the next call of the same query.
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/MeshCollider.h"

#include <cfloat>
#include <cmath>
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/KitConversions.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Geometry/Ray.h"

namespace
{
constexpr float kMinDirectionLength = 0.00001f;


// A distance the queries take: not NaN, not negative; +infinity is allowed.
bool IsQueryDistance(float distance) { return !std::isnan(distance) && distance >= 0.0f; }
// Stricter than the distance rule: an infinite radius is refused as well, while zero passes.
bool IsQueryRadius(float radius) { return std::isfinite(radius) && radius >= 0.0f; }

// The kit takes the largest float for a ray without end.
float RayLength(float distance) { return distance == std::numeric_limits<float>::infinity() ? FLT_MAX : distance; }

// The scene when a ray may be cast at all, and the ray for the kit.
PhysicsScene* PrepareRay(const Ray& ray, float maxDistance, PhysicsRay& kitRay)
{
  // A copy, because PrepareQueryDirection normalises its argument in place. The kit ray is written
  // only once the origin, direction and distance have all passed.
  Vector3f direction = ray.GetDirection();
  if (!IsFinite(ray.GetOrigin()) || !PrepareQueryDirection(direction, maxDistance))
    return nullptr;
  kitRay = PhysicsRay{ToKit(ray.GetOrigin()), ToKit(direction)};
  // This may be null too, so one null test in the caller covers both a refused ray and a kit that
  // is not running.
  return GetPhysicsScene();
}

PhysicsCapsule KitCapsule(const Vector3f& p0, const Vector3f& p1, float radius)
{
  return PhysicsCapsule{ToKit(p0), ToKit(p1), radius};
}

// Hands the array back as the last query left it. The user must empty or resize it: RaycastAll
// clears it, the sweeps go through FillSweepHits.
dynamic_array<RaycastHit>& SharedHits(dynamic_array<RaycastHit>*& hits)
{
  if (hits == nullptr)
    hits = new dynamic_array<RaycastHit>(kMemPhysics);
  return *hits;
}

// One array per all-hits query, made on first use, kept to process exit.
dynamic_array<RaycastHit>* gRaycastAllHits = nullptr;
dynamic_array<RaycastHit>* gCapsuleCastAllHits = nullptr;
dynamic_array<RaycastHit>* gSweepTestAllHits = nullptr;

class RaycastHitCollector final : public PhysicsUserRaycastReport
{
public:
  explicit RaycastHitCollector(dynamic_array<RaycastHit>& hits) : m_Hits(hits) {}
  bool OnHit(const PhysicsRaycastHit& hit) override
  {
    // The array grows with each hit, so a ray is not held to kMaxSweepHits as the sweeps with
    // their fixed buffers are.
    m_Hits.push_back(RaycastHitFromKit(hit));
    return true;
  }

private:
  dynamic_array<RaycastHit>& m_Hits;
};

// Keeps the colliders of the candidate shapes the sphere really meets.
class OverlapShapeCollector final : public PhysicsUserEntityReport
{
public:
  OverlapShapeCollector(const PhysicsSphere& sphere, dynamic_array<Collider*>& results) : m_Sphere(sphere), m_Results(results) {}
  bool OnEvent(size_t count, PhysicsShape* const* shapes) override
  {
    // Adds to the present size rather than starting again, so results of an earlier call for the
    // same query stay in place.
    m_Results.reserve(m_Results.size() + count);
    for (size_t i = 0; i < count; ++i)
    {
      // Results are listed per shape and not made unique: a collider with two shapes that both
      // meet the sphere appears twice.
      if (shapes[i]->CheckOverlapSphere(m_Sphere))
        m_Results.push_back(static_cast<Collider*>(shapes[i]->GetUserData()));
    }
    return true;
  }

private:
  PhysicsSphere m_Sphere;
  dynamic_array<Collider*>& m_Results;
};
}

bool PrepareQueryDirection(Vector3f& direction, float distance)
{
  // The distance is tested first, so a refused distance leaves the direction as it was.
  return IsQueryDistance(distance) && NormalizeQueryDirection(direction);
}

bool NormalizeQueryDirection(Vector3f& direction)
{
  // Must come before the length test: a NaN length compares false with <= and would slip through
  // to the division.
  if (!IsFinite(direction))
    return false;
  const float length = Magnitude(direction);
  if (length <= kMinDirectionLength)
    return false;
  // For example (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8).
  direction = direction / length;
  return true;
}

bool PhysicsManager::Raycast(const Ray& ray, float maxDistance, RaycastHit& hit, uint32_t layerMask)
{
  PhysicsRay kitRay;
  PhysicsScene* scene = PrepareRay(ray, maxDistance, kitRay);
  PhysicsRaycastHit kitHit;
  // The null test comes first because the kit ray is not filled in for a refused query. On a miss
  // the caller's hit is left untouched.
  if (scene == nullptr || scene->RaycastClosestShape(kitRay, kPhysicsAllShapes, kitHit, layerMask, RayLength(maxDistance)) == nullptr)
    return false;
  hit = RaycastHitFromKit(kitHit);
  return true;
}

bool PhysicsManager::RaycastTest(const Ray& ray, float maxDistance, uint32_t layerMask)
{
  PhysicsRay kitRay;
  PhysicsScene* scene = PrepareRay(ray, maxDistance, kitRay);
  return scene != nullptr && scene->RaycastAnyShape(kitRay, kPhysicsAllShapes, layerMask, RayLength(maxDistance));
}

bool PhysicsManager::RaycastAny(const Ray& ray, float maxDistance, uint32_t layerMask)
{
  // The base class's entry to the same query, so RaycastTest's rules on bad input hold here too.
  return RaycastTest(ray, maxDistance, layerMask);
}

const dynamic_array<RaycastHit>& PhysicsManager::RaycastAll(const Ray& ray, float maxDistance, uint32_t layerMask)
{
  dynamic_array<RaycastHit>& hits = SharedHits(gRaycastAllHits);
  // Cleared before the ray is checked, so a refused ray gives an empty array and not the hits of
  // the previous call.
  hits.clear();
  PhysicsRay kitRay;
  if (PhysicsScene* scene = PrepareRay(ray, maxDistance, kitRay))
  {
    RaycastHitCollector collector(hits);
    scene->RaycastAllShapes(kitRay, collector, kPhysicsAllShapes, layerMask, RayLength(maxDistance));
  }
  return hits;
}

namespace
{
// Sweeps the capsule; answers the hit count, the hits in the buffer.
uint32_t SweepCapsule(const Vector3f& p0, const Vector3f& p1, float radius, Vector3f direction, float distance, uint32_t flags,
                      uint32_t maxHits, PhysicsSweepQueryHit* hits, uint32_t layerMask, float& length)
{
  PhysicsScene* scene = GetPhysicsScene();
  // The direction is a by-value parameter, so normalising it here does not reach the caller. A
  // refused query returns before the length is set, which is why both callers start it at 0.
  if (scene == nullptr || !IsFinite(p0) || !IsFinite(p1) || !IsQueryRadius(radius) || !PrepareQueryDirection(direction, distance))
    return 0;
  length = CastLength(distance);
  // The sweep vector carries direction and distance together: direction (0, 0, 2) with distance 5
  // is normalised to (0, 0, 1) and sent as (0, 0, 5). Without the normalising it would travel 10.
  return scene->LinearCapsuleSweep(KitCapsule(p0, p1, radius), ToKit(direction * length), flags, maxHits, hits, layerMask);
}
}

bool PhysicsManager::CapsuleCast(const Vector3f& p0, const Vector3f& p1, float radius, const Vector3f& direction, float distance,
                                 RaycastHit& hit, uint32_t layerMask)
{
  PhysicsSweepQueryHit kitHit;
  float length = 0.0f;
  // The buffer is a single struct, so the maximum must stay 1 and the all-hits flag is left out.
  if (SweepCapsule(p0, p1, radius, direction, distance, kPhysicsSweepStatics | kPhysicsSweepDynamics, 1, &kitHit, layerMask, length) == 0)
    return false;
  hit = RaycastHitFromSweep(kitHit, length);
  return true;
}

const dynamic_array<RaycastHit>& PhysicsManager::CapsuleCastAll(const Vector3f& p0, const Vector3f& p1, float radius,
                                                                const Vector3f& direction, float distance, uint32_t layerMask)
{
  // Lives on the stack and is read only up to the count the sweep returns.
  PhysicsSweepQueryHit kitHits[kMaxSweepHits];
  float length = 0.0f;
  const uint32_t count = SweepCapsule(p0, p1, radius, direction, distance,
                                      kPhysicsSweepStatics | kPhysicsSweepDynamics | kPhysicsSweepAllHits, kMaxSweepHits, kitHits,
                                      layerMask, length);
  // Runs for a refused sweep as well: a count of 0 empties the shared array, so no old hits are
  // left in it.
  return FillSweepHits(SharedHits(gCapsuleCastAllHits), kitHits, count, length);
}

const dynamic_array<Collider*>& PhysicsManager::OverlapSphere(const Vector3f& center, float radius, uint32_t layerMask)
{
  // This array belongs to the manager, not to the process. It holds plain pointers, so a caller
  // must be done with them before it destroys the colliders or asks again.
  m_OverlapResults.clear();
  PhysicsScene* scene = GetPhysicsScene();
  if (scene == nullptr || !IsFinite(center) || !IsQueryRadius(radius))
    return m_OverlapResults;
  const PhysicsSphere sphere{ToKit(center), radius};
  OverlapShapeCollector collector(sphere, m_OverlapResults);
  scene->OverlapSphereShapes(sphere, kPhysicsAllShapes, collector, layerMask);
  return m_OverlapResults;
}

bool PhysicsManager::CheckSphere(const Vector3f& center, float radius, uint32_t layerMask)
{
  PhysicsScene* scene = GetPhysicsScene();
  // The order matters: the scene and the numbers are checked before the kit is called. A radius of
  // 0 is still passed on.
  return scene != nullptr && IsFinite(center) && IsQueryRadius(radius) &&
         scene->CheckOverlapSphere(PhysicsSphere{ToKit(center), radius}, kPhysicsAllShapes, layerMask);
}

bool PhysicsManager::CheckCapsule(const Vector3f& p0, const Vector3f& p1, float radius, uint32_t layerMask)
{
  PhysicsScene* scene = GetPhysicsScene();
  return scene != nullptr && IsFinite(p0) && IsFinite(p1) && IsQueryRadius(radius) &&
         scene->CheckOverlapCapsule(KitCapsule(p0, p1, radius), kPhysicsAllShapes, layerMask);
}

const dynamic_array<RaycastHit>& FillSweepHits(dynamic_array<RaycastHit>& hits, const PhysicsSweepQueryHit* kitHits, uint32_t count,
                                              float length)
{
  // Leaving the new elements unset is sound only because the loop writes every one of them. The
  // length must be the one the sweep vector was built with.
  hits.resize_uninitialized(count);
  for (uint32_t i = 0; i < count; ++i)
    hits[i] = RaycastHitFromSweep(kitHits[i], length);
  return hits;
}

// One array serves all rigidbodies, so a sweep of a second body overwrites the results of the
// first.
dynamic_array<RaycastHit>& GetSweepTestAllHits() { return SharedHits(gSweepTestAllHits); }

// Mesh colliders interpolate the mesh's texture coordinates over the hit
// triangle (set 1 falls back to set 0); a terrain maps the point over its
// size; every other collider answers (0, 0).
Vector2f CalculateRaycastTexCoord(const Collider* collider, const Vector2f& barycentric, const Vector3f& point, uint32_t faceIndex,
                                  int32_t set)
{
  Vector2f terrainTexCoord;
  // The collider is asked first and its answer ends the search; only when it has none is the mesh
  // tried.
  if (collider != nullptr && collider->GetPointTexCoord(point, terrainTexCoord))
    return terrainTexCoord;
  // The cast gives null for a null collider and for one that is not a mesh collider, and both then
  // end at (0, 0) below.
  const MeshCollider* meshCollider = dynamic_cast<const MeshCollider*>(collider);
  const Mesh* mesh = meshCollider != nullptr ? meshCollider->GetSharedMesh().Dereference() : nullptr;
  uint32_t corners[3];
  if (mesh == nullptr || !mesh->GetTriangle(faceIndex, corners))
    return Vector2f(0.0f, 0.0f);
  // Set 1 is used only when asked for and present; any other number reads set 0.
  StrideIterator<const Vector2f> uv = mesh->GetUvBegin(set == 1 && mesh->GetUvBegin(1).GetPointer() != nullptr ? 1 : 0);
  const uint32_t vertexCount = mesh->GetVertexCount();
  // The triangle's corners index the coordinate array directly, so each is checked against the
  // vertex count before it is read.
  if (uv.GetPointer() == nullptr || corners[0] >= vertexCount || corners[1] >= vertexCount || corners[2] >= vertexCount)
    return Vector2f(0.0f, 0.0f);
  const float u = barycentric.x, v = barycentric.y;
  // x weights the second corner, y the third and the remainder the first: (0.25, 0.5) gives
  // weights 0.25, 0.25 and 0.5 in corner order.
  return uv[corners[0]] * (1.0f - u - v) + uv[corners[1]] * u + uv[corners[2]] * v;
}

bool Rigidbody::SweepTest(const Vector3f& direction, float distance, RaycastHit& hit) const
{
  Vector3f unit = direction;
  // Without a kit actor there is nothing to sweep, and the caller's hit stays as it was.
  if (m_Actor == nullptr || !PrepareQueryDirection(unit, distance))
    return false;
  const float length = CastLength(distance);
  PhysicsSweepQueryHit kitHit;
  // Unlike the capsule casts, a body's sweep passes no layer mask.
  if (m_Actor->LinearSweep(ToKit(unit * length), kPhysicsSweepStatics | kPhysicsSweepDynamics, 1, &kitHit) == 0)
    return false;
  hit = RaycastHitFromSweep(kitHit, length);
  return true;
}

const dynamic_array<RaycastHit>& Rigidbody::SweepTestAll(const Vector3f& direction, float distance) const
{
  Vector3f unit = direction;
  PhysicsSweepQueryHit kitHits[kMaxSweepHits];
  uint32_t count = 0;
  // Worked out before the distance is checked, which does no harm: if the check fails the count
  // stays 0 and the length is not used.
  const float length = CastLength(distance);
  if (m_Actor != nullptr && PrepareQueryDirection(unit, distance))
    count = m_Actor->LinearSweep(ToKit(unit * length), kPhysicsSweepStatics | kPhysicsSweepDynamics | kPhysicsSweepAllHits, kMaxSweepHits,
                                 kitHits);
  return FillSweepHits(GetSweepTestAllHits(), kitHits, count, length);
}
