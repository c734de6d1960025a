#pragma once
// A physics world for tests: the time manager on an injected clock, the
// delayed-call manager and the physics manager in their slots, rigidbodies on game objects made by code,
// frames run through PlayerLoop(), and a log of the "OnTransformChanged"
// sends that reached a collider-class test component.
//
// The test program must provide TestColliderComponent's class (see
// ProvidePhysicsWorldTestClasses) before the class system starts, and set up
// the message handler after the classes' init functions.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Utilities/dynamic_array.h"

class BoxCollider;
class Component;
class GameObject;
class PhysicsManager;
class Rigidbody;
class Transform;

// A collider without a shape, in the terrain collider's class id, which the
// physics test programs leave free (they do not file the terrain classes): it
// records each "OnTransformChanged" it receives with its game object's name.
class TestColliderComponent : public Collider
{
  BRIMO_OBJECT_CLASS(TestColliderComponent, Collider, 154)
public:
  TestColliderComponent(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode) {}
  static void InitializeClass();
  void OnTransformChanged(int32_t messageID, MessageData& data);
  void CreateShape(Rigidbody*) override {}
  void UpdateShapeSize() override {}
};

// A script stand-in for the physics messages: it logs each trigger,
// collision, joint-break, controller-hit and particle-collision message its
// game object gets
// (a controller hit's script object is there only with a script host) and can run a
// test's action in the handler. Its message flags (2 enter and exit, 1 stay)
// set the actor group of the body or static collider beside it.
// It takes the script behaviour's class id, which physics test programs
// leave free.
class PhysicsMessageProbe : public Behaviour
{
  BRIMO_OBJECT_CLASS(PhysicsMessageProbe, Behaviour, 114)
public:
  PhysicsMessageProbe(MemLabelId label, ObjectCreationMode mode) : Behaviour(label, mode) {}
  static void InitializeClass();
  void JoinManagers() override {}
  void LeaveManagers() override {}
  uint32_t GetMessageFlags() override { return m_MessageFlags; }
  // Sets the flags and has the game object pass them on.
  void SetMessageFlags(uint32_t flags);
  // Runs in every handler, after the log line.
  std::function<void(PhysicsMessageProbe& probe, int32_t messageID, MessageData& data)> action;

private:
  uint32_t m_MessageFlags = 0;
};

// "<game object> <message> <argument>" per probe message: the argument is the
// other collider's game object for triggers, the other game object for
// particle collisions, "side <n> <rigidbody or collider
// game object of the other side>" for collisions, the impulse for joint breaks,
// "script object" or "no script object" for controller hits.
std::vector<std::string>& PhysicsMessageLog();
// The name of a live component's game object, "gone" for an id that no
// longer names one, "none" for 0.
std::string GameObjectNameOf(int32_t instanceID);

void ProvidePhysicsWorldTestClasses();

class PhysicsWorld
{
public:
  // The time manager's first frame after a pause takes 0.02 s; with fixed
  // steps of the same float, and frames of whole steps, the frame and fixed
  // clocks add up exactly, so a frame of one step runs exactly one fixed
  // step and leaves no time over.
  static constexpr float kDefaultFixedDelta = 0.02f;
  // The clock starts with its first two frames run (the time manager's
  // first frame and first frame after a pause take no measured time).
  explicit PhysicsWorld(float fixedDelta = kDefaultFixedDelta);
  ~PhysicsWorld();
  PhysicsWorld(const PhysicsWorld&) = delete;
  PhysicsWorld& operator=(const PhysicsWorld&) = delete;

  // An active game object with a transform at the world position, under the
  // parent when given.
  GameObject& AddGameObject(const char* name, const Vector3f& position, GameObject* parent = nullptr);
  // The same with a rigidbody added (and so its actor made in the main scene).
  Rigidbody& AddBody(const char* name, const Vector3f& position, GameObject* parent = nullptr);
  // A collider-class test component that logs its transform messages.
  void AddColliderProbe(GameObject& gameObject);

  // Moves the clock on by seconds and runs one player-loop frame (batch
  // mode, no rendering unless asked).
  void Frame(double seconds, bool render = false);
  // Frames of exactly one fixed step each.
  void FixedSteps(int32_t count);

  PhysicsManager& Manager() { return *m_Manager; }
  TimeManager& Time() { return m_Time; }
  float FixedDelta() const { return m_FixedDelta; }
  // "<game object> <change flags>" per message a probe received.
  std::vector<std::string>& MessageLog();

private:
  float m_FixedDelta;
  TimeManager m_Time{kMemBaseObject, kCreateObjectDefault};
  // Deferred destruction runs through it at the end of each frame.
  DelayedCallManager m_DelayedCalls{kMemBaseObject, kCreateObjectDefault};
  PhysicsManager* m_Manager = nullptr;
  std::vector<int32_t> m_GameObjectIDs;
};

// A component added by its class, the way a level's loader adds one.
template<class T>
T& Add(GameObject& gameObject)
{
  return *static_cast<T*>(AddComponent(gameObject, T::kClassID, nullptr, nullptr));
}

// The transform of the component's game object, or of the game object.
Transform& TransformOf(const Component& component);
Transform& TransformOf(GameObject& gameObject);

// A message probe added straight, as a script behaviour's class would ask for
// a script, hearing the messages the flags name.
PhysicsMessageProbe& AddMessageProbe(GameObject& gameObject, uint32_t flags = 0);
// Where the body's actor in the physics kit is now.
Vector3f ActorPosition(const Rigidbody& body);

// A static box collider "Floor", width by width and 1 thick, whose top is the
// plane y = 0.
BoxCollider& AddFloor(PhysicsWorld& world, float width = 20.0f);

// A level file's objects, loaded the way the player loads a level (on the
// loading thread, then integrated); the ones still alive are deleted with it.
class LoadedLevel
{
public:
  explicit LoadedLevel(const char* path);
  ~LoadedLevel();
  LoadedLevel(const LoadedLevel&) = delete;
  LoadedLevel& operator=(const LoadedLevel&) = delete;

  // The load's result: 0 when it loaded.
  int32_t GetResult() const { return m_Result; }
  // The first loaded object of the class (or a derived one), or null.
  template<class T>
  T* Find() const
  {
    for (int32_t id : m_IDs)
      if (T* object = dynamic_cast<T*>(FindObjectById(id)))
        return object;
    return nullptr;
  }

private:
  dynamic_array<int32_t> m_IDs;
  int32_t m_Result;
};
