/*
 * Builds, sizes and places the capsule that stands for the segment. CreateShape picks its radius
 * from the trigger flag, and later size updates read that radius back from the shape and replace
 * only the height. ComputeWorldMatrix is the one source of the pose: ComputeShapeLocalPose brings
 * it into the body's space, and UpdateShapePose writes it to the actor. The setters store their
 * value first and touch the kit only when a shape exists.
 */
#include "Runtime/Dynamics/RaycastCollider.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr float kMinimumLength = 0.00001f;
constexpr float kTriggerRadius = 0.05f;
constexpr float kSolidRadius = 0.00001f;
// A half turn about x, from the half angle pi / 2: the capsule's axis then
// points along the collider's negative y.
const Quaternionf kHalfTurnAboutX(std::sin(1.5707964f), 0.0f, 0.0f, std::cos(1.5707964f));
}

void RaycastCollider::Reset()
{
  Collider::Reset();
  m_Center = Vector3f(0.0f, 0.0f, 0.0f);
  m_Length = 1.0f;
}

void RaycastCollider::ResetFromContext()
{
  Collider::ResetFromContext();
  AABB bounds;
  if (CalculateLocalBounds(bounds))
  {
    // The extent is half the box, so a box 3 units high has an extent y of 1.5 and gives a length
    // of 3.
    SetLength(bounds.GetExtent().y * 2.0f);
    SetCenter(bounds.GetCenter());
    return;
  }
  SetLength(1.0f);
  SetCenter(Vector3f(0.0f, 0.0f, 0.0f));
}

void RaycastCollider::PostLoad(PostLoadMode mode)
{
  if (m_Shape != nullptr)
  {
    m_Shape->SetSize(PhysicsVec3{m_Shape->GetSize().x, GetScaledLength(), 0.0f});
    SetCenter(m_Center);
  }
  Collider::PostLoad(mode);
}

float RaycastCollider::GetScaledLength() const
{
  // The absolute value and the floor keep the height positive: length 2 under a y scale of -3
  // gives 6, and a zero scale gives 0.00001.
  return std::max(std::fabs(m_Length * GetTransform().GetLossyScale().y), kMinimumLength);
}

Matrix4x4f RaycastCollider::ComputeWorldMatrix() const
{
  const Transform& transform = GetTransform();
  Matrix4x4f world;
  // The capsule is placed by its middle: center y 1 and length 4 put it at local y -1, so it
  // covers 1 down to -3.
  world.SetTR(transform.TransformPoint(Vector3f(m_Center.x, m_Center.y - m_Length / 2.0f, m_Center.z)),
              MultiplyQuaternions(transform.GetRotation(), kHalfTurnAboutX));
  return world;
}

void RaycastCollider::CreateShape(Rigidbody* ignore)
{
  DestroyShape();
  PhysicsShapeDesc desc;
  desc.type = kPhysicsShapeCapsule;
  desc.size = PhysicsVec3{m_IsTrigger ? kTriggerRadius : kSolidRadius, GetScaledLength(), 0.0f};
  FinalizeCreate(desc, true, ignore);
}

void RaycastCollider::UpdateShapeSize() { m_Shape->SetSize(PhysicsVec3{m_Shape->GetSize().x, GetScaledLength(), 0.0f}); }

bool RaycastCollider::ComputeShapeLocalPose(const Transform&, const Transform& body, Matrix4x4f& result) const
{
  MultiplyMatrices4x4(body.GetWorldToLocalMatrixNoScale(), ComputeWorldMatrix(), result);
  if (IsFiniteMatrix(result))
    return true;
  ErrorString("Invalid parameter because it was infinity or nan.");
  return false;
}

void RaycastCollider::UpdateShapePose()
{
  if (m_Shape != nullptr)
    m_Shape->GetActor().SetGlobalPose(PoseFromMatrix(ComputeWorldMatrix()));
}

void RaycastCollider::TransformChanged(int32_t flags) { PoseAndSizeShape(flags); }

void RaycastCollider::SetCenter(const Vector3f& center)
{
  m_Center = center;
  if (m_Shape != nullptr)
    TransformChanged(kPositionChanged | kRotationChanged);
}

void RaycastCollider::SetLength(float length)
{
  m_Length = length;
  if (m_Shape != nullptr)
    UpdateShapeSize();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(RaycastCollider)
