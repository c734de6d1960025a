/*
 * Checks the block-cached writer and reader over a byte buffer first, then the helpers that
 * serialize whole objects: writing to a buffer and reading back, copying one object onto another,
 * and walking strong references. The later tests build small graphs of nodes with MakeNode, run
 * one helper and compare fields or instance IDs. The fixture does not free what MakeNode returns,
 * so each test deletes its own nodes. Captured log messages are part of the expectations, because
 * a short read is reported there and not through a return value.
 */
#include <gtest/gtest.h>
#include <string>
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Runtime/Serialize/PersistentTestClasses.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
class TransferUtility : public ::testing::Test
{
protected:
  PersistentTestClasses classes;

  PersistentTestNode* MakeNode(int32_t value)
  {
    PersistentTestNode* node = static_cast<PersistentTestNode*>(
      CreateObjectOfClass(PersistentTestNode::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    node->m_Value = value;
    return node;
  }
};

TEST_F(TransferUtility, BufferWriterGrowsByBlocksAndCompletesToTheWrittenSize)
{
  dynamic_array<uint8_t> buffer;
  BufferCacheWriter writer(buffer);
  uint8_t* begin = nullptr;
  uint8_t* end = nullptr;
  // With blocks of 256 bytes, block 3 spans bytes 768 to 1023, so locking it first must grow the
  // empty buffer to 4 * 256 = 1024 bytes.
  writer.LockCacheBlock(3, &begin, &end);
  EXPECT_EQ(1024u, buffer.size());
  EXPECT_EQ(buffer.data() + 768, begin);
  EXPECT_EQ(256, end - begin);
  // Block 4 ends at byte 1280, past the 1024 held. Capacity goes to 2048 rather than 1280 because
  // growth doubles, and begin and end are fetched anew for the new block.
  writer.LockCacheBlock(4, &begin, &end);
  EXPECT_EQ(2048u, buffer.capacity());  // twice the old capacity
  EXPECT_EQ(2, writer.GetLockCount());
  writer.UnlockCacheBlock(3);
  writer.UnlockCacheBlock(4);
  // Completing trims to the given size and not to the highest block touched: from blocks 3 and 4
  // down to 10 bytes, spare capacity included.
  EXPECT_TRUE(writer.CompleteWriting(10));
  EXPECT_EQ(10u, buffer.size());
  EXPECT_EQ(10u, buffer.capacity());
  EXPECT_EQ(0, writer.GetLockCount());

  BufferCacheReader reader(buffer);
  const uint8_t* rbegin = nullptr;
  const uint8_t* rend = nullptr;
  // The last block may be partial: block 0 yields the 10 bytes there are. Block 1 would start at
  // byte 256, past the end, and yields null.
  reader.LockCacheBlock(0, &rbegin, &rend);
  EXPECT_EQ(10, rend - rbegin);
  reader.LockCacheBlock(1, &rbegin, &rend);
  EXPECT_EQ(nullptr, rbegin);
  uint8_t out[4];
  // Reading 4 bytes at 6 ends exactly at 10 and fits; at 8 it would end at 12 and is refused.
  EXPECT_TRUE(reader.DirectRead(out, 6, 4));
  EXPECT_FALSE(reader.DirectRead(out, 8, 4));
}

TEST_F(TransferUtility, WritesAndReadsAnObjectAcrossManyBlocks)
{
  PersistentTestNode* source = MakeNode(42);
  // At 700 characters the name alone is longer than two 256-byte blocks, so a single field has to
  // be split across block borders.
  source->m_Name = std::string(700, 'x');
  // The IDs 2, 4, ... 200 need no live objects, since the test compares the references themselves
  // and never follows them.
  for (int32_t i = 0; i < 100; ++i)
    source->m_Children.push_back(PPtr<Object>::FromInstanceID(2 * i + 2));

  LogCapture log;
  dynamic_array<uint8_t> buffer;
  WriteObjectToBuffer(*source, buffer);
  // name 4 + 700, value 4, two references 16, children 4 + 800
  EXPECT_EQ(1528u, buffer.size());

  PersistentTestNode* copy = MakeNode(0);
  ReadObjectFromBuffer(*copy, buffer);
  EXPECT_EQ(source->m_Name, copy->m_Name);
  EXPECT_EQ(42, copy->m_Value);
  EXPECT_EQ(source->m_Children, copy->m_Children);

  // Extra bytes after the object are not an error.
  buffer.push_back(0xAB);
  ReadObjectFromBuffer(*copy, buffer);
  // Take also empties the log, so the count after the short read below covers that read alone.
  EXPECT_EQ(0u, log.Take().size());

  // Too few bytes read as zeros and are reported.
  buffer.resize_uninitialized(100);
  // One message is expected for the whole read, however many fields lie beyond byte 100.
  ReadObjectFromBuffer(*copy, buffer);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Error while reading serialized data."));

  PersistentTestEmpty empty(kMemBaseObject, kCreateObjectDefault);
  // The buffer still holds 100 bytes from the step above, so a size of 0 shows that writing
  // replaces old content even when the object has nothing to write.
  WriteObjectToBuffer(empty, buffer);
  EXPECT_EQ(0u, buffer.size());
  EXPECT_EQ(0u, log.Take().size());
  DeleteObject(source);
  DeleteObject(copy);
}

TEST_F(TransferUtility, CopyPointsAtTheSameReferentsAndCallsTheCopyHooks)
{
  PersistentTestNode* target = MakeNode(1);
  PersistentTestNode* source = MakeNode(7);
  source->m_Name = "source";
  source->m_Strong = target;
  source->m_Weak = target;
  source->m_Children.push_back(PPtr<Object>(target));
  PersistentTestNode* destination = MakeNode(0);

  // References are copied as they are: the destination must point at target itself, not at a clone
  // of it.
  CopyObjectSerialized(*source, *destination);
  EXPECT_EQ("source", destination->m_Name);
  EXPECT_EQ(7, destination->m_Value);
  EXPECT_EQ(target, destination->m_Strong.Dereference());
  EXPECT_EQ(target, destination->m_Weak.Dereference());
  ASSERT_EQ(1u, destination->m_Children.size());
  EXPECT_EQ(target->GetInstanceID(), destination->m_Children[0].GetInstanceID());
  // Each hook runs once, on the destination, and PostLoad gets the mode for a created object. The
  // source is only read, so its count stays 0.
  EXPECT_EQ(1, destination->m_ResetReferencesCount);
  EXPECT_EQ(1, destination->m_PostLoadCount);
  EXPECT_EQ(kPostLoadCreated, destination->m_LastPostLoadMode);
  EXPECT_EQ(0, source->m_PostLoadCount);
  DeleteObject(target);
  DeleteObject(source);
  DeleteObject(destination);
}

TEST_F(TransferUtility, StrongReferencesAreCollectedOnceThroughCyclesAndWeakOnesAreNot)
{
  PersistentTestNode* a = MakeNode(1);
  PersistentTestNode* b = MakeNode(2);
  PersistentTestNode* c = MakeNode(3);
  PersistentTestNode* d = MakeNode(4);
  PersistentTestNode* weakOnly = MakeNode(5);
  // The strong graph is a to b, b back to a and on to c, and c to d. The walk must stop at IDs it
  // already holds or the cycle would never end.
  a->m_Strong = b;
  b->m_Strong = a;                                      // a cycle
  b->m_Children.push_back(PPtr<Object>(c));
  c->m_Children.push_back(PPtr<Object>(d));
  c->m_Children.push_back(PPtr<Object>::FromInstanceID(987654));  // nothing there
  // weakOnly is reachable from two nodes, but only through weak references, so it must stay out of
  // the set.
  a->m_Weak = weakOnly;
  d->m_Weak = weakOnly;

  InstanceIdSet collected;
  CollectStrongReferences(*a, collected);
  // The starting object belongs to the result, while the ID without an object, 987654, does not.
  EXPECT_EQ((InstanceIdSet{a->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID(), d->GetInstanceID()}), collected);

  InstanceIdSet fromD;
  CollectStrongReferences(*d, fromD);
  EXPECT_EQ(InstanceIdSet{d->GetInstanceID()}, fromD);

  for (Object* object : {static_cast<Object*>(a), static_cast<Object*>(b), static_cast<Object*>(c),
                         static_cast<Object*>(d), static_cast<Object*>(weakOnly)})
    DeleteObject(object);
}

TEST_F(TransferUtility, StrongReferencesIntoFilesAreLoadedToBeFollowed)
{
  CurrentFolderFixture folder;
  // Declared after the folder and so destroyed before it, while the files still exist.
  StandalonePersistentManager manager(0, 2);
  {
    PersistentTestNode leaf(kMemBaseObject, kCreateObjectDefault);
    PersistentTestNode middle(kMemBaseObject, kCreateObjectDefault);
    // Both objects get their IDs before the reference to leaf is made and before they are written.
    AssignInstanceId(&leaf);
    AssignInstanceId(&middle);
    middle.m_Children.push_back(PPtr<Object>(&leaf));
    SerializedFileWriter writer;
    writer.AddObject(1, middle);
    writer.AddObject(2, leaf);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("assets")));
  }
  // The stack objects are gone by now, so these IDs can only be resolved by loading from the file.
  const int32_t middleID = manager.LocalIdToInstanceId("assets", 1);
  const int32_t leafID = manager.LocalIdToInstanceId("assets", 2);
  PersistentTestNode* root = MakeNode(0);
  // Root knows middle by ID alone, and leaf is named only inside middle's data. Finding leafID in
  // the set therefore takes loading middle and then following its children.
  root->m_Strong = PPtr<Object>::FromInstanceID(middleID);

  InstanceIdSet collected;
  CollectStrongReferences(*root, collected);
  EXPECT_EQ((InstanceIdSet{root->GetInstanceID(), middleID, leafID}), collected);
  EXPECT_NE(nullptr, FindObjectById(leafID));
  DeleteObject(root);
  // The walk left the loaded objects alive, so the test has to delete them as well as root.
  DeleteObject(FindObjectById(middleID));
  DeleteObject(FindObjectById(leafID));
}
}
