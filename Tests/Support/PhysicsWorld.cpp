#include "Tests/Support/PhysicsWorld.h"

#include <algorithm>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Dynamics/Rigidbody.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PlayerLoop.h"

namespace
{
double gNow = 0.0;
double ReadNow() { return gNow; }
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

void ProvidePhysicsWorldTestClasses()
{
  ProvideClassImplementation(TestColliderComponent::kClassID,
                             MakeClassImplementation<TestColliderComponent>(&ProduceObject<TestColliderComponent>,
                                                                            &TestColliderComponent::InitializeClass));
}

std::vector<std::string>& PhysicsWorld::MessageLog() { return gMessageLog; }

PhysicsWorld::PhysicsWorld(float fixedDelta) : m_FixedDelta(fixedDelta)
{
  gNow = 10.0;
  gMessageLog.clear();
  SetGameClock(GameClock{&ReadNow, &SleepNow});
  SetManagerInSlot(kTimeManagerSlot, &m_Time);
  m_Time.SetFixedDeltaTime(fixedDelta);
  m_Time.ResetTime();
  m_Manager = static_cast<PhysicsManager*>(CreateObjectOfClass(PhysicsManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  SetManagerInSlot(kPhysicsManagerSlot, m_Manager);
  m_Manager->Reset();
  m_Manager->PostLoad(kPostLoadDefault);
  Frame(0.0);
  Frame(fixedDelta);
}

PhysicsWorld::~PhysicsWorld()
{
  // Children first, so no parent goes while a child still points at it.
  std::reverse(m_GameObjects.begin(), m_GameObjects.end());
  for (GameObject* gameObject : m_GameObjects)
    DestroyObjectImmediate(gameObject, true);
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
  transform.SetPosition(position);
  m_GameObjects.push_back(&gameObject);
  return gameObject;
}

Rigidbody& PhysicsWorld::AddBody(const char* name, const Vector3f& position, GameObject* parent)
{
  GameObject& gameObject = AddGameObject(name, position, parent);
  return *static_cast<Rigidbody*>(AddComponent(gameObject, Rigidbody::kClassID, nullptr, nullptr));
}

void PhysicsWorld::AddColliderProbe(GameObject& gameObject)
{
  AddComponent(gameObject, TestColliderComponent::kClassID, nullptr, nullptr);
}

void PhysicsWorld::Frame(double seconds, bool render)
{
  gNow += seconds;
  PlayerLoop(true, render);
}

void PhysicsWorld::FixedSteps(int32_t count)
{
  for (int32_t i = 0; i < count; ++i)
    Frame(m_FixedDelta);
}
