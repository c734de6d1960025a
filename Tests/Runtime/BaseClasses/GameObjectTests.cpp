/*
 * Exercises game objects and their components: attaching, activation, layers and tags, message
 * sending, and the repair of loaded component lists. Recording components write each call to one
 * shared event list, and a test empties it with TakeEvents before the step it measures, then
 * compares the exact sequence. In those lines the number after PostLoad is 0 for an inactive owner
 * and 8 for an active one. Game objects made through the fixture are destroyed with their attached
 * components in TearDown, while loose or removed components are deleted by the test.
 */
#include <gtest/gtest.h>
#include <algorithm>
#include <string>
#include <vector>
#include "GameObjectTestSupport.h"
#include "ObjectTestSupport.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
// Clears the shared events before each test, as an earlier teardown may have left some. Objects in
// made are destroyed afterwards, so a test must not delete one of them itself.
class GameObjectTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    EnsureTestMessageHandler();
    TestEvents().clear();
  }
  void TearDown() override
  {
    for (GameObject* g : made)
      DestroyTestGameObject(g);
  }
  GameObject* Make(const char* name, bool withTransform = false)
  {
    GameObject* g = withTransform ? MakeTestGameObjectWithTransform(name) : MakeTestGameObject(name);
    made.push_back(g);
    return g;
  }
  // Swapping empties the shared list, so each call returns just what happened since the one
  // before.
  static std::vector<std::string> TakeEvents()
  {
    std::vector<std::string> events;
    events.swap(TestEvents());
    return events;
  }
  std::vector<GameObject*> made;
};
typedef std::vector<std::string> Events;
}

TEST_F(GameObjectTest, AttachPostLoadsByActivityAndAnnouncesTheComponent)
{
  GameObject* g = Make("Thing");
  // Set before attaching, to see that the component takes over the flags of its game object.
  g->SetHideFlags(kHideInHierarchy);
  TestMeshFilter* filter = MakeTestComponent<TestMeshFilter>("filter");
  g->AttachComponent(*filter);
  EXPECT_EQ((Events{"filter PostLoad 0", "filter OnDidAddComponent filter"}), TakeEvents());
  EXPECT_EQ(g, filter->GetGameObjectPtr());
  EXPECT_EQ(kHideInHierarchy, filter->GetHideFlags());
  EXPECT_EQ(33, g->GetComponentClassIDAtIndex(0));
  // Attaching to an inactive object does not compute the mask.
  EXPECT_EQ(GameObject::kMessageMaskUnknown, g->GetSupportedMessages());

  g->Activate();
  TakeEvents();
  TestAudioSource* source = MakeTestComponent<TestAudioSource>("source");
  g->AttachComponent(*source);
  // Only the mesh filter handles the message. Activation left the mask
  // unknown; computing it now is a change every component hears of.
  EXPECT_EQ((Events{"source PostLoad 8", "filter OnDidAddComponent source", "filter Mask 0", "source Mask 0"}), TakeEvents());
  EXPECT_EQ(0u, g->GetSupportedMessages());
  EXPECT_EQ(1, g->GetComponentIndex(source));
  // Null is never in the list and gives -1, like a component that is not attached.
  EXPECT_EQ(-1, g->GetComponentIndex(nullptr));
}

TEST_F(GameObjectTest, ComponentNamesAndLookupsByClass)
{
  TestMeshFilter* loose = MakeTestComponent<TestMeshFilter>("loose");
  // Without a game object a component goes by its class name and counts as inactive; SetName must
  // cope with there being nothing to rename.
  EXPECT_STREQ("MeshFilter", loose->GetName());
  loose->SetName("ignored");
  EXPECT_FALSE(loose->IsActive());
  DeleteObject(loose);

  GameObject* g = Make("Named");
  TestMeshFilter* filter = MakeTestComponent<TestMeshFilter>("filter");
  TestBoxCollider* box = MakeTestComponent<TestBoxCollider>("box");
  TestBoxCollider* box2 = MakeTestComponent<TestBoxCollider>("box2");
  g->AttachComponent(*filter);
  g->AttachComponent(*box);
  g->AttachComponent(*box2);
  // An attached component has no name of its own: it reads and writes that of its game object.
  EXPECT_STREQ("Named", filter->GetName());
  box->SetName("Renamed");
  EXPECT_STREQ("Renamed", g->GetName());

  // Class 56 is a base, so only the lookup that accepts derived classes finds the box. With two
  // colliders attached, the first in the list is returned.
  EXPECT_EQ(box, FindComponentOfClass(*g, 56));
  EXPECT_EQ(nullptr, FindComponentOfExactClass(*g, 56));
  EXPECT_EQ(box, FindComponentOfExactClass(*g, 65));
  EXPECT_EQ(filter, FindComponentOfClass(*g, 2));
  EXPECT_EQ(2, g->CountDerivedComponents(56));
  // Everything attached derives from class 2, so all three count.
  EXPECT_EQ(3, g->CountDerivedComponents(2));
  // One past the last index gives null.
  EXPECT_EQ(nullptr, g->GetComponentPtrAtIndex(3));

  // Removal clears the owner and closes the gap, which moves box2 from index 2 to 1. The removed
  // component is no longer reached by the teardown, so it is deleted below.
  g->RemoveComponentAtIndex(1);
  EXPECT_EQ(nullptr, box->GetGameObjectPtr());
  EXPECT_EQ(box2, g->GetComponentPtrAtIndex(1));
  EXPECT_EQ(2u, g->GetComponentCount());
  DeleteObject(box);
}

TEST_F(GameObjectTest, ActivationCallsComponentsInOrderAndKeepsTheLists)
{
  GameObject* g = Make("Active");
  g->AttachComponent(*MakeTestComponent<TestMeshFilter>("a"));
  g->AttachComponent(*MakeTestComponent<TestAudioSource>("b"));
  TakeEvents();
  // The first list holds the active objects with a tag, the second the active ones whose tag is 0.
  auto lists = GetActiveGameObjectLists();

  g->Activate();
  EXPECT_EQ((Events{"a PostLoad 8", "b PostLoad 8"}), TakeEvents());
  EXPECT_TRUE(InList(lists.second, g));
  EXPECT_FALSE(InList(lists.first, g));
  // Activating an active object returns without calling the components again.
  g->Activate();
  EXPECT_TRUE(TakeEvents().empty());

  // A tag moves it between the lists and counts as a layer change.
  g->SetTag(5);
  EXPECT_TRUE(InList(lists.first, g));
  EXPECT_FALSE(InList(lists.second, g));
  g->SetTag(0);
  EXPECT_TRUE(InList(lists.second, g));
  TakeEvents();

  g->Deactivate(kDeactivateLevelLoad);
  // The 1 is the reason passed in, kDeactivateLevelLoad, handed on to each component.
  EXPECT_EQ((Events{"a Deactivate 1", "b Deactivate 1"}), TakeEvents());
  EXPECT_FALSE(InList(lists.first, g) || InList(lists.second, g));
  // Already inactive, so the components are not called again.
  g->Deactivate(kDeactivateNormal);
  EXPECT_TRUE(TakeEvents().empty());
  // Inactive objects stay out of the lists whatever their tag.
  g->SetTag(3);
  EXPECT_FALSE(InList(lists.first, g));
  EXPECT_EQ(3, g->GetTag());
}

TEST_F(GameObjectTest, GameObjectsStoredInAssetsStayInactive)
{
  GameObject* g = Make("Prefab");
  g->AttachComponent(*MakeTestComponent<TestMeshFilter>("a"));
  TakeEvents();
  // Marks the object as stored in an asset, which makes Activate log and give up before a
  // component is called.
  g->SetIsPersistent(true);
  LogCapture log;
  g->Activate();
  EXPECT_EQ((std::vector<std::string>{"GameObjects stored in assets can not be made active! (Prefab)"}), log.Take());
  EXPECT_FALSE(g->IsActive());
  EXPECT_TRUE(TakeEvents().empty());
  g->SetIsPersistent(false);
}

TEST_F(GameObjectTest, LayerAndTagChangesAreAnnounced)
{
  GameObject* g = Make("Layered");
  g->AttachComponent(*MakeTestComponent<TestBoxCollider>("box"));
  g->SetLayer(4);
  TakeEvents();
  {
    LogCapture log;
    // 32 is the first value out of range: it is refused with a message, the layer stays 4 and
    // nothing is announced.
    g->SetLayer(32);
    EXPECT_EQ((std::vector<std::string>{"A game object can only be in one layer. The layer needs to be in the range [0...31]"}),
              log.Take());
  }
  EXPECT_EQ(4u, g->GetLayer());
  EXPECT_TRUE(TakeEvents().empty());
  g->SetLayer(31);
  EXPECT_EQ(31u, g->GetLayer());
  // Layer 31 is the top bit: 1 << 31 = 0x80000000.
  EXPECT_EQ(0x80000000u, g->GetLayerMask());
  g->SetTag(2);
  // One event for the layer and one for the tag. The box has class 65 and gets them through the
  // handler of class 56.
  EXPECT_EQ((Events{"box OnLayersChanged", "box OnLayersChanged"}), TakeEvents());
}

// The hierarchy is root with child and sibling, and grandchild below child. Only the recording
// components show up in the events; the transforms leave no line.
TEST_F(GameObjectTest, SetActiveRecursivelySetsAllFlagsFirstThenCallsChildrenFirst)
{
  GameObject* root = Make("root", true);
  GameObject* child = Make("child", true);
  GameObject* grandchild = Make("grandchild", true);
  GameObject* sibling = Make("sibling", true);
  MakeChild(*root, *child);
  MakeChild(*child, *grandchild);
  MakeChild(*root, *sibling);
  TestMeshFilter* r = MakeTestComponent<TestMeshFilter>("root");
  TestMeshFilter* c = MakeTestComponent<TestMeshFilter>("child");
  root->AttachComponent(*r);
  child->AttachComponent(*c);
  grandchild->AttachComponent(*MakeTestComponent<TestAudioSource>("grandchild"));
  sibling->AttachComponent(*MakeTestComponent<TestAudioSource>("sibling"));
  TakeEvents();
  // Attaching already post-loaded this component once, with an inactive owner. That entry has to
  // go, so that the one left comes from the activation.
  r->ownerActiveAtPostLoad.clear();

  root->SetActiveRecursively(true);
  // Each subtree is finished before its parent: grandchild, child, sibling, root.
  EXPECT_EQ((Events{"grandchild PostLoad 8", "child PostLoad 8", "sibling PostLoad 8", "root PostLoad 8"}), TakeEvents());
  // The root's flag was set before the first child's component was called.
  EXPECT_EQ(std::vector<bool>{true}, r->ownerActiveAtPostLoad);
  auto lists = GetActiveGameObjectLists();
  for (GameObject* g : {root, child, grandchild, sibling})
    EXPECT_TRUE(g->IsActive() && InList(lists.second, g)) << g->GetName();

  // Again on an active hierarchy: every component is called again.
  root->SetActiveRecursively(true);
  EXPECT_EQ(4u, TakeEvents().size());

  child->SetActiveRecursively(false);
  // Deactivation goes children first as well, and stays within the subtree it was called on.
  EXPECT_EQ((Events{"grandchild Deactivate 0", "child Deactivate 0"}), TakeEvents());
  EXPECT_FALSE(child->IsActive() || grandchild->IsActive() || InList(lists.second, child));
  EXPECT_TRUE(root->IsActive());

  // Without a transform there are no children to walk.
  GameObject* flat = Make("flat");
  flat->AttachComponent(*MakeTestComponent<TestAudioSource>("flat"));
  TakeEvents();
  flat->SetActiveRecursively(true);
  EXPECT_EQ((Events{"flat PostLoad 8"}), TakeEvents());
}

TEST_F(GameObjectTest, SetActiveRecursivelyWalksAHierarchyDeeperThanTheCallStack)
{
  // A walk that recursed once per level would run out of stack here, so this passes only if the
  // walk keeps its own list of work.
  std::vector<GameObject*> chain = MakeTestChain(kStackBreakingDepth);
  GameObject* root = chain.front();
  GameObject* leaf = chain.back();
  for (GameObject* g : {root, leaf})
    g->SetActiveFlagInternal(true);
  leaf->AttachComponent(*MakeTestComponent<TestAudioSource>("leaf"));
  root->AttachComponent(*MakeTestComponent<TestAudioSource>("root"));
  TakeEvents();

  // Deactivation: activation post-loads every transform, whose own walk of
  // its subtree makes a chain this deep quadratic.
  root->SetActiveRecursively(false);
  // Both ends of the chain are reached, the leaf before the root.
  EXPECT_EQ((Events{"leaf Deactivate 0", "root Deactivate 0"}), TakeEvents());
  EXPECT_EQ(chain.end(), std::find_if(chain.begin(), chain.end(), [](GameObject* g) { return g->IsActive(); }));
  // The chain is not in made, so the test has to free it.
  DestroyTestChain(chain);
}

TEST_F(GameObjectTest, MessageMaskFollowsComponentsAndStaysUnknownOnceDestroyed)
{
  GameObject* g = Make("Masked");
  TestMeshFilter* a = MakeTestComponent<TestMeshFilter>("a");
  TestAudioSource* b = MakeTestComponent<TestAudioSource>("b");
  // Each component reports its own bits, and the object's mask is their union: 0x1 | 0x4 = 0x5.
  a->messageFlags = 0x1;
  b->messageFlags = 0x4;
  g->AttachComponent(*a);
  g->Activate();
  g->UpdateMessageMask();
  EXPECT_EQ(0x1u, g->GetSupportedMessages());
  TakeEvents();
  g->AttachComponent(*b);
  EXPECT_EQ(0x5u, g->GetSupportedMessages());
  Events events = TakeEvents();
  // Attaching also records a post-load and an announcement, so only the last two events are
  // compared.
  EXPECT_EQ((Events{"a Mask 5", "b Mask 5"}), Events(events.end() - 2, events.end()));
  // An unchanged mask tells nobody.
  g->UpdateMessageMask();
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(0x5u, g->RecomputeMessageMask());

  g->WillDestroyGameObject();
  // All components are deactivated before the first one hears WillDestroy, so none is still active
  // while another is going away.
  EXPECT_EQ((Events{"a Deactivate 3", "b Deactivate 3", "a WillDestroy", "b WillDestroy"}), TakeEvents());
  EXPECT_TRUE(g->IsBeingDestroyed());
  g->UpdateMessageMask();
  EXPECT_EQ(GameObject::kMessageMaskUnknown, g->GetSupportedMessages());
  // Forces the flag back on, to show that it is the destruction, and not mere inactivity, that
  // keeps the mask unknown.
  g->SetActiveFlagInternal(true);
  g->UpdateMessageMask();
  EXPECT_EQ(GameObject::kMessageMaskUnknown, g->GetSupportedMessages());
  EXPECT_TRUE(TakeEvents().empty());
}

TEST_F(GameObjectTest, SendingReachesReactingComponentsOnly)
{
  GameObject* empty = Make("Empty");
  // Sending to an object without components must simply return.
  SendToComponents(*empty, kOnLayersChanged);

  GameObject* g = Make("Sender");
  TestMonoBehaviour* script = MakeTestComponent<TestMonoBehaviour>("script");
  TestBoxCollider* box = MakeTestComponent<TestBoxCollider>("box");
  g->AttachComponent(*script);
  g->AttachComponent(*box);
  TakeEvents();

  SendToComponents(*g, kOnLayersChanged);
  MessageData quit;
  // The box has no handler for this message, so the script alone records it.
  SendToComponents(*g, kOnApplicationQuit, quit);
  SendMessageToComponent(*box, kOnApplicationQuit, quit);
  SendMessageToComponent(*script, kOnApplicationQuit, quit);
  MessageData notification;
  SendToComponents(*g, kOnDestroyedComponent, notification);
  // The layer message reaches the box, and the quit message reaches the script twice, once through
  // the object and once directly. The direct send to the box and the last notification reach no
  // handler.
  EXPECT_EQ((Events{"box OnLayersChanged", "script script OnApplicationQuit", "script script OnApplicationQuit"}), TakeEvents());

  EXPECT_TRUE(g->WillHandleMessage(kOnApplicationQuit));
  EXPECT_TRUE(g->WillHandleMessage(kOnLayersChanged));
  EXPECT_FALSE(g->WillHandleMessage(kOnTransformChanged));
  // For a catch-all class the component itself is asked, so the answer can change without new
  // registrations.
  script->canHandle = false;
  EXPECT_FALSE(g->WillHandleMessage(kOnApplicationQuit));
}

namespace
{
std::vector<std::pair<std::string, Object*>> gPosted;
// The hook is a plain function pointer and cannot capture, which is why the posts go to a variable
// outside the test.
void RecordPost(const MessageIdentifier& message, Object* target)
{
  gPosted.emplace_back(message.messageName, target);
}
}

TEST_F(GameObjectTest, DyingComponentPostsItsNotification)
{
  SetPostNotificationFunction(&RecordPost);
  TestAudioSource* source = MakeTestComponent<TestAudioSource>("source");
  DeleteObject(source);
  // Taken out again before the checks, so that objects deleted later do not reach RecordPost.
  SetPostNotificationFunction(nullptr);
  ASSERT_EQ(1u, gPosted.size());
  EXPECT_EQ("OnDestroyedComponent", gPosted[0].first);
  // The component is gone by now. The pointer is only compared and must not be dereferenced.
  EXPECT_EQ(static_cast<Object*>(source), gPosted[0].second);
  gPosted.clear();
}

// Loaded game objects: ids in the component list resolve through the persistent manager.
TEST_F(GameObjectTest, CheckConsistencyRepairsTheComponentList)
{
  FakePersistence persistence;
  GameObject* g = Make("Loaded");
  GameObject* other = Make("Other");
  TestMeshFilter* fine = MakeTestComponent<TestMeshFilter>("fine");
  TestMeshFilter* ownerless = MakeTestComponent<TestMeshFilter>("ownerless");
  TestAudioSource* foreign = MakeTestComponent<TestAudioSource>("foreign");
  TestAudioSource* onDisk = MakeTestComponent<TestAudioSource>("ondisk");
  // Sets only the component's side of the link; the list entries are added by hand below, as
  // loading would leave them.
  fine->SetGameObjectInternal(g);
  foreign->SetGameObjectInternal(other);
  onDisk->SetGameObjectInternal(g);
  // On disk under id 900002: read on first use; id 900004 is known to nobody.
  persistence.files[900002] = onDisk;

  GameObject::Container& list = g->GetComponentContainerInternal();
  // One entry per case, in this order: unresolvable ID, intact, without an owner, owned by another
  // object, and readable from disk on first use.
  list.push_back(GameObject::ComponentPair{33, LazyObjectRef::FromInstanceID(900004)});
  list.push_back(GameObject::ComponentPair{33, LazyObjectRef(fine)});
  list.push_back(GameObject::ComponentPair{33, LazyObjectRef::FromInstanceID(ownerless->GetInstanceID())});
  list.push_back(GameObject::ComponentPair{82, LazyObjectRef(foreign)});
  list.push_back(GameObject::ComponentPair{82, LazyObjectRef::FromInstanceID(900002)});

  LogCapture log;
  g->CheckConsistency();
  // One message per repair, in list order; the missing transform is noticed last. The intact entry
  // and the one read from disk cause none.
  EXPECT_EQ((std::vector<std::string>{"Component MeshFilter could not be loaded when loading game object. Cleaning up!",
                                      "Component (MeshFilter) has a broken GameObject reference. Fixing!",
                                      "Failed to load component (AudioSource)! Removing it!",
                                      "Transform component could not be found on game object. Adding one!"}),
            log.Take());
  // Five entries, less the unresolvable and the foreign one, plus the added transform: 5 - 2 + 1 =
  // 4.
  ASSERT_EQ(4u, g->GetComponentCount());
  EXPECT_EQ(fine, g->GetComponentPtrAtIndex(0));
  EXPECT_EQ(ownerless, g->GetComponentPtrAtIndex(1));
  EXPECT_EQ(g, ownerless->GetGameObjectPtr());
  EXPECT_EQ(onDisk, g->GetComponentPtrAtIndex(2));
  EXPECT_EQ(Transform::kClassID, g->GetComponentClassIDAtIndex(3));
  EXPECT_EQ(g, g->GetComponentPtrAtIndex(3)->GetGameObjectPtr());
  EXPECT_EQ(13u, foreign->GetHideFlags());
  // The rejected component keeps its real owner.
  EXPECT_EQ(other, foreign->GetGameObjectPtr());
  EXPECT_EQ(GameObject::kMessageMaskUnknown, g->GetSupportedMessages());

  // A repaired list stays as it is.
  g->CheckConsistency();
  EXPECT_TRUE(log.Take().empty());
  persistence.files.clear();
  // Its owner is set but does not list it, so the teardown would not reach it.
  DeleteObject(foreign);
}

TEST_F(GameObjectTest, CheckConsistencyDropsAComponentListedTwice)
{
  GameObject* g = Make("Twice", true);
  TestMeshFilter* filter = MakeTestComponent<TestMeshFilter>("filter");
  filter->SetGameObjectInternal(g);
  GameObject::Container& list = g->GetComponentContainerInternal();
  list.push_back(GameObject::ComponentPair{33, LazyObjectRef(filter)});
  // The same component as the entry above, once by pointer and once by ID. The check has to see
  // through the two forms, or the copy would be kept.
  list.push_back(GameObject::ComponentPair{33, LazyObjectRef::FromInstanceID(filter->GetInstanceID())});

  LogCapture log;
  g->CheckConsistency();
  EXPECT_EQ((std::vector<std::string>{"Component (MeshFilter) is listed twice. Removing the copy!"}), log.Take());
  // The transform at index 0 and the first filter entry remain.
  ASSERT_EQ(2u, g->GetComponentCount());
  EXPECT_EQ(filter, g->GetComponentPtrAtIndex(1));
}

TEST_F(GameObjectTest, CheckConsistencyDropsManyCopiesOfOneComponentInOneSweep)
{
  // A file can list one reference any number of times; the check must stay
  // linear in the length of the list.
  constexpr size_t kCopies = 100000;
  GameObject* g = Make("Copies", true);
  TestMeshFilter* filter = MakeTestComponent<TestMeshFilter>("filter");
  filter->SetGameObjectInternal(g);
  GameObject::Container& list = g->GetComponentContainerInternal();
  for (size_t i = 0; i < kCopies; ++i)
    list.push_back(GameObject::ComponentPair{33, LazyObjectRef::FromInstanceID(filter->GetInstanceID())});

  LogCapture log;
  g->CheckConsistency();
  // All 99,999 extra copies give a single message, so the log does not grow with the file.
  EXPECT_EQ((std::vector<std::string>{"Component (MeshFilter) is listed twice. Removing the copy!"}), log.Take());
  ASSERT_EQ(2u, g->GetComponentCount());
  EXPECT_EQ(filter, g->GetComponentPtrAtIndex(1));
}

TEST_F(GameObjectTest, CheckConsistencyDropsReferencesToObjectsOfTheWrongClass)
{
  GameObject* g = Make("Corrupt", true);
  GameObject* notAComponent = Make("NotAComponent");
  TestAudioSource* mislabelled = MakeTestComponent<TestAudioSource>("mislabelled");
  mislabelled->SetGameObjectInternal(g);
  GameObject::Container& list = g->GetComponentContainerInternal();
  // The ID resolves, but to a game object, so the entry is dropped like one that failed to load.
  list.push_back(GameObject::ComponentPair{33, LazyObjectRef::FromInstanceID(notAComponent->GetInstanceID())});
  // Stored as a collider, but it is an audio source: sends must not treat it as a collider.
  list.push_back(GameObject::ComponentPair{65, LazyObjectRef::FromInstanceID(mislabelled->GetInstanceID())});

  LogCapture log;
  g->CheckConsistency();
  EXPECT_EQ((std::vector<std::string>{"Failed to load component (MeshFilter)! Removing it!"}), log.Take());
  ASSERT_EQ(2u, g->GetComponentCount());
  // The entry is kept, and its stored class is corrected from 65 to the component's real class,
  // 82. No message is logged for that.
  EXPECT_EQ(82, g->GetComponentClassIDAtIndex(1));
  TakeEvents();
  SendToComponents(*g, kOnLayersChanged);
  // With class 65 still stored, the collider handler would have been called on an audio source.
  EXPECT_TRUE(TakeEvents().empty());

  // A component whose owner reference names something that is no game object has no owner.
  TestAudioSource* stray = MakeTestComponent<TestAudioSource>("stray");
  // The ID belongs to a live audio source, so resolving it is not enough: the class has to be
  // checked too.
  stray->GetGameObjectRef().SetInstanceID(mislabelled->GetInstanceID());
  EXPECT_EQ(nullptr, stray->GetGameObjectPtr());
  DeleteObject(stray);
}

TEST_F(GameObjectTest, ComponentCheckConsistencyReattachesToItsGameObject)
{
  GameObject* g = Make("Owner");
  g->Activate();
  TestMeshFilter* filter = MakeTestComponent<TestMeshFilter>("filter");
  // The component now knows its game object, but the object does not list it. This is the
  // half-linked state that the check repairs.
  filter->SetGameObjectInternal(g);
  TakeEvents();
  LogCapture log;
  filter->CheckConsistency();
  EXPECT_EQ((std::vector<std::string>{"CheckConsistency: GameObject does not reference component MeshFilter. Fixing."}), log.Take());
  EXPECT_EQ(0, g->GetComponentIndex(filter));
  // The repair goes through the usual attach steps, so an active owner gives mode 8 and the
  // announcement follows.
  EXPECT_EQ((Events{"filter PostLoad 8", "filter OnDidAddComponent filter"}), TakeEvents());
  // The list now holds the component, so a second check finds nothing to do.
  filter->CheckConsistency();
  EXPECT_TRUE(log.Take().empty());

  // Without a game object nothing changes.
  TestMeshFilter* loose = MakeTestComponent<TestMeshFilter>("loose");
  loose->CheckConsistency();
  EXPECT_TRUE(log.Take().empty());
  DeleteObject(loose);
}

TEST_F(GameObjectTest, LoadedActiveGameObjectJoinsItsListOnPostLoad)
{
  GameObject* g = Make("FromFile");
  TestMeshFilter* a = MakeTestComponent<TestMeshFilter>("a");
  a->messageFlags = 0x2;
  a->SetGameObjectInternal(g);
  g->GetComponentContainerInternal().push_back(GameObject::ComponentPair{33, LazyObjectRef(a)});
  // Sets the flag without Activate, as loading does: the object counts as active but has not
  // joined a list yet.
  g->SetActiveFlagInternal(true);
  g->SetTag(7);
  g->PostLoad(kPostLoadFromFile);
  // PostLoad on an active object computes the mask from its components.
  EXPECT_EQ(0x2u, g->GetSupportedMessages());
  // The tag is 7, so the object joins the tagged list.
  EXPECT_TRUE(InList(GetActiveTaggedGameObjects(), g));

  // Empties the list without deleting the components, so the teardown no longer finds this one and
  // it is deleted by hand.
  g->ResetReferencesAfterCopy();
  EXPECT_EQ(0u, g->GetComponentCount());
  DeleteObject(a);
}
