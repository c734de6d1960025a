#pragma once
// Box, sphere, ray and segment tests against boxes and planes. Pure functions
// on 32-bit floats; the strict comparisons are deliberate (touching is not
// intersecting) and culling relies on them.

#include <cstdint>
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Plane.h"
#include "Runtime/Geometry/Ray.h"

// Strict on every axis: boxes that only touch do not intersect.
bool IntersectAABBAABB(const AABB& a, const AABB& b);
bool IntersectAABBSphere(const AABB& box, const Vector3f& center, float radius);

// False as soon as the box lies wholly behind one plane.
bool IntersectAABBPlaneBounds(const AABB& box, const Plane* planes, int count);
inline bool IntersectAABBFrustumFull(const AABB& box, const Plane planes[6]) { return IntersectAABBPlaneBounds(box, planes, 6); }
// The same on the planes whose bit (bit i for plane i) is set.
bool IntersectAABBPlaneMask(const AABB& box, const Plane* planes, uint32_t mask);
// The scripting form: count 0 or less tests no plane; at most 32 planes.
bool TestPlanesAABB(const Plane* planes, int count, const AABB& box);

bool IntersectSpherePlanes(const Vector3f& center, float radius, const Plane* planes, int count);
inline bool IntersectSphereFrustum(const Vector3f& center, float radius, const Plane planes[6])
{
  return IntersectSpherePlanes(center, radius, planes, 6);
}

// Slab test. near is negative when the ray starts inside the box.
bool IntersectRayAABB(const Ray& ray, const AABB& box, float* outNear, float* outFar);
bool IntersectRayAABBDistance(const Ray& ray, const AABB& box, float* outDistance);

// One Liang-Barsky step: the constraint p·t ≤ q narrows [tNear, tFar].
bool ClipRaySlab(float p, float q, float& tNear, float& tFar);
// Where a ray from origin along direction leaves the box.
bool IntersectRayMinMaxAABBExit(const Vector3f& direction, const Vector3f& origin, const MinMaxAABB& box, Vector3f& point);

// The point where segment ab crosses the plane; false when parallel or the
// crossing lies outside the segment.
bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& point);

inline float TriangleArea(const Vector3f& a, const Vector3f& b, const Vector3f& c)
{
  return Magnitude(CalcRawNormalFromTriangle(a, b, c)) * 0.5f;
}
