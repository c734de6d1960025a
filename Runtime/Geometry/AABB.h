#pragma once
// Axis-aligned boxes in two forms: AABB by centre and half-size (what bounds
// are stored as) and MinMaxAABB by corners (what is grown point by point).

#include "Runtime/Math/Vector3.h"

struct Quaternionf;
class Matrix4x4f;
class MinMaxAABB;

class AABB
{
public:
  Vector3f m_Center;
  Vector3f m_Extent;

  AABB() : m_Center(Vector3f::zero), m_Extent(Vector3f::zero) {}
  constexpr AABB(const Vector3f& center, const Vector3f& extent) : m_Center(center), m_Extent(extent) {}
  explicit AABB(const MinMaxAABB& box) { FromMinMaxAABB(box); }

  Vector3f GetMin() const { return m_Center - m_Extent; }
  Vector3f GetMax() const { return m_Center + m_Extent; }
  Vector3f& GetCenter() { return m_Center; }
  const Vector3f& GetCenter() const { return m_Center; }
  Vector3f& GetExtent() { return m_Extent; }
  const Vector3f& GetExtent() const { return m_Extent; }

  bool operator==(const AABB& b) const { return m_Center == b.m_Center && m_Extent == b.m_Extent; }
  bool operator!=(const AABB& b) const { return !(*this == b); }

  // Bounds included.
  bool Contains(const Vector3f& point) const;
  // Grows the box to contain the point.
  void Encapsulate(const Vector3f& point);
  void FromMinMaxAABB(const MinMaxAABB& box);

  template <class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Center, "m_Center");
    transfer.Transfer(m_Extent, "m_Extent");
  }

  // Centre and extent both (0, 0, 0), built at compile time.
  static const AABB zero;
};

inline constexpr AABB AABB::zero(Vector3f::zero, Vector3f::zero);

class MinMaxAABB
{
public:
  Vector3f m_Min;
  Vector3f m_Max;

  // Starts empty (inverted): the first Encapsulate makes it valid.
  MinMaxAABB() { Init(); }
  MinMaxAABB(const Vector3f& min, const Vector3f& max) : m_Min(min), m_Max(max) {}
  explicit MinMaxAABB(const AABB& box) { FromAABB(box); }

  void Init()
  {
    m_Min = Vector3f::infinityVec;
    m_Max = -Vector3f::infinityVec;
  }
  bool IsValid() const { return !(m_Min == Vector3f::infinityVec || m_Max == -Vector3f::infinityVec); }

  const Vector3f& GetMin() const { return m_Min; }
  const Vector3f& GetMax() const { return m_Max; }
  Vector3f GetCenter() const { return (m_Min + m_Max) * 0.5f; }
  Vector3f GetExtent() const { return (m_Max - m_Min) * 0.5f; }

  void Encapsulate(const Vector3f& point)
  {
    m_Min = MinVector3f(m_Min, point);
    m_Max = MaxVector3f(m_Max, point);
  }
  void EncapsulateAABB(const AABB& box)
  {
    Encapsulate(box.m_Center + box.m_Extent);
    Encapsulate(box.m_Center - box.m_Extent);
  }
  void FromAABB(const AABB& box)
  {
    m_Min = box.m_Center - box.m_Extent;
    m_Max = box.m_Center + box.m_Extent;
  }
  // The eight corners: z = min for 0-3, z = max for 4-7, each four going
  // (min x, min y), (max x, min y), (max x, max y), (min x, max y).
  void GetCorners(Vector3f corners[8]) const;
};

inline void AABB::FromMinMaxAABB(const MinMaxAABB& box)
{
  m_Center = (box.m_Min + box.m_Max) * 0.5f;
  m_Extent = (box.m_Max - box.m_Min) * 0.5f;
}

// A box holding both; an invalid box contributes nothing.
MinMaxAABB CombineMinMaxAABB(const MinMaxAABB& a, const MinMaxAABB& b);

// Bounds of the transformed box: centre through the matrix as a point,
// extent through the absolute values of the upper 3x3.
AABB TransformAABB(const AABB& box, const Matrix4x4f& matrix);
AABB TransformAABBByPosRot(const AABB& box, const Vector3f& position, const Quaternionf& rotation);
// The inverse of TransformAABBByPosRot's placement: into the local space of
// (position, rotation).
AABB InverseTransformAABB(const AABB& box, const Vector3f& position, const Quaternionf& rotation);

// Squared distance from the point to the box; 0 inside.
float SqrDistancePointAABB(const Vector3f& point, const AABB& box);
// The box point closest to point; inside, the point itself with distance 0.
void ClosestPointOnAABB(const Vector3f& point, const AABB& box, Vector3f& closest, float& sqrDistance);
