/*
 * Builds, updates and releases the one kit joint behind a joint component. A concrete CreateJoint
 * reads a simulating joint's description back, sets its own values and calls FinishCreateJoint,
 * where FinalizeCreateJoint settles the actors and decides whether the kit joint can be kept. A
 * kept joint is reloaded with the description; otherwise SetupAxes works out new local frames and
 * the scene makes a new joint. Axis and anchor changes go through ChangeFrame, which rewrites just
 * the frames concerned.
 */
#include "Runtime/Dynamics/Joint.h"
#include "Runtime/Dynamics/KitConversions.h"

#include <cfloat>
#include <cmath>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Graphics/Transform/Transform.h"

namespace
{

// The kit takes the largest finite float for "never breaks".
float KitBreakLimit(float limit) { return limit == std::numeric_limits<float>::infinity() ? FLT_MAX : limit; }

}

Joint::Joint(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}

Joint::~Joint() { ReleaseKitJoint(); }

void Joint::ReleaseKitJoint()
{
  if (m_Joint == nullptr)
    return;
  m_Joint->GetScene().ReleaseJoint(*m_Joint);
  m_Joint = nullptr;
}

void Joint::PostLoad(PostLoadMode mode)
{
  Component::PostLoad(mode);
  if (IsActive())
    CreateJoint();
  else
    ReleaseKitJoint();
}

void Joint::Deactivate(DeactivateOperation operation)
{
  Component::Deactivate(operation);
  ReleaseKitJoint();
}

void Joint::Reset()
{
  Component::Reset();
  // The anchor sits on top of what the object shows: its renderer's bounds,
  // else its mesh's.
  AABB bounds;
  GameObject* gameObject = GetGameObjectPtr();
  // Only the height is taken from the bounds: a centre y of 0.5 and an extent y of 1 put the
  // anchor at (0, 1.5, 0).
  if (gameObject != nullptr && CalculateLocalAABB(*gameObject, bounds))
    m_Anchor = Vector3f(0.0f, bounds.GetCenter().y + bounds.GetExtent().y, 0.0f);
  else
    m_Anchor = Vector3f(0.0f, 0.0f, 0.0f);
  m_Axis = Vector3f(1.0f, 0.0f, 0.0f);
}

void Joint::CheckConsistency()
{
  Component::CheckConsistency();
  const GameObject* gameObject = GetGameObjectPtr();
  const Rigidbody* own = gameObject != nullptr ? gameObject->QueryComponent<Rigidbody>() : nullptr;
  // Without the null test, a joint with no body of its own would match a connected body that
  // resolves to null and lose its reference.
  if (own != nullptr && m_ConnectedBody.Dereference() == own)
    m_ConnectedBody = PPtr<Rigidbody>();
}

void Joint::SetConnectedBody(PPtr<Rigidbody> body)
{
  m_ConnectedBody = body;
  if (IsActive())
    CreateJoint();
}

void Joint::SetBreakForce(float force)
{
  m_BreakForce = force;
  if (m_Joint != nullptr)
    m_Joint->SetBreakable(KitBreakLimit(m_BreakForce), m_BreakTorque);
}

void Joint::SetBreakTorque(float torque)
{
  m_BreakTorque = torque;
  if (m_Joint != nullptr)
    m_Joint->SetBreakable(m_BreakForce, KitBreakLimit(m_BreakTorque));
}

void Joint::GetGlobalAnchorAndAxes(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
  const Transform& transform = *GetGameObject().QueryComponent<Transform>();
  // The test is on the squared length, so an axis shorter than about 0.0032 counts as zero.
  axis = SqrMagnitude(m_Axis) < 0.00001f ? Vector3f(1.0f, 0.0f, 0.0f) : m_Axis;
  anchor = transform.TransformPoint(m_Anchor);
  // The normal is perpendicular to both the axis and the line from the anchor back to the object's
  // origin: anchor (0, 1, 0) and axis (1, 0, 0) give (0, 0, 1).
  normal = Cross(-m_Anchor, axis);
  OrthoNormalize(&axis, &normal);
  axis = transform.TransformDirection(axis);
  normal = transform.TransformDirection(normal);
}

void Joint::GetGlobalFrame(const Vector3f& secondAxis, bool worldSpace, Vector3f& anchor, Vector3f& axis, Vector3f& normal) const
{
  const Transform& transform = *GetGameObject().QueryComponent<Transform>();
  axis = SqrMagnitude(m_Axis) < 0.00001f ? Vector3f(1.0f, 0.0f, 0.0f) : m_Axis;
  normal = secondAxis;
  OrthoNormalize(&axis, &normal);
  anchor = transform.TransformPoint(m_Anchor);
  if (worldSpace)
    return;
  axis = transform.TransformDirection(axis);
  normal = transform.TransformDirection(normal);
}

// Expresses one world frame in both bodies' spaces: slot 0 is the joint's own object, slot 1 the
// connected one, or the world when there is none. With an unrotated connected body at (0, 2, 0), a
// world anchor of (0, 3, 0) becomes (0, 1, 0) in slot 1.
void Joint::SetupAxes(PhysicsJointDesc& desc, int32_t parts) const
{
  Vector3f anchor, axis, normal;
  GetGlobalAnchorAndAxes(anchor, axis, normal);
  const Transform* transforms[2] = {GetGameObject().QueryComponent<Transform>(), nullptr};
  const Rigidbody* connected = m_ConnectedBody.Dereference();
  if (connected != nullptr && connected->GetGameObjectPtr() != nullptr)
    transforms[1] = connected->GetGameObject().QueryComponent<Transform>();
  for (int slot = 0; slot < 2; ++slot)
  {
    const Transform* t = transforms[slot];
    // Scale never enters the local frames: the kit's actors carry none.
    if ((parts & kLocalAnchors) != 0)
      desc.localAnchor[slot] = ToKit(t != nullptr ? t->InverseTransformDirection(anchor - t->GetPosition()) : anchor);
    if ((parts & kLocalAxes) != 0)
    {
      desc.localAxis[slot] = ToKit(t != nullptr ? t->InverseTransformDirection(axis) : axis);
      desc.localNormal[slot] = ToKit(t != nullptr ? t->InverseTransformDirection(normal) : normal);
    }
  }
}

bool Joint::FinalizeCreateJoint(PhysicsJointDesc& desc, bool swapBodies)
{
  desc.maxForce = KitBreakLimit(m_BreakForce);
  desc.maxTorque = KitBreakLimit(m_BreakTorque);
  desc.userData = this;
  GameObject* gameObject = GetGameObjectPtr();
  Rigidbody* body = gameObject != nullptr ? gameObject->QueryComponent<Rigidbody>() : nullptr;
  if (body == nullptr || GetPhysicsScene() == nullptr)
    return false;
  // The actor must exist and stand at the transform's pose before it is joined, as the local
  // frames are computed from the transforms.
  body->Create(true);
  body->SetPoseFromTransform();
  const int own = swapBodies ? 1 : 0;
  bool changed = false;
  if (desc.actors[own] != body->GetActor())
  {
    desc.actors[own] = body->GetActor();
    changed = true;
  }
  PhysicsActor* other = nullptr;
  Rigidbody* connected = m_ConnectedBody.Dereference();
  // An inactive connected body counts as none, leaving the actor null, which ties the joint to the
  // world.
  if (connected != nullptr && connected->IsActive())
  {
    connected->Create(true);
    connected->SetPoseFromTransform();
    other = connected->GetActor();
  }
  if (desc.actors[1 - own] != other)
  {
    desc.actors[1 - own] = other;
    changed = true;
  }
  if (changed)
    ReleaseKitJoint();
  // A kept joint holds on to the frames read back from it; computing them afresh would take the
  // bodies' present poses as the new rest position.
  if (m_Joint == nullptr)
    SetupAxes(desc, kLocalAxes | kLocalAnchors);
  return true;
}

void Joint::ReadBackIfSimulating(PhysicsJointDesc& desc) const
{
  // A joint that is no longer simulating is not read, so its old actors do not carry over into the
  // comparison in FinalizeCreateJoint.
  if (m_Joint != nullptr && m_Joint->GetState() == kPhysicsJointSimulating)
    m_Joint->SaveToDesc(desc);
}

void Joint::FinishCreateJoint(PhysicsJointDesc& desc)
{
  if (!FinalizeCreateJoint(desc, false))
    return;
  if (m_Joint != nullptr)
    m_Joint->LoadFromDesc(desc);
  else
    m_Joint = GetPhysicsScene()->CreateJoint(desc);
}

void Joint::ChangeFrame(PhysicsJointDesc& desc, Vector3f& field, const Vector3f& value, int32_t part)
{
  field = value;
  if (!IsActive() || m_Joint == nullptr)
    return;
  m_Joint->SaveToDesc(desc);
  SetupAxes(desc, part);
  m_Joint->LoadFromDesc(desc);
}
