#pragma once
// A physics world for tests: the time manager on an injected clock and the
// physics manager in their slots, rigidbodies on game objects made by code,
// frames run through PlayerLoop(), and a log of the "OnTransformChanged"
// sends that reached a collider-class test component.
//
// The test program must provide TestColliderComponent's class (see
// ProvidePhysicsWorldTestClasses) before the class system starts, and set up
// the message handler after the classes' init functions.

#include <cstdint>
#include <string>
#include <vector>
#include "Runtime/Dynamics/Collider.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Math/Vector3.h"

class GameObject;
class PhysicsManager;
class Rigidbody;

// A collider without a shape, in a collider class the engine does not
// build (the raycast collider's id): it records each "OnTransformChanged" it
// receives with its game object's name.
class TestColliderComponent : public Collider
{
  BRIMO_OBJECT_CLASS(TestColliderComponent, Collider, 140)
public:
  TestColliderComponent(MemLabelId label, ObjectCreationMode mode) : Collider(label, mode) {}
  static void InitializeClass();
  void OnTransformChanged(int32_t messageID, MessageData& data);
  void CreateShape(Rigidbody*) override {}
  void UpdateShapeSize() override {}
};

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
  PhysicsManager* m_Manager = nullptr;
  std::vector<GameObject*> m_GameObjects;
};
