/*
 * Keeps a physics box in step with a size and a centre held in the collider's own space. The
 * fields hold unscaled values; the lossy scale is multiplied in only when half extents are
 * computed for the kit. Setters store first and touch the shape only if one exists, so they also
 * work before it is made.
 */
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <cmath>
#include "Runtime/Graphics/Transform/Transform.h"

void BoxCollider::Reset()
{
  Collider::Reset();
  m_Size = Vector3f(1.0f, 1.0f, 1.0f);
  m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void BoxCollider::ResetFromContext()
{
  Collider::ResetFromContext();
  AABB bounds;
  const bool found = CalculateLocalBounds(bounds);
  SetSize(found ? bounds.GetExtent() * 2.0f : Vector3f(1.0f, 1.0f, 1.0f));
  SetCenter(found ? bounds.GetCenter() : Vector3f(0.0f, 0.0f, 0.0f));
}

void BoxCollider::PostLoad(PostLoadMode mode)
{
  if (m_Shape != nullptr)
  {
    SetSize(m_Size);
    SetCenter(m_Center);
  }
  Collider::PostLoad(mode);
}

// Half of each edge times the scale, made positive so that a mirrored object still gets a positive
// box: size 2 at scale -3 gives |-3 * 2 * 0.5| = 3.
Vector3f BoxCollider::GetScaledHalfExtents() const
{
  const Vector3f scale = GetTransform().GetLossyScale();
  return Vector3f(std::fabs(scale.x * m_Size.x * 0.5f), std::fabs(scale.y * m_Size.y * 0.5f), std::fabs(scale.z * m_Size.z * 0.5f));
}

void BoxCollider::CreateShape(Rigidbody* ignore)
{
  DestroyShape();
  PhysicsShapeDesc desc;
  desc.type = kPhysicsShapeBox;
  const Vector3f half = GetScaledHalfExtents();
  desc.size = PhysicsVec3{half.x, half.y, half.z};
  FinalizeCreate(desc, true, ignore);
}

// Needs an existing shape, as m_Shape is used unchecked; SetSize tests it first.
void BoxCollider::UpdateShapeSize()
{
  const Vector3f half = GetScaledHalfExtents();
  m_Shape->SetSize(PhysicsVec3{half.x, half.y, half.z});
}

void BoxCollider::SetSize(const Vector3f& size)
{
  m_Size = size;
  if (m_Shape == nullptr)
    return;
  UpdateShapeSize();
  UpdateRigidbodyMass();
}

void BoxCollider::SetCenter(const Vector3f& center)
{
  m_Center = center;
  CenterChanged();
}

PhysicsCCDSkeleton* BoxCollider::CreateCCDSkeleton(float scale)
{
  const float a = m_Size.x * 0.5f * scale, b = m_Size.y * 0.5f * scale, c = m_Size.z * 0.5f * scale;
  const Vector3f& o = m_Center;
  // A corner's index is 4 on the -x side, plus 2 for +y, plus 1 for +z, so index 6 is (-a, +b,
  // -c). The triangle table relies on this order.
  const Vector3f vertices[8] = {
    Vector3f(o.x + a, o.y - b, o.z - c), Vector3f(o.x + a, o.y - b, o.z + c), Vector3f(o.x + a, o.y + b, o.z - c),
    Vector3f(o.x + a, o.y + b, o.z + c), Vector3f(o.x - a, o.y - b, o.z - c), Vector3f(o.x - a, o.y - b, o.z + c),
    Vector3f(o.x - a, o.y + b, o.z - c), Vector3f(o.x - a, o.y + b, o.z + c)};
  static constexpr uint32_t kTriangles[36] = {0, 1, 3, 0, 3, 2, 3, 7, 6, 3, 6, 2, 1, 5, 7, 1, 7, 3,
                                              4, 6, 7, 4, 7, 5, 1, 0, 4, 5, 1, 4, 4, 0, 2, 4, 2, 6};
  return MakeCCDSkeleton(vertices, 8, kTriangles, 12);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(BoxCollider)
