/*
 * Checks box, sphere, ray, segment and plane queries against small cases whose answers can be
 * worked out by hand. Two box forms appear: AABB holds a centre and a half-size extent, MinMaxAABB
 * holds two opposite corners. Several cases sit exactly on a boundary, because the queries differ
 * in whether touching counts as a hit. The plane tests share one helper that builds the planes of
 * the cube -1..1, where a point is inside when normal·point + d is not negative.
 */
#include <gtest/gtest.h>
#include <cmath>
#include "Runtime/Geometry/Intersection.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"
#include "Tests/Runtime/Math/MathTestUtilities.h"

namespace
{
// Six inward planes of the box -1..1 on every axis, in any order.
void UnitCubePlanes(Plane planes[6])
{
  planes[0] = Plane(1, 0, 0, 1);
  planes[1] = Plane(-1, 0, 0, 1);
  planes[2] = Plane(0, 1, 0, 1);
  planes[3] = Plane(0, -1, 0, 1);
  planes[4] = Plane(0, 0, 1, 1);
  // The z ≤ 1 plane has to stay last: the box tests leave out the sixth plane and expect a box at
  // z = 5 to pass.
  planes[5] = Plane(0, 0, -1, 1);
}
}

TEST(AABB, ContainsIsInclusiveButIntersectIsStrict)
{
  // A box of zero extent still contains its own centre, yet does not intersect itself, since the
  // centre distance 0 is not less than the extent sum 0.
  const AABB point({1, 2, 3}, {0, 0, 0});
  EXPECT_TRUE(point.Contains({1, 2, 3}));
  EXPECT_FALSE(IntersectAABBAABB(point, point));

  const AABB box({0, 0, 0}, {1, 1, 1});
  EXPECT_TRUE(box.Contains({1, -1, 0.5f}));
  EXPECT_FALSE(box.Contains({1.0001f, 0, 0}));

  struct Case { AABB other; bool intersects; };
  // Boxes overlap when, on every axis, the centre distance is less than the sum of the extents.
  // With sums of 2, a distance of 2 fails and 1.9 passes; the third case fails on z alone, 2.1
  // against 2.
  const Case cases[] = {
    {AABB({2, 0, 0}, {1, 1, 1}), false},  // touching faces
    {AABB({1.9f, 0, 0}, {1, 1, 1}), true},
    {AABB({1.9f, 1.9f, 2.1f}, {1, 1, 1}), false},
    {AABB({0, 0, 0}, {0.1f, 0.1f, 0.1f}), true},
  };
  for (const Case& c : cases)
  {
    EXPECT_EQ(IntersectAABBAABB(box, c.other), c.intersects) << c.other.m_Center.x;
    // Swapping the arguments must not change the answer.
    EXPECT_EQ(IntersectAABBAABB(c.other, box), c.intersects);
  }
}

TEST(AABB, DistancesAndClosestPoints)
{
  // The box spans 0..2, -1..3 and -2..4, so the three axes cannot be mixed up unnoticed.
  const AABB box({1, 1, 1}, {1, 2, 3});
  EXPECT_EQ(SqrDistancePointAABB({1, 1, 1}, box), 0.0f);
  EXPECT_EQ(SqrDistancePointAABB({4, 1, 1}, box), 4.0f);
  // The point lies 2 below the minimum on x and y and 2 above the maximum on z, so each axis adds
  // 4.
  EXPECT_EQ(SqrDistancePointAABB({-2, -3, 6}, box), 4.0f + 4.0f + 4.0f);

  Vector3f closest;
  float sqrDistance;
  // The closest point is the query clamped per axis: 4 becomes 2, 5 becomes 3, and 1 stays. A
  // point already inside comes back unchanged with distance 0.
  ClosestPointOnAABB({4, 5, 1}, box, closest, sqrDistance);
  EXPECT_EQ(closest, Vector3f(2, 3, 1));
  EXPECT_EQ(sqrDistance, 4.0f + 4.0f);
  ClosestPointOnAABB({1.5f, 0, 2}, box, closest, sqrDistance);
  EXPECT_EQ(closest, Vector3f(1.5f, 0, 2));
  EXPECT_EQ(sqrDistance, 0.0f);

  AABB grown({0, 0, 0}, {1, 1, 1});
  // The x range grows from -1..1 to -1..3, so both the centre and the extent move: 1 and 2.
  grown.Encapsulate({3, 0, 0});
  EXPECT_EQ(grown, AABB({1, 0, 0}, {2, 1, 1}));
}

TEST(AABB, TransformsKeepTheBoxAroundTheContent)
{
  const AABB box({1, 0, 0}, {1, 1, 1});
  const Quaternionf rotation = AxisAngleToQuaternion({0, 0, 1}, kPI * 0.25f);
  const Vector3f position(10, 0, 0);
  Matrix4x4f tr;
  tr.SetTR(position, rotation);

  const AABB byMatrix = TransformAABB(box, tr);
  // The centre (1, 0, 0) turns to (√2/2, √2/2, 0) before the shift by 10. The x and y extents
  // become cos 45° + sin 45° = √2.
  const float r2 = std::sqrt(2.0f);
  EXPECT_TRUE(VectorNear(byMatrix.m_Center, {10 + r2 * 0.5f, r2 * 0.5f, 0}));
  EXPECT_TRUE(VectorNear(byMatrix.m_Extent, {r2, r2, 1}));

  const AABB byPosRot = TransformAABBByPosRot(box, position, rotation);
  EXPECT_TRUE(VectorNear(byPosRot.m_Center, byMatrix.m_Center));
  EXPECT_TRUE(VectorNear(byPosRot.m_Extent, byMatrix.m_Extent));

  // The centre survives the round trip but the extent does not: √2 · (cos 45° + sin 45°) = 2,
  // where the box began with 1.
  const AABB back = InverseTransformAABB(byPosRot, position, rotation);
  EXPECT_TRUE(VectorNear(back.m_Center, box.m_Center));
  // Rotating twice by 45° grows the extent again: the box never shrinks.
  EXPECT_TRUE(VectorNear(back.m_Extent, {2, 2, 1}, 1e-5f));

  Matrix4x4f scale;
  // A mirroring scale must not yield a negative extent, so the factor -2 counts as 2.
  scale.SetScale({-2, 3, 1});
  EXPECT_TRUE(VectorNear(TransformAABB(box, scale).m_Extent, {2, 3, 1}));
}

TEST(AABB, CombineSkipsInvalidBoxes)
{
  // A default-built box is invalid and acts as the neutral element when combining.
  const MinMaxAABB empty;
  const MinMaxAABB a({0, 0, 0}, {1, 1, 1});
  const MinMaxAABB b({-1, 2, 0}, {0, 3, 0.5f});
  EXPECT_FALSE(CombineMinMaxAABB(empty, empty).IsValid());
  const MinMaxAABB onlyB = CombineMinMaxAABB(empty, b);
  EXPECT_EQ(onlyB.m_Min, b.m_Min);
  EXPECT_EQ(onlyB.m_Max, b.m_Max);
  const MinMaxAABB both = CombineMinMaxAABB(a, b);
  EXPECT_EQ(both.m_Min, Vector3f(-1, 0, 0));
  EXPECT_EQ(both.m_Max, Vector3f(1, 3, 1));

  Vector3f corners[8];
  // Corners run around the low z face first, then around the high z face in the same order. Corner
  // 2 is therefore (1, 1, 0), not the (0, 1, 0) that reading the index as axis bits would give.
  a.GetCorners(corners);
  EXPECT_EQ(corners[0], Vector3f(0, 0, 0));
  EXPECT_EQ(corners[2], Vector3f(1, 1, 0));
  EXPECT_EQ(corners[5], Vector3f(1, 0, 1));
  EXPECT_EQ(corners[7], Vector3f(0, 1, 1));
}

TEST(Intersection, SpheresAgainstBoxesAndPlanes)
{
  const AABB box({0, 0, 0}, {1, 1, 1});
  EXPECT_FALSE(IntersectAABBSphere(box, {3, 0, 0}, 2.0f));  // touching the face
  EXPECT_TRUE(IntersectAABBSphere(box, {3, 0, 0}, 2.01f));
  EXPECT_TRUE(IntersectAABBSphere(box, {0.5f, 0, 0}, 0.1f));

  Plane planes[6];
  UnitCubePlanes(planes);
  // Here touching counts as a hit, unlike the box and sphere test above: the centre is 1 behind
  // the plane x = 1, exactly the radius.
  EXPECT_TRUE(IntersectSphereFrustum({2, 0, 0}, 1.0f, planes));   // touching
  EXPECT_FALSE(IntersectSphereFrustum({2.01f, 0, 0}, 1.0f, planes));
  // With a plane count of 0 nothing can reject the sphere, wherever it lies.
  EXPECT_TRUE(IntersectSpherePlanes({5, 5, 5}, 0.1f, planes, 0));
}

TEST(Intersection, BoxesAgainstPlanes)
{
  Plane planes[6];
  UnitCubePlanes(planes);
  struct Case { AABB box; bool visible; };
  const Case cases[] = {
    {AABB({0, 0, 0}, {0.5f, 0.5f, 0.5f}), true},
    {AABB({-3, 0, 0}, {2, 1, 1}), true},     // touching the plane x = −1 is not behind it
    {AABB({-3.01f, 0, 0}, {2, 1, 1}), false},
    {AABB({0, 0, 5}, {1, 1, 1}), false},     // behind the sixth plane only
    {AABB({0, 0, 0}, {9, 9, 9}), true},
  };
  for (const Case& c : cases)
  {
    // Three routes to the same answer must agree; mask 63 sets the low six bits, one per plane.
    EXPECT_EQ(IntersectAABBFrustumFull(c.box, planes), c.visible) << c.box.m_Center.x << " " << c.box.m_Center.z;
    EXPECT_EQ(TestPlanesAABB(planes, 6, c.box), c.visible);
    EXPECT_EQ(IntersectAABBPlaneMask(c.box, planes, 63u), c.visible);
  }
  const AABB behindSixth({0, 0, 5}, {1, 1, 1});
  // Mask 31 clears bit 5, so the one plane that rejects this box is not tested.
  EXPECT_TRUE(IntersectAABBPlaneMask(behindSixth, planes, 31u));
  EXPECT_TRUE(TestPlanesAABB(planes, 5, behindSixth));
  EXPECT_TRUE(TestPlanesAABB(planes, 0, behindSixth));
  // A negative count behaves like zero planes.
  EXPECT_TRUE(TestPlanesAABB(planes, -3, behindSixth));
}

TEST(Intersection, RaysAgainstBoxes)
{
  const AABB box({0, 0, 0}, {1, 1, 1});
  float tNear = 0, tFar = 0;
  // From inside the box the entry lies behind the origin, so tNear is negative and the hit still
  // counts.
  ASSERT_TRUE(IntersectRayAABB(Ray({0, 0, 0}, {1, 0, 0}), box, &tNear, &tFar));
  EXPECT_LT(tNear, 0.0f);
  EXPECT_GT(tFar, 0.0f);
  EXPECT_EQ(tFar, 1.0f);

  // The faces x = -1 and x = 1 are 4 and 6 away; a direction of length 2 gives t = 2 and 3.
  ASSERT_TRUE(IntersectRayAABB(Ray({-5, 0.5f, 0}, {2, 0, 0}), box, &tNear, &tFar));
  EXPECT_EQ(tNear, 2.0f);  // in units of the direction's length
  EXPECT_EQ(tFar, 3.0f);
  float distance = 0;
  ASSERT_TRUE(IntersectRayAABBDistance(Ray({0, 5, 0}, {0, -1, 0}), box, &distance));
  EXPECT_EQ(distance, 4.0f);

  EXPECT_FALSE(IntersectRayAABB(Ray({-5, 0, 0}, {-1, 0, 0}), box, &tNear, &tFar));  // pointing away
  EXPECT_FALSE(IntersectRayAABB(Ray({-5, 3, 0}, {1, 0, 0}), box, &tNear, &tFar));   // parallel, outside the slab
  // The ray is within the x slab for t = 4..6 but within the y slab for t = -1..1, so the
  // intervals never meet. Starting at y = -4.5 moves the latter to 3.5..5.5, which overlaps. Both
  // outputs may be null.
  EXPECT_FALSE(IntersectRayAABB(Ray({-5, 0, 0}, {1, 1, 0}), box, nullptr, nullptr));
  EXPECT_TRUE(IntersectRayAABB(Ray({-5, -4.5f, 0}, {1, 1, 0}), box, nullptr, nullptr));
}

TEST(Intersection, RayExitAndSlabs)
{
  // These calls share tNear and tFar, so their order matters: each one narrows the interval left
  // by the last. The crossing is the second argument divided by the first, whose sign tells
  // entering (negative) from leaving (positive).
  float tNear = 0, tFar = 10;
  EXPECT_TRUE(ClipRaySlab(0, 1, tNear, tFar));    // parallel and inside
  EXPECT_TRUE(ClipRaySlab(0, 0, tNear, tFar));
  EXPECT_FALSE(ClipRaySlab(0, -1, tNear, tFar));  // parallel and outside
  EXPECT_TRUE(ClipRaySlab(-1, -2, tNear, tFar));  // entering at t = 2
  EXPECT_EQ(tNear, 2.0f);
  EXPECT_TRUE(ClipRaySlab(1, 5, tNear, tFar));    // leaving at t = 5
  EXPECT_EQ(tFar, 5.0f);
  EXPECT_FALSE(ClipRaySlab(1, 1, tNear, tFar));   // leaves before it enters
  EXPECT_FALSE(ClipRaySlab(-1, -6, tNear, tFar)); // enters after it leaves

  const MinMaxAABB box({0, 0, 0}, {4, 2, 2});
  Vector3f exit;
  // The direction comes first and the origin second.
  ASSERT_TRUE(IntersectRayMinMaxAABBExit({1, 0, 0}, {1, 1, 1}, box, exit));
  EXPECT_EQ(exit, Vector3f(4, 1, 1));
  // The ray reaches y = 0 at t = 1, before x = 0 at t = 3, so it exits at (2, 0, 1).
  ASSERT_TRUE(IntersectRayMinMaxAABBExit({-1, -1, 0}, {3, 1, 1}, box, exit));
  EXPECT_EQ(exit, Vector3f(2, 0, 1));
  ASSERT_TRUE(IntersectRayMinMaxAABBExit({1, 0, 0}, {-3, 1, 1}, box, exit));  // from outside, through it
  EXPECT_EQ(exit, Vector3f(4, 1, 1));
  EXPECT_FALSE(IntersectRayMinMaxAABBExit({-1, 0, 0}, {-3, 1, 1}, box, exit));
  EXPECT_FALSE(IntersectRayMinMaxAABBExit({0, 1, 0}, {1, 1, 5}, box, exit));
}

TEST(Intersection, SegmentAgainstPlane)
{
  const Plane ground(0, 1, 0, -1);  // y = 1
  Vector3f point;
  ASSERT_TRUE(IntersectSegmentPlane({2, 3, 0}, {2, 1, 4}, ground, point));
  EXPECT_EQ(point, Vector3f(2, 1, 4));  // ends exactly on the plane
  ASSERT_TRUE(IntersectSegmentPlane({0, 0, 0}, {4, 4, 0}, ground, point));
  EXPECT_EQ(point, Vector3f(1, 1, 0));
  EXPECT_FALSE(IntersectSegmentPlane({0, 3, 0}, {5, 3, 0}, ground, point));  // parallel
  // The line would meet y = 1 at t = 2, past the segment's end at t = 1.
  EXPECT_FALSE(IntersectSegmentPlane({0, 3, 0}, {0, 2, 0}, ground, point));  // crossing beyond the end
  EXPECT_FALSE(IntersectSegmentPlane({0, -3, 0}, {0, -2, 0}, ground, point));
  // The edges (4, 0, 0) and (0, 3, 7) are perpendicular, so the area is half the product of their
  // lengths, 4 and √(9 + 49).
  EXPECT_NEAR(TriangleArea({0, 0, 0}, {4, 0, 0}, {0, 3, 7}), 0.5f * 4.0f * std::sqrt(58.0f), 1e-5f);
}
