// The physics manager's scene queries and the rigidbody sweeps on real
// colliders: distances without end, the 128-hit cap, the shared result
// arrays, triggers and layer masks, and input refused before the kit is asked.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/PhysicsWorld.h"

namespace
{
constexpr float kInfinity = std::numeric_limits<float>::infinity();
// One bit for each of the 32 layers; a query finds a collider only if the bit of its layer is set.
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;

// The object gets a collider but no Rigidbody, so it stays where it was placed. Size is the full
// edge length, so a box of size 1 at x = 2 reaches from 1.5 to 2.5.
BoxCollider& StaticBox(PhysicsWorld& world, const char* name, const Vector3f& position, float size = 1.0f)
{
  GameObject& gameObject = world.AddGameObject(name, position);
  BoxCollider& box = *static_cast<BoxCollider*>(AddComponent(gameObject, BoxCollider::kClassID, nullptr, nullptr));
  box.SetSize(Vector3f(size, size, size));
  return box;
}

// Boxes of 0.5 along x at x = 2, 4, ...
void Row(PhysicsWorld& world, int32_t count)
{
  // Counting starts at 1 to leave the origin free for the casts. The first box begins at x = 1.75,
  // and gaps of 1.5 keep neighbours from touching.
  for (int32_t i = 1; i <= count; ++i)
    StaticBox(world, "Row", Vector3f(float(i) * 2.0f, 0, 0), 0.5f);
}

TEST(PhysicsQueries, InfiniteDistancesReachAnywhereAndCastsMeasureAlongAMillion)
{
  PhysicsWorld world;
  BoxCollider& far = StaticBox(world, "Far", Vector3f(5000, 0, 0));
  PhysicsManager& manager = world.Manager();
  RaycastHit hit;
  ASSERT_TRUE(manager.Raycast(Ray(Vector3f(0, 0, 0), Vector3f(1, 0, 0)), kInfinity, hit, kAllLayers));
  EXPECT_EQ(&far, hit.collider);
  // The box is centred at 5000 and half a unit deep on each side, so its near face lies at 4999.5.
  EXPECT_NEAR(4999.5f, hit.distance, 0.01f);
  EXPECT_NEAR(4999.5f, hit.point.x, 0.01f);
  EXPECT_TRUE(manager.RaycastTest(Ray(Vector3f(0, 0, 0), Vector3f(1, 0, 0)), kInfinity, kAllLayers));

  // A direction of any length is a direction: it is normalised first.
  ASSERT_TRUE(manager.CapsuleCast(Vector3f(0, -0.5f, 0), Vector3f(0, 0.5f, 0), 0.5f, Vector3f(3, 0, 0), kInfinity, hit, kAllLayers));
  EXPECT_EQ(&far, hit.collider);
  // The capsule's radius of 0.5 makes contact that much earlier than the ray, at 4999. The
  // tolerance is a hundred times wider than the ray's.
  EXPECT_NEAR(4999.0f, hit.distance, 1.0f);
  // A sweep reports no barycentric coordinates; they must be zero and not left over from the
  // raycast that filled the same hit before.
  EXPECT_EQ(Vector2f(0, 0), hit.barycentric);
  // Ends 999 units short of contact, so a finite distance is honoured and not replaced by the
  // endless one.
  EXPECT_FALSE(manager.CapsuleCast(Vector3f(0, -0.5f, 0), Vector3f(0, 0.5f, 0), 0.5f, Vector3f(1, 0, 0), 4000, hit, kAllLayers));
}

// What the queries refuse finds nothing and never reaches the kit, which
// would report it.
TEST(PhysicsQueries, BadInputFindsNothingWithoutAQuery)
{
  PhysicsWorld world;
  StaticBox(world, "Box", Vector3f(2, 0, 0));
  PhysicsManager& manager = world.Manager();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const Vector3f origin(0, 0, 0), right(1, 0, 0), tiny(0.00001f, 0, 0);
  // Each case spoils one value and keeps the rest usable, so a refusal can be put down to that
  // value alone. The tiny direction is not zero but still too short to be normalised.
  const struct
  {
    Vector3f origin;
    Vector3f direction;
    float distance;
    float radius;
  } cases[] = {
    {Vector3f(nan, 0, 0), right, 10, 0.5f}, {Vector3f(kInfinity, 0, 0), right, 10, 0.5f}, {origin, Vector3f(nan, 0, 0), 10, 0.5f},
    {origin, tiny, 10, 0.5f},               {origin, Vector3f(0, 0, 0), 10, 0.5f},        {origin, right, nan, 0.5f},
    {origin, right, -1, 0.5f},              {origin, right, 10, nan},                      {origin, right, 10, -0.5f},
  };
  LogCapture log;
  RaycastHit hit;
  for (const auto& c : cases)
  {
    // Rays take no radius; spheres and capsules that stay put take no
    // direction or distance.
    const bool rayIsBad = c.radius == 0.5f;
    // A place is bad if its radius or its origin is. With the tiny direction, for example, only
    // the ray is bad, so the sphere and capsule checks are left out. Looking at x is enough
    // because the bad origins here are bad in x.
    const bool placeIsBad = !rayIsBad || !std::isfinite(c.origin.x);
    // A bad radius leaves the ray itself good, and it would rightly hit the box at x = 2.
    if (rayIsBad)
    {
      EXPECT_FALSE(manager.Raycast(Ray(c.origin, c.direction), c.distance, hit, kAllLayers));
      EXPECT_FALSE(manager.RaycastTest(Ray(c.origin, c.direction), c.distance, kAllLayers));
      EXPECT_TRUE(manager.RaycastAll(Ray(c.origin, c.direction), c.distance, kAllLayers).empty());
    }
    // A cast uses all four values, so it must refuse every case in the table.
    EXPECT_FALSE(manager.CapsuleCast(c.origin, c.origin, c.radius, c.direction, c.distance, hit, kAllLayers));
    EXPECT_TRUE(manager.CapsuleCastAll(c.origin, c.origin, c.radius, c.direction, c.distance, kAllLayers).empty());
    if (placeIsBad)
    {
      EXPECT_TRUE(manager.OverlapSphere(c.origin, c.radius, kAllLayers).empty());
      EXPECT_FALSE(manager.CheckSphere(c.origin, c.radius, kAllLayers));
      EXPECT_FALSE(manager.CheckCapsule(c.origin, c.origin, c.radius, kAllLayers));
    }
  }
  EXPECT_TRUE(log.Take().empty());
  // The same calls with good input do find the box.
  EXPECT_TRUE(manager.Raycast(Ray(origin, right), 10, hit, kAllLayers));
  // Shows that the refusals come from the input: the scene does hold something to find along this
  // path.
  EXPECT_TRUE(manager.CapsuleCast(origin, origin, 0.5f, right, 10, hit, kAllLayers));
}

TEST(PhysicsQueries, AllHitsCastsAndSweepsStopAt128)
{
  PhysicsWorld world;
  Row(world, 200);
  PhysicsManager& manager = world.Manager();
  // Rays have no cap, so all 200 boxes are reported; the capsule sweep along the same row stops at
  // 128.
  EXPECT_EQ(200u, manager.RaycastAll(Ray(Vector3f(0, 0, 0), Vector3f(1, 0, 0)), kInfinity, kAllLayers).size());
  // Both ends of the capsule are the same point, which makes it a sphere of radius 0.2.
  EXPECT_EQ(128u, manager.CapsuleCastAll(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0.2f, Vector3f(1, 0, 0), kInfinity, kAllLayers).size());
  Rigidbody& body = world.AddBody("Body", Vector3f(0, 0, 0));
  body.SetUseGravity(false);
  AddComponent(body.GetGameObject(), SphereCollider::kClassID, nullptr, nullptr);
  const dynamic_array<RaycastHit>& swept = body.SweepTestAll(Vector3f(1, 0, 0), kInfinity);
  ASSERT_EQ(128u, swept.size());
  RaycastHit hit;
  ASSERT_TRUE(body.SweepTest(Vector3f(1, 0, 0), kInfinity, hit));
  // The first box begins at 1.75 and the sphere has a radius of 0.5, which leaves 1.25 to travel.
  EXPECT_NEAR(1.25f, hit.distance, 0.01f);
  EXPECT_NE(static_cast<Collider*>(nullptr), hit.collider);
  // Nothing stands on this side, so an empty result also shows that the body does not report its
  // own collider.
  EXPECT_TRUE(body.SweepTestAll(Vector3f(-1, 0, 0), 10).empty());
}

// Each all-hits query hands back its one shared array: the next call
// overwrites it, so a caller copies it at once.
TEST(PhysicsQueries, TheSharedResultArraysAreReusedByTheNextCall)
{
  PhysicsWorld world;
  Row(world, 3);
  PhysicsManager& manager = world.Manager();
  // Held by reference on purpose: a copy would keep its three hits and hide the reuse.
  const dynamic_array<RaycastHit>& first = manager.RaycastAll(Ray(Vector3f(0, 0, 0), Vector3f(1, 0, 0)), kInfinity, kAllLayers);
  ASSERT_EQ(3u, first.size());
  const dynamic_array<RaycastHit>& second = manager.RaycastAll(Ray(Vector3f(0, 0, 0), Vector3f(-1, 0, 0)), kInfinity, kAllLayers);
  EXPECT_EQ(&first, &second);
  // The second ray hit nothing, so the hits seen through the first reference are gone as well.
  EXPECT_TRUE(first.empty());
  // The sphere spans -0.5 to 4.5 on x. It reaches the boxes at 2 and 4, while the one at 6 begins
  // at 5.75.
  const dynamic_array<Collider*>& overlaps = manager.OverlapSphere(Vector3f(2, 0, 0), 2.5f, kAllLayers);
  EXPECT_EQ(2u, overlaps.size());
  EXPECT_EQ(&overlaps, &manager.OverlapSphere(Vector3f(100, 0, 0), 1, kAllLayers));
  EXPECT_TRUE(overlaps.empty());
}

// Rays see triggers unless the manager says otherwise (the flag is read when
// the trigger shape is flagged); a mask of 0 sees nothing at all.
TEST(PhysicsQueries, TriggersFollowRaycastsHitTriggersAndMaskZeroSeesNothing)
{
  PhysicsWorld world;
  BoxCollider& trigger = StaticBox(world, "Trigger", Vector3f(2, 0, 0));
  PhysicsManager& manager = world.Manager();
  const Ray ray(Vector3f(0, 0, 0), Vector3f(1, 0, 0));
  RaycastHit hit;
  for (const bool hits : {true, false})
  {
    manager.SetRaycastsHitTriggers(hits);
    // Switched off and on again so that the shape is flagged anew with the current setting. In the
    // second round the collider is already a trigger, so setting it to true alone might change
    // nothing.
    trigger.SetIsTrigger(false);
    trigger.SetIsTrigger(true);
    EXPECT_EQ(hits, manager.Raycast(ray, 10, hit, kAllLayers));
    EXPECT_EQ(hits, manager.RaycastTest(ray, 10, kAllLayers));
    EXPECT_EQ(hits ? 1u : 0u, manager.RaycastAll(ray, 10, kAllLayers).size());
  }
  // Back to a solid collider with trigger hits allowed, so that the mask of 0 is the only reason
  // left for finding nothing.
  manager.SetRaycastsHitTriggers(true);
  trigger.SetIsTrigger(false);
  EXPECT_FALSE(manager.Raycast(ray, 10, hit, 0));
  EXPECT_FALSE(manager.RaycastTest(ray, 10, 0));
  EXPECT_TRUE(manager.RaycastAll(ray, 10, 0).empty());
  EXPECT_FALSE(manager.CapsuleCast(Vector3f(0, 0, 0), Vector3f(0, 0, 0), 0.5f, Vector3f(1, 0, 0), 10, hit, 0));
  EXPECT_TRUE(manager.OverlapSphere(Vector3f(2, 0, 0), 1, 0).empty());
  EXPECT_FALSE(manager.CheckSphere(Vector3f(2, 0, 0), 1, 0));
  EXPECT_FALSE(manager.CheckCapsule(Vector3f(2, 0, 0), Vector3f(2, 1, 0), 1, 0));
  // The same sphere and capsule with a full mask do touch the box, so the misses above are due to
  // the mask and not to the placement.
  EXPECT_TRUE(manager.CheckSphere(Vector3f(2, 0, 0), 1, kAllLayers));
  EXPECT_TRUE(manager.CheckCapsule(Vector3f(2, 0, 0), Vector3f(2, 1, 0), 1, kAllLayers));
  // A box collider gives zero here even though the barycentric coordinates passed in are not zero.
  EXPECT_EQ(Vector2f(0, 0), CalculateRaycastTexCoord(&trigger, Vector2f(0.5f, 0.5f), Vector3f(2, 0, 0), 0, 1));
}
}
