/*
 * Gives a component its shape in the physics scene and keeps the two in step. FinalizeCreate puts
 * the shape on the nearest active rigidbody at or above the object, or on an actor of its own when
 * there is none. The actor's user data tells these cases apart afterwards: it is the Rigidbody, or
 * null for the collider's own actor. Release, pose, mass and message handling all branch on that.
 * m_Shape is null while no shape exists, and most methods then do nothing, so a setter's stored
 * value waits for the next creation.
 */
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Filters/Renderer.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
const char* const kIllegalParameters =
    "This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.";
const char* const kCouldNotCreateActor = "Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?";
const char* const kInfinityOrNaN = "Invalid parameter because it was infinity or nan.";
// Message-mask bits: a script handles "OnCollisionStay"; one handles enter or exit.
constexpr uint32_t kCollisionStayMessages = 1;
constexpr uint32_t kCollisionEnterExitMessages = 2;
// Hierarchies are far shallower; the bound only ends a walk over a broken chain.
constexpr int32_t kMaxHierarchyWalk = 1 << 16;
}

// Elements 3, 7 and 11 are not looked at, so a true result says nothing about them.
bool IsFiniteMatrix(const Matrix4x4f& m)
{
  for (int i = 0; i < 16; ++i)
  {
    if (i != 3 && i != 7 && i != 11 && !std::isfinite(m[i]))
      return false;
  }
  return true;
}

// A kit pose has no scale, only a position and a rotation; the quaternion is normalised so that
// rounding in the matrix does not reach the kit.
PhysicsPose PoseFromMatrix(const Matrix4x4f& m)
{
  const Vector3f position = m.GetPosition();
  const Quaternionf rotation = NormalizeSafeQuaternion(MatrixToQuaternion(Matrix3x3f(m)));
  return PhysicsPose{PhysicsVec3{position.x, position.y, position.z}, PhysicsQuat{rotation.x, rotation.y, rotation.z, rotation.w}};
}

Collider::Collider(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}

// Virtual dispatch no longer reaches derived overrides inside a base destructor, hence the
// qualified call. A derived class with its own DestroyShape has to run it from its own destructor.
Collider::~Collider() { Collider::DestroyShape(); }

void Collider::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnLayersChanged, &MessageHandlerForMember<Collider, &Collider::LayersChangedMessage>,
                         kOnLayersChanged.parameterKind);
  RegisterMessageHandler(kClassID, kForceRecreateCollider, &MessageHandlerForMember<Collider, &Collider::ForceRecreateMessage>,
                         kForceRecreateCollider.parameterKind);
  RegisterMessageHandler(kClassID, kOnTransformChanged, &MessageHandlerForMember<Collider, &Collider::TransformChangedMessage>,
                         kOnTransformChanged.parameterKind);
}

void Collider::LayersChangedMessage(int32_t, MessageData&)
{
  if (m_Shape != nullptr)
    m_Shape->SetGroup(uint16_t(GetGameObject().GetLayer()));
}

// Not gated on m_Enabled: a rigidbody that comes alive collects every
// collider below it, and a disabled one drops its shape again in PostLoad.
void Collider::ForceRecreateMessage(int32_t, MessageData&) { CreateShape(nullptr); }

// TransformChanged is virtual, so a derived collider receives the flags through its override
// without registering a handler.
void Collider::TransformChangedMessage(int32_t, MessageData& data) { TransformChanged(data.GetInt()); }

Transform& Collider::GetTransform() const { return *GetGameObject().QueryComponent<Transform>(); }

// The condition under which PostLoad, SetEnabled, GetShape and CreateWhenActive make a shape.
bool Collider::IsLive() const
{
  const GameObject* gameObject = GetGameObjectPtr();
  return gameObject != nullptr && gameObject->IsActive() && m_Enabled;
}

// --- Object and component operations ------------------------------------------------

void Collider::PostLoad(PostLoadMode mode)
{
  Component::PostLoad(mode);
  if (!IsLive())
  {
    DestroyShape();
    return;
  }
  // An existing shape is kept; the loaded material and trigger state are sent to it by passing the
  // members through their own setters.
  if (m_Shape != nullptr)
  {
    SetMaterial(m_Material);
    SetIsTrigger(m_IsTrigger);
  }
  else
    CreateShape(nullptr);
}

void Collider::Deactivate(DeactivateOperation operation)
{
  Component::Deactivate(operation);
  DestroyShape();
}

void Collider::SupportedMessagesDidChange(uint32_t messageMask)
{
  // Non-null user data means a rigidbody's actor, which other colliders may share, so one collider
  // must not set its group.
  if (m_Shape == nullptr || m_Shape->GetActor().GetUserData() != nullptr)
    return;
  // Stay wins over enter and exit: masks 1 and 3 give group 2, mask 2 gives group 1 and mask 0
  // gives group 0.
  const uint16_t group = (messageMask & kCollisionStayMessages) != 0 ? 2 : (messageMask & kCollisionEnterExitMessages) != 0 ? 1 : 0;
  m_Shape->GetActor().SetGroup(group);
}

void Collider::SetEnabled(bool enabled)
{
  if (enabled == m_Enabled)
    return;
  // Has to be stored before IsLive below reads it, otherwise enabling would create nothing.
  m_Enabled = enabled;
  DestroyShape();
  if (m_Shape == nullptr && IsLive())
    CreateShape(nullptr);
}

// --- The shape --------------------------------------------------------------------------

uint32_t Collider::TriggerFlags() const
{
  if (!m_IsTrigger)
    return 0;
  const PhysicsManager* manager = GetPhysicsManagerPtr();
  // Without a manager, rays count as hitting triggers, so raycasting is not disabled.
  const bool raycastsHitTriggers = manager == nullptr || manager->GetRaycastsHitTriggers();
  return kPhysicsShapeTrigger | (raycastsHitTriggers ? 0u : kPhysicsShapeDisableRaycasting);
}

// Walks upwards from the collider's own object and takes the first match, so the nearest body
// wins. Bodies on inactive objects are passed over. A caller can name a body to ignore: with
// bodies on the parent and the grandparent, ignoring the parent's yields the grandparent's.
Rigidbody* Collider::FindNewAttachedRigidbody(Rigidbody* ignore) const
{
  if (GetGameObjectPtr() == nullptr)
    return nullptr;
  int32_t depth = 0;
  for (Transform* transform = &GetTransform(); transform != nullptr && depth < kMaxHierarchyWalk;
       transform = transform->GetParent(), ++depth)
  {
    GameObject& gameObject = transform->GetGameObject();
    Rigidbody* body = gameObject.QueryComponent<Rigidbody>();
    if (body != nullptr && body != ignore && gameObject.IsActive())
      return body;
  }
  return nullptr;
}

// The common last step of shape creation: the caller supplies the geometry, and this adds trigger
// flags, material, layer and owner. Each failure is logged and leaves m_Shape unassigned.
void Collider::FinalizeCreate(PhysicsShapeDesc& desc, bool applyMaterial, Rigidbody* ignore)
{
  desc.flags |= TriggerFlags();
  Rigidbody* body = FindNewAttachedRigidbody(ignore);
  desc.userData = this;
  // Without applyMaterial the index that the caller put into the description stands.
  if (applyMaterial)
    desc.materialIndex = uint16_t(GetMaterialIndex());
  const uint32_t layer = GetGameObject().GetLayer();
  desc.group = uint16_t(layer < kPhysicsShapeGroupCount ? layer : 0);
  if (!IsPhysicsShapeDescValid(desc))
  {
    ErrorStringObject(kIllegalParameters, GetInstanceID());
    return;
  }
  PhysicsScene* scene = GetPhysicsScene();
  if (body == nullptr)
  {
    // The user data is left unset, which is how DestroyShape and SupportedMessagesDidChange later
    // recognise the collider's own actor.
    PhysicsActorDesc actorDesc;
    actorDesc.shapes = &desc;
    actorDesc.shapeCount = 1;
    PhysicsActor* actor = scene != nullptr ? scene->CreateActor(actorDesc) : nullptr;
    if (actor == nullptr)
    {
      ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
      return;
    }
    m_Shape = actor->GetShape(0);
    // The actor description was given no pose, so the shape is moved to its object only now.
    UpdateShapePose();
    GameObject& gameObject = GetGameObject();
    // Message changes that arrived while there was no shape were ignored, so the current mask is
    // applied to the new actor here.
    uint32_t mask = gameObject.GetSupportedMessages();
    if (mask == GameObject::kMessageMaskUnknown)
      mask = gameObject.RecomputeMessageMask();
    SupportedMessagesDidChange(mask);
    return;
  }

  const int32_t detection = body->GetCollisionDetectionMode();
  PhysicsCCDSkeleton* skeleton = nullptr;
  // Any non-zero mode asks for a skeleton, and mode 2 also sets the dynamic-against-dynamic flag.
  // The base CreateCCDSkeleton returns null, which leaves the shape without one.
  if (detection != 0)
  {
    if (detection == 2)
      desc.flags |= kPhysicsShapeDynamicDynamicCCD;
    skeleton = CreateCCDSkeleton(0.5f);
    desc.ccdSkeleton = skeleton;
  }
  // Precedes GetActor, so that the body has had its chance to make the actor the shape goes on.
  body->Create(true);
  PhysicsActor* actor = body->GetActor();
  Matrix4x4f local;
  if (actor == nullptr)
    ErrorStringObject(kCouldNotCreateActor, GetInstanceID());
  else if (ComputeShapeLocalPose(GetTransform(), body->GetTransform(), local))
  {
    // Relative to the body, not the world. A pose that is not finite was already reported by
    // ComputeShapeLocalPose and creates no shape.
    desc.localPose = PoseFromMatrix(local);
    m_Shape = actor->CreateShape(desc);
  }
  // No shape took the skeleton, so it is released here; otherwise DestroyShape does it together
  // with the shape.
  if (m_Shape == nullptr && skeleton != nullptr && GetPhysicsSDK() != nullptr)
    GetPhysicsSDK()->ReleaseCCDSkeleton(*skeleton);
  // A density of 0 with the present mass keeps the total and spreads it anew over the shapes.
  // Triggers are left out because they add no mass.
  if (actor != nullptr && !m_IsTrigger && GetClassID() != kRaycastColliderClassID)
    actor->UpdateMassFromShapes(0.0f, actor->GetMass());
}

void Collider::DestroyShape()
{
  if (m_Shape == nullptr)
    return;
  PhysicsShape& shape = *m_Shape;
  // Cleared before the release, so that nothing called during it finds a shape on its way out.
  m_Shape = nullptr;
  // Read now, because the shape can no longer be asked once it is released.
  PhysicsCCDSkeleton* skeleton = const_cast<PhysicsCCDSkeleton*>(shape.GetCCDSkeleton());
  PhysicsActor& actor = shape.GetActor();
  // A rigidbody's actor loses only this shape, since it belongs to the body and may carry others;
  // the collider's own actor goes as a whole.
  if (actor.GetUserData() != nullptr)
    actor.ReleaseShape(shape);
  else
    actor.GetScene().ReleaseActor(actor);
  // Released last, when the shape that used it is gone.
  if (skeleton != nullptr && GetPhysicsSDK() != nullptr)
    GetPhysicsSDK()->ReleaseCCDSkeleton(*skeleton);
}

void Collider::RecreateShape()
{
  if (m_Shape == nullptr)
    return;
  // Creation searches for the body afresh, so the new shape may land on a different actor than the
  // old one.
  DestroyShape();
  CreateShape(nullptr);
}

PhysicsCCDSkeleton* Collider::CreateCCDSkeleton(float) { return nullptr; }

// Null has two meanings: no shape, or a shape on the collider's own actor.
Rigidbody* Collider::GetRigidbody() const
{
  return m_Shape != nullptr ? static_cast<Rigidbody*>(m_Shape->GetActor().GetUserData()) : nullptr;
}

// Creates the shape on demand, so asking can change the scene. The result is still null when the
// collider is not live or creation fails.
PhysicsShape* Collider::GetShape()
{
  if (m_Shape == nullptr && IsLive())
    CreateShape(nullptr);
  return m_Shape;
}

void Collider::CreateWhenActive(Rigidbody* ignore)
{
  if (IsLive())
    CreateShape(ignore);
}

void Collider::UpdateRigidbodyMass()
{
  if (Rigidbody* body = GetRigidbody())
    body->UpdateMassFromShapes();
}

// --- Pose ---------------------------------------------------------------------------------

bool Collider::ComputeShapeLocalPose(const Transform& own, const Transform& body, Matrix4x4f& result) const
{
  if (const Vector3f* center = GetShapeCenter())
    return ComputeLocalPoseWithCenter(own, body, *center, result);
  // The same transform gives an exact identity, free of the rounding that the matrix product would
  // bring.
  if (&own == &body)
  {
    result = Matrix4x4f::identity;
    return true;
  }
  Matrix4x4f world;
  world.SetTR(own.GetPosition(), own.GetRotation());
  // The body's scale is kept out because kit poses have none. With neither object rotated, a body
  // at x 10 and a collider at x 12 give a local x of 2, even if the body is scaled by 2.
  MultiplyMatrices4x4(body.GetWorldToLocalMatrixNoScale(), world, result);
  if (IsFiniteMatrix(result))
    return true;
  ErrorString(kInfinityOrNaN);
  return false;
}

bool Collider::ComputeLocalPoseWithCenter(const Transform& own, const Transform& body, const Vector3f& center, Matrix4x4f& result) const
{
  Matrix4x4f world;
  // Scale enters only through the centre's position: a centre of (0, 1, 0) on an unrotated object
  // scaled by 2 lies 2 units above it. No shortcut applies when both transforms are the same,
  // because the centre still offsets the shape.
  world.SetTR(own.TransformPoint(center), own.GetRotation());
  MultiplyMatrices4x4(body.GetWorldToLocalMatrixNoScale(), world, result);
  if (IsFiniteMatrix(result))
    return true;
  ErrorString(kInfinityOrNaN);
  return false;
}

void Collider::UpdateShapePose()
{
  const Vector3f* center = GetShapeCenter();
  UpdateShapePoseWithCenter(center != nullptr ? *center : Vector3f(0.0f, 0.0f, 0.0f));
}

void Collider::CenterChanged()
{
  // The shape flag makes RefitShape recompute the body's mass in overrides that use it, as a moved
  // centre shifts the weight.
  if (m_Shape != nullptr)
    TransformChanged(kColliderShapeChanged | kPositionChanged | kRotationChanged);
}

// Sets a world pose. The callers here reach it only for a shape without a rigidbody; a body's
// shape takes a local pose instead.
void Collider::UpdateShapePoseWithCenter(const Vector3f& center)
{
  if (m_Shape == nullptr)
    return;
  const Transform& transform = GetTransform();
  const Vector3f position = transform.TransformPoint(center);
  const Quaternionf rotation = transform.GetRotation();
  m_Shape->SetGlobalPose(PhysicsPose{PhysicsVec3{position.x, position.y, position.z}, PhysicsQuat{rotation.x, rotation.y, rotation.z, rotation.w}});
}

void Collider::TransformChanged(int32_t flags)
{
  if (m_Shape == nullptr || (flags & kParentingChanged) == 0)
    return;
  // Reparenting under the same body keeps the shape, and so does a move between places that have
  // no body at all.
  if (m_Shape->GetActor().GetUserData() != FindNewAttachedRigidbody(nullptr))
    RecreateShape();
}

// The light variant of RefitShape: it neither looks for a new body nor recomputes mass.
void Collider::PoseAndSizeShape(int32_t flags)
{
  if (m_Shape == nullptr)
    return;
  if (Rigidbody* body = GetRigidbody())
  {
    Matrix4x4f local;
    if (ComputeShapeLocalPose(GetTransform(), body->GetTransform(), local))
      m_Shape->SetLocalPose(PoseFromMatrix(local));
  }
  else
    UpdateShapePose();
  if ((flags & kScaleChanged) != 0)
    UpdateShapeSize();
}

void Collider::RefitShape(int32_t flags)
{
  // The qualified call runs the base version even when a derived override led here. It may
  // recreate the shape or end without one, so m_Shape is checked again and the body is fetched
  // afterwards.
  Collider::TransformChanged(flags);
  if (m_Shape == nullptr)
    return;
  // The size first, so that a mass recomputed below weighs the new size.
  if ((flags & kScaleChanged) != 0)
    UpdateShapeSize();
  Rigidbody* body = GetRigidbody();
  if (body == nullptr)
  {
    UpdateShapePose();
    return;
  }
  Matrix4x4f local;
  if (ComputeShapeLocalPose(GetTransform(), body->GetTransform(), local))
    m_Shape->SetLocalPose(PoseFromMatrix(local));
  // A collider on the body's own object moves along with it, so a change of position or rotation
  // alone leaves the mass distribution as it was. On a child object the same change shifts it.
  if (body->GetGameObjectPtr() != GetGameObjectPtr() || (flags & kColliderShapeChanged) != 0 || (flags & kScaleChanged) != 0)
    UpdateRigidbodyMass();
}

// --- Trigger and material -------------------------------------------------------------------

void Collider::SetIsTrigger(bool trigger)
{
  m_IsTrigger = trigger;
  if (m_Shape == nullptr)
    return;
  // Both bits are cleared first, so that a collider that stops being a trigger can be hit by rays
  // again.
  m_Shape->SetFlags((m_Shape->GetFlags() & ~(kPhysicsShapeTrigger | kPhysicsShapeDisableRaycasting)) | TriggerFlags());
  UpdateRigidbodyMass();
}

int32_t Collider::GetMaterialIndex() const
{
  const PhysicMaterial* material = m_Material.Dereference();
  // Index 0 stands in for a missing material and for one whose own index is negative.
  return material != nullptr && material->GetMaterialIndex() >= 0 ? material->GetMaterialIndex() : 0;
}

void Collider::SetMaterial(PPtr<PhysicMaterial> material)
{
  m_Material = material;
  if (m_Shape != nullptr)
    m_Shape->SetMaterialIndex(uint16_t(GetMaterialIndex()));
}

PhysicMaterial* Collider::GetMaterialInstance()
{
  PhysicMaterial* current = m_Material.Dereference();
  PhysicMaterial* instance = PhysicMaterial::GetMaterialInstance(current, *this);
  // A different instance is stored and sent to the shape, so the collider uses the very material
  // it returns.
  if (instance != current)
    SetMaterial(instance);
  return instance;
}

// --- Bounds and queries -------------------------------------------------------------------------

AABB Collider::GetBounds() const
{
  // Without a shape the bounds shrink to a point at the object's position.
  if (m_Shape == nullptr)
    return AABB(GetTransform().GetPosition(), Vector3f(0.0f, 0.0f, 0.0f));
  PhysicsVec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
  m_Shape->GetWorldBounds(lo, hi);
  const Vector3f min(lo.x, lo.y, lo.z), max(hi.x, hi.y, hi.z);
  // The box takes a centre and half sizes: a range from 1 to 5 becomes centre 3 and extent 2.
  return AABB((min + max) * 0.5f, (max - min) * 0.5f);
}

void Collider::ClosestPointOnBounds(const Vector3f& position, Vector3f& point, float& squaredDistance) const
{
  const AABB bounds = GetBounds();
  const Vector3f min = bounds.GetMin(), max = bounds.GetMax();
  // Clamping each axis leaves a position inside the box unchanged, at distance 0. With x from 0 to
  // 2, a position at x 5 gives x 2 and adds 9 to the squared distance.
  point = Vector3f(std::clamp(position.x, min.x, max.x), std::clamp(position.y, min.y, max.y), std::clamp(position.z, min.z, max.z));
  squaredDistance = SqrMagnitude(position - point);
}

bool Collider::Raycast(const Ray& ray, float distance, RaycastHit& hit) const
{
  if (m_Shape == nullptr)
    return false;
  const Vector3f& o = ray.GetOrigin();
  const Vector3f& d = ray.GetDirection();
  const PhysicsRay kitRay{PhysicsVec3{o.x, o.y, o.z}, PhysicsVec3{d.x, d.y, d.z}};
  PhysicsRaycastHit kitHit;
  // An infinite distance is replaced by the largest finite float before the kit sees it. On a miss
  // the caller's hit is left untouched.
  if (!m_Shape->Raycast(kitRay, distance == std::numeric_limits<float>::infinity() ? FLT_MAX : distance, kitHit))
    return false;
  hit = RaycastHitFromKit(kitHit);
  return true;
}

// What a new collider sizes itself to: the bounds of its object's renderer,
// else of its mesh, in the object's own space.
bool Collider::CalculateLocalBounds(AABB& bounds) const
{
  GameObject* gameObject = GetGameObjectPtr();
  return gameObject != nullptr && CalculateLocalAABB(*gameObject, bounds);
}

// A helper for overrides of CreateCCDSkeleton. The vertex array is handed over as plain floats, so
// it must not be null; without an SDK the result is null.
PhysicsCCDSkeleton* Collider::MakeCCDSkeleton(const Vector3f* vertices, size_t vertexCount, const uint32_t* triangles, size_t triangleCount)
{
  PhysicsSDK* sdk = GetPhysicsSDK();
  if (sdk == nullptr)
    return nullptr;
  PhysicsTriangleMeshDesc desc;
  desc.points = &vertices[0].x;
  desc.pointCount = vertexCount;
  desc.triangles = triangles;
  desc.triangleCount = triangleCount;
  return sdk->CreateCCDSkeleton(desc);
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Collider)
