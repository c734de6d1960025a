#pragma once
// Joint: the abstract component that ties the rigidbody of its game object to
// a connected rigidbody, or to the world, through one joint of the physics
// kit's main scene. It keeps what every joint has (anchor and axis in the
// game object's local space, the connected body, the break limits), turns
// them into the kit description's actors, local frames and break limits, and
// owns the kit joint from creation to release. Each concrete joint picks the
// kit joint type and fills that type's own values.
//
// Lifetime: a kit joint exists while the game object is active; a change of
// the connected body makes a new one. The kit breaks an overloaded joint:
// the break report clears the kit joint and, after the step, "OnJointBreak"
// goes to the game object and the component is destroyed. When a body's
// actor is released (its game object deactivated, for one) the kit takes
// the joint out of the simulation and the component keeps the broken kit
// joint until its next release or re-creation.
//
// Outside data: +infinity break limits reach the kit as the largest float;
// an axis of (near) zero length is used as (1, 0, 0); a connected body that
// is the joint's own body is cleared by the consistency check. A joint
// without a rigidbody on its game object makes no kit joint.

#include <cstdint>
#include <limits>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"


class Joint : public Component
{
  BRIMO_OBJECT_CLASS(Joint, Component, 57)
public:
  // SetupAxes parts.
  static constexpr int32_t kLocalAxes = 1;
  static constexpr int32_t kLocalAnchors = 2;

  Joint(MemLabelId label, ObjectCreationMode mode);
  ~Joint() override;

  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;
  void Deactivate(DeactivateOperation operation) override;

  virtual void SetAxis(const Vector3f& axis) = 0;
  virtual void SetAnchor(const Vector3f& anchor) = 0;
  virtual void GetGlobalAnchorAndAxes(Vector3f& anchor, Vector3f& axis, Vector3f& normal) const;
  virtual void CreateJoint() = 0;

  PPtr<Rigidbody> GetConnectedBody() const { return m_ConnectedBody; }
  void SetConnectedBody(PPtr<Rigidbody> body);
  const Vector3f& GetAxis() const { return m_Axis; }
  const Vector3f& GetAnchor() const { return m_Anchor; }
  float GetBreakForce() const { return m_BreakForce; }
  void SetBreakForce(float force);
  float GetBreakTorque() const { return m_BreakTorque; }
  void SetBreakTorque(float torque);

  PhysicsJoint* GetKitJoint() const { return m_Joint; }
  // The kit broke the joint and frees it itself.
  void KitJointBroken() { m_Joint = nullptr; }

  void SetupAxes(PhysicsJointDesc& desc, int32_t parts) const;
  // The world frame of the six-axis joints: the axis (or (1, 0, 0) when too
  // short) with the given second axis made orthonormal to it, both turned
  // by the transform unless given in world space; the anchor in the world.
  void GetGlobalFrame(const Vector3f& secondAxis, bool worldSpace, Vector3f& anchor, Vector3f& axis, Vector3f& normal) const;
  // Break limits, user data and actors; the local frames when a new kit
  // joint is to be made. False without a rigidbody or a scene to join.
  bool FinalizeCreateJoint(PhysicsJointDesc& desc, bool swapBodies);

protected:
  // The live kit joint's description, when it is simulating.
  void ReadBackIfSimulating(PhysicsJointDesc& desc) const;
  // Finishes the description and hands it to the kit joint, or makes one.
  void FinishCreateJoint(PhysicsJointDesc& desc);
  // Stores the vector, and re-sends only the frames it changes to a live
  // kit joint (the description's type is the joint's).
  void ChangeFrame(PhysicsJointDesc& desc, Vector3f& field, const Vector3f& value, int32_t part);
  template<class Desc>
  void ChangeFrame(Vector3f& field, const Vector3f& value, int32_t part)
  {
    Desc desc;
    ChangeFrame(desc, field, value, part);
  }
  // Reads the live kit joint's description back, lets edit change it and
  // loads it; nothing without a kit joint.
  template<class Desc, class Edit>
  void EditKitJoint(Edit edit)
  {
    if (m_Joint == nullptr)
      return;
    Desc desc;
    m_Joint->SaveToDesc(desc);
    edit(desc);
    m_Joint->LoadFromDesc(desc);
  }
  void ReleaseKitJoint();

  // The stored joint fields around a concrete joint's own: the common head
  // (anchor and axis only where the class stores them), then the tail. The
  // remap visit sees only the references.
  template<class TransferFunction>
  void TransferHead(TransferFunction& transfer, bool anchor, bool axis);
  template<class TransferFunction>
  void TransferTail(TransferFunction& transfer);

  PhysicsJoint* m_Joint = nullptr;
  Vector3f m_Anchor{0.0f, 0.0f, 0.0f};
  Vector3f m_Axis{1.0f, 0.0f, 0.0f};
  float m_BreakForce = std::numeric_limits<float>::infinity();
  float m_BreakTorque = std::numeric_limits<float>::infinity();
  PPtr<Rigidbody> m_ConnectedBody;
};

template<class TransferFunction>
void Joint::TransferHead(TransferFunction& transfer, bool anchor, bool axis)
{
  Component::Transfer(transfer);
  transfer.Transfer(m_ConnectedBody, "m_ConnectedBody", 0x800);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    if (anchor)
      transfer.Transfer(m_Anchor, "m_Anchor", 0x800);
    if (axis)
      transfer.Transfer(m_Axis, "m_Axis", 0x800);
  }
}

template<class TransferFunction>
void Joint::TransferTail(TransferFunction& transfer)
{
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_BreakForce, "m_BreakForce");
    transfer.Transfer(m_BreakTorque, "m_BreakTorque");
  }
}
