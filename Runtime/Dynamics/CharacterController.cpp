/*
 * Moves a capsule through the physics scene by explicit calls instead of by forces, on a kit
 * controller that one shared manager creates. Move lets the kit move the capsule, delivers the
 * recorded hits to scripts, then writes the resulting position back to the transform; SimpleMove
 * adds gravity and calls Move. A position set on the transform goes the other way, through
 * TransformChanged into the controller. The manager must exist before CreateShape can do anything,
 * and m_Controller, m_Shape and membership in the live list are set and cleared together.
 */
#include "Runtime/Dynamics/CharacterController.h"
#include "Runtime/Dynamics/KitConversions.h"
#include "Runtime/Serialize/TransferFunctions.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <vector>
#include "Platform/PhysicsKit/PhysicsKit.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Dynamics/CapsuleCollider.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/PhysicsOutputStream.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Utilities/LogAssert.h"

namespace
{
constexpr float kPi = 3.1415927410125732f;
// Values the kit controller is made with.
constexpr int32_t kUpDirectionY = 1;
constexpr int32_t kInteractionUseFilter = 2;
constexpr int32_t kClimbingConstrained = 1;

// The kit's controllers take their memory from the C run-time heap.
class ControllerAllocator final : public PhysicsAllocatorInterface
{
public:
  void* Allocate(size_t size, size_t alignment) override
  {
    // malloc already aligns for max_align_t. aligned_alloc wants a size that is a multiple of the
    // alignment, so 100 bytes at alignment 32 are rounded up to 128. Memory from either goes back
    // through free.
    if (alignment <= alignof(std::max_align_t))
      return std::malloc(size);
    return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
  }
  void Free(void* memory) override { std::free(memory); }
};

// One hit as the kit reported it, kept until the move has returned.
struct ControllerHitRecord
{
  Collider* collider;
  Vector3f point;
  Vector3f normal;
  Vector3f moveDirection;
  float moveLength;
};

// The one hit report every controller is given: it only records, so no
// script runs while the kit is inside its move.
class CharacterControllerHitReport final : public PhysicsUserControllerHitReport
{
public:
  int32_t OnShapeHit(const PhysicsControllerShapeHit& hit) override
  {
    // The user data is the pointer CreateShape put in the descriptor. A hit is dropped at once
    // when the object has no handler for the message, so no records pile up for it.
    CharacterController* controller = static_cast<CharacterController*>(hit.controller->GetUserData());
    GameObject* gameObject = controller != nullptr ? controller->GetGameObjectPtr() : nullptr;
    if (gameObject == nullptr || !gameObject->WillHandleMessage(kOnControllerColliderHit))
      return 0;
    records.push_back(ControllerHitRecord{
      static_cast<Collider*>(hit.shape->GetUserData()),
      Vector3f(float(hit.worldPos.x), float(hit.worldPos.y), float(hit.worldPos.z)),
      Vector3f(hit.worldNormal.x, hit.worldNormal.y, hit.worldNormal.z), Vector3f(hit.dir.x, hit.dir.y, hit.dir.z), hit.length});
    return 0;
  }
  // Other controllers are never reported.
  int32_t OnControllerHit(const PhysicsControllersHit&) override { return 0; }

  std::vector<ControllerHitRecord> records;
};

struct ControllerManagerHolder
{
  ControllerAllocator allocator;
  PhysicsOutputStream output;
  PhysicsControllerManager* manager = nullptr;
};

ControllerManagerHolder& Holder()
{
  static ControllerManagerHolder holder;
  return holder;
}

CharacterControllerHitReport& HitReport()
{
  static CharacterControllerHitReport report;
  return report;
}

IntrusiveList<CharacterController>& LiveControllers()
{
  static IntrusiveList<CharacterController> list;
  return list;
}

PhysicsExtendedVec3 ToExtended(const Vector3f& v) { return PhysicsExtendedVec3{v.x, v.y, v.z}; }
Vector3f FromExtended(const PhysicsExtendedVec3& v) { return Vector3f(float(v.x), float(v.y), float(v.z)); }

// The managed ControllerColliderHit for a record; null without a script
// host or its class, so the message still goes out.
MonoObject* MakeScriptHit(CharacterController& controller, const ControllerHitRecord& record)
{
  MonoManager* scripts = GetMonoManager();
  MonoClass* klass = scripts != nullptr ? scripts->GetCommonClasses().controllerColliderHit : nullptr;
  if (klass == nullptr)
    return nullptr;
  MonoObject* hit = mono_object_new(mono_domain_get(), klass);
  if (hit == nullptr)
    return nullptr;
  // Value-type fields are passed by address and reference fields as the object pointer itself, as
  // mono_field_set_value expects; a field the class lacks is skipped.
  const auto set = [&](const char* name, void* value) {
    if (MonoClassField* field = mono_class_get_field_from_name(klass, name))
      mono_field_set_value(hit, field, value);
  };
  Vector3f point = record.point, normal = record.normal, direction = record.moveDirection;
  float length = record.moveLength;
  int32_t push = 0;
  set("m_Controller", ObjectToScriptObject(&controller));
  set("m_Collider", ObjectToScriptObject(record.collider));
  set("m_Point", &point);
  set("m_Normal", &normal);
  set("m_MoveDirection", &direction);
  set("m_MoveLength", &length);
  set("m_Push", &push);
  return hit;
}
}

void CreateControllerManager()
{
  ControllerManagerHolder& holder = Holder();
  if (holder.manager == nullptr)
    holder.manager = CreatePhysicsControllerManager(holder.allocator, holder.output);
}

void DestroyControllerManager()
{
  ControllerManagerHolder& holder = Holder();
  if (holder.manager != nullptr)
    ReleasePhysicsControllerManager(*holder.manager);
  holder.manager = nullptr;
}

PhysicsControllerManager* GetControllerManager() { return Holder().manager; }

CharacterController::CharacterController(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode) {}

// The base destructor can no longer reach this override, so the controller is released here, while
// the class is still whole.
CharacterController::~CharacterController() { CharacterController::DestroyShape(); }

void CharacterController::Reset()
{
  Collider::Reset();
  m_MinMoveDistance = 0.0f;
  m_SkinWidth = 0.08f;
  m_SlopeLimit = 45.0f;
  m_StepOffset = 0.3f;
  m_Height = 2.0f;
  m_Radius = 0.3f;
  m_Center = Vector3f(0.0f, 0.0f, 0.0f);
}

// Sizes are measured from the object's origin, as the centre is not moved here: bounds centred at
// y 1 with extent 1 reach up to 2, so the height becomes 4.
void CharacterController::ResetFromContext()
{
  Collider::ResetFromContext();
  AABB bounds;
  if (!CalculateLocalBounds(bounds))
  {
    SetRadius(0.5f);
    SetHeight(2.0f);
    return;
  }
  const Vector3f c = bounds.GetCenter(), e = bounds.GetExtent();
  SetRadius(std::max(c.x + e.x, c.z + e.z));
  SetHeight(2.0f * (c.y + e.y));
}

void CharacterController::PostLoad(PostLoadMode mode)
{
  GameObject* gameObject = GetGameObjectPtr();
  if (gameObject != nullptr && gameObject->IsActive())
    CreateShape(nullptr);
  Collider::PostLoad(mode);
}

Vector2f CharacterController::GetScaledSize() const
{
  return CapsuleCollider::ScaledSize(m_Radius, m_Height, GetTransform().GetLossyScale());
}

Vector3f CharacterController::ControllerPosition() const { return GetTransform().TransformPoint(m_Center); }

// Fills the descriptor first and only then gives up the old controller; without a manager or a
// scene it returns early and leaves the old one in place. If the kit refuses the values, the old
// controller is already gone and the collider is left without a shape.
void CharacterController::CreateShape(Rigidbody*)
{
  PhysicsControllerManager* manager = GetControllerManager();
  PhysicsScene* scene = GetPhysicsScene();
  if (manager == nullptr || scene == nullptr)
    return;
  const Vector2f size = GetScaledSize();
  PhysicsCapsuleControllerDesc desc;
  desc.position = ToExtended(ControllerPosition());
  desc.upDirection = kUpDirectionY;
  // The limit is handed over as a cosine: 45 degrees is about 0.785 radians and gives about 0.707.
  // A limit between 90 and 180 degrees would turn negative and is held at 0.
  desc.slopeLimit = std::max(std::cos(m_SlopeLimit / 360.0f * 2.0f * kPi), 0.0f);
  desc.skinWidth = m_SkinWidth;
  desc.stepOffset = m_StepOffset;
  desc.callback = &HitReport();
  desc.interactionFlag = kInteractionUseFilter;
  desc.userData = this;
  desc.radius = size.x;
  desc.height = size.y;
  desc.climbingMode = kClimbingConstrained;
  const uint32_t layer = GetGameObject().GetLayer();
  desc.group = uint16_t(layer < kPhysicsShapeGroupCount ? layer : 0);
  DestroyShape();
  m_Controller = manager->CreateController(*scene, desc);
  if (m_Controller == nullptr)
  {
    ErrorStringObject("This collider has some illegal parameters. Choose 'Reset' in the component popup menu to fix it.",
                      GetInstanceID());
    return;
  }
  m_Shape = m_Controller->GetActor()->GetShape(0);
  m_Shape->SetUserData(this);
  m_Shape->SetGroup(desc.group);
  m_Controller->SetCollision(m_DetectCollisions);
  LiveControllers().push_back(m_ControllerNode);
}

// Leaving the list matters as much as the release: UpdateControllers uses the m_Controller of each
// listed controller without a test.
void CharacterController::DestroyShape()
{
  if (m_Controller == nullptr)
    return;
  if (PhysicsControllerManager* manager = GetControllerManager())
    manager->ReleaseController(*m_Controller);
  m_Controller = nullptr;
  m_ControllerNode.RemoveFromList();
  m_Shape = nullptr;
}

void CharacterController::PushScaledSize()
{
  if (m_Controller == nullptr)
    return;
  const Vector2f size = GetScaledSize();
  m_Controller->SetRadius(size.x);
  m_Controller->SetHeight(size.y);
}

void CharacterController::UpdateShapeSize() { PushScaledSize(); }

void CharacterController::TransformChanged(int32_t flags)
{
  Collider::TransformChanged(flags);
  if (m_Controller == nullptr)
    return;
  if ((flags & kScaleChanged) != 0)
    PushScaledSize();
  if ((flags & kPositionChanged) != 0)
  {
    // A script put the object somewhere: the controller follows, and the fall starts over.
    m_Controller->SetPosition(ToExtended(ControllerPosition()));
    m_FallSpeed = 0.0f;
  }
}

int32_t CharacterController::Move(const Vector3f& displacement)
{
  if (m_Controller == nullptr)
    return 0;
  if (!IsFinite(displacement))
  {
    ErrorStringObject("CharacterController.Move: the motion is not finite; the controller stays where it is.", GetInstanceID());
    return m_CollisionFlags;
  }
  const Vector3f before = FromExtended(m_Controller->GetPosition());
  m_Controller->ReportSceneChanged();
  const std::vector<StoredUInt32>& matrix = GetPhysicsManager().GetLayerCollisionMatrix();
  const uint32_t layer = GetGameObject().GetLayer();
  const uint32_t groups = layer < matrix.size() ? matrix[layer].value : 0xFFFFFFFFu;
  uint32_t flags = 0;
  m_Controller->Move(PhysicsVec3{displacement.x, displacement.y, displacement.z}, groups, m_MinMoveDistance, flags, 1.0f);

  // Handlers run script while this object and the colliders in later records are still needed, so
  // immediate destruction is held off. The earlier setting is restored rather than cleared,
  // because a nested Move must not lift the outer one's ban.
  const bool forbidden = IsImmediateDestroyForbidden();
  SetImmediateDestroyForbidden(true);
  std::vector<ControllerHitRecord> records;
  // Swapping empties the shared report before a handler runs, so a nested Move records into a
  // fresh list and cannot disturb the loop below.
  records.swap(HitReport().records);
  for (const ControllerHitRecord& record : records)
  {
    MessageData data = MessageData::FromPointer(MakeScriptHit(*this, record), kMessageParameterManagedObject);
    SendMessage(kOnControllerColliderHit, data);
    if (m_Controller == nullptr)
    {
      // A script disabled or destroyed the controller: the move ends unrecorded.
      SetImmediateDestroyForbidden(forbidden);
      return int32_t(flags);
    }
  }
  SetImmediateDestroyForbidden(forbidden);

  m_CollisionFlags = int32_t(flags);
  // Landing ends the fall; without this, SimpleMove would keep building up speed while standing.
  if ((flags & kCollidedBelow) != 0 && m_FallSpeed < 0.0f)
    m_FallSpeed = 0.0f;
  const Vector3f after = FromExtended(m_Controller->GetPosition());
  // The velocity comes from the distance really covered, not the one asked for: 0.1 units in a
  // step of 0.02 s is 5 units per second.
  m_Velocity = (after - before) * GetTimeManager().GetInvDeltaTime();
  Transform& transform = GetTransform();
  // Takes the centre's world offset off the capsule position: for an upright, unscaled object with
  // centre (0, 1, 0) and the capsule at y 3, the object goes to y 2. A notification would come
  // back through TransformChanged and zero m_FallSpeed.
  transform.SetPositionWithoutNotification(after - (transform.TransformPoint(m_Center) - transform.GetPosition()));
  return m_CollisionFlags;
}

// Only x and z of speed count, as the vertical part is m_FallSpeed. In the air the last grounded
// speed carries on, so speed cannot steer a fall.
bool CharacterController::SimpleMove(const Vector3f& speed)
{
  if (!IsFinite(speed))
  {
    ErrorStringObject("CharacterController.SimpleMove: the speed is not finite; the controller stays where it is.",
                      GetInstanceID());
    return IsGrounded();
  }
  const float dt = GetTimeManager().GetDeltaTime();
  // At gravity -9.81 and a step of 0.02 s each call adds -0.1962. On the ground this small
  // downward speed stays in the motion, so that Move presses against the floor and can report the
  // contact again.
  m_FallSpeed += GetPhysicsManager().GetGravity().y * dt;
  Vector3f velocity;
  if (IsGrounded())
  {
    velocity = Vector3f(speed.x, m_FallSpeed, speed.z);
    m_LastWalkSpeed = velocity;
  }
  else
    velocity = Vector3f(m_LastWalkSpeed.x, m_FallSpeed, m_LastWalkSpeed.z);
  Move(velocity * dt);
  return IsGrounded();
}

// Writes the kit's filtered positions back to the transforms. The message is off meanwhile, since
// each write would otherwise reach TransformChanged, push the position back into the controller
// and reset the fall. It is switched on at the end whatever it was before.
void CharacterController::UpdateControllers()
{
  MessageHandler& handler = GetMessageHandler();
  handler.SetMessageEnabled(kClassID, kOnTransformChanged.messageID, false);
  if (PhysicsControllerManager* manager = GetControllerManager())
    manager->UpdateControllers();
  for (ListNode<CharacterController>& node : LiveControllers())
  {
    CharacterController& controller = *node;
    const Vector3f target = FromExtended(controller.m_Controller->GetFilteredPosition());
    controller.GetTransform().SetPositionWithLocalOffset(target, -controller.m_Center);
  }
  handler.SetMessageEnabled(kClassID, kOnTransformChanged.messageID, true);
}

// --- Setters ----------------------------------------------------------------------

void CharacterController::SetRadius(float radius)
{
  m_Radius = radius;
  // Pushes both sizes, because the cylinder length depends on the radius too.
  PushScaledSize();
}

void CharacterController::SetHeight(float height)
{
  m_Height = height;
  PushScaledSize();
}

// A live controller is rebuilt so that it starts at the new centre; without one the value waits
// for CreateShape.
void CharacterController::SetCenter(const Vector3f& center)
{
  m_Center = center;
  if (m_Controller != nullptr)
    CreateShape(nullptr);
}

void CharacterController::SetSlopeLimit(float limit)
{
  m_SlopeLimit = limit;
  if (m_Controller != nullptr)
    CreateShape(nullptr);
}

void CharacterController::SetStepOffset(float offset)
{
  m_StepOffset = offset;
  if (m_Controller != nullptr)
    m_Controller->SetStepOffset(offset);
}

// The field outlives the controller: CreateShape applies it again to each new one.
void CharacterController::SetDetectCollisions(bool detect)
{
  m_DetectCollisions = detect;
  if (m_Controller != nullptr)
    m_Controller->SetCollision(detect);
}

AABB CharacterController::GetBounds() const
{
  if (m_Shape == nullptr)
    return Collider::GetBounds();
  const Vector3f s = GetTransform().GetLossyScale();
  const float largest = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
  const float extent = std::max(std::fabs(m_Radius * largest), kMinimumShapeSize);
  return AABB(ControllerPosition(), Vector3f(extent, extent, extent));
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(CharacterController)
