/*
 * Ties a component to an actor of the physics kit and keeps the two in step. Create builds the
 * actor in the main scene for an active object and in a second scene otherwise, and ReleaseActor
 * takes the colliders' shapes off before the actor goes. The stored fields seed a new actor; once
 * it exists, the getters read the actor instead. Poses flow both ways: TransformChanged pushes
 * transform edits to the actor, while TeleportTo and MoveTo change the actor alone. The
 * interpolation node and the depth list entry exist only while the actor stands in the main scene.
 */
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Dynamics/KitConversions.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{

// The actor's kit group from the game object's message flags: 2 for a
// component that handles "OnCollisionStay", 1 for enter or exit, else 0.
constexpr uint32_t kCollisionStayMessages = 1;
constexpr uint32_t kCollisionEnterExitMessages = 2;
// A shape of this class never gives the body mass.
constexpr uint32_t kAnyTriggerShapeFlag = 1 | 2 | 4;
// Transform change flags: the whole pose, and a move by an animation that
// animates physics.
constexpr int32_t kWholePoseChanged = 8;
constexpr int32_t kAnimatePhysicsChange = 0x10;

// Hierarchy depth of a transform: the number of its ancestors, counted up to
// the last depth list (further ancestors file the body there anyway).
int32_t HierarchyDepth(const Transform& transform)
{
  // A root has depth 0 and a grandchild of a root has depth 2.
  int32_t depth = 0;
  for (const Transform* parent = transform.GetParent(); parent != nullptr && depth <= PhysicsManager::kDepthListCount;
       parent = parent->GetParent())
    ++depth;
  return depth;
}

}

Rigidbody::Rigidbody(MemLabelId label, ObjectCreationMode mode) : Component(label, mode), m_DepthListNode(this) {}

Rigidbody::~Rigidbody()
{
  // The colliders lose their shapes and are not asked to build new ones. The list entry is removed
  // separately below because ReleaseActor returns at once when there is no actor.
  ReleaseActor(false);
  m_DepthListNode.RemoveFromList();
}

void Rigidbody::InitializeClass()
{
  // Routes the transform's change message to TransformChanged by way of TransformChangedMessage,
  // which unpacks the change flags from the message data.
  RegisterMessageHandler(kClassID, kOnTransformChanged, &MessageHandlerForMember<Rigidbody, &Rigidbody::TransformChangedMessage>,
                         kOnTransformChanged.parameterKind);
}

void Rigidbody::TransformChangedMessage(int32_t, MessageData& data) { TransformChanged(data.GetInt()); }

// Needs a game object with a Transform; UpdateDepthList tests for the game object before it gets
// here.
Transform& Rigidbody::GetTransform() const { return *GetGameObject().QueryComponent<Transform>(); }

PhysicsPose Rigidbody::ToPose(const Vector3f& position, const Quaternionf& rotation)
{
  return PhysicsPose{ToKit(position), ToKit(rotation)};
}

// --- Object operations ----------------------------------------------------------------

void Rigidbody::CheckConsistency()
{
  Component::CheckConsistency();
  // The comparison is negated so that a NaN mass fails it too and is replaced by the minimum, just
  // like a zero or negative one.
  if (!(m_Mass > kMinimumMass))
    m_Mass = kMinimumMass;
  // A stored drag the body cannot take falls back to its default, rather
  // than leaving the body without an actor.
  if (!DragIsValid(m_Drag, "drag"))
    m_Drag = 0.0f;
  if (!DragIsValid(m_AngularDrag, "angularDrag"))
    m_AngularDrag = 0.05f;
}

// Shared by loading and the setters. It only reports the bad value under the property's name and
// returns false; the caller decides whether to take a default, as CheckConsistency does, or to
// keep the old value, as the setters do.
bool Rigidbody::DragIsValid(float drag, const char* property) const
{
  if (std::isfinite(drag) && drag >= 0.0f)
    return true;
  ErrorStringObject((std::string("Rigidbody.") + property + " must be finite and not negative").c_str(), GetInstanceID());
  return false;
}

void Rigidbody::PostLoad(PostLoadMode mode)
{
  Component::PostLoad(mode);
  CheckConsistency();
  GameObject* gameObject = GetGameObjectPtr();
  const bool active = gameObject != nullptr && gameObject->IsActive();
  // Follows CheckConsistency because a new actor takes its mass and damping from the fields
  // repaired there. An actor already in the right scene is left untouched, so changed fields still
  // have to be pushed to it below.
  Create(active);
  if (m_Actor == nullptr)
    return;
  if ((mode & kPostLoadFromFile) == 0)
  {
    // The actor may be older than the fields just loaded, so each setting goes through its setter
    // again. SetCollisionDetectionMode compares with the applied mode, not the loaded field, and
    // so still notices a change.
    SetIsKinematic(m_IsKinematic);
    SetMass(m_Mass);
    SetDrag(m_Drag);
    SetAngularDrag(m_AngularDrag);
    SetUseGravity(m_UseGravity);
    SetCollisionDetectionMode(m_CollisionDetection);
    SetConstraints(m_Constraints);
  }
  UpdateInterpolationNode();
  // Must come after the settings: SetPoseFromTransform reads the actor's kinematic flag to decide
  // whether to set a move target, and SetIsKinematic would clear m_KinematicTarget again.
  if (active)
    SetPoseFromTransform();
  if ((m_Actor->GetBodyFlags() & kPhysicsBodyKinematic) == 0)
    m_KinematicTarget = 0;
  if ((mode & kPostLoadActivated) != 0 && gameObject != nullptr)
  {
    // Colliders below join this body once it stands in the main scene.
    MessageData none;
    GetTransform().SendMessageToHierarchy(kForceRecreateCollider, none);
  }
  UpdateDepthList();
}

void Rigidbody::Deactivate(DeactivateOperation operation)
{
  Component::Deactivate(operation);
  // Moves the body to the second scene instead of dropping it, so its state is carried over. An
  // object about to be destroyed skips the move, since the destructor releases the actor.
  if (operation != kDeactivateWillDestroy)
    Create(false);
  m_DepthListNode.RemoveFromList();
}

void Rigidbody::Reset()
{
  Component::Reset();
  if (m_Actor == nullptr)
  {
    // With no actor the fields are written directly. Both collision detection fields are set
    // together, so the next SetCollisionDetectionMode compares with the right mode.
    m_Mass = 1.0f;
    m_Drag = 0.0f;
    m_AngularDrag = 0.05f;
    m_UseGravity = true;
    m_IsKinematic = false;
    m_Constraints = 0;
    m_CollisionDetection = m_AppliedCollisionDetection = 0;
    m_Interpolate = kNoInterpolation;
    return;
  }
  // With an actor the setters are used, so that the fields and the actor change together and the
  // shapes are rebuilt if the detection mode differs.
  SetMass(1.0f);
  SetAngularDrag(0.05f);
  SetDrag(0.0f);
  SetConstraints(0);
  SetIsKinematic(false);
  SetUseGravity(true);
  SetCollisionDetectionMode(0);
  m_Interpolate = kNoInterpolation;
  UpdateInterpolationNode();
}

// --- The actor ---------------------------------------------------------------------

void Rigidbody::Create(bool inMainScene)
{
  PhysicsScene* scene = inMainScene ? GetPhysicsScene() : GetSecondPhysicsScene();
  // Does nothing when the scene is missing or the actor already stands in the wanted one, so
  // callers need not check first.
  if (scene == nullptr || (m_Actor != nullptr && m_InMainScene == inMainScene))
    return;
  PhysicsBodyDesc body;
  body.angularDamping = 0.05f;
  PhysicsManager* manager = GetPhysicsManagerPtr();
  body.solverIterationCount = manager != nullptr ? manager->GetSolverIterationCount() : 6;
  if (m_Actor != nullptr)
  {
    // The state has to be saved before the release, which ends the actor. The colliders then look
    // for another place, as this body has no actor until the end of the move.
    m_Actor->SaveBodyToDesc(body);
    ReleaseActor(true);
  }
  else
  {
    // The new actor is described without shapes, so its mass and inertia must be given here;
    // UpdateMassFromShapes can replace them later.
    body.massSpaceInertia = PhysicsVec3{1.0f, 1.0f, 1.0f};
    body.linearDamping = m_Drag;
    body.angularDamping = m_AngularDrag;
    body.mass = std::max(m_Mass, kMinimumMass);
    // The freeze bits go into the kit's body flags unchanged, which is why GetConstraints can read
    // them straight back from the actor.
    body.flags = kPhysicsBodyDefaultFlags | (m_UseGravity ? 0u : kPhysicsBodyDisableGravity) |
                 (m_IsKinematic ? kPhysicsBodyKinematic : 0u) | uint32_t(m_Constraints & kConstraintMask);
  }
  PhysicsActorDesc desc;
  desc.body = &body;
  desc.userData = this;
  m_Actor = scene->CreateActor(desc);
  if (m_Actor == nullptr)
    return;
  // Recorded only once the kit has made the actor. If creation fails, m_Actor stays null, the
  // state the other methods test for.
  m_InMainScene = inMainScene;
  if (inMainScene)
  {
    if (GameObject* gameObject = GetGameObjectPtr())
    {
      uint32_t flags = gameObject->GetSupportedMessages();
      // The game object may not have worked out its message mask yet. The contact group would be
      // chosen from a meaningless value, so the mask is computed now.
      if (flags == GameObject::kMessageMaskUnknown)
        flags = gameObject->RecomputeMessageMask();
      SetSupportedMessages(flags);
    }
  }
  // ReleaseActor deleted the old node, so after a move between scenes it must be decided again
  // whether one is due.
  UpdateInterpolationNode();
}

void Rigidbody::ReleaseActor(bool recreateColliders)
{
  if (m_Actor == nullptr)
    return;
  // The colliders give up their shapes first, so none keeps a shape of the
  // released actor; asked to, they build them again elsewhere (on a body
  // further up, or static), never on this one.
  const std::vector<Collider*> colliders = AttachedColliders();
  // Walks a copy of the list, because destroying a shape changes the actor's own shape list.
  for (Collider* collider : colliders)
    collider->DestroyShape();
  m_Actor->GetScene().ReleaseActor(*m_Actor);
  // Cleared before any collider is rebuilt, so that calls reaching this body meanwhile find no
  // actor instead of a released one.
  m_Actor = nullptr;
  DeleteInterpolationNode();
  // No shape built for an older mode is left, so the applied mode catches up with the wanted one.
  m_AppliedCollisionDetection = m_CollisionDetection;
  m_DepthListNode.RemoveFromList();
  if (recreateColliders)
  {
    // Passing this body tells each collider which one to leave out when it looks for a body to
    // join.
    for (Collider* collider : colliders)
      collider->CreateWhenActive(this);
  }
}

// Returns a snapshot, so callers may destroy or rebuild shapes while they walk it. It is empty
// without an actor, and shapes without user data are left out.
std::vector<Collider*> Rigidbody::AttachedColliders() const
{
  std::vector<Collider*> colliders;
  for (size_t i = 0; m_Actor != nullptr && i < m_Actor->GetShapeCount(); ++i)
  {
    if (Collider* collider = static_cast<Collider*>(m_Actor->GetShape(i)->GetUserData()))
      colliders.push_back(collider);
  }
  return colliders;
}

void Rigidbody::SetSupportedMessages(uint32_t messageFlags)
{
  if (m_Actor == nullptr)
    return;
  // Stay is tested first and wins: message flags of 3, both bits set, give group 2, and flags of 2
  // give group 1.
  const uint16_t group = (messageFlags & kCollisionStayMessages) != 0 ? 2 : (messageFlags & kCollisionEnterExitMessages) != 0 ? 1 : 0;
  m_Actor->SetGroup(group);
}

void Rigidbody::UpdateMassFromShapes()
{
  // Once a script has set the center of mass, the inertia tensor or its rotation, automatic
  // properties are off and this must not overwrite those values.
  if (m_Actor == nullptr || !m_AutomaticMassProperties)
    return;
  for (size_t i = 0; i < m_Actor->GetShapeCount(); ++i)
  {
    const PhysicsShape& shape = *m_Actor->GetShape(i);
    const Object* collider = static_cast<const Object*>(shape.GetUserData());
    const bool raycastOnly = collider != nullptr && collider->GetClassID() == kRaycastColliderClassID;
    if ((shape.GetFlags() & kAnyTriggerShapeFlag) == 0 && !raycastOnly)
    {
      // One solid shape is enough. The kit then works from all the shapes with density 0 and the
      // wanted total mass; SetDensity passes the two the other way round.
      m_Actor->UpdateMassFromShapes(0.0f, std::max(m_Mass, kMinimumMass));
      return;
    }
  }
  // With only triggers and raycast colliders, or no shapes, there is no volume to work from. The
  // body gets its plain mass, a center at its origin and a unit inertia.
  m_Actor->SetMass(std::max(m_Mass, kMinimumMass));
  m_Actor->SetCMassOffsetLocalPose(PhysicsPose{});
  m_Actor->SetMassSpaceInertiaTensor(PhysicsVec3{1.0f, 1.0f, 1.0f});
}

void Rigidbody::SetPoseFromTransform()
{
  if (m_Actor == nullptr)
    return;
  Transform& transform = GetTransform();
  const PhysicsPose pose = ToPose(transform.GetPosition(), transform.GetRotation());
  m_Actor->SetGlobalPose(pose);
  if ((m_Actor->GetBodyFlags() & kPhysicsBodyKinematic) != 0)
  {
    // The move target is set to the same pose, so that a target from an earlier move does not
    // outlive the new placement. A m_KinematicTarget of 1 marks a target that came from the
    // transform; script moves set it to 0.
    m_Actor->MoveGlobalPose(pose);
    m_KinematicTarget = 1;
  }
}

void Rigidbody::TransformChanged(int32_t flags)
{
  if (m_Actor == nullptr)
    return;
  const bool kinematic = (m_Actor->GetBodyFlags() & kPhysicsBodyKinematic) != 0;
  PhysicsManager* manager = GetPhysicsManagerPtr();
  // While physics writes transforms, a moving body's change is its own pose
  // coming back; a sleeping one was moved by its parent.
  if (manager != nullptr && !manager->GetColliderTransformMessagesEnabled() && !kinematic && !m_Actor->IsSleeping())
    return;
  const bool position = (flags & kPositionChanged) != 0, rotation = (flags & kRotationChanged) != 0;
  // A change with none of these three flags, such as one of scale alone, does not concern the
  // body's pose.
  if (!((position && rotation) || (flags & kWholePoseChanged) != 0 || position || rotation))
    return;
  Transform& transform = GetTransform();
  // Starts from the actor's pose so that the part not flagged is kept: a change of rotation alone
  // leaves the position where the kit has it.
  PhysicsPose pose = m_Actor->GetGlobalPose();
  const bool whole = (position && rotation) || (flags & kWholePoseChanged) != 0;
  if (whole || position)
    pose.position = ToKit(transform.GetPosition());
  if (whole || rotation)
    pose.rotation = ToKit(transform.GetRotation());
  if (kinematic)
  {
    // A move by a physics animation sets only the target, so the body travels there during the
    // step. Other changes place it at once as well.
    if ((flags & kAnimatePhysicsChange) == 0)
      m_Actor->SetGlobalPose(pose);
    m_Actor->MoveGlobalPose(pose);
    m_KinematicTarget = 1;
    return;
  }
  m_Actor->SetGlobalPose(pose);
  // The transform was moved from outside, so the jump is flagged for interpolation to skip.
  SetSkipInterpolation();
}

void Rigidbody::UpdateDepthList()
{
  // Taken out before any test, so the body is not filed twice and an entry for an old depth goes
  // even when one of the tests below returns.
  m_DepthListNode.RemoveFromList();
  PhysicsManager* manager = GetPhysicsManagerPtr();
  if (m_Actor == nullptr || !m_InMainScene || manager == nullptr || GetGameObjectPtr() == nullptr)
    return;
  manager->AddToDepthList(HierarchyDepth(GetTransform()), m_DepthListNode);
}

void Rigidbody::UpdateInterpolationNode()
{
  PhysicsManager* manager = GetPhysicsManagerPtr();
  // The node exists exactly while all four conditions hold. Whatever changes one of them should
  // call this again; repeated calls are harmless.
  if (m_Interpolate == kNoInterpolation || m_Actor == nullptr || !m_InMainScene || manager == nullptr)
  {
    DeleteInterpolationNode();
    return;
  }
  // A switch between interpolation and extrapolation keeps the node, since only having no
  // interpolation removes it.
  if (m_InterpolationNode != nullptr)
    return;
  m_InterpolationNode = BRIMO_NEW(RigidbodyInterpolationNode, kMemPhysics)();
  m_InterpolationNode->rigidbody = this;
  manager->AddInterpolatedBody(*m_InterpolationNode);
}

void Rigidbody::DeleteInterpolationNode()
{
  if (m_InterpolationNode == nullptr)
    return;
  // Unlinked before it is deleted, or the manager's list would keep a pointer to freed memory.
  m_InterpolationNode->RemoveFromList();
  BRIMO_DELETE(m_InterpolationNode, kMemPhysics);
  m_InterpolationNode = nullptr;
}

void Rigidbody::SetSkipInterpolation()
{
  if (m_InterpolationNode != nullptr)
    m_InterpolationNode->skip = 1;
}

// --- Settings ------------------------------------------------------------------------

float Rigidbody::GetMass() const { return m_Actor != nullptr ? m_Actor->GetMass() : m_Mass; }

void Rigidbody::SetMass(float mass)
{
  // A value that is not finite is refused and the old mass kept, while a finite one that is too
  // small, such as -5, is raised to the minimum.
  if (std::isnan(mass) || std::isinf(mass))
  {
    ErrorStringObject("Rigidbody mass must be finite", GetInstanceID());
    return;
  }
  m_Mass = std::max(mass, kMinimumMass);
  if (m_Actor == nullptr)
    return;
  // With automatic properties the inertia depends on the mass, so both are worked out together;
  // otherwise the script's own inertia is left alone.
  if (m_AutomaticMassProperties)
    UpdateMassFromShapes();
  else
    m_Actor->SetMass(m_Mass);
}

bool Rigidbody::SetDensity(float density)
{
  // The result lives only on the actor: m_Mass is not written, and GetMass reads the actor.
  return m_Actor != nullptr && m_Actor->UpdateMassFromShapes(density, 0.0f);
}

// The live value wins, and the field answers only while there is no actor. The other getters that
// have a field follow the same rule.
float Rigidbody::GetDrag() const { return m_Actor != nullptr ? m_Actor->GetLinearDamping() : m_Drag; }
void Rigidbody::SetDrag(float drag)
{
  if (!DragIsValid(drag, "drag"))
    return;
  if (m_Actor != nullptr)
    m_Actor->SetLinearDamping(drag);
  // The field follows only if the actor really took the value, so the two cannot drift apart when
  // the kit refuses it.
  if (m_Actor == nullptr || m_Actor->GetLinearDamping() == drag)
    m_Drag = drag;
}

float Rigidbody::GetAngularDrag() const { return m_Actor != nullptr ? m_Actor->GetAngularDamping() : m_AngularDrag; }
void Rigidbody::SetAngularDrag(float drag)
{
  if (!DragIsValid(drag, "angularDrag"))
    return;
  if (m_Actor != nullptr)
    m_Actor->SetAngularDamping(drag);
  if (m_Actor == nullptr || m_Actor->GetAngularDamping() == drag)
    m_AngularDrag = drag;
}

bool Rigidbody::GetUseGravity() const
{
  return m_Actor != nullptr ? (m_Actor->GetBodyFlags() & kPhysicsBodyDisableGravity) == 0 : m_UseGravity;
}

void Rigidbody::SetUseGravity(bool use)
{
  m_UseGravity = use;
  if (m_Actor == nullptr)
    return;
  if (use)
  {
    m_Actor->ClearBodyFlag(kPhysicsBodyDisableGravity);
    // A sleeping body would otherwise hang in place and not start to fall. Turning gravity off
    // needs no such wake-up.
    m_Actor->WakeUp();
  }
  else
    m_Actor->RaiseBodyFlag(kPhysicsBodyDisableGravity);
}

bool Rigidbody::GetIsKinematic() const
{
  return m_Actor != nullptr ? (m_Actor->GetBodyFlags() & kPhysicsBodyKinematic) != 0 : m_IsKinematic;
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
  m_IsKinematic = kinematic;
  if (m_Actor != nullptr)
  {
    if (kinematic)
      m_Actor->RaiseBodyFlag(kPhysicsBodyKinematic);
    else
      m_Actor->ClearBodyFlag(kPhysicsBodyKinematic);
  }
  UpdateInterpolationNode();
  // A target asked for under the old state no longer counts as coming from the transform.
  m_KinematicTarget = 0;
}

int32_t Rigidbody::GetConstraints() const
{
  return m_Actor != nullptr ? int32_t(m_Actor->GetBodyFlags() & kPhysicsBodyFrozen) : m_Constraints;
}

void Rigidbody::SetConstraints(int32_t constraints) { ApplyConstraints(constraints); }

void Rigidbody::ApplyConstraints(int32_t constraints)
{
  // Only the freezes: the kinematic and gravity bits are not the constraints'.
  m_Constraints = constraints & kConstraintMask;
  if (m_Actor == nullptr)
    return;
  // All freezes are cleared first, since raising flags only adds to them and an axis that is no
  // longer wanted would stay frozen.
  m_Actor->ClearBodyFlag(kPhysicsBodyFrozen);
  m_Actor->RaiseBodyFlag(uint32_t(m_Constraints));
}

// True only when every bit of kFreezeRotation is set; a partly frozen rotation counts as not
// frozen.
bool Rigidbody::GetFreezeRotation() const { return (GetConstraints() & kFreezeRotation) == kFreezeRotation; }

void Rigidbody::SetFreezeRotation(bool freeze)
{
  // Keeps the position freezes and drops all rotation bits, so passing false also lifts a freeze
  // set for a single axis.
  const int32_t positions = GetConstraints() & (kConstraintMask & ~kFreezeRotation);
  ApplyConstraints(freeze ? positions | kFreezeRotation : positions);
}

void Rigidbody::SetCollisionDetectionMode(int32_t mode)
{
  // Tested against the mode the shapes were last built for, not m_CollisionDetection, which a load
  // may already have overwritten. Setting the same mode again rebuilds nothing.
  if (mode == m_AppliedCollisionDetection)
    return;
  m_CollisionDetection = m_AppliedCollisionDetection = mode;
  if (m_Actor == nullptr)
    return;
  // The attached colliders build their shapes again for the new mode.
  for (Collider* collider : AttachedColliders())
    collider->RecreateShape();
}

void Rigidbody::SetInterpolation(uint8_t mode)
{
  // A mode past kExtrapolate is treated as no interpolation.
  m_Interpolate = mode <= kExtrapolate ? mode : uint8_t(kNoInterpolation);
  UpdateInterpolationNode();
}

bool Rigidbody::GetDetectCollisions() const
{
  return m_Actor == nullptr || (m_Actor->GetActorFlags() & kPhysicsActorDisableCollision) == 0;
}

void Rigidbody::SetDetectCollisions(bool detect)
{
  // The setting has no field of its own, so without an actor the call has no effect and the getter
  // reports true.
  if (m_Actor == nullptr)
    return;
  if (detect)
    m_Actor->ClearActorFlag(kPhysicsActorDisableCollision);
  else
    m_Actor->RaiseActorFlag(kPhysicsActorDisableCollision);
}

bool Rigidbody::GetUseConeFriction() const
{
  return m_Actor == nullptr || (m_Actor->GetActorFlags() & kPhysicsActorForceConeFriction) == 0;
}

void Rigidbody::SetUseConeFriction(bool use)
{
  if (m_Actor == nullptr)
    return;
  if (use)
    m_Actor->ClearActorFlag(kPhysicsActorForceConeFriction);
  else
    m_Actor->RaiseActorFlag(kPhysicsActorForceConeFriction);
}

// The solver count, the sleep velocities and the largest angular velocity live only on the actor:
// without one the getters give 0 and the setters do nothing.
int32_t Rigidbody::GetSolverIterationCount() const { return m_Actor != nullptr ? m_Actor->GetSolverIterationCount() : 0; }
void Rigidbody::SetSolverIterationCount(int32_t count)
{
  if (m_Actor != nullptr)
    m_Actor->SetSolverIterationCount(count);
}

float Rigidbody::GetSleepVelocity() const { return m_Actor != nullptr ? m_Actor->GetSleepLinearVelocity() : 0.0f; }
void Rigidbody::SetSleepVelocity(float velocity)
{
  if (m_Actor != nullptr)
    m_Actor->SetSleepLinearVelocity(velocity);
}

float Rigidbody::GetSleepAngularVelocity() const { return m_Actor != nullptr ? m_Actor->GetSleepAngularVelocity() : 0.0f; }
void Rigidbody::SetSleepAngularVelocity(float velocity)
{
  if (m_Actor != nullptr)
    m_Actor->SetSleepAngularVelocity(velocity);
}

float Rigidbody::GetMaxAngularVelocity() const { return m_Actor != nullptr ? m_Actor->GetMaxAngularVelocity() : 0.0f; }
void Rigidbody::SetMaxAngularVelocity(float velocity)
{
  if (m_Actor != nullptr)
    m_Actor->SetMaxAngularVelocity(velocity);
}

// --- Motion --------------------------------------------------------------------------

Vector3f Rigidbody::GetVelocity() const { return m_Actor != nullptr ? FromKit(m_Actor->GetLinearVelocity()) : Vector3f::zero; }
void Rigidbody::SetVelocity(const Vector3f& velocity)
{
  if (m_Actor != nullptr)
    m_Actor->SetLinearVelocity(ToKit(velocity));
}

Vector3f Rigidbody::GetAngularVelocity() const { return m_Actor != nullptr ? FromKit(m_Actor->GetAngularVelocity()) : Vector3f::zero; }
void Rigidbody::SetAngularVelocity(const Vector3f& velocity)
{
  if (m_Actor != nullptr)
    m_Actor->SetAngularVelocity(ToKit(velocity));
}

// Forces on a kinematic body are ignored, and do not wake it.
void Rigidbody::AddForce(const Vector3f& force, int32_t mode)
{
  if (m_Actor != nullptr && !GetIsKinematic())
    m_Actor->AddForce(ToKit(force), mode, true);
}

void Rigidbody::AddRelativeForce(const Vector3f& force, int32_t mode)
{
  // The force is given in the body's own axes, not the world's.
  if (m_Actor != nullptr && !GetIsKinematic())
    m_Actor->AddLocalForce(ToKit(force), mode, true);
}

void Rigidbody::AddTorque(const Vector3f& torque, int32_t mode)
{
  if (m_Actor != nullptr && !GetIsKinematic())
    m_Actor->AddTorque(ToKit(torque), mode, true);
}

void Rigidbody::AddRelativeTorque(const Vector3f& torque, int32_t mode)
{
  if (m_Actor != nullptr && !GetIsKinematic())
    m_Actor->AddLocalTorque(ToKit(torque), mode, true);
}

void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int32_t mode)
{
  // Both vectors are in world space. A force whose line misses the center of mass also turns the
  // body.
  if (m_Actor != nullptr && !GetIsKinematic())
    m_Actor->AddForceAtPos(ToKit(force), ToKit(position), mode, true);
}

void Rigidbody::AddExplosionForce(float force, const Vector3f& explosionPosition, float radius, float upwardsModifier, int32_t mode)
{
  if (m_Actor == nullptr)
    return;
  // Checked before any arithmetic, because one NaN would spread through the direction and falloff
  // into the force on the actor.
  if (!std::isfinite(force) || !IsFinite(explosionPosition) || !std::isfinite(radius) || !std::isfinite(upwardsModifier))
  {
    ErrorStringObject("AddExplosionForce: the force, position, radius and upwards modifier must be finite", GetInstanceID());
    return;
  }
  // A positive modifier moves the source down for the direction only, so the push points more
  // upwards.
  const Vector3f adjusted = explosionPosition - Vector3f(0.0f, upwardsModifier, 0.0f);
  Vector3f closest;
  float squaredDistance = 0.0f;
  // The distance for the falloff is measured from the real position. The second query below
  // replaces only the point where the force acts, and its distance is discarded.
  ClosestPointOnBounds(explosionPosition, closest, squaredDistance);
  if (upwardsModifier != 0.0f)
  {
    float unused = 0.0f;
    ClosestPointOnBounds(adjusted, closest, unused);
  }
  // The falloff is linear in the distance itself, not its square.
  const float falloff = radius <= 0.00001f ? 1.0f : 1.0f - std::clamp(std::sqrt(squaredDistance) / radius, 0.0f, 1.0f);
  // For the falloff, a distance of 4 and a radius of 10 give 0.6, so a force of 100 acts as 60. At
  // the radius or beyond it is 0, while a radius near zero means full force at any distance.
  Vector3f direction = closest - adjusted;
  const float length = Magnitude(direction);
  // A source within the bounds can coincide with the closest point. There is no direction to
  // normalize then, so the push goes straight up.
  direction = length <= 0.00001f ? Vector3f(0.0f, 1.0f, 0.0f) : direction / length;
  // Tested this late so that bad arguments are reported for a kinematic body too.
  if (!GetIsKinematic())
    m_Actor->AddForceAtPos(ToKit(direction * falloff * force), ToKit(closest), mode, true);
}

void Rigidbody::ClosestPointOnBounds(const Vector3f& position, Vector3f& closest, float& squaredDistance) const
{
  closest = position;
  squaredDistance = 0.0f;
  if (m_Actor == nullptr)
    return;
  // Without shapes there are no bounds, so the center of mass stands in for them.
  if (m_Actor->GetShapeCount() == 0)
  {
    closest = FromKit(m_Actor->GetCMassGlobalPosition());
    squaredDistance = SqrMagnitude(closest - position);
    return;
  }
  // Starts at infinity so that the first shape is taken; on a tie the earlier shape stays.
  squaredDistance = std::numeric_limits<float>::infinity();
  for (size_t i = 0; i < m_Actor->GetShapeCount(); ++i)
  {
    PhysicsVec3 lo, hi;
    m_Actor->GetShape(i)->GetWorldBounds(lo, hi);
    // Clamping each axis gives the nearest point of the box: for a box from 0 to 2 on each axis,
    // (5, 1, -1) becomes (2, 1, 0) at squared distance 10. A position inside stays as it is, at
    // distance 0.
    const Vector3f point(std::clamp(position.x, lo.x, hi.x), std::clamp(position.y, lo.y, hi.y), std::clamp(position.z, lo.z, hi.z));
    const float distance = SqrMagnitude(point - position);
    if (distance < squaredDistance)
    {
      squaredDistance = distance;
      closest = point;
    }
  }
}

Vector3f Rigidbody::GetPointVelocity(const Vector3f& worldPoint) const
{
  return m_Actor != nullptr ? FromKit(m_Actor->GetPointVelocity(ToKit(worldPoint))) : Vector3f::zero;
}

Vector3f Rigidbody::GetRelativePointVelocity(const Vector3f& localPoint) const
{
  if (m_Actor == nullptr)
    return Vector3f::zero;
  const PhysicsPose pose = m_Actor->GetGlobalPose();
  // Only rotation and position are applied, not the transform's scale: an unrotated body at (5, 0,
  // 0) takes local (1, 0, 0) to (6, 0, 0).
  const Vector3f world = FromKit(pose.position) + RotateVectorByQuat(FromKit(pose.rotation), localPoint);
  return GetPointVelocity(world);
}

Vector3f Rigidbody::GetCenterOfMass() const
{
  return m_Actor != nullptr ? FromKit(m_Actor->GetCMassLocalPose().position) : Vector3f::zero;
}

void Rigidbody::SetCenterOfMass(const Vector3f& center)
{
  if (m_Actor == nullptr)
    return;
  // Hands the mass properties over to the script; otherwise the next UpdateMassFromShapes would
  // replace the center.
  m_AutomaticMassProperties = false;
  // The pose also holds the rotation of the inertia tensor, so it is read first and only its
  // position replaced.
  PhysicsPose pose = m_Actor->GetCMassLocalPose();
  pose.position = ToKit(center);
  m_Actor->SetCMassOffsetLocalPose(pose);
}

Vector3f Rigidbody::GetWorldCenterOfMass() const
{
  return m_Actor != nullptr ? FromKit(m_Actor->GetCMassGlobalPosition()) : Vector3f::zero;
}

Vector3f Rigidbody::GetInertiaTensor() const
{
  return m_Actor != nullptr ? FromKit(m_Actor->GetMassSpaceInertiaTensor()) : Vector3f::zero;
}

void Rigidbody::SetInertiaTensor(const Vector3f& tensor)
{
  if (m_Actor == nullptr)
    return;
  m_AutomaticMassProperties = false;
  m_Actor->SetMassSpaceInertiaTensor(ToKit(tensor));
}

Quaternionf Rigidbody::GetInertiaTensorRotation() const
{
  return m_Actor != nullptr ? FromKit(m_Actor->GetCMassLocalPose().rotation) : Quaternionf::identity();
}

void Rigidbody::SetInertiaTensorRotation(const Quaternionf& rotation)
{
  if (m_Actor == nullptr)
    return;
  m_AutomaticMassProperties = false;
  // The counterpart of SetCenterOfMass: the center already in the pose is kept and only the
  // rotation changes.
  PhysicsPose pose = m_Actor->GetCMassLocalPose();
  pose.rotation = ToKit(rotation);
  m_Actor->SetCMassOffsetLocalPose(pose);
}

Vector3f Rigidbody::GetPosition() const { return m_Actor != nullptr ? FromKit(m_Actor->GetGlobalPose().position) : Vector3f::zero; }
Quaternionf Rigidbody::GetRotation() const
{
  return m_Actor != nullptr ? FromKit(m_Actor->GetGlobalPose().rotation) : Quaternionf::identity();
}

void Rigidbody::SetPosition(const Vector3f& position)
{
  if (m_Actor != nullptr)
    TeleportTo(PoseWith(&position, nullptr));
}

void Rigidbody::SetRotation(const Quaternionf& rotation)
{
  if (m_Actor != nullptr)
    TeleportTo(PoseWith(nullptr, &rotation));
}

void Rigidbody::MovePosition(const Vector3f& position)
{
  if (m_Actor != nullptr)
    MoveTo(PoseWith(&position, nullptr, true));
}

void Rigidbody::MoveRotation(const Quaternionf& rotation)
{
  if (m_Actor != nullptr)
    MoveTo(PoseWith(nullptr, &rotation, true));
}

// A kinematic move starts from what an earlier move of this step asked for:
// a position move then a rotation move reach both. Teleports start from the
// pose.
PhysicsPose Rigidbody::PoseWith(const Vector3f* position, const Quaternionf* rotation, bool fromMoveTarget) const
{
  // After MovePosition to (3, 0, 0), MoveRotation finds that position in the target and keeps it;
  // the actor's pose would bring back the old one. Callers make sure there is an actor.
  PhysicsPose pose = fromMoveTarget && GetIsKinematic() ? m_Actor->GetMoveTarget() : m_Actor->GetGlobalPose();
  if (position != nullptr)
    pose.position = ToKit(*position);
  if (rotation != nullptr)
    pose.rotation = ToKit(*rotation);
  return pose;
}

// A script's position or rotation: the transform is not touched, the next
// fixed step writes it.
void Rigidbody::TeleportTo(const PhysicsPose& pose)
{
  if (GetIsKinematic())
  {
    m_Actor->SetGlobalPose(pose);
    // The target is moved along, so that a later MovePosition or MoveRotation, which starts from
    // it, builds on the new pose.
    m_Actor->MoveGlobalPose(pose);
    m_KinematicTarget = 0;
    return;
  }
  SetSkipInterpolation();
  m_Actor->SetGlobalPose(pose);
}

// A kinematic body moves there with velocity and the transform follows;
// any other body is teleported.
void Rigidbody::MoveTo(const PhysicsPose& pose)
{
  if (GetIsKinematic())
  {
    // Sets only the target, so the actor's pose stays where it is until the step. Unlike
    // TeleportTo, the other branch does not ask interpolation to skip.
    m_Actor->MoveGlobalPose(pose);
    m_KinematicTarget = 0;
  }
  else
    m_Actor->SetGlobalPose(pose);
}

void Rigidbody::Sleep()
{
  if (m_Actor != nullptr)
    m_Actor->PutToSleep();
}

// A body without an actor counts as awake.
bool Rigidbody::IsSleeping() const { return m_Actor != nullptr && m_Actor->IsSleeping(); }

void Rigidbody::WakeUp()
{
  if (m_Actor != nullptr)
    m_Actor->WakeUp();
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Rigidbody)
