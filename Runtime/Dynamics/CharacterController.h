#pragma once
// CharacterController: moves its game object as an upright capsule that
// slides along walls, climbs steps up to its step offset and refuses slopes
// steeper than its limit, without being a rigid body. It drives one kit
// controller (made by the kit's controller manager, which the physics
// manager starts) whose kinematic actor carries the collider's shape.
// Scripts move it with Move (a displacement) or SimpleMove (a speed, with
// gravity); each shape touched during a move reaches the game object's
// scripts as "OnControllerColliderHit". After the scripts' Update the
// physics manager puts every controller's transform on its controller
// (UpdateControllers).
//
// What it does with outside values: a non-finite displacement or speed is
// refused with an error and the controller keeps its position, flags,
// velocity and fall speed. Stored sizes are raised to 0.00001 before the kit
// sees them; a description the kit still refuses leaves the component
// without a controller.

#include <cstdint>
#include "Runtime/Dynamics/Collider.h"
#include "Platform/PhysicsKit/PhysicsKitControllers.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Utilities/IntrusiveList.h"

class PhysicsController;
class PhysicsControllerManager;

class CharacterController : public Collider
{
  BRIMO_OBJECT_CLASS(CharacterController, Collider, 143)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  CharacterController(MemLabelId label, ObjectCreationMode mode);
  ~CharacterController() override;

  void PostLoad(PostLoadMode mode) override;
  void Reset() override;
  void ResetFromContext() override;

  AABB GetBounds() const override;
  void CreateShape(Rigidbody* ignore) override;
  void UpdateShapeSize() override;
  void DestroyShape() override;
  void TransformChanged(int32_t flags) override;

  // Returns the collision flags (1 sides, 2 above, 4 below).
  int32_t Move(const Vector3f& displacement);
  // Returns whether the move ended grounded.
  bool SimpleMove(const Vector3f& speed);
  bool IsGrounded() const { return (m_CollisionFlags & kCollidedBelow) != 0; }
  const Vector3f& GetVelocity() const { return m_Velocity; }
  int32_t GetCollisionFlags() const { return m_CollisionFlags; }

  float GetRadius() const { return m_Radius; }
  void SetRadius(float radius);
  float GetHeight() const { return m_Height; }
  void SetHeight(float height);
  const Vector3f& GetCenter() const { return m_Center; }
  void SetCenter(const Vector3f& center);
  float GetSlopeLimit() const { return m_SlopeLimit; }
  void SetSlopeLimit(float limit);
  float GetStepOffset() const { return m_StepOffset; }
  void SetStepOffset(float offset);
  bool GetDetectCollisions() const { return m_DetectCollisions; }
  void SetDetectCollisions(bool detect);
  float GetSkinWidth() const { return m_SkinWidth; }
  float GetMinMoveDistance() const { return m_MinMoveDistance; }
  float GetFallSpeed() const { return m_FallSpeed; }

  // x: the radius, y: the height between the caps' centres.
  Vector2f GetScaledSize() const;
  PhysicsController* GetController() const { return m_Controller; }

  // After the scripts' Update: every live controller's transform goes to
  // its controller, with this class's "OnTransformChanged" off meanwhile.
  static void UpdateControllers();

  static constexpr int32_t kCollidedSides = 1;
  static constexpr int32_t kCollidedAbove = 2;
  static constexpr int32_t kCollidedBelow = 4;

private:
  void PushScaledSize();
  Vector3f ControllerPosition() const;

  PhysicsController* m_Controller = nullptr;
  float m_MinMoveDistance = 0.0f;
  float m_SkinWidth = 0.08f;
  float m_SlopeLimit = 45.0f;
  float m_StepOffset = 0.3f;
  float m_Height = 2.0f;
  float m_Radius = 0.3f;
  Vector3f m_Center{0.0f, 0.0f, 0.0f};
  bool m_DetectCollisions = true;
  float m_FallSpeed = 0.0f;
  Vector3f m_Velocity{0.0f, 0.0f, 0.0f};
  Vector3f m_LastWalkSpeed{0.0f, 0.0f, 0.0f};
  int32_t m_CollisionFlags = 0;
  ListNode<CharacterController> m_ControllerNode{this};
};

// The kit's controller manager, made by the physics manager's start-up and
// released by its clean-up; null outside them.
void CreateControllerManager();
void DestroyControllerManager();
PhysicsControllerManager* GetControllerManager();

template<class TransferFunction>
void CharacterController::Transfer(TransferFunction& transfer)
{
  // The collider's material, trigger and enabled fields are not stored for a controller.
  Component::Transfer(transfer);
  transfer.DeclareVersion(2);
  if constexpr (!TransferFunction::IsRemapReferences())
  {
    transfer.Transfer(m_Height, "m_Height", 0x800);
    transfer.Transfer(m_Radius, "m_Radius", 0x800);
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit", 0x800);
    transfer.Transfer(m_StepOffset, "m_StepOffset", 0x800);
    transfer.Transfer(m_SkinWidth, "m_SkinWidth", 0x800);
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance");
    transfer.Transfer(m_Center, "m_Center");
    if (transfer.StoredVersionAtMost(1) && m_SlopeLimit > 45.0f)
      m_SlopeLimit = 45.0f;
  }
}
