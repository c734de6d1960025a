#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/ThreadedLoadFixtures.h"

// An asset that counts its instances, so a second copy made anywhere shows.
class LoadTestScript : public LoadTestNode
{
  BRIMO_OBJECT_CLASS(LoadTestScript, LoadTestNode, 1111)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LoadTestScript(MemLabelId label, ObjectCreationMode mode) : LoadTestNode(label, mode) { ++alive; }
  ~LoadTestScript() override { --alive; }
  static inline std::atomic<int32_t> alive{0};
};

template<class TransferFunction>
void LoadTestScript::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LoadTestScript)

// Looks its script up through a plain reference while it is being read, as a
// script behaviour must to know the fields that follow.
class LoadTestScriptUser : public LoadTestNode
{
  BRIMO_OBJECT_CLASS(LoadTestScriptUser, LoadTestNode, 1112)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  LoadTestScriptUser(MemLabelId label, ObjectCreationMode mode) : LoadTestNode(label, mode) {}
  PPtr<LoadTestScript> m_Script;
  LoadTestScript* m_FoundWhileReading = nullptr;
};

template<class TransferFunction>
void LoadTestScriptUser::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Script, "m_Script");
  if constexpr (TransferFunction::IsReading())
    m_FoundWhileReading = m_Script;
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(LoadTestScriptUser)

namespace
{
typedef ScratchClassRegistry<LoadTestNode, LoadTestBody, LoadTestBehaviour, LoadTestScript, LoadTestScriptUser>
  ThreadedLoadClasses;

class ThreadedLoading : public ::testing::Test
{
protected:
  ThreadedLoadClasses classes;
  CurrentFolderFixture folder;
  StandalonePersistentManager manager{0, 2};

  void SetUp() override
  {
    LoadTestLog::Reset();
    manager.SetThreadedLoadTiming(ThreadedLoadTiming{&SteppedClock::Now, &SteppedWaits::Sleep});
  }

  // "file.assets": nodes at the local ids; node 1 refers to node 2 when linked.
  void WriteNodes(std::initializer_list<int32_t> localIDs, bool linkFirstToSecond = false)
  {
    std::vector<LoadTestNode*> nodes;
    SerializedFileWriter writer;
    for (int32_t localID : localIDs)
    {
      nodes.push_back(CreateTestObject<LoadTestNode>());
      nodes.back()->m_Value = localID * 10;
      writer.AddObject(localID, *nodes.back());
    }
    if (linkFirstToSecond)
      nodes[0]->m_Reference = nodes[1];
    ASSERT_TRUE(writer.WriteToFile(folder.Child("file.assets")));
    for (LoadTestNode* node : nodes)
      DeleteObject(node);
  }

  void DeleteLoaded(const dynamic_array<int32_t>& ids)
  {
    for (int32_t id : ids)
    {
      if (Object* object = FindObjectById(id))
        DeleteObject(object);
    }
  }
};

TEST_F(ThreadedLoading, ABatchSkipsLiveAndQueuedIdsAndReadsAReferenceOnlyOnce)
{
  WriteNodes({1, 2, 3, 4}, true);
  const int32_t one = manager.LocalIdToInstanceId("file.assets", 1);
  const int32_t two = manager.LocalIdToInstanceId("file.assets", 2);
  const int32_t three = manager.LocalIdToInstanceId("file.assets", 3);
  const int32_t four = manager.LocalIdToInstanceId("file.assets", 4);
  Object* live = LoadObjectById(four);
  ASSERT_NE(nullptr, live);
  std::thread([&] { manager.ReadObjectThreaded(three); }).join();
  const int32_t awakeBefore = LoadTestLog::threadAwakeCount;

  // 1 pulls in 2 on demand, so 2 is skipped later; 3 is queued, 4 live, 0
  // and 99 name nothing: every entry still moves the progress.
  std::atomic<float> value{0.0f};
  LoadProgress progress;
  progress.value = &value;
  progress.weight = 0.5f;
  progress.total = 6;
  const int32_t ids[] = {one, two, three, four, 0, 99};
  std::thread([&] { manager.ReadObjectsThreaded(ids, 6, &progress); }).join();

  EXPECT_EQ(awakeBefore + 2, LoadTestLog::threadAwakeCount);
  EXPECT_EQ(6, progress.done);
  EXPECT_FLOAT_EQ(0.5f, value.load());
  EXPECT_FALSE(manager.IsQueuedOrLoadingOnDemand(99));  // the on-demand set lives for one batch
  EXPECT_TRUE(manager.IsObjectAvailable(two));

  manager.IntegrateThreadedObjects();
  EXPECT_FALSE(manager.HasThreadedObjects());
  for (int32_t id : {one, two, three})
  {
    LoadTestNode* node = static_cast<LoadTestNode*>(FindObjectById(id));
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(kPostLoadThreaded, node->m_LastPostLoadMode);
    EXPECT_TRUE(node->IsPersistent());
  }
  DeleteLoaded(dynamic_array<int32_t>{one, two, three, four});
}

TEST_F(ThreadedLoading, TimedIntegrationWithNoBudgetIntegratesOneObjectPerCallWhileTheLoaderWaits)
{
  WriteNodes({1, 2, 3});
  dynamic_array<int32_t> localIDs;
  dynamic_array<int32_t> instanceIDs;
  LoadProgress progress;
  ASSERT_EQ(0, manager.LoadFileThreaded("file.assets", localIDs, instanceIDs, -1, false, &progress));
  EXPECT_EQ(3, progress.total);
  EXPECT_EQ(3, progress.done);
  ASSERT_EQ(3u, instanceIDs.size());

  // Without a waiting loader timed integration does nothing.
  manager.IntegrateThreadedObjectsTimed(1.0);
  EXPECT_EQ(nullptr, FindObjectById(instanceIDs[0]));

  SteppedWaits::count = 0;
  std::thread loader([&] { manager.WaitForIntegration(); });
  while (SteppedWaits::count == 0)
    std::this_thread::yield();
  // A call finding the lock busy (the loader looking at the queue) does
  // nothing; every other call integrates exactly one object, in queue order.
  size_t integrated = 0;
  for (int32_t call = 0; call < 1000000 && integrated < 3; ++call)
  {
    manager.IntegrateThreadedObjectsTimed(0.0);
    size_t live = 0;
    while (live < 3 && FindObjectById(instanceIDs[live]) != nullptr)
      ++live;
    EXPECT_LE(live, integrated + 1);
    integrated = live;
  }
  EXPECT_EQ(3u, integrated);
  manager.IntegrateThreadedObjects();  // lets a failed run end
  loader.join();
  EXPECT_FALSE(manager.HasThreadedObjects());
  DeleteLoaded(instanceIDs);
}

// An object whose ThreadAwake has not finished stops timed integration at
// the head of the queue with the stall message, however much budget is
// left on the clock; the next call after it finished integrates it.
TEST_F(ThreadedLoading, TimedIntegrationStallsAtAnObjectStillBeingRead)
{
  WriteNodes({1});
  const int32_t id = manager.LocalIdToInstanceId("file.assets", 1);
  LoadTestLog::holdThreadAwake = true;
  std::thread reader([&] { manager.ReadObjectThreaded(id); });
  while (!manager.HasThreadedObjects())
    std::this_thread::yield();
  SteppedWaits::count = 0;
  std::thread integrationWaiter([&] { manager.WaitForIntegration(); });
  while (SteppedWaits::count == 0)
    std::this_thread::yield();

  LogCapture log;
  const int32_t readingsBefore = SteppedClock::readings;
  // A call finding the lock busy (the waiter looking at the queue) does
  // nothing; the first that gets it stalls.
  std::vector<std::string> stalls;
  for (int32_t call = 0; call < 1000000 && stalls.empty(); ++call)
  {
    manager.IntegrateThreadedObjectsTimed(1000.0);
    stalls = log.Take();
  }
  EXPECT_EQ(std::vector<std::string>{"Stalling Integration because ThreadAwake for object is not completed"}, stalls);
  EXPECT_EQ(readingsBefore + 1, SteppedClock::readings.load());
  EXPECT_EQ(nullptr, FindObjectById(id));

  LoadTestLog::holdThreadAwake = false;
  reader.join();
  for (int32_t call = 0; call < 1000000 && FindObjectById(id) == nullptr; ++call)
    manager.IntegrateThreadedObjectsTimed(1000.0);
  EXPECT_NE(nullptr, FindObjectById(id));
  EXPECT_TRUE(log.Take().empty());
  integrationWaiter.join();
  DeleteLoaded(dynamic_array<int32_t>{id});
}

TEST_F(ThreadedLoading, ASceneTakesOneBlockOfIdsThatMapsBackToNothingAfterwards)
{
  WriteNodes({1, 2, 7});
  const int32_t base = manager.GetRemapper().GetHighestInstanceId() + 2;
  dynamic_array<int32_t> localIDs{1, 2, 7};
  dynamic_array<int32_t> instanceIDs;
  ASSERT_EQ(0, manager.LoadFileThreaded("file.assets", localIDs, instanceIDs, 3, true, nullptr));
  EXPECT_EQ((dynamic_array<int32_t>{base + 2, base + 4, base + 14}), instanceIDs);
  EXPECT_EQ(base + 14, manager.GetRemapper().GetHighestInstanceId());

  manager.IntegrateThreadedObjects();
  SerializedObjectIdentifier where;
  for (int32_t id : instanceIDs)
  {
    Object* object = FindObjectById(id);
    ASSERT_NE(nullptr, object);
    EXPECT_FALSE(object->IsPersistent());
    EXPECT_FALSE(manager.GetRemapper().InstanceIdToLocalId(id, where));
  }
  DeleteLoaded(instanceIDs);
}

TEST_F(ThreadedLoading, HostileSceneLocalIdsGetMappedIdsInsteadOfWrapping)
{
  WriteNodes({3});
  Remapper& remapper = manager.GetRemapper();
  dynamic_array<int32_t> localIDs{-4, 3};
  dynamic_array<int32_t> instanceIDs;
  const int32_t base = remapper.GetHighestInstanceId() + 2;
  ASSERT_EQ(0, manager.LoadFileThreaded("file.assets", localIDs, instanceIDs, 2, true, nullptr));
  EXPECT_EQ(base + 6, instanceIDs[1]);
  EXPECT_GT(instanceIDs[0], base + 6);
  EXPECT_TRUE(remapper.IsMapped(instanceIDs[0]));

  // A block past the 32-bit range is never made: every id is mapped and positive.
  dynamic_array<int32_t> huge{3, INT32_MAX / 2 + 1};
  dynamic_array<int32_t> hugeIDs;
  ASSERT_EQ(0, manager.LoadFileThreaded("file.assets", huge, hugeIDs, 2, true, nullptr));
  for (int32_t id : hugeIDs)
  {
    EXPECT_GT(id, 0);
    EXPECT_TRUE(remapper.IsMapped(id));
  }
  EXPECT_LT(remapper.GetHighestInstanceId(), 1000);

  manager.IntegrateThreadedObjects();
  DeleteLoaded(instanceIDs);
  DeleteLoaded(hugeIDs);
}

TEST_F(ThreadedLoading, AMissingFileOrAListNamingAnObjectTwiceReadsNothingTwice)
{
  dynamic_array<int32_t> localIDs{1};
  dynamic_array<int32_t> instanceIDs;
  EXPECT_EQ(1, manager.LoadFileThreaded("nowhere.assets", localIDs, instanceIDs, 1, false, nullptr));

  WriteNodes({1});
  dynamic_array<int32_t> twice{1, 1};
  LoadProgress progress;
  progress.total = 2;
  ASSERT_EQ(0, manager.LoadFileThreaded("file.assets", twice, instanceIDs, 2, false, &progress));
  EXPECT_EQ(1, LoadTestLog::threadAwakeCount);
  EXPECT_EQ(2, progress.done);
  manager.IntegrateThreadedObjects();
  DeleteLoaded(instanceIDs);
}

// A behaviour read on the loading thread resolves its script, stored later in
// its own file: the script is read once, into the queue, and the behaviour
// holds the very object that becomes live; nothing is post-loaded before the
// main thread integrates, and nothing is dropped.
TEST_F(ThreadedLoading, AReferenceMetWhileLoadingGivesTheQueuedObjectAndNoSecondCopy)
{
  for (bool scene : {true, false})
  {
    SCOPED_TRACE(scene ? "scene" : "shared assets");
    {
      LoadTestScriptUser* user = CreateTestObject<LoadTestScriptUser>();
      LoadTestScript* script = CreateTestObject<LoadTestScript>();
      user->m_Script = script;
      SerializedFileWriter writer;
      writer.AddObject(1, *user);
      writer.AddObject(2, *script);
      ASSERT_TRUE(writer.WriteToFile(folder.Child(scene ? "scene.assets" : "shared.assets")));
      DeleteObject(user);
      DeleteObject(script);
    }
    ASSERT_EQ(0, LoadTestScript::alive.load());
    LoadTestLog::Reset();
    LogCapture log;
    dynamic_array<int32_t> localIDs{1, 2};
    dynamic_array<int32_t> instanceIDs;
    std::thread([&] {
      manager.LoadFileThreaded(scene ? "scene.assets" : "shared.assets", localIDs, instanceIDs, 2, scene, nullptr);
    }).join();
    EXPECT_TRUE(LoadTestLog::postLoadClassIds.empty()) << "post-loaded on the loading thread";
    EXPECT_EQ(1, LoadTestScript::alive.load());
    manager.IntegrateThreadedObjects();

    ASSERT_EQ(2u, instanceIDs.size());
    LoadTestScriptUser* user = dynamic_cast<LoadTestScriptUser*>(FindObjectById(instanceIDs[0]));
    LoadTestScript* script = dynamic_cast<LoadTestScript*>(FindObjectById(instanceIDs[1]));
    ASSERT_NE(nullptr, user);
    ASSERT_NE(nullptr, script);
    EXPECT_EQ(script, user->m_FoundWhileReading);
    EXPECT_EQ(1, LoadTestScript::alive.load());
    for (LoadTestNode* node : {static_cast<LoadTestNode*>(user), static_cast<LoadTestNode*>(script)})
    {
      EXPECT_EQ(kPostLoadThreaded, node->m_LastPostLoadMode);
      EXPECT_TRUE(node->m_PostLoadedOnMainThread);
    }
    EXPECT_TRUE(log.Take().empty());
    DeleteLoaded(instanceIDs);
    EXPECT_EQ(0, LoadTestScript::alive.load());
  }
}

// An object whose id was taken while it waited in the queue never becomes a
// silent orphan: its integration reports it and frees it, and the live object
// keeps the id, whichever way the queue is integrated.
TEST_F(ThreadedLoading, AQueuedObjectWhoseIdWasTakenIsReportedAndFreed)
{
  WriteNodes({1});
  for (bool throughRead : {false, true})
  {
    SCOPED_TRACE(throughRead ? "taken out by a main-thread read" : "integrated with the queue");
    const int32_t id = manager.LocalIdToInstanceId("file.assets", 1);
    std::thread([&] { manager.ReadObjectsThreaded(&id, 1, nullptr); }).join();
    ASSERT_TRUE(manager.HasThreadedObjects());
    Object* holder = CreateObjectOfClass(LoadTestBody::kClassID, id, kMemBaseObject, kCreateObjectDefault);
    ASSERT_EQ(holder, FindObjectById(id));
    LogCapture log;
    if (throughRead)
      EXPECT_EQ(nullptr, manager.ReadObject(id));
    else
      manager.IntegrateThreadedObjects();
    EXPECT_FALSE(manager.HasThreadedObjects());
    EXPECT_EQ(holder, FindObjectById(id));
    EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "is dropped: another object holds that id already"));
    EXPECT_TRUE(LoadTestLog::postLoadClassIds.empty());
    DeleteObjectLocked(holder);
  }
}

// An object whose thread awake follows a reference to itself finds itself in
// its node: it is read once, not again and again until the stack runs out.
TEST_F(ThreadedLoading, AnObjectReferringToItselfIsReadOnce)
{
  {
    LoadTestNode* node = CreateTestObject<LoadTestNode>();
    node->m_Reference = node;
    SerializedFileWriter writer;
    writer.AddObject(1, *node);
    ASSERT_TRUE(writer.WriteToFile(folder.Child("self.assets")));
    DeleteObject(node);
  }
  const int32_t id = manager.LocalIdToInstanceId("self.assets", 1);
  std::thread([&] { manager.ReadObjectsThreaded(&id, 1, nullptr); }).join();
  EXPECT_EQ(1, LoadTestLog::threadAwakeCount);
  manager.IntegrateThreadedObjects();
  LoadTestNode* loaded = dynamic_cast<LoadTestNode*>(FindObjectById(id));
  ASSERT_NE(nullptr, loaded);
  EXPECT_EQ(id, loaded->m_Reference.GetInstanceID());
  DeleteObject(loaded);
}
}
