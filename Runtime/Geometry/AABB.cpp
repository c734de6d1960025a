/*
 * Tests, grows and transforms axis-aligned boxes. The transforms move the centre as a point and
 * rebuild the half-size from absolute matrix entries, so the result is axis-aligned again and
 * encloses the turned box, often with room to spare. Growing and combining work on the min and max
 * corners instead.
 */
#include "Runtime/Geometry/AABB.h"

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Quaternion.h"

bool AABB::Contains(const Vector3f& point) const
{
  for (int i = 0; i < 3; ++i)
  {
    if (point[i] < m_Center[i] - m_Extent[i] || point[i] > m_Center[i] + m_Extent[i])
      return false;
  }
  return true;
}

void AABB::Encapsulate(const Vector3f& point)
{
  // Growing can move the centre, so it goes through the corner form. On one axis, centre 0 and
  // extent 1 with a point at 3 give the range -1 to 3, so centre 1 and extent 2.
  MinMaxAABB box(*this);
  box.Encapsulate(point);
  FromMinMaxAABB(box);
}

void MinMaxAABB::GetCorners(Vector3f corners[8]) const
{
  corners[0] = Vector3f(m_Min.x, m_Min.y, m_Min.z);
  corners[1] = Vector3f(m_Max.x, m_Min.y, m_Min.z);
  corners[2] = Vector3f(m_Max.x, m_Max.y, m_Min.z);
  corners[3] = Vector3f(m_Min.x, m_Max.y, m_Min.z);
  corners[4] = Vector3f(m_Min.x, m_Min.y, m_Max.z);
  corners[5] = Vector3f(m_Max.x, m_Min.y, m_Max.z);
  corners[6] = Vector3f(m_Max.x, m_Max.y, m_Max.z);
  corners[7] = Vector3f(m_Min.x, m_Max.y, m_Max.z);
}

MinMaxAABB CombineMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b)
{
  // Starts inverted, so two invalid inputs give an invalid result.
  MinMaxAABB result;
  if (a.IsValid())
    result = a;
  if (b.IsValid())
  {
    result.Encapsulate(b.m_Max);
    result.Encapsulate(b.m_Min);
  }
  return result;
}

namespace
{
// |R| · extent, R given as a column-major 3x3 read through get(r, c).
template <class Get>
Vector3f AbsRotateExtent(const Get& get, const Vector3f& e)
{
  // Absolute values pick the corner that reaches furthest along each axis. An extent of (1, 1, 1)
  // turned 45 degrees about z becomes about (1.41, 1.41, 1).
  Vector3f result;
  for (int r = 0; r < 3; ++r)
    result[r] = std::fabs(get(r, 0)) * e.x + std::fabs(get(r, 1)) * e.y + std::fabs(get(r, 2)) * e.z;
  return result;
}
}

AABB TransformAABB(const AABB& box, const Matrix4x4f& matrix)
{
  const Vector3f extent = AbsRotateExtent([&](int r, int c) { return matrix.Get(r, c); }, box.m_Extent);
  return AABB(matrix.MultiplyPoint3(box.m_Center), extent);
}

AABB TransformAABBByPosRot(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
  Matrix3x3f m;
  QuaternionToMatrix3x3(rotation, m);
  const Vector3f extent = AbsRotateExtent([&](int r, int c) { return m.Get(r, c); }, box.m_Extent);
  return AABB(position + m.MultiplyVector3(box.m_Center), extent);
}

AABB InverseTransformAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation)
{
  Matrix3x3f m;
  // The conjugate is the inverse only for a unit quaternion. The position is subtracted before
  // rotating, the reverse of the order used for placing.
  QuaternionToMatrix3x3(Conjugate(rotation), m);
  const Vector3f extent = AbsRotateExtent([&](int r, int c) { return m.Get(r, c); }, box.m_Extent);
  return AABB(m.MultiplyVector3(box.m_Center - position), extent);
}

void ClosestPointOnAABB(const Vector3f& point, const AABB& box, Vector3f& closest, float& sqrDistance)
{
  Vector3f clamped;
  sqrDistance = 0.0f;
  for (int i = 0; i < 3; ++i)
  {
    // Works relative to the centre, one axis at a time. With d = 3 and e = 1 the axis is clamped
    // to 1 and adds 2 * 2 = 4 to the squared distance.
    const float d = point[i] - box.m_Center[i];
    const float e = box.m_Extent[i];
    if (d < -e)
    {
      const float delta = d + e;
      sqrDistance += delta * delta;
      clamped[i] = -e;
    }
    else if (d > e)
    {
      const float delta = d - e;
      sqrDistance += delta * delta;
      clamped[i] = e;
    }
    else
      clamped[i] = d;
  }
  // Returns the point itself, avoiding the rounding of subtracting the centre and adding it back.
  if (sqrDistance == 0.0f)
  {
    closest = point;
    return;
  }
  closest = box.m_Center + clamped;
}

float SqrDistancePointAABB(const Vector3f& point, const AABB& box)
{
  Vector3f closest;
  float sqrDistance;
  ClosestPointOnAABB(point, box, closest, sqrDistance);
  return sqrDistance;
}
