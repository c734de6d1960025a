/*
 * Tests boxes, spheres, rays and segments against each other and against sets of planes. The
 * plane-set tests reject a shape only when one single plane has it wholly behind, so a shape just
 * outside a frustum's corner can still pass. The ray tests narrow an interval of t along the
 * direction axis by axis and fail once it is empty. No state is kept between calls.
 */
#include "Runtime/Geometry/Intersection.h"

#include <algorithm>
#include <cmath>

bool IntersectAABBAABB(const AABB& a, const AABB& b)
{
  for (int i = 0; i < 3; ++i)
  {
    // Written as a negated less-than so that a NaN in either box also gives false.
    if (!(std::fabs(a.m_Center[i] - b.m_Center[i]) < a.m_Extent[i] + b.m_Extent[i]))
      return false;
  }
  return true;
}

bool IntersectAABBSphere(const AABB& box, const Vector3f& center, float radius)
{
  return SqrDistancePointAABB(center, box) < radius * radius;
}

namespace
{
// The box is wholly behind the plane when even its corner farthest along the
// normal is behind it.
inline bool IsAABBBehindPlane(const AABB& box, const Plane& p)
{
  const float distance = p.GetDistanceToPoint(box.m_Center);
  // The box's reach along the normal: extents (1, 2, 3) and normal (0, 1, 0) give 2, so a centre
  // at distance -2 sums to 0 and is not behind.
  const float radius = std::fabs(p.a) * box.m_Extent.x + std::fabs(p.b) * box.m_Extent.y + std::fabs(p.c) * box.m_Extent.z;
  return distance + radius < 0.0f;
}
}

bool IntersectAABBPlaneBounds(const AABB& box, const Plane* planes, int count)
{
  for (int i = 0; i < count; ++i)
  {
    if (IsAABBBehindPlane(box, planes[i]))
      return false;
  }
  return true;
}

bool IntersectAABBPlaneMask(const AABB& box, const Plane* planes, uint32_t mask)
{
  // Ends after the highest set bit, so planes beyond it are not read; a zero mask gives true.
  for (int i = 0; mask != 0; ++i, mask >>= 1)
  {
    if ((mask & 1u) && IsAABBBehindPlane(box, planes[i]))
      return false;
  }
  return true;
}

bool TestPlanesAABB(const Plane* planes, int count, const AABB& box)
{
  // Testing the first count planes is what the low-bits mask means; doing it
  // directly also serves more than 32 planes, which a mask cannot name.
  if (count <= 0)
    return true;
  return IntersectAABBPlaneBounds(box, planes, count);
}

bool IntersectSpherePlanes(const Vector3f& center, float radius, const Plane* planes, int count)
{
  for (int i = 0; i < count; ++i)
  {
    // The radius is added unscaled, so the planes need unit normals; in the box test both terms
    // scale with the normal.
    if (planes[i].GetDistanceToPoint(center) + radius < 0.0f)
      return false;
  }
  return true;
}

bool IntersectRayAABB(const Ray& ray, const AABB& box, float* outNear, float* outFar)
{
  float tNear = -INFINITY;
  float tFar = INFINITY;
  for (int i = 0; i < 3; ++i)
  {
    const float inv = 1.0f / ray.m_Direction[i];
    const float r = box.m_Center[i] - ray.m_Origin[i];
    const float t1 = (box.m_Extent[i] + r) * inv;
    const float t2 = (r - box.m_Extent[i]) * inv;
    // A NaN (ray parallel to a slab and starting on its face) leaves the
    // bounds as they were: std::min and std::max keep their first argument.
    tNear = std::max(tNear, std::min(t1, t2));
    tFar = std::min(tFar, std::max(t1, t2));
    if (tFar < tNear || tFar < 0.0f)
      return false;
  }
  if (outNear)
    *outNear = tNear;
  if (outFar)
    *outFar = tFar;
  return true;
}

bool IntersectRayAABBDistance(const Ray& ray, const AABB& box, float* outDistance)
{
  return IntersectRayAABB(ray, box, outDistance, nullptr);
}

bool ClipRaySlab(float p, float q, float& tNear, float& tFar)
{
  // A negative p makes r a lower limit on t, a positive p an upper one; near zero t hardly matters
  // and the sign of q decides.
  if (p < -1e-10f)
  {
    const float r = q / p;
    if (r > tFar)
      return false;
    if (r > tNear)
      tNear = r;
    return true;
  }
  if (p > 1e-10f)
  {
    const float r = q / p;
    if (r < tNear)
      return false;
    if (r < tFar)
      tFar = r;
    return true;
  }
  return q >= 0.0f;
}

bool IntersectRayMinMaxAABBExit(const Vector3f& direction, const Vector3f& origin, const MinMaxAABB& box, Vector3f& point)
{
  float tNear = 0.0f;
  float tFar = 1e30f;
  for (int axis = 2; axis >= 0; --axis)
  {
    if (!ClipRaySlab(-direction[axis], origin[axis] - box.m_Min[axis], tNear, tFar))
      return false;
    if (!ClipRaySlab(direction[axis], box.m_Max[axis] - origin[axis], tNear, tFar))
      return false;
  }
  point = origin + direction * tFar;
  return true;
}

bool IntersectSegmentPlane(const Vector3f& a, const Vector3f& b, const Plane& plane, Vector3f& point)
{
  const Vector3f normal = plane.GetNormal();
  const Vector3f ab = b - a;
  const float d = Dot(normal, ab);
  if (std::fabs(d) < 0.000001f)
    return false;
  // With a at distance 3 and b at -1, d is -4 and t is 0.75.
  const float t = (-Dot(normal, a) - plane.d) / d;
  if (t < 0.0f || t > 1.0f)
    return false;
  point = a + ab * t;
  return true;
}
