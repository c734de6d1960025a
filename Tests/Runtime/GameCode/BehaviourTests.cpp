/*
 * Checks how behaviours enter, run in and leave the update lists, and how their enabled flag is
 * stored. A class derived from Behaviour adds its nodes to three lists when told to join and
 * removes them when told to leave, and its update calls append to the shared gCalls, which the
 * tests compare with the expected order. The fixture prepares an active game object, so a
 * behaviour attached to it joins at once. gCalls keeps growing until it is cleared, which Pass()
 * does before it runs the update list.
 */
#include <gtest/gtest.h>
#include <functional>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Tests/Runtime/BaseClasses/GameObjectTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"

namespace
{
std::vector<std::string> gCalls;

// A behaviour that joins the three update lists with its execution order and
// records every call; a test may give it something to do in its update.
class ListedBehaviour : public Behaviour
{
  BRIMO_OBJECT_CLASS(ListedBehaviour, Behaviour, 114)
public:
  // Each node carries a pointer to its behaviour, which is how a list gets from a node to the
  // object it has to call. There is one node per list because the behaviour sits in all three at
  // once.
  ListedBehaviour(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode), m_UpdateNode(this), m_FixedNode(this), m_LateNode(this)
  {
  }

  std::string name;
  int32_t order = 0;
  std::function<void()> onUpdate;
  int joins = 0;
  int leaves = 0;

  void Update() override
  {
    // The name is recorded before onUpdate runs, so a behaviour that disables itself there still
    // shows up in that pass.
    gCalls.push_back(name);
    if (onUpdate)
      onUpdate();
  }
  void FixedUpdate() override { gCalls.push_back("fixed " + name); }
  void LateUpdate() override { gCalls.push_back("late " + name); }
  // order is read only here; a change made after joining has no effect until the behaviour leaves
  // and joins again.
  void JoinManagers() override
  {
    ++joins;
    GetUpdateBehaviourList().Add(m_UpdateNode, order);
    GetFixedUpdateBehaviourList().Add(m_FixedNode, order);
    GetLateUpdateBehaviourList().Add(m_LateNode, order);
  }
  // Remove is static and takes just the node, so leaving needs neither the list nor the order used
  // for joining.
  void LeaveManagers() override
  {
    ++leaves;
    BehaviourUpdateList::Remove(m_UpdateNode);
    BehaviourUpdateList::Remove(m_FixedNode);
    BehaviourUpdateList::Remove(m_LateNode);
  }

private:
  ListNode<Behaviour> m_UpdateNode;
  ListNode<Behaviour> m_FixedNode;
  ListNode<Behaviour> m_LateNode;
};

class BehaviourTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    Behaviour::InitializeClass();
    gCalls.clear();
    owner = MakeTestGameObject("owner");
    owner->Activate();
  }
  void TearDown() override
  {
    // The owner goes first, while the Behaviour class is still initialized.
    DestroyTestGameObject(owner);
    Behaviour::CleanupClass();
  }
  // Attaches to the fixture's owner unless another object is given. The order must be set before
  // AttachComponent, since attaching to an active object calls JoinManagers, which reads it.
  ListedBehaviour* Add(const char* name, int32_t order, GameObject* gameObject = nullptr)
  {
    ListedBehaviour* b = static_cast<ListedBehaviour*>(ProduceObject<ListedBehaviour>(kMemBaseObject, kCreateObjectDefault));
    AssignInstanceId(b);
    b->name = name;
    b->order = order;
    (gameObject != nullptr ? gameObject : owner)->AttachComponent(*b);
    return b;
  }
  // Runs the update list alone, not the fixed or late one, and returns a copy that a later clear
  // cannot change.
  std::vector<std::string> Pass()
  {
    gCalls.clear();
    GetUpdateBehaviourList().Update();
    return gCalls;
  }

  GameObject* owner = nullptr;
};

typedef std::vector<std::string> Calls;
}

TEST_F(BehaviourTest, ListsRunByExecutionOrderThenByJoining)
{
  Add("ten", 10);
  Add("minus five", -5);
  Add("zero a", 0);
  Add("zero b", 0);
  EXPECT_EQ((Calls{"minus five", "zero a", "zero b", "ten"}), Pass());
  // The second pass shows that running the list leaves its order as it was.
  EXPECT_EQ((Calls{"minus five", "zero a", "zero b", "ten"}), Pass());

  gCalls.clear();
  GetFixedUpdateBehaviourList().Update();
  GetLateUpdateBehaviourList().Update();
  GetFourthBehaviourList().Update();   // never filled
  EXPECT_EQ((Calls{"fixed minus five", "fixed zero a", "fixed zero b", "fixed ten", "late minus five", "late zero a",
                   "late zero b", "late ten"}),
            gCalls);
}

TEST_F(BehaviourTest, ChangesDuringAPassDoNotBreakIt)
{
  // Two orders with two behaviours each, so a change can hit the same order as the running
  // behaviour or another one.
  ListedBehaviour* first = Add("first", 0);
  ListedBehaviour* second = Add("second", 0);
  ListedBehaviour* later = Add("later", 10);
  ListedBehaviour* self = Add("self", 10);
  // Disabling the next behaviour of the same order prevents its call; the
  // pass goes on with the other orders.
  first->onUpdate = [&] { second->SetEnabled(false); };
  self->onUpdate = [&] { self->SetEnabled(false); };
  EXPECT_EQ((Calls{"first", "later", "self"}), Pass());
  EXPECT_EQ((Calls{"first", "later"}), Pass());
  // Otherwise first would disable second again in the passes below, where it is to come back.
  first->onUpdate = nullptr;

  // Re-enabled during a pass, a behaviour waits for the next pass; one
  // added during a pass does too.
  ListedBehaviour* added = nullptr;
  // Order 0 has already been run when later, at order 10, makes these changes, and -100 lies
  // further back still.
  later->onUpdate = [&] {
    second->SetEnabled(true);
    added = Add("added", -100);
    later->onUpdate = nullptr;
  };
  EXPECT_EQ((Calls{"first", "later"}), Pass());
  // added leads by its order of -100. second joined anew, so it stands behind first within order
  // 0; self is still disabled.
  EXPECT_EQ((Calls{"added", "first", "second", "later"}), Pass());

  // Disabling an earlier one of the same order (already called) and a later order.
  first->onUpdate = [&] { added->SetEnabled(false); later->SetEnabled(false); };
  // added had its call at -100 before first disabled it, so it is still listed; later, at order
  // 10, was disabled before its turn. The next pass lacks both.
  EXPECT_EQ((Calls{"added", "first", "second"}), Pass());
  EXPECT_EQ((Calls{"first", "second"}), Pass());
}

TEST_F(BehaviourTest, JoinsAndLeavesOnceByEnabledAndActive)
{
  owner->Deactivate(kDeactivateNormal);
  ListedBehaviour* b = Add("b", 0);
  EXPECT_EQ(0, b->joins);
  b->SetEnabled(false);
  b->SetEnabled(true);   // inactive game object: the switch is stored, nothing joins
  EXPECT_TRUE(b->GetEnabled());
  EXPECT_EQ(0, b->joins);
  EXPECT_FALSE(b->IsAddedToManager());

  owner->Activate();
  EXPECT_EQ(1, b->joins);
  EXPECT_TRUE(b->IsAddedToManager());
  // Loading again must not join twice, as the nodes are already in the lists.
  b->PostLoad(kPostLoadCreated);   // already joined: not again
  EXPECT_EQ(1, b->joins);
  EXPECT_EQ((Calls{"b"}), Pass());

  b->SetEnabled(false);
  // Only a real change of the switch counts, so the repeated call adds no second leave.
  b->SetEnabled(false);
  EXPECT_EQ(1, b->leaves);
  EXPECT_TRUE(Pass().empty());

  b->SetEnabled(true);
  EXPECT_EQ(2, b->joins);
  // Deactivating the game object takes the behaviour out although it is still enabled; doing it
  // again below changes nothing.
  owner->Deactivate(kDeactivateNormal);
  EXPECT_EQ(2, b->leaves);
  EXPECT_TRUE(Pass().empty());
  owner->Deactivate(kDeactivateNormal);
  EXPECT_EQ(2, b->leaves);
}

// Neither loading nor toggling the switch may join a behaviour that was never attached.
TEST_F(BehaviourTest, ABehaviourWithoutAGameObjectNeverJoins)
{
  ListedBehaviour* loose = static_cast<ListedBehaviour*>(ProduceObject<ListedBehaviour>(kMemBaseObject, kCreateObjectDefault));
  AssignInstanceId(loose);
  loose->PostLoad(kPostLoadFromFile);
  loose->SetEnabled(false);
  loose->SetEnabled(true);
  EXPECT_EQ(0, loose->joins);
  // No game object owns it, so the test deletes it itself.
  DeleteObject(loose);
}

TEST_F(BehaviourTest, ABehaviourIsFoundAsAComponentButNeverMadeBare)
{
  // Only derived classes are made; the registry never makes a bare one.
  EXPECT_EQ(nullptr, CreateObjectOfClass(Behaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));

  ListedBehaviour* b = Add("b", 0);
  // The lookup by class accepts derived classes, so both bases find b. The exact lookup does not,
  // because b's own class is ListedBehaviour.
  EXPECT_EQ(b, FindComponentOfClass(*owner, Behaviour::kClassID));
  EXPECT_EQ(b, FindComponentOfClass(*owner, Component::kClassID));
  EXPECT_EQ(nullptr, FindComponentOfExactClass(*owner, Behaviour::kClassID));
  // Joining the update lists leaves the fourth list alone.
  gCalls.clear();
  GetFourthBehaviourList().Update();
  EXPECT_TRUE(gCalls.empty());
  EXPECT_EQ((Calls{"b"}), Pass());
}

TEST_F(BehaviourTest, EnabledFlagIsStoredAfterTheComponentFieldsAndRoundTrips)
{
  ListedBehaviour* stored = Add("stored", 0);
  stored->SetEnabled(false);

  TypeTree tree;
  GenerateTypeTree(*stored, tree, 0);
  std::vector<std::string> fields;
  for (const TypeTree& child : tree.children)
    fields.emplace_back(child.fieldName);
  EXPECT_EQ((std::vector<std::string>{"m_GameObject", "m_Enabled"}), fields);
  EXPECT_EQ("UInt8", std::string(tree.children.back().typeName));

  // Owner link (file id and path id), the flag, then alignment to 4.
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*stored);
  // 8 bytes of owner link, the flag at offset 8 and 3 bytes of padding make 12.
  ASSERT_EQ(12u, bytes.size());
  EXPECT_EQ(0, bytes[8]);

  // Starts enabled, so the false below can only come from the stream. Writer and reader both swap
  // the byte order, which covers that path as well.
  ListedBehaviour* read = Add("read", 0);
  ASSERT_TRUE(read->GetEnabled());
  ReadStream<SwappedStreamReadTransfer>(WriteStream<SwappedStreamWriteTransfer>(*stored), *read);
  EXPECT_FALSE(read->GetEnabled());
}
