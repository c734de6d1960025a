/*
 * Runs a physics scene one player-loop frame at a time on a clock that moves only when told to,
 * and writes the messages that reach test components into two logs. A world's constructor installs
 * the clock and the managers and runs two frames; tests then add objects, step with Frame or
 * FixedSteps and read the logs, and the destructor takes the world down again. The clock, the
 * manager slots and the logs are shared by the whole process, so worlds must not overlap.
 * LoadedLevel separately loads a file's objects and deletes them at its end.
 */
#include "Tests/Support/PhysicsWorld.h"

#include <algorithm>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/BoxCollider.h"
#include "Runtime/Dynamics/Collision.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Serialize/PersistentManager.h"

namespace
{
double gNow = 0.0;
double ReadNow() { return gNow; }
// A sleep moves the clock on instead of waiting, so code that sleeps sees the time pass while the
// test does not stall.
void SleepNow(double seconds) { gNow += seconds; }
std::vector<std::string> gMessageLog;
}

void TestColliderComponent::InitializeClass()
{
  RegisterMessageHandler(kClassID, kOnTransformChanged,
                         &MessageHandlerForMember<TestColliderComponent, &TestColliderComponent::OnTransformChanged>,
                         kOnTransformChanged.parameterKind);
}

void TestColliderComponent::OnTransformChanged(int32_t, MessageData& data)
{
  gMessageLog.push_back(std::string(GetName()) + " " + std::to_string(data.GetInt()));
}

namespace
{
std::vector<std::string> gPhysicsMessages;

void ProbeHandler(Object* receiver, int32_t messageID, MessageData& data)
{
  PhysicsMessageProbe& probe = *static_cast<PhysicsMessageProbe*>(receiver);
  std::string line = probe.GetGameObject().GetName() + std::string(" ") + GetMessageHandler().GetMessageName(messageID);
  if (data.type == kMessageParameterCollision)
  {
    const Collision& record = *reinterpret_cast<const Collision*>(data.data);
    const CollisionView view = GetCollisionView(record);
    // Names the other side by its rigidbody when it has one and by its collider otherwise, so a
    // hit on a static floor ends in "Floor".
    line += " side " + std::to_string(record.receiverSide) + " " + GameObjectNameOf(view.rigidbodyID != 0 ? view.rigidbodyID : view.colliderID);
  }
  else if (data.type == kMessageParameterFloat)
    line += " " + std::to_string(data.GetFloat());
  else if (data.type == kMessageParameterManagedObject)
    line += data.data != 0 ? " script object" : " no script object";
  else if (const auto* other = dynamic_cast<const GameObject*>(reinterpret_cast<Object*>(data.data)))
    line += " " + std::string(other->GetName());
  else
    line += " " + GameObjectNameOf(reinterpret_cast<Object*>(data.data)->GetInstanceID());
  // Logged before the action runs, so messages the action causes come after this line.
  gPhysicsMessages.push_back(line);
  if (probe.action)
    probe.action(probe, messageID, data);
}
}

void PhysicsMessageProbe::InitializeClass()
{
  for (const MessageIdentifier* message : {&kOnTriggerEnter, &kOnTriggerExit, &kOnTriggerStay, &kOnCollisionEnter, &kOnCollisionExit,
                                           &kOnCollisionStay, &kOnJointBreak, &kOnControllerColliderHit, &kOnParticleCollision})
    RegisterMessageHandler(kClassID, *message, &ProbeHandler, message->parameterKind);
}

void PhysicsMessageProbe::SetMessageFlags(uint32_t flags)
{
  // Stored first, because the update passes on whatever the flags are at that moment.
  m_MessageFlags = flags;
  GetGameObject().UpdateMessageMask();
}

std::vector<std::string>& PhysicsMessageLog() { return gPhysicsMessages; }

std::string GameObjectNameOf(int32_t instanceID)
{
  if (instanceID == 0)
    return "none";
  Object* object = FindObjectById(instanceID);
  // The class check comes before the cast below, so an id that now names something other than a
  // component gives "gone".
  if (object == nullptr || !object->IsDerivedFrom(Component::kClassID))
    return "gone";
  return static_cast<Component*>(object)->GetGameObject().GetName();
}

void ProvidePhysicsWorldTestClasses()
{
  ProvideClassImplementation(PhysicsMessageProbe::kClassID,
                             MakeClassImplementation<PhysicsMessageProbe>(&ProduceObject<PhysicsMessageProbe>,
                                                                          &PhysicsMessageProbe::InitializeClass));
  ProvideClassImplementation(TestColliderComponent::kClassID,
                             MakeClassImplementation<TestColliderComponent>(&ProduceObject<TestColliderComponent>,
                                                                            &TestColliderComponent::InitializeClass));
}

std::vector<std::string>& PhysicsWorld::MessageLog() { return gMessageLog; }

PhysicsWorld::PhysicsWorld(float fixedDelta) : m_FixedDelta(fixedDelta)
{
  gNow = 10.0;
  gMessageLog.clear();
  gPhysicsMessages.clear();
  // Installed before ResetTime, so that the time manager starts from gNow and not from the real
  // clock.
  SetGameClock(GameClock{&ReadNow, &SleepNow});
  SetManagerInSlot(kTimeManagerSlot, &m_Time);
  SetManagerInSlot(kDelayedCallManagerSlot, &m_DelayedCalls);
  m_Time.SetFixedDeltaTime(fixedDelta);
  m_Time.ResetTime();
  m_Manager = static_cast<PhysicsManager*>(CreateObjectOfClass(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  SetManagerInSlot(kPhysicsManagerSlot, m_Manager);
  m_Manager->Reset();
  m_Manager->PostLoad(kPostLoadDefault);
  // Both frames run before a test can add objects. With the default step the clock reads about
  // 10.02 afterwards.
  Frame(0.0);
  Frame(fixedDelta);
}

PhysicsWorld::~PhysicsWorld()
{
  // Children first, so no parent goes while a child still points at it.
  // A test may have destroyed some already: only live ones go.
  std::reverse(m_GameObjectIDs.begin(), m_GameObjectIDs.end());
  for (int32_t id : m_GameObjectIDs)
  {
    if (Object* gameObject = FindObjectById(id))
      DestroyObjectImmediate(gameObject, true);
  }
  SetManagerInSlot(kDelayedCallManagerSlot, nullptr);
  // The slot is emptied before the manager is deleted, so a lookup cannot find a dead one.
  SetManagerInSlot(kPhysicsManagerSlot, nullptr);
  DeleteObject(m_Manager);
  SetManagerInSlot(kTimeManagerSlot, nullptr);
  SetGameClock(GameClock{nullptr, nullptr});
}

GameObject& PhysicsWorld::AddGameObject(const char* name, const Vector3f& position, GameObject* parent)
{
  GameObject& gameObject = CreateGameObject(name, "Transform", nullptr);
  Transform& transform = *gameObject.QueryComponent<Transform>();
  if (parent != nullptr)
    transform.SetParent(parent->QueryComponent<Transform>());
  // Set after the parent, so the object ends at this world position wherever the parent stands.
  transform.SetPosition(position);
  // Ids rather than pointers, so the destructor can tell which objects a test has already
  // destroyed.
  m_GameObjectIDs.push_back(gameObject.GetInstanceID());
  return gameObject;
}

Rigidbody& PhysicsWorld::AddBody(const char* name, const Vector3f& position, GameObject* parent)
{
  GameObject& gameObject = AddGameObject(name, position, parent);
  // The game object already stands at its position here, so the actor is made there.
  return *static_cast<Rigidbody*>(AddComponent(gameObject, Rigidbody::kClassID, nullptr, nullptr));
}

void PhysicsWorld::AddColliderProbe(GameObject& gameObject)
{
  AddComponent(gameObject, TestColliderComponent::kClassID, nullptr, nullptr);
}

void PhysicsWorld::Frame(double seconds, bool render)
{
  // The clock moves first, so the frame that follows measures these seconds.
  gNow += seconds;
  PlayerLoop(true, render);
}

void PhysicsWorld::FixedSteps(int32_t count)
{
  for (int32_t i = 0; i < count; ++i)
    Frame(m_FixedDelta);
}

Transform& TransformOf(const Component& component) { return *component.GetGameObject().QueryComponent<Transform>(); }
Transform& TransformOf(GameObject& gameObject) { return *gameObject.QueryComponent<Transform>(); }

PhysicsMessageProbe& AddMessageProbe(GameObject& gameObject, uint32_t flags)
{
  PhysicsMessageProbe& probe = *static_cast<PhysicsMessageProbe*>(ProduceAndAddComponent(gameObject, PhysicsMessageProbe::kClassID, nullptr, nullptr));
  // Needs the probe attached, since SetMessageFlags goes through its game object.
  probe.SetMessageFlags(flags);
  return probe;
}

Vector3f ActorPosition(const Rigidbody& body)
{
  // Reads the kit's own pose, not the Transform; the body must have an actor.
  const PhysicsPose pose = body.GetActor()->GetGlobalPose();
  return Vector3f(pose.position.x, pose.position.y, pose.position.z);
}

BoxCollider& AddFloor(PhysicsWorld& world, float width)
{
  // Centred at -0.5 with height 1, the box spans y from -1 to 0.
  BoxCollider& floor = Add<BoxCollider>(world.AddGameObject("Floor", Vector3f(0, -0.5f, 0)));
  floor.SetSize(Vector3f(width, 1, width));
  return floor;
}

LoadedLevel::LoadedLevel(const char* path) : m_IDs(kMemTempAlloc)
{
  StandalonePersistentManager manager(0, 2);
  dynamic_array<int32_t> localIDs(kMemTempAlloc);
  m_Result = manager.LoadFileThreaded(path, localIDs, m_IDs, -1, false, nullptr);
  // Completes the objects read above, so it must follow the load. The manager is gone when the
  // constructor ends, and the objects are then reached through m_IDs.
  manager.IntegrateThreadedObjects();
}

LoadedLevel::~LoadedLevel()
{
  for (int32_t id : m_IDs)
  {
    if (Object* object = FindObjectById(id))
      DeleteObject(object);
  }
}
