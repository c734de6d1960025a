#pragma once
// Frustum corners and slices, bounding spheres of slices, and polygon clipping
// used to fit shadow and light volumes.

#include <vector>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Math/Matrix4x4.h"

// A clipped polygon's vertex count is kept in a byte downstream: clipping
// never emits more than this many vertices.
inline constexpr int kMaxPolygonVertices = 255;
using ClipPolygon = std::vector<Vector3f>;

// The images of the normalised-device corners (-1,-1,-1), (1,-1,-1), (1,1,-1),
// (-1,1,-1), then the same at z = 1: corners 0-3 on the near plane, 4-7 on the
// far plane, corner k + 4 behind corner k.
void GetFrustumPoints(const Matrix4x4f& clipToWorld, Vector3f corners[8]);
// The part of the frustum between the fractions a and b of the way from near
// to far, in the same corner order.
void GetFrustumSliceCorners(const Vector3f corners[8], float a, float b, Vector3f slice[8]);

// The sphere through four points (Cramer's rule in double precision). Four
// coplanar points have no such sphere: they get the sphere around their mean
// that reaches the farthest of them.
void CircumsphereOf4Points(const Vector3f points[4], Vector3f& center, float& radius);
// A sphere holding a frustum slice, from its corners 0, 3, 5 and 7.
void BoundingSphereOfFrustumSlice(const Vector3f corners[8], Vector3f& center, float& radius);

// Sutherland-Hodgman against one plane, keeping the side of non-negative
// distance. Each crossing point is also appended to newPoints when given.
// False (and an empty output) when nothing is left.
bool ClipPolygonAgainstPlane(const Vector3f* vertices, int count, const Plane& plane, ClipPolygon& out,
                             ClipPolygon* newPoints);

// Clips each polygon against the plane, projects what remains through the
// matrix and grows bounds around it; then x and y of the bounds are limited to
// -1..1 (normalised device coordinates).
void ClipPolygonsToBounds(const ClipPolygon* polygons, int polygonCount, const Plane& plane, const Matrix4x4f& matrix,
                          MinMaxAABB& bounds);

// The part of a view frustum inside a box, plus its shadow back along
// direction to the box's boundary, as a point cloud (empty when the frustum
// misses the box).
void ClipFrustumAgainstAABB(const Vector3f corners[8], const Vector3f& direction, const MinMaxAABB& box,
                            std::vector<Vector3f>& points);
