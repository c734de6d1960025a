// The animation component: its stored form pinned byte by byte and node by
// node, the older stored versions, and the clip list, states, sort and
// manager membership a game object's animation goes through.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationManager.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Tests/Runtime/Animation/AnimationClipTestSupport.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Support/ByteBuilder.h"

namespace
{
// An animation on a game object of its own, with a manager in slot 8, and
// clips that end with the test.
class AnimationComponent : public ::testing::Test
{
protected:
  // The manager goes into its slot before the test body runs, because the tests read list
  // membership from this manager once animations have been enabled and given clips.
  void SetUp() override
  {
    m_Manager = static_cast<AnimationManager*>(
      CreateObjectOfClass(AnimationManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(kAnimationManagerSlot, m_Manager);
  }
  // Takes things down in dependency order. Game objects go first, while the manager their
  // animations may be linked to is still alive and registered. The clips follow, once no animation
  // refers to them, and the manager goes last.
  void TearDown() override
  {
    for (GameObject* gameObject : m_GameObjects)
      DestroyObjectImmediate(gameObject);
    for (int32_t id : m_Clips)
      DestroyObjectById(id);
    // The slot is emptied before the delete so that it does not hold a pointer to a destroyed
    // manager between tests.
    SetManagerInSlot(kAnimationManagerSlot, nullptr);
    DeleteObject(m_Manager);
  }

  // The component belongs to its game object, which is recorded for TearDown, so a test must not
  // delete the returned animation itself. The nullptr ends the variadic list of component names.
  Animation& NewAnimation()
  {
    GameObject& gameObject = CreateGameObject("animated", "Transform", "Animation", nullptr);
    m_GameObjects.push_back(&gameObject);
    return *gameObject.QueryComponent<Animation>();
  }

  // A named clip with one two-key position curve on the root.
  AnimationClip& NewClip(const char* name, int32_t wrapMode = 0)
  {
    // The curve runs from (0, 0, 0) at 0 s to (1, 2, 3) at 1 s. The end value lets the AddClip
    // test recognise copied keys, and the one second length lets it see that a frame range cut the
    // copy.
    AnimationClip* clip = &MakeNamedClip(name, wrapMode);
    Vector3Curve position;
    position.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(0.0f, Vector3f(0, 0, 0)));
    position.curve.GetKeys().push_back(KeyframeTpl<Vector3f>(1.0f, Vector3f(1, 2, 3)));
    clip->GetPositionCurves().push_back(position);
    // The curve was pushed straight into the clip's container, so the clip has to be told about
    // the change before an animation uses it.
    clip->ClipWasModified();
    // Ids are kept, not pointers, since TearDown destroys through the id. Clips that AddClip
    // creates during a test are added to the same list.
    m_Clips.push_back(clip->GetInstanceID());
    return *clip;
  }

  // Walks the manager's per-frame list and compares addresses, so it finds this very component and
  // not one that merely looks equal.
  bool InFrameList(Animation& animation)
  {
    for (ListNode<Animation>& node : m_Manager->GetAnimations())
      if (&*node == &animation)
        return true;
    return false;
  }
  // The same search over the list for animations that step with physics. An animation has a single
  // manager node, so the tests expect it in at most one of the two lists.
  bool InFixedList(Animation& animation)
  {
    for (ListNode<Animation>& node : m_Manager->GetFixedAnimations())
      if (&*node == &animation)
        return true;
    return false;
  }

  // Owned by the fixture: made in SetUp and deleted in TearDown, after everything that may be
  // linked into its lists.
  AnimationManager* m_Manager = nullptr;
  std::vector<GameObject*> m_GameObjects;
  std::vector<int32_t> m_Clips;
};

// Name, type, version and meta flags (without the builder's child-aligned
// note) of every node, indented by depth.
std::string FlattenAnimationTree(const TypeTree& node, int depth = 0)
{
  // Sixteen characters hold the eight hex digits of a 32-bit flag word and the terminator with
  // room to spare.
  char flags[16];
  // The child-aligned bit is masked out so that the expected table needs to give only each field's
  // own flags.
  snprintf(flags, sizeof(flags), "%x", node.metaFlags & ~kMetaChildAligned);
  std::string line = std::string(size_t(depth) * 2, ' ') + node.fieldName.c_str() + " " + node.typeName.c_str() + " v" +
                     std::to_string(node.version) + " " + flags + "\n";
  // Parents come before their children and siblings keep their order, so the text lists nodes in
  // the order they are stored. A moved field therefore shows up as a difference too.
  for (const TypeTree& child : node.children)
    line += FlattenAnimationTree(child, depth + 1);
  return line;
}

// Looks only at direct children and returns the first match, or nullptr when there is none. The
// version two test uses the result at once, so the name it asks for has to exist in the current
// tree.
TypeTree* FindAnimationTreeChild(TypeTree& tree, const char* name)
{
  for (TypeTree& child : tree.children)
    if (strcmp(child.fieldName.c_str(), name) == 0)
      return &child;
  return nullptr;
}
}

// Neighbouring fields get different values, such as false and true for the two adjacent switches
// and 1 to 6 for the bounds, so that two fields written in the wrong order change the bytes.
TEST_F(AnimationComponent, TheVersionThreeStreamAndTypeTreeAreAsLaidOut)
{
  Animation& animation = NewAnimation();
  AnimationClip& walk = NewClip("walk");
  AnimationClip& run = NewClip("run");
  animation.SetClip(&walk);
  ListClips(animation, {&walk, &run});
  animation.SetWrapMode(2);
  animation.SetPlayAutomatically(false);
  animation.SetAnimatePhysics(true);
  animation.SetUserAABB(AABB(Vector3f(1, 2, 3), Vector3f(4, 5, 6)));

  // One field list serves both byte orders. The swapped writer is expected to give big endian,
  // which takes the host running the test to be little endian.
  for (bool swapped : {false, true})
  {
    SCOPED_TRACE(swapped ? "swapped" : "native");
    ByteBuilder b(swapped ? ByteBuilder::kBigEndian : ByteBuilder::kLittleEndian);
    // A reference takes 8 bytes: the instance id, then a zero. With two clips listed the whole
    // stream is 8 + 4 + 8 + 20 + 4 + 4 + 4 + 24 = 76 bytes.
    b.I32(animation.GetGameObject().GetInstanceID()).I32(0);   // m_GameObject
    b.U8(1).Zeros(3);                                           // m_Enabled, padded
    b.I32(walk.GetInstanceID()).I32(0);                         // m_Animation
    // The element count comes first, then one reference per clip in list order: 4 + 2 * 8 = 20
    // bytes.
    b.I32(2).I32(walk.GetInstanceID()).I32(0).I32(run.GetInstanceID()).I32(0);  // m_Animations
    b.I32(2);                                                   // m_WrapMode
    // The two switches share one 4-byte group, and padding follows only the second. This matches
    // the tree below, where the 4000 bit is on m_Enabled and m_AnimatePhysics but not on
    // m_PlayAutomatically.
    b.U8(0).U8(1).Zeros(2);                                     // m_PlayAutomatically, m_AnimatePhysics, padded
    b.I32(0);                                                   // m_CullingType
    for (float v : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f})        // m_UserAABB
      b.F32(v);
    const std::vector<uint8_t> bytes = swapped ? WriteStream<SwappedStreamWriteTransfer>(animation)
                                               : WriteStream<StreamWriteTransfer>(animation);
    EXPECT_EQ(b.Data(), bytes);
  }

  std::string expected;
  // Builds a line in exactly the format of FlattenAnimationTree. The two must change together,
  // since the test compares the finished strings.
  auto node = [&expected](int depth, const char* name, const char* type, int version, const char* flags) {
    expected += std::string(size_t(depth) * 2, ' ') + name + " " + type + " v" + std::to_string(version) + " " + flags + "\n";
  };
  // A reference's two ids are plain data (flag 1) beside the flags they inherit.
  auto pptr = [&](int depth, const char* name, const char* type, const char* flags, const char* idFlags) {
    // The ids sit one level below the reference. For example, a reference with flags 800 has ids
    // with 801, while 10041 already contains the 1 and stays as it is.
    node(depth, name, type, 1, flags);
    node(depth + 1, "m_FileID", "SInt32", 1, idFlags);
    node(depth + 1, "m_PathID", "SInt32", 1, idFlags);
  };
  node(0, "Base", "Animation", 3, "0");
  pptr(1, "m_GameObject", "PPtr<GameObject>", "10041", "10041");
  node(1, "m_Enabled", "UInt8", 1, "4101");
  pptr(1, "m_Animation", "PPtr<AnimationClip>", "800", "801");
  node(1, "m_Animations", "vector", 1, "800");
  // The container is described by its shape, not its contents: one size node and one data node
  // stand for the elements, so the two listed clips add no further nodes.
  node(2, "Array", "Array", 1, "800");
  node(3, "size", "SInt32", 1, "800");
  pptr(3, "data", "PPtr<AnimationClip>", "800", "801");
  node(1, "m_WrapMode", "int", 1, "0");
  node(1, "m_PlayAutomatically", "bool", 1, "800");
  node(1, "m_AnimatePhysics", "bool", 1, "4000");
  node(1, "m_CullingType", "int", 1, "0");
  node(1, "m_UserAABB", "AABB", 1, "0");
  for (const char* half : {"m_Center", "m_Extent"})
  {
    node(2, half, "Vector3f", 1, "200000");
    for (const char* axis : {"x", "y", "z"})
      node(3, axis, "float", 1, "200000");
  }
  EXPECT_EQ(expected, FlattenAnimationTree(GenerateTree(animation)));
}

// Stored data of version 2: the visibility switch before m_PlayAutomatically,
// physics stepping under its older name, with or without a culling type.
TEST_F(AnimationComponent, VersionTwoDataReadsItsVisibilitySwitchAndOlderNames)
{
  struct Case
  {
    const char* name;
    bool onlyIfVisible;
    bool storesCullingType;
    // Written to the stream only when storesCullingType is set. In the other cases the expected
    // type has to come from the visibility switch alone.
    int32_t storedCullingType;
    int32_t expectedCullingType;
  };
  const Case cases[] = {
    {"visible only gives renderer culling", true, false, 0, 1},
    {"always visible gives none", false, false, 0, 0},
    {"a stored culling type overrides", true, true, 2, 2},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(c.name);
    // This animation only supplies a current type tree, which is then edited into the older
    // layout. The bytes are read into a separate object further down.
    Animation& stored = NewAnimation();
    TypeTree tree = GenerateTree(stored);
    tree.version = 2;
    // Only the name changes. Position, type and alignment stay as they are, so the value must
    // reach the physics flag through the reader's handling of the older name.
    FindAnimationTreeChild(tree, "m_AnimatePhysics")->fieldName.assign("m_PlayFixedFrameRate");
    // Without this node the tree announces no culling type, and the byte stream below leaves the
    // value out to match.
    if (!c.storesCullingType)
      tree.children.remove_if([](const TypeTree& child) { return strcmp(child.fieldName.c_str(), "m_CullingType") == 0; });
    // The switch sits after the behaviour's fields, padded to 4.
    auto at = tree.children.begin();
    // Skips m_GameObject and m_Enabled, so the new node lands before m_Animation. The bytes built
    // below follow the same order.
    std::advance(at, 2);
    TypeTree& visible = *tree.children.insert(at, TypeTree());
    // A node built by hand has no parent link until it is set here.
    visible.parent = &tree;
    visible.fieldName.assign("m_AnimateOnlyIfVisible");
    visible.typeName.assign("bool");
    visible.byteSize = 1;
    // Accounts for the three zero bytes that follow the switch in the stream.
    visible.metaFlags = kMetaAlignAfter;

    ByteBuilder b;
    b.I32(0).I32(0).U8(1).Zeros(3);          // m_GameObject, m_Enabled
    b.U8(c.onlyIfVisible ? 1 : 0).Zeros(3);  // m_AnimateOnlyIfVisible
    // A null reference takes the first two integers. The third is the element count of an empty
    // clip list.
    b.I32(0).I32(0).I32(0);                  // m_Animation, m_Animations
    b.I32(4);                                // m_WrapMode
    b.U8(1).U8(1).Zeros(2);                  // m_PlayAutomatically, m_PlayFixedFrameRate
    if (c.storesCullingType)
      b.I32(c.storedCullingType);
    for (int i = 0; i < 6; ++i)
      b.F32(0.5f);

    // This object has no game object and is not recorded in the fixture, so the test deletes it
    // directly.
    auto* read = static_cast<Animation*>(CreateObjectOfClass(Animation::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    // Comparing the size catches a reader that skips or invents a field: 60 bytes without a
    // culling type and 64 with one.
    EXPECT_EQ(b.Size(), ReadStoredBytes(b.Data(), *read, kSafe, tree));
    // In the third case the switch alone would give 1, so a result of 2 shows that the stored
    // value wins.
    EXPECT_EQ(c.expectedCullingType, read->GetCullingType());
    EXPECT_TRUE(read->GetAnimatePhysics());
    EXPECT_EQ(4, read->GetWrapMode());
    DeleteObject(read);
  }
}

TEST_F(AnimationComponent, AnEmptyClipListBuildsNoStatesAndJoinsNoList)
{
  Animation& animation = NewAnimation();
  EXPECT_EQ(0, animation.GetStateCount());
  EXPECT_EQ(nullptr, animation.GetState(""));
  // Switching off and on runs the enabling path again, which must not link an animation that has
  // nothing to play.
  animation.SetEnabled(false);
  animation.SetEnabled(true);
  EXPECT_FALSE(animation.GetManagerNode().IsInList());

  // Listed clips that resolve to nothing are counted but build nothing.
  Animation::Animations gone{STLAllocator<PPtr<AnimationClip>>(kMemAnimation)};
  // The id belongs to no object, so the entry stays in the list while its reference resolves to
  // null.
  gone.push_back(PPtr<AnimationClip>::FromInstanceID(-987654));
  animation.SetClips(gone);
  EXPECT_EQ(1, animation.GetClipCount());
  EXPECT_EQ(0, animation.GetStateCount());
  EXPECT_FALSE(animation.GetManagerNode().IsInList());
}

TEST_F(AnimationComponent, StatesAreBuiltOncePerClipAndFoundByNameAndIndex)
{
  Animation& animation = NewAnimation();
  AnimationClip& first = NewClip("same");
  AnimationClip& second = NewClip("same");
  AnimationClip& looping = NewClip("loop", 2);
  ListClips(animation, {&first, &second, &looping});
  // Set before the states are first asked for. A state built from "loop" then keeps that clip's
  // own mode 2, while the clips with mode 0 take the component's 4. Once states exist, a new mode
  // overwrites them all, as the 8 below shows.
  animation.SetWrapMode(4);

  ASSERT_EQ(3, animation.GetStateCount());
  EXPECT_TRUE(InFrameList(animation));
  EXPECT_EQ(2, animation.GetState("loop")->GetWrapMode());
  EXPECT_EQ(4, animation.GetState("same")->GetWrapMode());
  // Two states share the name "same", so only a lookup by clip can tell the second from the first.
  EXPECT_EQ(&second, animation.GetStateWithClip(&second)->GetClip());
  // Names must match in full; a prefix finds nothing.
  EXPECT_EQ(nullptr, animation.GetState("sam"));
  for (int32_t outside : {-1, 3, INT32_MAX, INT32_MIN})
    EXPECT_EQ(nullptr, animation.GetStateAtIndex(outside)) << outside;

  // "same" is greater than "loop", so both of its states move to the front, and the lookup by name
  // returns the one at index 0.
  animation.SortAnimationStates();
  EXPECT_EQ(animation.GetStates()[0], animation.GetState("same"));
  EXPECT_EQ(animation.GetStates()[1]->GetName(), LabeledString("same"));

  // A new wrap mode reaches every state, clips with their own mode too.
  animation.SetWrapMode(8);
  for (AnimationState* state : animation.GetStates())
    EXPECT_EQ(8, state->GetWrapMode());
}

TEST_F(AnimationComponent, TheSortPutsHigherLayersFirstAndGreaterNamesFirstWithinALayer)
{
  Animation& animation = NewAnimation();
  ListClips(animation, {&NewClip("a"), &NewClip("b"), &NewClip("ab"), &NewClip("z"), &NewClip("\xC3\xA9")});
  ASSERT_EQ(5, animation.GetStateCount());
  // Layer 1 lifts "a" above everything and layer -1 drops "z" to the end although its name is
  // greater than "b". The other three stay on layer 0 and are ordered by name alone.
  animation.GetState("a")->SetLayer(1);
  animation.GetState("z")->SetLayer(-1);
  // The layer changes were made on the states. This gathers their marks into the animation's own
  // flags, where the sort finds and clears them.
  animation.CollectStateDirtyMasks();
  EXPECT_NE(0u, animation.GetDirtyFlags() & Animation::kLayersDirtyMask);
  animation.SortAnimationStates();
  EXPECT_EQ(0u, animation.GetDirtyFlags() & Animation::kLayersDirtyMask);
  std::vector<std::string> order;
  for (AnimationState* state : animation.GetStates())
    order.push_back(state->GetName().c_str());
  // Bytes compare unsigned: the two-byte letter is greater than "b".
  EXPECT_EQ((std::vector<std::string>{"a", "\xC3\xA9", "b", "ab", "z"}), order);
}

TEST_F(AnimationComponent, AddClipListsTheClipOrACopyAndReplacesByName)
{
  Animation& animation = NewAnimation();
  AnimationClip& walk = NewClip("walk");
  // The requested name is the clip's own, so the clip itself is listed and no copy is made.
  animation.AddClip(walk, "walk");
  ASSERT_EQ(1, animation.GetClipCount());
  EXPECT_EQ(&walk, static_cast<AnimationClip*>(animation.GetClips()[0]));
  ASSERT_EQ(1, animation.GetStateCount());

  // Another name lists a copy under that name, with a state of its own.
  animation.AddClip(walk, "stroll");
  ASSERT_EQ(2, animation.GetClipCount());
  AnimationClip* stroll = animation.GetClips()[1];
  ASSERT_NE(nullptr, stroll);
  // The copy was created by AddClip, not by NewClip, so its id is recorded here for TearDown to
  // destroy.
  m_Clips.push_back(stroll->GetInstanceID());
  EXPECT_NE(&walk, stroll);
  EXPECT_STREQ("stroll", stroll->GetName());
  ASSERT_EQ(1u, stroll->GetPositionCurves().size());
  EXPECT_EQ(Vector3f(1, 2, 3), stroll->GetPositionCurves()[0].curve.GetKey(1).value);
  ASSERT_EQ(2, animation.GetStateCount());
  EXPECT_EQ(stroll, animation.GetState("stroll")->GetClip());
  EXPECT_NE(0u, animation.GetDirtyFlags() & Animation::kRebindDirtyMask);

  // The same new name again replaces the entry and the state; a frame range
  // cuts the copy (frames 0 to 30 at 60 per second: half a second).
  animation.AddClip(walk, "stroll", 0, 30, false);
  ASSERT_EQ(2, animation.GetClipCount());
  ASSERT_EQ(2, animation.GetStateCount());
  AnimationClip* cut = animation.GetClips()[1];
  ASSERT_NE(nullptr, cut);
  m_Clips.push_back(cut->GetInstanceID());
  EXPECT_NE(stroll, cut);
  EXPECT_EQ(cut, animation.GetState("stroll")->GetClip());
  EXPECT_FLOAT_EQ(0.5f, cut->GetRange().second);

  // Removes only the cut copy and its state. The original "walk" keeps its entry until it is
  // removed by reference below.
  animation.RemoveClipByName("stroll");
  EXPECT_EQ(1, animation.GetClipCount());
  EXPECT_EQ(nullptr, animation.GetState("stroll"));
  animation.RemoveClip(walk);
  EXPECT_EQ(0, animation.GetClipCount());
  EXPECT_EQ(0, animation.GetStateCount());
}

TEST_F(AnimationComponent, SetAnimatePhysicsRelinksAListedAnimationAndOnlyStoresOtherwise)
{
  Animation& listed = NewAnimation();
  ListClips(listed, {&NewClip("walk")});
  ASSERT_EQ(1, listed.GetStateCount());
  ASSERT_TRUE(InFrameList(listed));
  // Both lists are checked after the switch, since joining the physics list without leaving the
  // other would update the animation twice.
  listed.SetAnimatePhysics(true);
  EXPECT_TRUE(InFixedList(listed));
  EXPECT_FALSE(InFrameList(listed));
  listed.SetAnimatePhysics(false);
  EXPECT_TRUE(InFrameList(listed));

  Animation& disabled = NewAnimation();
  ListClips(disabled, {&NewClip("walk")});
  // Disabling takes the animation off its list but keeps its state, so the physics switch that
  // follows has nothing to relink.
  disabled.SetEnabled(false);
  ASSERT_EQ(1, disabled.GetStateCount());
  disabled.SetAnimatePhysics(true);
  EXPECT_TRUE(disabled.GetAnimatePhysics());
  EXPECT_FALSE(disabled.GetManagerNode().IsInList());
  // Enabled again, it joins the list its flag names.
  disabled.SetEnabled(true);
  EXPECT_TRUE(InFixedList(disabled));
  // Deactivating the game object must unlink the animation as well, though the component itself
  // stays enabled.
  disabled.GetGameObject().Deactivate(kDeactivateNormal);
  EXPECT_FALSE(disabled.GetManagerNode().IsInList());
}
