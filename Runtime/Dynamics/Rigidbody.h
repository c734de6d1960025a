#pragma once
// Rigidbody: makes its game object a dynamic body of the physics kit. It owns
// one kit actor with a body; while the game object is active the actor lives
// in the main scene, otherwise it is parked in the second scene with its
// velocities, mass and flags. The physics manager writes the actor's pose
// back into the transform after each fixed step (parents first, through its
// depth lists) and interpolates it between steps.
//
// What it does with outside data: a stored or scripted mass at or below 1e-7
// becomes 1e-7 (the kit takes a mass of 0 for a static body); constraints
// keep only the freeze bits (0x7E); a non-finite value from a script
// (position, rotation, velocity, force, mass, damping) is refused at the kit
// with an error and the body keeps its state; an interpolation mode above 2
// is read as none.

#include <cstdint>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Dynamics/RaycastHit.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/dynamic_array.h"

class Collider;
class Rigidbody;
class Transform;

// One interpolated or extrapolated body: its pose before the last fixed
// step, and whether a teleport took it out of the next interpolation.
struct RigidbodyInterpolationNode : public ListNode<RigidbodyInterpolationNode>
{
  RigidbodyInterpolationNode() : ListNode<RigidbodyInterpolationNode>(this) {}
  Vector3f previousPosition{0.0f, 0.0f, 0.0f};
  Quaternionf previousRotation{0.0f, 0.0f, 0.0f, 0.0f};
  Rigidbody* rigidbody = nullptr;
  int32_t skip = 1;
};

class Rigidbody : public Component
{
  BRIMO_OBJECT_CLASS(Rigidbody, Component, 54)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  enum Interpolation : uint8_t
  {
    kNoInterpolation = 0,
    kInterpolate = 1,
    kExtrapolate = 2
  };
  static constexpr float kMinimumMass = 1e-7f;
  static constexpr int32_t kConstraintMask = 0x7E;
  static constexpr int32_t kFreezeRotation = 112;
  static constexpr float kWakeCounter = 0.4f;

  Rigidbody(MemLabelId label, ObjectCreationMode mode);
  ~Rigidbody() override;

  static void InitializeClass();

  void PostLoad(PostLoadMode mode) override;
  void CheckConsistency() override;
  void Reset() override;
  void SupportedMessagesDidChange(uint32_t flags) override { SetSupportedMessages(flags); }
  void Deactivate(DeactivateOperation operation) override;

  // --- The actor ---------------------------------------------------------------
  void Create(bool inMainScene);
  void ReleaseActor(bool recreateColliders);
  PhysicsActor* GetActor() const { return m_Actor; }
  bool IsInMainScene() const { return m_InMainScene; }
  void SetSupportedMessages(uint32_t messageFlags);
  void UpdateMassFromShapes();
  // The colliders whose shapes this body's actor holds, in shape order.
  std::vector<Collider*> AttachedColliders() const;
  void SetPoseFromTransform();
  void TransformChanged(int32_t flags);
  void UpdateDepthList();
  void UpdateInterpolationNode();

  // --- Settings ----------------------------------------------------------------
  float GetMass() const;
  void SetMass(float mass);
  float GetStoredMass() const { return m_Mass; }
  bool SetDensity(float density);
  float GetDrag() const;
  void SetDrag(float drag);
  float GetAngularDrag() const;
  void SetAngularDrag(float drag);
  bool GetUseGravity() const;
  void SetUseGravity(bool use);
  bool GetIsKinematic() const;
  void SetIsKinematic(bool kinematic);
  bool GetFreezeRotation() const;
  void SetFreezeRotation(bool freeze);
  int32_t GetConstraints() const;
  void SetConstraints(int32_t constraints);
  int32_t GetStoredConstraints() const { return m_Constraints; }
  int32_t GetCollisionDetectionMode() const { return m_CollisionDetection; }
  void SetCollisionDetectionMode(int32_t mode);
  uint8_t GetInterpolation() const { return m_Interpolate; }
  void SetInterpolation(uint8_t mode);
  bool GetDetectCollisions() const;
  void SetDetectCollisions(bool detect);
  bool GetUseConeFriction() const;
  void SetUseConeFriction(bool use);
  int32_t GetSolverIterationCount() const;
  void SetSolverIterationCount(int32_t count);
  float GetSleepVelocity() const;
  void SetSleepVelocity(float velocity);
  float GetSleepAngularVelocity() const;
  void SetSleepAngularVelocity(float velocity);
  float GetMaxAngularVelocity() const;
  void SetMaxAngularVelocity(float velocity);

  // --- Motion ------------------------------------------------------------------
  Vector3f GetVelocity() const;
  void SetVelocity(const Vector3f& velocity);
  Vector3f GetAngularVelocity() const;
  void SetAngularVelocity(const Vector3f& velocity);
  void AddForce(const Vector3f& force, int32_t mode);
  void AddRelativeForce(const Vector3f& force, int32_t mode);
  void AddTorque(const Vector3f& torque, int32_t mode);
  void AddRelativeTorque(const Vector3f& torque, int32_t mode);
  void AddForceAtPosition(const Vector3f& force, const Vector3f& position, int32_t mode);
  void AddExplosionForce(float force, const Vector3f& explosionPosition, float radius, float upwardsModifier, int32_t mode);
  void ClosestPointOnBounds(const Vector3f& position, Vector3f& closest, float& squaredDistance) const;
  // Reports a drag the body cannot take, naming the property, and answers false.
  bool DragIsValid(float drag, const char* property) const;
  // Sweeps the body's solid shapes along the direction (normalised here)
  // through the main scene; the direction and distance are checked as the
  // manager's casts check them. SweepTestAll's array is shared and reused.
  bool SweepTest(const Vector3f& direction, float distance, RaycastHit& hit) const;
  const dynamic_array<RaycastHit>& SweepTestAll(const Vector3f& direction, float distance) const;
  Vector3f GetPointVelocity(const Vector3f& worldPoint) const;
  Vector3f GetRelativePointVelocity(const Vector3f& localPoint) const;
  Vector3f GetCenterOfMass() const;
  void SetCenterOfMass(const Vector3f& center);
  Vector3f GetWorldCenterOfMass() const;
  Vector3f GetInertiaTensor() const;
  void SetInertiaTensor(const Vector3f& tensor);
  Quaternionf GetInertiaTensorRotation() const;
  void SetInertiaTensorRotation(const Quaternionf& rotation);
  Vector3f GetPosition() const;
  Quaternionf GetRotation() const;
  void SetPosition(const Vector3f& position);
  void SetRotation(const Quaternionf& rotation);
  void MovePosition(const Vector3f& position);
  void MoveRotation(const Quaternionf& rotation);
  void Sleep();
  bool IsSleeping() const;
  void WakeUp();

  // --- What the physics manager's step reads ----------------------------------------
  bool HasKinematicTarget() const { return m_KinematicTarget != 0; }
  bool GetAutomaticMassProperties() const { return m_AutomaticMassProperties; }
  RigidbodyInterpolationNode* GetInterpolationNode() const { return m_InterpolationNode; }
  ListNode<Rigidbody>& GetDepthListNode() { return m_DepthListNode; }
  Transform& GetTransform() const;

private:
  void TransformChangedMessage(int32_t messageID, MessageData& data);
  void ApplyConstraints(int32_t constraints);
  void SetSkipInterpolation();
  // The actor's pose with the position or rotation given replaced.
  PhysicsPose PoseWith(const Vector3f* position, const Quaternionf* rotation, bool fromMoveTarget = false) const;
  void TeleportTo(const PhysicsPose& pose);
  void MoveTo(const PhysicsPose& pose);
  void DeleteInterpolationNode();
  // The pose the kit holds, with the kit's frame turned into the engine's.
  static PhysicsPose ToPose(const Vector3f& position, const Quaternionf& rotation);

  ListNode<Rigidbody> m_DepthListNode;
  PhysicsActor* m_Actor = nullptr;
  float m_Mass = 1.0f;
  float m_Drag = 0.0f;
  float m_AngularDrag = 0.05f;
  bool m_InMainScene = false;
  bool m_AutomaticMassProperties = true;
  bool m_UseGravity = true;
  bool m_IsKinematic = false;
  int32_t m_Constraints = 0;
  int32_t m_CollisionDetection = 0;
  int32_t m_AppliedCollisionDetection = 0;
  uint8_t m_Interpolate = kNoInterpolation;
  int32_t m_KinematicTarget = 0;
  RigidbodyInterpolationNode* m_InterpolationNode = nullptr;
};

template<class TransferFunction>
void Rigidbody::Transfer(TransferFunction& transfer)
{
  transfer.DeclareVersion(2);
  Super::Transfer(transfer);
  transfer.Transfer(m_Mass, "m_Mass", 0x800);
  transfer.Transfer(m_Drag, "m_Drag", 0x800);
  transfer.Transfer(m_AngularDrag, "m_AngularDrag", 0x800);
  transfer.Transfer(m_UseGravity, "m_UseGravity", 0x800);
  transfer.Transfer(m_IsKinematic, "m_IsKinematic");
  transfer.TransferWithTypeString(m_Interpolate, "m_Interpolate", "UInt8");
  transfer.Align();
  if (transfer.IsSafeRead() && transfer.StoredVersionIs(1))
  {
    bool freezeRotation = false;
    transfer.Transfer(freezeRotation, "m_FreezeRotation");
    m_Constraints = freezeRotation ? kFreezeRotation : 0;
  }
  else
    transfer.Transfer(m_Constraints, "m_Constraints", 0x400001);
  transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
  if constexpr (TransferFunction::IsReading())
  {
    m_Constraints &= kConstraintMask;
    if (m_Interpolate > kExtrapolate)
      m_Interpolate = kNoInterpolation;
  }
}
