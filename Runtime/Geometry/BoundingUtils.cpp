/*
 * Builds frustum corners, cuts slices from them, fits spheres around slices and clips polygons and
 * whole frusta. The functions share one corner order: 0 to 3 lie on the device z = -1 face, 4 to 7
 * on the z = 1 face, and corner k + 4 continues the edge from corner k. ClipPolygonAgainstPlane is
 * the common step of both larger clippers and keeps the side where the plane distance is zero or
 * positive.
 */
#include "Runtime/Geometry/BoundingUtils.h"

#include <cmath>
#include "Runtime/Geometry/Intersection.h"

void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f corners[8])
{
  // The matrix must expect device depth from -1 to 1. Changing this order would break the slice,
  // sphere and face code that indexes the corners.
  static const Vector3f kDeviceCorners[8] = {
    {-1.0f, -1.0f, -1.0f}, {1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, -1.0f}, {-1.0f, 1.0f, -1.0f},
    {-1.0f, -1.0f, 1.0f},  {1.0f, -1.0f, 1.0f},  {1.0f, 1.0f, 1.0f},  {-1.0f, 1.0f, 1.0f}};
  for (int i = 0; i < 8; ++i)
    clipToWorld.PerspectiveMultiplyPoint3(kDeviceCorners[i], corners[i]);
}

void GetFrustumSliceCorners(const Vector3f corners[8], float a, float b, Vector3f slice[8])
{
  // a and b are fractions along the four edges between the two faces: a = 0 and b = 0.5 give the
  // half next to corners 0 to 3. The slice keeps the same corner order, so it can be passed on as
  // a frustum.
  for (int k = 0; k < 4; ++k)
  {
    slice[k] = LerpVector3f(corners[k], corners[k + 4], a);
    slice[k + 4] = LerpVector3f(corners[k], corners[k + 4], b);
  }
}

namespace
{
double Det3(double a, double b, double c, double d, double e, double f, double g, double h, double i)
{
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// Determinant of the 4x4 matrix with rows m[0..3], expanded along column 3.
double Det4(const double m[4][4])
{
  double det = 0.0;
  for (int row = 0; row < 4; ++row)
  {
    double minor[9];
    int n = 0;
    for (int r = 0; r < 4; ++r)
    {
      // Leaving out this row and column 3 gives the 3x3 minor of the element.
      if (r == row)
        continue;
      minor[n++] = m[r][0];
      minor[n++] = m[r][1];
      minor[n++] = m[r][2];
    }
    const double cofactor = Det3(minor[0], minor[1], minor[2], minor[3], minor[4], minor[5], minor[6], minor[7], minor[8]);
    // Sign of element (row, 3) is (-1)^(row + 3).
    det += ((row + 3) % 2 == 0 ? 1.0 : -1.0) * m[row][3] * cofactor;
  }
  return det;
}

// Builds the 4x4 matrix whose row i holds, per column, a value picked by
// selector from point i's x, y, z, r² and 1.
enum Column { kX, kY, kZ, kR2, kOne };
double DetOfColumns(const double p[4][5], Column c0, Column c1, Column c2, Column c3)
{
  double m[4][4];
  for (int i = 0; i < 4; ++i)
  {
    m[i][0] = p[i][c0];
    m[i][1] = p[i][c1];
    m[i][2] = p[i][c2];
    m[i][3] = p[i][c3];
  }
  return Det4(m);
}

bool SphereContains(const Vector3f& center, float sqrRadius, const Vector3f& p)
{
  return SqrMagnitude(p - center) <= sqrRadius;
}
}

// Solves the sphere equation by determinants, in double because the squared terms cancel heavily.
// For (0,0,0), (2,0,0), (0,2,0) and (0,0,2), a is -8, dx, dy and dz are -16 and c is 0, which
// gives the centre (1,1,1) and the radius sqrt(3).
void CircumsphereOf4Points(const Vector3f points[4], Vector3f& center, float& radius)
{
  double p[4][5];
  for (int i = 0; i < 4; ++i)
  {
    const double x = points[i].x, y = points[i].y, z = points[i].z;
    p[i][kX] = x;
    p[i][kY] = y;
    p[i][kZ] = z;
    p[i][kR2] = x * x + y * y + z * z;
    p[i][kOne] = 1.0;
  }

  const double a = DetOfColumns(p, kX, kY, kZ, kOne);
  if (a == 0.0)
  {
    // Coplanar: no sphere passes through all four, so bound them instead of
    // answering NaNs.
    Vector3f mean = (points[0] + points[1] + points[2] + points[3]) * 0.25f;
    // The mean is the centre and the furthest point sets the radius, so all four are enclosed,
    // though not always by the smallest sphere.
    float sqrRadius = 0.0f;
    for (int i = 0; i < 4; ++i)
    {
      const float sq = SqrMagnitude(points[i] - mean);
      sqrRadius = sq > sqrRadius ? sq : sqrRadius;
    }
    center = mean;
    radius = std::sqrt(sqrRadius);
    return;
  }

  // Each determinant replaces one coordinate column with the squared lengths; half its ratio to a
  // is the centre on that axis.
  const double dx = DetOfColumns(p, kR2, kY, kZ, kOne);
  const double dy = DetOfColumns(p, kX, kR2, kZ, kOne);
  const double dz = DetOfColumns(p, kX, kY, kR2, kOne);
  const double c = DetOfColumns(p, kR2, kX, kY, kZ);
  const double cx = dx * 0.5 / a;
  const double cy = dy * 0.5 / a;
  const double cz = dz * 0.5 / a;
  center = Vector3f(static_cast<float>(cx), static_cast<float>(cy), static_cast<float>(cz));
  radius = static_cast<float>(std::sqrt(cx * cx + cy * cy + cz * cz - c / a));
}

void BoundingSphereOfFrustumSlice(const Vector3f corners[8], Vector3f& center, float& radius)
{
  const Vector3f& c0 = corners[0];
  const Vector3f& c3 = corners[3];
  const Vector3f& c5 = corners[5];
  const Vector3f& c7 = corners[7];

  // The far diagonal as diameter, when it holds the near corners.
  Vector3f mid = (c5 + c7) * 0.5f;
  // In a frustum symmetric about its axis, the corners of one face are equally far from this
  // midpoint, so testing one near corner stands for the others.
  float sqrRadius = SqrMagnitude(c5 - mid);
  if (SphereContains(mid, sqrRadius, c0) && SphereContains(mid, sqrRadius, c3))
  {
    center = mid;
    radius = std::sqrt(sqrRadius);
    return;
  }

  mid = (c0 + c3) * 0.5f;
  sqrRadius = SqrMagnitude(c0 - mid);
  if (SphereContains(mid, sqrRadius, c5) && SphereContains(mid, sqrRadius, c7))
  {
    center = mid;
    radius = std::sqrt(sqrRadius);
    return;
  }

  // With symmetry, the sphere through these four corners passes through all eight. For
  // half-diagonals 2 and 3 and a depth of 10, the centre lies 5.25 from the near face and the
  // radius is about 5.62.
  const Vector3f four[4] = {c0, c3, c5, c7};
  CircumsphereOf4Points(four, center, radius);
}

// Walks the edges once and writes the kept outline in the same winding. Clipping the triangle
// (-1,0), (1,0), (1,2) to x >= 0 yields (0,0), (1,0), (1,2), (0,1), and the two crossings also go
// to newPoints. newPoints is appended to and never cleared here, so a caller can gather the cuts
// of several polygons.
bool ClipPolygonAgainstPlane(const Vector3f* vertices, int count, const Plane& plane, ClipPolygon& out,
                             ClipPolygon* newPoints)
{
  // Cleared before the input is read, so vertices must not point into out.
  out.clear();
  if (count < 3)
    return false;

  // Vertices beyond the limit are dropped silently; a crossing dropped here is still added to
  // newPoints.
  auto emit = [&out](const Vector3f& p) {
    if (static_cast<int>(out.size()) < kMaxPolygonVertices)
      out.push_back(p);
  };
  auto emitCrossing = [&](const Vector3f& a, const Vector3f& b) {
    Vector3f crossing;
    if (!IntersectSegmentPlane(a, b, plane, crossing))
      return;
    emit(crossing);
    if (newPoints)
      newPoints->push_back(crossing);
  };

  // Each step emits the end of its edge, so an untouched polygon comes out starting at its second
  // vertex. The side of that end is carried over to the next step.
  bool inside = plane.GetDistanceToPoint(vertices[0]) >= 0.0f;
  for (int i = 0; i < count; ++i)
  {
    const Vector3f& current = vertices[i];
    const Vector3f& next = vertices[i + 1 < count ? i + 1 : 0];
    const bool nextInside = plane.GetDistanceToPoint(next) >= 0.0f;
    if (inside && nextInside)
      emit(next);
    else if (inside)
      emitCrossing(current, next);
    else if (nextInside)
    {
      emitCrossing(current, next);
      emit(next);
    }
    inside = nextInside;
  }
  return !out.empty();
}

void ClipPolygonsToBounds(const ClipPolygon* polygons, int polygonCount, const Plane& plane, const Matrix4x4f& matrix,
                          MinMaxAABB& bounds)
{
  ClipPolygon clipped;
  for (int i = 0; i < polygonCount; ++i)
  {
    const ClipPolygon& polygon = polygons[i];
    // Clipping comes before the projection, so only points on the kept side of the plane go
    // through the perspective divide.
    if (!ClipPolygonAgainstPlane(polygon.data(), static_cast<int>(polygon.size()), plane, clipped, nullptr))
      continue;
    for (const Vector3f& vertex : clipped)
    {
      Vector3f projected;
      matrix.PerspectiveMultiplyPoint3(vertex, projected);
      bounds.Encapsulate(projected);
    }
  }
  // Only x and y are limited to the device range; z keeps its projected extent. The bounds add to
  // what the caller passed in, and empty bounds that receive no vertex stay empty, since their
  // infinities fail these tests.
  if (bounds.m_Min.x < -1.0f) bounds.m_Min.x = -1.0f;
  if (bounds.m_Min.y < -1.0f) bounds.m_Min.y = -1.0f;
  if (bounds.m_Max.x > 1.0f) bounds.m_Max.x = 1.0f;
  if (bounds.m_Max.y > 1.0f) bounds.m_Max.y = 1.0f;
}

void ClipFrustumAgainstAABB(const Vector3f corners[8], const Vector3f& direction, const MinMaxAABB& box,
                            std::vector<Vector3f>& points)
{
  points.clear();

  static const int kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {0, 3, 7, 4}, {1, 5, 6, 2}, {4, 5, 1, 0}, {6, 7, 3, 2}};
  std::vector<ClipPolygon> polygons(6);
  for (int f = 0; f < 6; ++f)
    polygons[f] = {corners[kFaces[f][0]], corners[kFaces[f][1]], corners[kFaces[f][2]], corners[kFaces[f][3]]};

  // The planes face inwards, so the positive side is the box side: for a minimum y of 2, a point
  // at y = 5 has distance 3.
  const Plane boxPlanes[6] = {
    Plane(0.0f, 1.0f, 0.0f, -box.m_Min.y), Plane(0.0f, -1.0f, 0.0f, box.m_Max.y),
    Plane(1.0f, 0.0f, 0.0f, -box.m_Min.x), Plane(-1.0f, 0.0f, 0.0f, box.m_Max.x),
    Plane(0.0f, 0.0f, 1.0f, -box.m_Min.z), Plane(0.0f, 0.0f, -1.0f, box.m_Max.z)};

  std::vector<ClipPolygon> clippedPolygons;
  ClipPolygon newPoints;
  ClipPolygon clipped;
  // Each plane clips what the previous one left, so after the sixth only the part inside the box
  // remains.
  for (int p = 0; p < 6; ++p)
  {
    clippedPolygons.clear();
    newPoints.clear();
    for (const ClipPolygon& polygon : polygons)
    {
      if (ClipPolygonAgainstPlane(polygon.data(), static_cast<int>(polygon.size()), boxPlanes[p], clipped, &newPoints))
        clippedPolygons.push_back(clipped);
    }
    // Nothing is left of the frustum, and points stays empty.
    if (clippedPolygons.empty())
      return;
    // The cut through the frustum closes the clipped solid on this plane; the
    // last plane's cut is not needed for any further clip.
    if (p < 5 && !newPoints.empty())
    {
      if (newPoints.size() > static_cast<size_t>(kMaxPolygonVertices))
        newPoints.resize(kMaxPolygonVertices);
      clippedPolygons.push_back(newPoints);
    }
    polygons.swap(clippedPolygons);
  }

  size_t vertexCount = 0;
  for (const ClipPolygon& polygon : polygons)
    vertexCount += polygon.size();
  // Room for two points per vertex: the vertex and its exit point. Corners shared by several
  // polygons are repeated in the output.
  points.reserve(vertexCount * 2);
  const Vector3f backwards = -direction;
  for (const ClipPolygon& polygon : polygons)
  {
    for (const Vector3f& vertex : polygon)
    {
      points.push_back(vertex);
      Vector3f exit;
      // Following the reversed direction to where it leaves the box extends the points over the
      // part of the box that lies ahead of the frustum along direction. Without an exit, only the
      // vertex is kept.
      if (IntersectRayMinMaxAABBExit(backwards, vertex, box, exit))
        points.push_back(exit);
    }
  }
}
