/*
 * Turns a radius, a total height, an axis and a centre into a capsule shape of the kit. ScaledSize
 * and ComputeWorldMatrix do the deriving: the first gives the scaled radius and cylinder length,
 * the second the pose, and creation, resizing, posing and bounds draw on them. Setters store their
 * field before touching the shape, because the derived values are computed from the fields.
 * Without a shape the radius and height setters only store.
 */
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/KitConversions.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Utilities/LogAssert.h"

void CapsuleCollider::Reset()
{
  Collider::Reset();
  m_Radius = 0.5f;
  m_Height = 1.0f;
  m_Direction = 1;
  m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

void CapsuleCollider::ResetFromContext()
{
  Collider::ResetFromContext();
  AABB bounds;
  const bool found = CalculateLocalBounds(bounds);
  const Vector3f& e = bounds.GetExtent();
  // The radius goes first because SetHeight derives the cylinder length from m_Radius; the other
  // way round, an existing shape would keep a length based on the old radius. Extents of (0.5, 1,
  // 0.25) give radius 0.5 and height 2.
  SetRadius(found ? std::max(e.x, e.z) : 0.5f);
  SetHeight(found ? e.y * 2.0f : 1.0f);
  SetCenter(found ? bounds.GetCenter() : Vector3f(0.0f, 0.0f, 0.0f));
}

void CapsuleCollider::PostLoad(PostLoadMode mode)
{
  if (m_Shape != nullptr)
  {
    SetRadius(m_Radius);
    SetHeight(m_Height);
    SetCenter(m_Center);
    TransformChanged(kColliderShapeChanged);
  }
  Collider::PostLoad(mode);
}

Vector2f CapsuleCollider::GetScaledSize() const { return ScaledSize(m_Radius, m_Height, GetTransform().GetLossyScale()); }

// The total height loses one cap radius at each end: radius 0.5 and height 2 at scale 1 leave a
// cylinder of 1. At height 1 the caps use it all up, and the remaining 0 is raised to
// kMinimumShapeSize, which makes nearly a sphere.
Vector2f CapsuleCollider::ScaledSize(float radius, float height, const Vector3f& s)
{
  const float r0 = radius * std::max(std::fabs(s.x), std::fabs(s.z));
  const float h0 = std::max(std::fabs(height * s.y), kMinimumShapeSize);
  // The unraised radius enters the height: a negative radius lengthens the cylinder.
  return Vector2f(std::max(r0, kMinimumShapeSize), std::max(h0 - 2.0f * r0, kMinimumShapeSize));
}

// Turns the kit's y axis onto the wanted one: a quarter turn about z for x, a quarter turn about x
// for z. The half turn about x maps y to -y, which still leaves the capsule along y because its
// two ends are alike.
Quaternionf CapsuleCollider::DirectionRotation(int32_t direction)
{
  if (direction == 0)
    return AxisAngleToQuaternion(Vector3f(0.0f, 0.0f, 1.0f), 1.5707964f);
  if (direction == 2)
    return AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 2.0f * 0.78539819f);
  return AxisAngleToQuaternion(Vector3f(1.0f, 0.0f, 0.0f), 3.1415927f);
}

Matrix4x4f CapsuleCollider::ComputeWorldMatrix() const
{
  const Transform& transform = GetTransform();
  Matrix4x4f world;
  world.SetTR(transform.TransformPoint(m_Center), MultiplyQuaternions(transform.GetRotation(), DirectionRotation(m_Direction)));
  return world;
}

// Brings the world pose into the body's space without the body's scale, since scale is already in
// the shape's size. A NaN or infinite result is logged and refused, so the caller must test the
// return value before using result.
bool CapsuleCollider::ComputeShapeLocalPose(const Transform&, const Transform& body, Matrix4x4f& result) const
{
  MultiplyMatrices4x4(body.GetWorldToLocalMatrixNoScale(), ComputeWorldMatrix(), result);
  if (IsFiniteMatrix(result))
    return true;
  ErrorString("Invalid parameter because it was infinity or nan.");
  return false;
}

void CapsuleCollider::UpdateShapePose()
{
  if (m_Shape == nullptr)
    return;
  // The capsule owns its static actor: the actor moves, the shape stays centred on it.
  m_Shape->GetActor().SetGlobalPose(PoseFromMatrix(ComputeWorldMatrix()));
}

void CapsuleCollider::CreateShape(Rigidbody* ignore)
{
  DestroyShape();
  PhysicsShapeDesc desc;
  desc.type = kPhysicsShapeCapsule;
  const Vector2f size = GetScaledSize();
  desc.size = PhysicsVec3{size.x, size.y, 0.0f};
  FinalizeCreate(desc, true, ignore);
}

void CapsuleCollider::UpdateShapeSize()
{
  const Vector2f size = GetScaledSize();
  m_Shape->SetSize(PhysicsVec3{size.x, size.y, 0.0f});
}

// Each setter reaches only its own kit value: a new radius changes the
// kit's cylinder height at the next height or size update.
void CapsuleCollider::SetRadius(float radius)
{
  m_Radius = radius;
  if (m_Shape == nullptr)
    return;
  const PhysicsVec3 current = m_Shape->GetSize();
  m_Shape->SetSize(PhysicsVec3{GetScaledSize().x, current.y, 0.0f});
  UpdateRigidbodyMass();
}

void CapsuleCollider::SetHeight(float height)
{
  m_Height = height;
  if (m_Shape == nullptr)
    return;
  const PhysicsVec3 current = m_Shape->GetSize();
  m_Shape->SetSize(PhysicsVec3{current.x, GetScaledSize().y, 0.0f});
  UpdateRigidbodyMass();
}

void CapsuleCollider::SetDirection(int32_t direction)
{
  m_Direction = direction;
  TransformChanged(kColliderShapeChanged);
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
  m_Center = center;
  CenterChanged();
}

AABB CapsuleCollider::GetBounds() const
{
  if (m_Shape == nullptr)
    return Collider::GetBounds();
  const Vector2f size = GetScaledSize();
  const Matrix4x4f world = ComputeWorldMatrix();
  const Vector3f top = world.MultiplyPoint3(Vector3f(0.0f, size.y * 0.5f, 0.0f));
  const Vector3f bottom = world.MultiplyPoint3(Vector3f(0.0f, -size.y * 0.5f, 0.0f));
  const Vector3f half(std::fabs(top.x - bottom.x) * 0.5f, std::fabs(top.y - bottom.y) * 0.5f, std::fabs(top.z - bottom.z) * 0.5f);
  return AABB((top + bottom) * 0.5f, half + Vector3f(size.x, size.x, size.x));
}

PhysicsCCDSkeleton* CapsuleCollider::CreateCCDSkeleton(float scale)
{
  const float a = m_Radius * scale, b = m_Height * 0.5f * scale;
  const Vector3f vertices[10] = {Vector3f(0, -a - b, 0), Vector3f(-a, -b, 0), Vector3f(0, -b, -a), Vector3f(a, -b, 0),
                                 Vector3f(0, -b, a),     Vector3f(-a, b, 0),  Vector3f(0, b, -a),  Vector3f(a, b, 0),
                                 Vector3f(0, b, a),      Vector3f(0, a + b, 0)};
  static constexpr uint32_t kTriangles[48] = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 4, 1, 1, 5, 6, 1, 6, 2, 2, 6, 7, 2, 7, 3,
                                              3, 7, 8, 3, 8, 4, 4, 8, 5, 4, 5, 1, 9, 6, 5, 9, 7, 6, 9, 8, 7, 9, 5, 8};
  return MakeCCDSkeleton(vertices, 10, kTriangles, 16);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(CapsuleCollider)
