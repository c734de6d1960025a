#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/BaseClasses/GameObject.h"

namespace
{
BehaviourUpdateList* gUpdateList = nullptr;
BehaviourUpdateList* gFixedUpdateList = nullptr;
BehaviourUpdateList* gLateUpdateList = nullptr;
BehaviourUpdateList* gFourthList = nullptr;
}

Behaviour::Behaviour(MemLabelId label, ObjectCreationMode mode) : Component(label, mode), m_Enabled(1), m_IsAdded(false)
{
}

void Behaviour::UpdateManagerState(bool shouldBeAdded)
{
  if (shouldBeAdded == m_IsAdded)
    return;
  // The flag goes first: a subclass that asks during the call sees the new state.
  m_IsAdded = shouldBeAdded;
  if (shouldBeAdded)
    JoinManagers();
  else
    LeaveManagers();
}

void Behaviour::SetEnabled(bool enabled)
{
  if (GetEnabled() == enabled)
    return;
  m_Enabled = enabled ? 1 : 0;
  UpdateManagerState(IsActive() && GetEnabled());
}

void Behaviour::PostLoad(PostLoadMode)
{
  GameObject* gameObject = GetGameObjectPtr();
  UpdateManagerState(gameObject != nullptr && gameObject->IsActive() && GetEnabled());
}

void Behaviour::Deactivate(DeactivateOperation)
{
  if (!m_IsAdded)
    return;
  m_IsAdded = false;
  LeaveManagers();
}

void Behaviour::InitializeClass()
{
  if (gUpdateList != nullptr)
    return;
  gUpdateList = BRIMO_NEW(BehaviourUpdateList, kMemBaseObject)(&Behaviour::Update);
  gFixedUpdateList = BRIMO_NEW(BehaviourUpdateList, kMemBaseObject)(&Behaviour::FixedUpdate);
  gLateUpdateList = BRIMO_NEW(BehaviourUpdateList, kMemBaseObject)(&Behaviour::LateUpdate);
  gFourthList = BRIMO_NEW(BehaviourUpdateList, kMemBaseObject)(&Behaviour::Update);
}

void Behaviour::CleanupClass()
{
  BRIMO_DELETE(gUpdateList, kMemBaseObject);
  BRIMO_DELETE(gFixedUpdateList, kMemBaseObject);
  BRIMO_DELETE(gLateUpdateList, kMemBaseObject);
  BRIMO_DELETE(gFourthList, kMemBaseObject);
  gUpdateList = gFixedUpdateList = gLateUpdateList = gFourthList = nullptr;
}

void BehaviourUpdateList::Add(ListNode<Behaviour>& node, int32_t executionOrder)
{
  // operator[] makes the order's two lists, empty, on first use; entries
  // stay for the life of the list.
  m_Lists[executionOrder].pending.push_back(node);
}

void BehaviourUpdateList::Update()
{
  for (auto& entry : m_Lists)
    entry.second.active.append(entry.second.pending);

  for (auto& entry : m_Lists)
  {
    IntrusiveList<Behaviour>& active = entry.second.active;
    // Walk a private list: each node goes back to the active list before its
    // call, so whatever the call does to any node (unlinking it, moving it to
    // a pending list) leaves the walk sound.
    IntrusiveList<Behaviour> walking;
    walking.swap(active);
    while (!walking.empty())
    {
      ListNode<Behaviour>& node = walking.front();
      active.push_back(node);
      (node.GetData()->*m_Function)();
    }
  }
}

BehaviourUpdateList& GetUpdateBehaviourList()
{
  return *gUpdateList;
}

BehaviourUpdateList& GetFixedUpdateBehaviourList()
{
  return *gFixedUpdateList;
}

BehaviourUpdateList& GetLateUpdateBehaviourList()
{
  return *gLateUpdateList;
}

BehaviourUpdateList& GetFourthBehaviourList()
{
  return *gFourthList;
}

bool AreBehaviourListsCreated()
{
  return gUpdateList != nullptr;
}

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(Behaviour)
