/*
 * Checks the order in which a PostLoadQueue makes the post-load calls of its objects. The fixture
 * queues five recorders with chosen class and instance ids; a call appends "instance id:mode" to
 * one shared list, which the tests compare with the expected text. The list is global, so SetUp
 * empties it before a test. The last test checks the mapping from class id to group alone, without
 * objects.
 */
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/Serialize/PostLoadQueue.h"
#include "Tests/Runtime/BaseClasses/ObjectTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"

namespace
{
std::vector<std::string> gPostLoads;

// Stands in for an object of class ID; records its post-load calls.
template<int32_t ID>
class PostLoadRecorder : public EditorExtension
{
  BRIMO_OBJECT_CLASS(PostLoadRecorder, EditorExtension, ID)
public:
  PostLoadRecorder(MemLabelId label, ObjectCreationMode mode) : EditorExtension(label, mode) {}
  void PostLoad(PostLoadMode mode) override
  {
    gPostLoads.push_back(std::to_string(GetInstanceID()) + ":" + std::to_string(mode));
  }
};

template<int32_t ID>
Object* MakeWithId(int32_t instanceID, bool live = true)
{
  Object* object = ProduceObject<PostLoadRecorder<ID>>(kMemBaseObject, kCreateObjectDefault);
  object->SetInstanceID(instanceID);
  // An object made with live set to false has an id but is not registered, so the queue must get
  // it from persistence.
  if (live)
    RegisterInstanceId(object);
  return object;
}

class PostLoadQueueTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gPostLoads.clear();
    // Added as: script behaviour 12, game object 8, texture 20, rigidbody 10, component 4.
    objects = {MakeWithId<114>(12), MakeWithId<1>(8), MakeWithId<28>(20), MakeWithId<54>(10), MakeWithId<33>(4)};
    for (Object* o : objects)
      queue.Add(*o);
  }
  void TearDown() override
  {
    for (Object* o : objects)
      DeleteObject(o);
  }
  std::vector<Object*> objects;
  PostLoadQueue queue;
};
}

TEST_F(PostLoadQueueTest, PostLoadAllRunsGroupsInOrderAndIdsAscending)
{
  queue.PostLoadAll(kPostLoadFromFile);
  // 4 comes before 8 within the game object group although 8 was added first.
  EXPECT_EQ((std::vector<std::string>{"20:1", "10:1", "4:1", "8:1", "12:1"}), gPostLoads);
  // Processing keeps the groups.
  EXPECT_EQ(2u, queue.GetGroup(PostLoadQueue::kGameObjectGroup).size());
}

TEST_F(PostLoadQueueTest, PostLoadInOrderKeepsTheOrderOfAdding)
{
  queue.PostLoadInOrder(kPostLoadCreated);
  // The groups still run in order; only within the game object group does the order of adding
  // count, so 8 now precedes 4.
  EXPECT_EQ((std::vector<std::string>{"20:4", "10:4", "8:4", "4:4", "12:4"}), gPostLoads);
}

TEST_F(PostLoadQueueTest, MissingObjectsAreLoadedOrSkippedSilently)
{
  FakePersistence persistence;
  Object* onDisk = MakeWithId<28>(30, false);
  persistence.files[30] = onDisk;
  const int32_t destroyedID = objects[4]->GetInstanceID();
  DeleteObject(objects[4]);
  // Popped so that TearDown does not delete it a second time.
  objects.pop_back();
  queue.Add(*onDisk);

  LogCapture log;
  queue.PostLoadAll(kPostLoadThreaded);
  EXPECT_TRUE(log.Take().empty());
  EXPECT_EQ((std::vector<std::string>{"20:3", "30:3", "10:3", "8:3", "12:3"}), gPostLoads);
  // Id 4 is asked for as well, finds nothing and leaves out its call without a message.
  EXPECT_EQ((std::vector<int32_t>{30, destroyedID}), persistence.reads);
  persistence.files.clear();
  DeleteObject(onDisk);
}

TEST(PostLoadQueueGroups, ExactClassesComeBeforeTheComponentTest)
{
  const struct
  {
    int32_t classID;
    PostLoadQueue::Group group;
  } cases[] = {
    {54, PostLoadQueue::kRigidbodyGroup},     {114, PostLoadQueue::kMonoBehaviourGroup},
    {156, PostLoadQueue::kTerrainDataGroup},  {1, PostLoadQueue::kGameObjectGroup},
    {2, PostLoadQueue::kGameObjectGroup},     {4, PostLoadQueue::kGameObjectGroup},
    {65, PostLoadQueue::kGameObjectGroup},    {28, PostLoadQueue::kAssetGroup},
    {78, PostLoadQueue::kAssetGroup},         {5000, PostLoadQueue::kAssetGroup},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.group, PostLoadQueue::GroupOfClass(c.classID)) << c.classID;
}
