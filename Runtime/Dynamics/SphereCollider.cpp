/*
 * Keeps a kit sphere in step with a local radius and centre. The kit takes a single radius, so
 * GetScaledRadius reduces the transform's scale to one factor, shared by shape creation, resizing
 * and bounds. The setters store their value first and work without a shape; CreateShape picks the
 * radius up later.
 */
#include "Runtime/Dynamics/SphereCollider.h"
#include "Runtime/Dynamics/KitConversions.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Graphics/Transform/Transform.h"

void SphereCollider::Reset()
{
  Collider::Reset();
  m_Radius = 0.5f;
  m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void SphereCollider::ResetFromContext()
{
  Collider::ResetFromContext();
  AABB bounds;
  const bool found = CalculateLocalBounds(bounds);
  const Vector3f& e = bounds.GetExtent();
  // Takes the largest half extent: (1, 2, 0.5) gives a radius of 2, which reaches every face of
  // the box but not its corners.
  SetRadius(found ? std::max({e.x, e.y, e.z}) : 0.5f);
  SetCenter(found ? bounds.GetCenter() : Vector3f(0.0f, 0.0f, 0.0f));
}

void SphereCollider::PostLoad(PostLoadMode mode)
{
  // A shape that already exists still has the old size, so the loaded values are pushed into it.
  if (m_Shape != nullptr)
  {
    SetRadius(m_Radius);
    SetCenter(m_Center);
  }
  Collider::PostLoad(mode);
}

float SphereCollider::GetScaledRadius() const
{
  const Vector3f s = GetTransform().GetLossyScale();
  // A radius of 0.5 under a scale of (1, -3, 2) becomes 1.5; the lower limit covers a zero radius
  // or scale.
  const float m = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  return std::max(std::fabs(m_Radius * m), kMinimumShapeSize);
}

void SphereCollider::CreateShape(Rigidbody* ignore)
{
  DestroyShape();
  PhysicsShapeDesc desc;
  desc.type = kPhysicsShapeSphere;
  desc.size = PhysicsVec3{GetScaledRadius(), 0.0f, 0.0f};
  FinalizeCreate(desc, true, ignore);
}

// Needs an existing shape; SetRadius checks for it before calling.
void SphereCollider::UpdateShapeSize() { m_Shape->SetSize(PhysicsVec3{GetScaledRadius(), 0.0f, 0.0f}); }

void SphereCollider::SetRadius(float radius)
{
  m_Radius = radius;
  if (m_Shape == nullptr)
    return;
  UpdateShapeSize();
  UpdateRigidbodyMass();
}

void SphereCollider::SetCenter(const Vector3f& center)
{
  m_Center = center;
  CenterChanged();
}

AABB SphereCollider::GetBounds() const
{
  if (m_Shape == nullptr)
    return Collider::GetBounds();
  const float r = GetScaledRadius();
  // A sphere's box is the same under any rotation, so only the centre goes through the transform.
  return AABB(GetTransform().TransformPoint(m_Center), Vector3f(r, r, r));
}

PhysicsCCDSkeleton* SphereCollider::CreateCCDSkeleton(float scale)
{
  const float r = m_Radius * scale;
  const Vector3f& o = m_Center;
  const Vector3f vertices[6] = {o + Vector3f(0, -r, 0), o + Vector3f(-r, 0, 0), o + Vector3f(0, 0, -r),
                                o + Vector3f(r, 0, 0),  o + Vector3f(0, 0, r),  o + Vector3f(0, r, 0)};
  // An octahedron: vertex 0 is the bottom, 5 the top and 1 to 4 the ring. The upper fan walks the
  // ring backwards so that all faces wind the same way outwards.
  static constexpr uint32_t kTriangles[24] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 5, 2, 1, 5, 3, 2, 5, 4, 3, 5, 1, 4};
  return MakeCCDSkeleton(vertices, 6, kTriangles, 8);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(SphereCollider)
