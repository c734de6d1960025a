#include <gtest/gtest.h>
#include <algorithm>
#include <cmath>
#include "Runtime/Geometry/BoundingUtils.h"
#include "Runtime/Geometry/Intersection.h"
#include "Tests/Runtime/Math/MathTestUtilities.h"

namespace
{
// Corners of the box -1..1 in the frustum corner order (near = z −1).
void CubeCorners(Vector3f corners[8])
{
  Matrix4x4f identity;
  identity.SetIdentity();
  GetFrustumPoints(identity, corners);
}

bool ContainsPoint(const std::vector<Vector3f>& points, const Vector3f& p)
{
  return std::any_of(points.begin(), points.end(), [&](const Vector3f& q) { return CompareApproximately(p, q, 1e-5f); });
}
}

TEST(Frustum, CornersAndSlices)
{
  Vector3f cube[8];
  CubeCorners(cube);
  EXPECT_EQ(cube[0], Vector3f(-1, -1, -1));
  EXPECT_EQ(cube[2], Vector3f(1, 1, -1));
  EXPECT_EQ(cube[6], Vector3f(1, 1, 1));
  EXPECT_EQ(cube[7], Vector3f(-1, 1, 1));

  // Through the inverse of a projection the corners lie on the near and far planes.
  Matrix4x4f projection, clipToView;
  projection.SetPerspective(90.0f, 1.0f, 1.0f, 9.0f);
  ASSERT_TRUE(InvertMatrix4x4Full(projection, clipToView));
  Vector3f corners[8];
  GetFrustumPoints(clipToView, corners);
  EXPECT_TRUE(VectorNear(corners[0], {-1, -1, -1}, 1e-5f));
  EXPECT_TRUE(VectorNear(corners[6], {9, 9, -9}, 1e-4f));

  Vector3f slice[8];
  GetFrustumSliceCorners(corners, 0.0f, 0.5f, slice);
  EXPECT_EQ(slice[1], corners[1]);
  EXPECT_TRUE(VectorNear(slice[5], (corners[1] + corners[5]) * 0.5f));
}

TEST(Frustum, BoundingSpheres)
{
  const Vector3f tetrahedron[4] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  Vector3f center;
  float radius;
  CircumsphereOf4Points(tetrahedron, center, radius);
  EXPECT_TRUE(VectorNear(center, {0.5f, 0.5f, 0.5f}, 1e-6f));
  EXPECT_NEAR(radius, std::sqrt(0.75f), 1e-6f);

  // Coplanar points have no circumsphere; the answer still bounds them.
  const Vector3f flat[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  CircumsphereOf4Points(flat, center, radius);
  EXPECT_TRUE(std::isfinite(radius));
  for (const Vector3f& p : flat)
    EXPECT_LE(Magnitude(p - center), radius + 1e-6f);

  Vector3f cube[8];
  CubeCorners(cube);
  BoundingSphereOfFrustumSlice(cube, center, radius);
  EXPECT_TRUE(VectorNear(center, {0, 0, 0}, 1e-6f));
  EXPECT_NEAR(radius, std::sqrt(3.0f), 1e-6f);

  // A wide far plane: the far diagonal's sphere holds the near corners.
  Vector3f wide[8];
  for (int k = 0; k < 4; ++k)
  {
    wide[k] = cube[k] * 0.1f;
    wide[k + 4] = cube[k + 4];
  }
  BoundingSphereOfFrustumSlice(wide, center, radius);
  EXPECT_TRUE(VectorNear(center, {0, 0, 1}));
  EXPECT_NEAR(radius, std::sqrt(2.0f), 1e-6f);

  // Corners 0 and 3 far apart around small far corners: their sphere.
  wide[0] = Vector3f(0, -2, 0);
  wide[3] = Vector3f(0, 2, 0);
  wide[5] = Vector3f(0.5f, 0, 0.5f);
  wide[7] = Vector3f(-0.5f, 0, 0.5f);
  BoundingSphereOfFrustumSlice(wide, center, radius);
  EXPECT_TRUE(VectorNear(center, {0, 0, 0}));
  EXPECT_EQ(radius, 2.0f);
}

TEST(PolygonClipping, AgainstOnePlane)
{
  const Vector3f square[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
  const Plane keepPositiveX(1, 0, 0, 0);
  ClipPolygon out, newPoints;
  ASSERT_TRUE(ClipPolygonAgainstPlane(square, 4, keepPositiveX, out, &newPoints));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], Vector3f(0, -1, 0));
  EXPECT_EQ(out[1], Vector3f(1, -1, 0));
  EXPECT_EQ(out[2], Vector3f(1, 1, 0));
  EXPECT_EQ(out[3], Vector3f(0, 1, 0));
  ASSERT_EQ(newPoints.size(), 2u);
  EXPECT_EQ(newPoints[0], Vector3f(0, -1, 0));
  EXPECT_EQ(newPoints[1], Vector3f(0, 1, 0));

  // Wholly inside: the same vertices, starting from the second.
  ASSERT_TRUE(ClipPolygonAgainstPlane(square, 4, Plane(0, 0, 1, 5), out, nullptr));
  EXPECT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], square[1]);
  EXPECT_EQ(out[3], square[0]);

  newPoints.clear();
  EXPECT_FALSE(ClipPolygonAgainstPlane(square, 4, Plane(1, 0, 0, -2), out, &newPoints));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(newPoints.empty());
  EXPECT_FALSE(ClipPolygonAgainstPlane(square, 2, keepPositiveX, out, nullptr));
  EXPECT_TRUE(out.empty());

  // A triangle with one corner cut off becomes a quad.
  const Vector3f triangle[3] = {{0, 0, 0}, {4, 0, 0}, {0, 4, 0}};
  ASSERT_TRUE(ClipPolygonAgainstPlane(triangle, 3, Plane(-1, 0, 0, 2), out, nullptr));
  EXPECT_EQ(out.size(), 4u);
}

TEST(PolygonClipping, PolygonsToBounds)
{
  const ClipPolygon polygons[2] = {
    {{-0.5f, -0.5f, 0.2f}, {0.5f, -0.5f, 0.2f}, {0.5f, 0.5f, 0.2f}},
    {{-3, 0, 0.4f}, {3, 0, 0.4f}, {3, 3, 0.4f}, {-3, 3, 0.4f}},
  };
  Matrix4x4f identity;
  identity.SetIdentity();
  MinMaxAABB bounds;
  // Keep y ≥ 0: the first triangle keeps its upper half, the quad is whole.
  ClipPolygonsToBounds(polygons, 2, Plane(0, 1, 0, 0), identity, bounds);
  EXPECT_TRUE(VectorNear(bounds.m_Min, {-1, 0, 0.2f}));
  EXPECT_TRUE(VectorNear(bounds.m_Max, {1, 1, 0.4f}));

  MinMaxAABB halved;
  Matrix4x4f scale;
  scale.SetScale({0.1f, 0.1f, 1});
  ClipPolygonsToBounds(polygons, 1, Plane(0, 0, 1, 0), scale, halved);
  EXPECT_TRUE(VectorNear(halved.m_Min, {-0.05f, -0.05f, 0.2f}));
  EXPECT_TRUE(VectorNear(halved.m_Max, {0.05f, 0.05f, 0.2f}));
}

TEST(PolygonClipping, FrustumAgainstBox)
{
  Vector3f cube[8];
  CubeCorners(cube);
  std::vector<Vector3f> points;

  // Wholly inside: six quads, each vertex followed by its exit point.
  const MinMaxAABB big({-5, -5, -5}, {5, 5, 5});
  ClipFrustumAgainstAABB(cube, {0, -1, 0}, big, points);
  ASSERT_EQ(points.size(), 48u);
  for (size_t i = 0; i < points.size(); i += 2)
  {
    const Vector3f& vertex = points[i];
    EXPECT_TRUE(std::fabs(vertex.x) == 1.0f && std::fabs(vertex.y) == 1.0f && std::fabs(vertex.z) == 1.0f);
    // Back along −direction to the box's top face.
    EXPECT_EQ(points[i + 1], Vector3f(vertex.x, 5, vertex.z));
  }

  ClipFrustumAgainstAABB(cube, {0, -1, 0}, MinMaxAABB({3, 3, 3}, {4, 4, 4}), points);
  EXPECT_TRUE(points.empty());

  // Overlapping the positive octant: what remains is the cube 0..1.
  const MinMaxAABB octant({0, 0, 0}, {2, 2, 2});
  ClipFrustumAgainstAABB(cube, {0, 0, 1}, octant, points);
  ASSERT_FALSE(points.empty());
  for (const Vector3f& p : points)
    EXPECT_TRUE(AABB(Vector3f(1, 1, 1), Vector3f(1, 1, 1)).Contains(p));
  for (const Vector3f& corner : {Vector3f(0, 0, 0), Vector3f(1, 0, 0), Vector3f(1, 1, 1), Vector3f(0, 1, 1)})
    EXPECT_TRUE(ContainsPoint(points, corner)) << corner.x << " " << corner.y << " " << corner.z;
  // Shadows fall back along −z onto the box's floor.
  EXPECT_TRUE(ContainsPoint(points, {1, 1, 0}));
  for (const Vector3f& p : points)
    EXPECT_TRUE(p.x <= 1.0f + 1e-6f && p.y <= 1.0f + 1e-6f && p.z <= 1.0f + 1e-6f);
}
