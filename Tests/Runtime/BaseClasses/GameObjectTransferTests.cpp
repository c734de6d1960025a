/*
 * Checks how game objects and components pass through the transfer code: the type trees they
 * generate, the bytes they write, what a read gives back, and which links a reference remapper
 * sees. MakeStored builds the usual source object; tests write it and read the stream into a
 * second, fresh object. Component references come back as bare ids, so those checks compare ids
 * and not pointers. The fixture owns each object passed to Track and deletes it in TearDown.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "GameObjectTestSupport.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
struct NodeByPath
{
  const char* path;
  const char* type;
  TransferMetaFlags metaFlags;
};

// The ASSERT leaves only this helper: a missing path is reported, the rows after it are skipped,
// and the calling test carries on.
void ExpectNodes(const TypeTree& tree, std::initializer_list<NodeByPath> nodes)
{
  for (const NodeByPath& n : nodes)
  {
    const TypeTree* node = FindTypeTreeNodeByPath(tree, n.path);
    ASSERT_NE(nullptr, node) << n.path;
    EXPECT_EQ(n.type, node->typeName) << n.path;
    // kMetaChildAligned is masked out of the actual flags, so a row that listed it could never
    // match.
    EXPECT_EQ(n.metaFlags, node->metaFlags & ~kMetaChildAligned) << n.path;
  }
}

std::vector<std::string> ChildNames(const TypeTree& node)
{
  std::vector<std::string> names;
  for (const TypeTree& child : node.children)
    names.emplace_back(child.fieldName);
  return names;
}

// Records each link before answering, so seen holds the ids as they were before remapping. Id 0
// stays 0; any other id moves up by 1000.
class RemapByTable : public ReferenceRemapper
{
public:
  std::vector<std::pair<int32_t, TransferMetaFlags>> seen;
  int32_t Remap(int32_t instanceID, TransferMetaFlags metaFlags) override
  {
    seen.emplace_back(instanceID, metaFlags);
    return instanceID == 0 ? 0 : instanceID + 1000;
  }
};

class GameObjectTransferTest : public ::testing::Test
{
protected:
  void SetUp() override { EnsureTestMessageHandler(); }
  void TearDown() override
  {
    for (Object* o : made)
      DeleteObject(o);
  }
  template<class T>
  T* Track(T* object)
  {
    made.push_back(object);
    return object;
  }
  // A game object with a resolved and an unresolved component entry.
  GameObject* MakeStored()
  {
    GameObject* g = Track(MakeTestGameObject("Hero"));
    TestMeshFilter* filter = Track(MakeTestComponent<TestMeshFilter>("filter"));
    // The pairs go straight into the container, so nothing here sets the filter's own link back to
    // the game object.
    g->GetComponentContainerInternal().push_back(GameObject::ComponentPair{33, LazyObjectRef(filter)});
    g->GetComponentContainerInternal().push_back(GameObject::ComponentPair{82, LazyObjectRef::FromInstanceID(4242)});
    g->SetLayer(5);
    g->SetTag(3);
    g->SetActiveFlagInternal(true);
    return g;
  }
  std::vector<Object*> made;
};
}

TEST_F(GameObjectTransferTest, TypeTreesNameTheStoredLayout)
{
  GameObject* g = MakeStored();
  TypeTree tree;
  GenerateTypeTree(*g, tree, 0);
  EXPECT_EQ("GameObject", tree.typeName);
  EXPECT_EQ(3, tree.version);
  EXPECT_EQ((std::vector<std::string>{"m_Component", "m_Layer", "m_Name", "m_Tag", "m_IsActive"}), ChildNames(tree));
  // Nodes carry their parents' flags too.
  ExpectNodes(tree, {{"m_Component", "vector", kComponentLinkMetaFlags},
                     {"m_Component.Array.data", "pair", kComponentLinkMetaFlags},
                     {"m_Component.Array.data.first", "SInt32", kComponentLinkMetaFlags},
                     {"m_Component.Array.data.second", "PPtr<Component>", kComponentLinkMetaFlags},
                     {"m_Component.Array.data.second.m_PathID", "SInt32", kComponentLinkMetaFlags},
                     {"m_Layer", "UInt32", 0},
                     {"m_Name", "string", kMetaPlainData | kMetaAlignAfter},
                     {"m_Tag", "UInt16", 0},
                     {"m_IsActive", "UInt8", 0}});

  TestMeshFilter* filter = Track(MakeTestComponent<TestMeshFilter>("f"));
  TypeTree componentTree;
  GenerateTypeTree(*filter, componentTree, 0);
  EXPECT_EQ((std::vector<std::string>{"m_GameObject"}), ChildNames(componentTree));
  ExpectNodes(componentTree, {{"m_GameObject", "PPtr<GameObject>", kComponentLinkMetaFlags}});

  // Instantiation copies leave the links between the two out.
  TypeTree copyTree;
  // The flag removes m_Component on one side and m_GameObject on the other. The latter is the
  // component's only field, so its tree ends up without children.
  GenerateTypeTree(*g, copyTree, kTransferSkipOwnerLink);
  EXPECT_EQ((std::vector<std::string>{"m_Layer", "m_Name", "m_Tag", "m_IsActive"}), ChildNames(copyTree));
  TypeTree copyComponentTree;
  GenerateTypeTree(*filter, copyComponentTree, kTransferSkipOwnerLink);
  EXPECT_TRUE(copyComponentTree.children.empty());
}

TEST_F(GameObjectTransferTest, StreamedFieldsRoundTripAsUnresolvedReferences)
{
  GameObject* stored = MakeStored();
  const int32_t filterID = stored->GetComponentPtrAtIndex(0)->GetInstanceID();
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*stored);
  // count, 2 x {class, id, 0}, layer, name length, "Hero", tag, active byte.
  std::vector<int32_t> words(9);
  std::memcpy(words.data(), bytes.data(), 36);
  EXPECT_EQ((std::vector<int32_t>{2, 33, filterID, 0, 82, 4242, 0, 5, 4}), words);
  // The four letters end at offset 40, already a multiple of four, so aligning after the name adds
  // no padding. The two-byte tag follows at 40 and the active byte at 42, 43 bytes in total.
  ASSERT_EQ(36u + 4 + 2 + 1, bytes.size());
  EXPECT_EQ(0, std::memcmp(bytes.data() + 36, "Hero", 4));
  EXPECT_EQ(3, bytes[40]);
  EXPECT_EQ(1, bytes[42]);

  // Streamed native and swapped, and read against the stored type tree.
  for (int way = 0; way < 3; ++way)
  {
    GameObject* read = Track(MakeTestGameObject(""));
    if (way == 0)
      EXPECT_EQ(bytes.size(), ReadStream<StreamReadTransfer>(bytes, *read));
    else if (way == 1)
      ReadStream<SwappedStreamReadTransfer>(WriteStream<SwappedStreamWriteTransfer>(*stored), *read);
    else
      SafeReadAs(*stored, *read, true);
    ASSERT_EQ(2u, read->GetComponentCount());
    const GameObject::Container& list = read->GetComponentContainerInternal();
    EXPECT_EQ(33, list[0].classID);
    // The filter still exists, yet the entry holds only its id: reading does not look the object
    // up.
    EXPECT_EQ(filterID, list[0].component.GetUnresolvedInstanceID());
    EXPECT_EQ(4242, list[1].component.GetUnresolvedInstanceID());
    EXPECT_EQ(5u, read->GetLayer());
    EXPECT_STREQ("Hero", read->GetName());
    EXPECT_EQ(3, read->GetTag());
    // Reading sets the flag only: the lists are joined by PostLoad.
    EXPECT_TRUE(read->IsActive());
    EXPECT_FALSE(InList(GetActiveTaggedGameObjects(), read));
    // These entries name the same filter that stored lists, so they are dropped before TearDown
    // deletes the objects.
    read->GetComponentContainerInternal().clear();
  }
}

TEST_F(GameObjectTransferTest, ComponentOwnerLinkRoundTripsAndIsSkippedForCopies)
{
  GameObject* owner = Track(MakeTestGameObject("Owner"));
  TestMeshFilter* filter = Track(MakeTestComponent<TestMeshFilter>("filter"));
  filter->SetGameObjectInternal(owner);
  const std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*filter);
  // The owner link is the only field. Its 8 bytes match the reference inside a component entry,
  // which is 12 bytes less the 4-byte class id.
  ASSERT_EQ(8u, bytes.size());

  TestMeshFilter* read = Track(MakeTestComponent<TestMeshFilter>("read"));
  ReadStream<StreamReadTransfer>(bytes, *read);
  // Checked before GetGameObjectPtr, which has to find the owner by id; this is about the state
  // straight after the read.
  EXPECT_FALSE(read->GetGameObjectRef().IsResolved());
  EXPECT_EQ(owner, read->GetGameObjectPtr());

  EXPECT_TRUE(WriteStream<StreamWriteTransfer>(*filter, kTransferSkipOwnerLink).empty());
  // An unattached component writes id 0 and reads back as no owner.
  TestMeshFilter* loose = Track(MakeTestComponent<TestMeshFilter>("loose"));
  TestMeshFilter* looseRead = Track(MakeTestComponent<TestMeshFilter>("looseRead"));
  ReadStream<StreamReadTransfer>(WriteStream<StreamWriteTransfer>(*loose), *looseRead);
  EXPECT_EQ(nullptr, looseRead->GetGameObjectPtr());
}

TEST_F(GameObjectTransferTest, RemapPassesEveryLinkAndWritesBackOnlyWhenAsked)
{
  GameObject* g = MakeStored();
  TestMeshFilter* filter = static_cast<TestMeshFilter*>(g->GetComponentPtrAtIndex(0));
  const int32_t filterID = filter->GetInstanceID();

  RemapByTable visitOnly;
  RemapReferencesTransfer walk(visitOnly, 0, false);
  walk.TransferRoot(*g);
  EXPECT_EQ((std::vector<std::pair<int32_t, TransferMetaFlags>>{{filterID, kComponentLinkMetaFlags}, {4242, kComponentLinkMetaFlags}}),
            visitOnly.seen);
  // The remapper answered filterID + 1000, but with false as the last constructor argument the
  // answer is dropped and the entry still leads to the filter.
  EXPECT_EQ(filter, g->GetComponentPtrAtIndex(0));

  RemapByTable remap;
  RemapReferencesTransfer rewrite(remap, 0, true);
  rewrite.TransferRoot(*g);
  const GameObject::Container& list = g->GetComponentContainerInternal();
  // With true the answers are stored, and even the entry that was resolved turns into a bare id.
  EXPECT_EQ(filterID + 1000, list[0].component.GetUnresolvedInstanceID());
  EXPECT_EQ(5242, list[1].component.GetUnresolvedInstanceID());
  g->GetComponentContainerInternal().clear();
}

TEST_F(GameObjectTransferTest, StoredLayerAboveThirtyOneIsClampedWithTheRangeError)
{
  GameObject* stored = MakeStored();
  // Without entries the offsets are fixed: the count takes bytes 0 to 3 and the layer bytes 4 to
  // 7, which the patch below overwrites. The filter stays in made and is still deleted.
  stored->GetComponentContainerInternal().clear();
  std::vector<uint8_t> bytes = WriteStream<StreamWriteTransfer>(*stored);
  // count 0, then the layer word.
  const uint32_t hostile = 40;
  std::memcpy(bytes.data() + 4, &hostile, 4);

  GameObject* read = Track(MakeTestGameObject(""));
  LogCapture log;
  ReadStream<StreamReadTransfer>(bytes, *read);
  EXPECT_EQ((std::vector<std::string>{"A game object can only be in one layer. The layer needs to be in the range [0...31]"}),
            log.Take());
  EXPECT_EQ(31u, read->GetLayer());
  EXPECT_EQ(0x80000000u, read->GetLayerMask());
  // The name follows the layer in the stream, so a correct name shows that clamping neither ended
  // the read nor shifted its position.
  EXPECT_STREQ("Hero", read->GetName());
}
