#pragma once
// Behaviour: the component with an on/off switch. Scripts, cameras, lights,
// audio sources, GUI layers and the rest take part in the frame only while
// enabled and on an active game object; Behaviour turns the two conditions
// into exactly one JoinManagers call when both become true and one
// LeaveManagers call when either becomes false. What "managers" means is the
// subclass's business.
//
// BehaviourUpdateList keeps behaviours sorted by execution order and calls
// one operation on each once per pass; behaviours may join or leave any list
// during a pass. The player loop runs the passes. Main thread only.

#include <cstdint>
#include <map>
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Utilities/IntrusiveList.h"
#include "Runtime/Utilities/STLAllocator.h"

class Behaviour : public Component
{
  BRIMO_OBJECT_CLASS(Behaviour, Component, 8)
public:
  Behaviour(MemLabelId label, ObjectCreationMode mode);

  // Joins or leaves the managers by the game object's active flag and the
  // switch; the mode is not looked at.
  void PostLoad(PostLoadMode mode) override;
  void Deactivate(DeactivateOperation mode) override;

  // What the update lists call.
  virtual void Update() {}
  virtual void FixedUpdate() {}
  virtual void LateUpdate() {}
  virtual void SetEnabled(bool enabled);
  // The subclass joins and leaves its managers (update lists among them).
  virtual void JoinManagers() = 0;
  virtual void LeaveManagers() = 0;

  bool GetEnabled() const { return m_Enabled != 0; }
  // True between a JoinManagers call and the next LeaveManagers call.
  bool IsAddedToManager() const { return m_IsAdded; }

  // The class's init function makes the four update lists, its clean-up
  // function deletes them.
  static void InitializeClass();
  static void CleanupClass();

  // Serialized: the Component fields, then m_Enabled, aligned.
  BRIMO_DECLARE_OBJECT_SERIALIZE()

protected:
  uint8_t m_Enabled;

private:
  void UpdateManagerState(bool shouldBeAdded);

  bool m_IsAdded;
};

template<class TransferFunction>
void Behaviour::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  // 0x101: plain data, and a mark carried into the type tree.
  transfer.Transfer(m_Enabled, "m_Enabled", 0x101);
  transfer.Align();
}

// Behaviours by execution order. Each order has an active list, which the
// pass walks, and a pending list, where behaviours that join wait for the
// next pass. A behaviour owns its nodes; a node is in at most one list.
class BehaviourUpdateList
{
public:
  typedef void (Behaviour::*UpdateFunction)();

  explicit BehaviourUpdateList(UpdateFunction function) : m_Function(function) {}
  virtual ~BehaviourUpdateList() = default;
  BehaviourUpdateList(const BehaviourUpdateList&) = delete;
  BehaviourUpdateList& operator=(const BehaviourUpdateList&) = delete;

  // To the end of the order's pending list, out of any list it was in.
  void Add(ListNode<Behaviour>& node, int32_t executionOrder);
  static void Remove(ListNode<Behaviour>& node) { node.RemoveFromList(); }

  // The pass: lower orders first, within one order in the order they
  // joined; each member at most once. Behaviours that join during the pass
  // wait for the next one; behaviours that leave are not called.
  virtual void Update();

private:
  struct Lists
  {
    IntrusiveList<Behaviour> active;
    IntrusiveList<Behaviour> pending;
  };
  typedef std::map<int32_t, Lists, std::less<int32_t>, STLAllocator<std::pair<const int32_t, Lists>>> Container;

  Container m_Lists{STLAllocator<std::pair<const int32_t, Lists>>(kMemBaseObject)};
  UpdateFunction m_Function;
};

BehaviourUpdateList& GetUpdateBehaviourList();
BehaviourUpdateList& GetFixedUpdateBehaviourList();
BehaviourUpdateList& GetLateUpdateBehaviourList();
// Passed over each frame after the renderers; nothing in the engine fills it.
BehaviourUpdateList& GetFourthBehaviourList();
// Whether the class's init function has made the lists.
bool AreBehaviourListsCreated();
