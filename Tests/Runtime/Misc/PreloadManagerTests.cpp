/*
 * Checks the queue that performs load operations on a preload thread and finishes them on the main
 * thread. A test queues operations, steps the manager with UpdatePreloading until a condition
 * holds, and then inspects what was recorded. A reference count of 1 is the usual sign that the
 * queue has let go of an operation; the test then holds the last reference and must release it.
 * The level tests write small serialized files, load them through the same queue and compare
 * threads, order and ids, and the last test checks directly which objects of a file are picked.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Tests/Runtime/Serialize/TransferTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/ByteBuilder.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TestWatchdog.h"
#include "Tests/Support/ThreadedLoadFixtures.h"

namespace
{
typedef ScratchClassRegistry<LoadTestNode, LoadTestBody, LoadTestBehaviour, PreloadData> PreloadTestClasses;

// What the callbacks of an operation saw.
struct CallbackRecord
{
  int32_t completions = 0;
  int32_t cleanups = 0;
};

void RecordCompletion(Object*, void* userData)
{
  ++static_cast<CallbackRecord*>(userData)->completions;
}
void RecordCleanup(void* userData)
{
  ++static_cast<CallbackRecord*>(userData)->cleanups;
}

// Records the order in which the preload thread performs operations.
class RecordingOperation : public PreloadOperation
{
public:
  RecordingOperation(std::string name, std::vector<std::string>& performed, bool mustComplete = false)
    : m_Name(std::move(name)), m_Performed(performed), m_MustComplete(mustComplete)
  {
  }
  void Perform() override
  {
    m_Performed.push_back(m_Name);
    // With no main-thread step to follow, the operation has to mark itself done here, on the
    // preload thread.
    MarkDone();
  }
  void IntegrateMainThread() override {}
  bool HasIntegrateMainThread() const override { return false; }
  bool MustCompleteNextFrame() const override { return m_MustComplete; }

private:
  std::string m_Name;
  std::vector<std::string>& m_Performed;  // written on the preload thread, read once it is done
  bool m_MustComplete;
};

class PreloadManagerTest : public ::testing::Test
{
protected:
  PreloadManager manager;
  std::vector<std::string> performed;

  void SetUp() override { manager.SetSleepFunction(&SteppedWaits::Sleep); }

  // Frames until the condition holds; false when it never does.
  template<class Condition>
  bool StepUntil(Condition condition)
  {
    // The condition is checked before each step, so a state that already holds costs no frame. The
    // limit turns a lost operation into a failed test instead of a hang, and the yield lets the
    // preload thread run between steps.
    for (int32_t frame = 0; frame < 1000000; ++frame)
    {
      if (condition())
        return true;
      manager.UpdatePreloading();
      std::this_thread::yield();
    }
    return false;
  }

  // The priority is set before the operation enters the queue. The pointer stays usable because
  // the caller keeps its own reference, which it must release.
  RecordingOperation* Queue(const char* name, int32_t priority, bool mustComplete = false)
  {
    RecordingOperation* operation = new RecordingOperation(name, performed, mustComplete);
    operation->SetPriority(priority);
    manager.AddToQueue(operation);
    return operation;
  }
};

TEST_F(PreloadManagerTest, HigherPrioritiesRunFirstAndEqualOnesInQueueOrder)
{
  // Elements of a braced list are evaluated left to right, so "one" is queued first and still runs
  // last. The expected order needs all three to be waiting before the first is performed.
  RecordingOperation* operations[] = {Queue("one", 1), Queue("first three", 3), Queue("second three", 3)};
  // "one" runs last and "second three" just before it; once the queue has dropped both, performed
  // is complete and no longer written to.
  ASSERT_TRUE(StepUntil([&] { return operations[0]->GetReferenceCount() == 1 && operations[2]->GetReferenceCount() == 1; }));
  EXPECT_EQ((std::vector<std::string>{"first three", "second three", "one"}), performed);
  for (RecordingOperation* operation : operations)
    operation->Release();
}

TEST_F(PreloadManagerTest, TheIntegrationSliceFollowsThePriorityAndStartsAtBelowNormal)
{
  // Numbers without a slice of their own get the 0.004 of priority 1: 3 does not fall between the
  // slices of 2 and 4, and negative values are accepted.
  const std::pair<int32_t, double> slices[] = {{0, 0.002}, {1, 0.004}, {2, 0.010}, {4, 0.050}, {3, 0.004}, {-7, 0.004}};
  for (const auto& [priority, slice] : slices)
    EXPECT_EQ(slice, PreloadManager::IntegrationTimeSlice(priority)) << priority;

  // A priority asked for before the thread exists does not carry over: the thread is running after
  // the first step and reports below normal.
  manager.SetThreadPriority(kHighPriority);
  EXPECT_FALSE(manager.IsThreadRunning());
  RecordingOperation* operation = Queue("a", 0);
  manager.UpdatePreloadingSingleStep(false);
  EXPECT_TRUE(manager.IsThreadRunning());
  EXPECT_EQ(kBelowNormalPriority, manager.GetThreadPriority());
  ASSERT_TRUE(StepUntil([&] { return operation->GetReferenceCount() == 1; }));
  operation->Release();
}

TEST_F(PreloadManagerTest, AnOperationThatMustCompleteMakesTheFrameWaitForTheWholeQueue)
{
  RecordingOperation* earlier = Queue("earlier", 0);
  RecordingOperation* urgent = Queue("urgent", 0, true);
  // One update has to finish both. "earlier" does not ask for this, but it has the same priority
  // and was queued first, so the frame cannot reach "urgent" without it.
  manager.UpdatePreloading();
  EXPECT_TRUE(earlier->IsDone());
  EXPECT_TRUE(urgent->IsDone());
  EXPECT_EQ(2u, performed.size());
  earlier->Release();
  urgent->Release();
}

TEST_F(PreloadManagerTest, StopCleansUpQueuedOperationsWithoutCompletingThem)
{
  CallbackRecord record;
  RecordingOperation* operation = Queue("never", 0);
  operation->SetFinalizeCallbacks(&RecordCompletion, &RecordCleanup, 0, &record);
  // Nothing has stepped the manager, so the operation is still queued. Stop drops it: the cleanup
  // callback runs, the completion does not, and the queue's reference is given back.
  manager.Stop();
  EXPECT_EQ(0, record.completions);
  EXPECT_EQ(1, record.cleanups);
  EXPECT_EQ(1, operation->GetReferenceCount());
  EXPECT_TRUE(performed.empty());
  operation->Release();
}

TEST_F(PreloadManagerTest, AnAssetCleanUpIsDoneAfterItsMainThreadStepAndCompletedAtALaterStep)
{
  CallbackRecord record;
  PreloadTestClasses classes;
  PreloadData* waiter = CreateTestObject<PreloadData>();
  waiter->SetHideFlags(kDontSave);  // not an asset the clean-up may take
  UnloadUnusedAssetsOperation* operation = new UnloadUnusedAssetsOperation();
  // The completion is delivered to the object with this id, so waiter has to outlive the clean-up
  // for it to be counted.
  operation->SetFinalizeCallbacks(&RecordCompletion, &RecordCleanup, waiter->GetInstanceID(), &record);
  manager.AddToQueue(operation);
  ASSERT_TRUE(StepUntil([&] { return operation->IsDone(); }));
  EXPECT_EQ(1.0f, operation->GetProgress());
  ASSERT_TRUE(StepUntil([&] { return record.completions == 1; }));
  EXPECT_EQ(1, record.cleanups);
  EXPECT_EQ(1, operation->GetReferenceCount());
  operation->Release();
  DeleteObject(waiter);
}

// The waiting behaviour is found by its id: one that is gone (or none) gets
// no resumption, but its record is always cleaned up, once.
TEST(AsyncOperationCoroutine, CleanUpAlwaysRunsOnceAndOnlyALiveBehaviourResumes)
{
  PreloadTestClasses classes;
  // The kinds are: 0 waits with no behaviour, 1 with one already deleted, 2 with a live one, and 3
  // with a live one but cleaned up instead of resumed. Kind 2 alone completes.
  for (int32_t kind = 0; kind < 4; ++kind)
  {
    SCOPED_TRACE(kind);
    PreloadData* behaviour = CreateTestObject<PreloadData>();
    const int32_t id = kind == 0 ? 0 : behaviour->GetInstanceID();
    if (kind == 1)
      DeleteObject(behaviour);
    CallbackRecord record;
    AsyncOperation* operation = new AsyncOperation();
    operation->SetFinalizeCallbacks(&RecordCompletion, &RecordCleanup, id, &record);
    if (kind == 3)
      operation->CleanCoroutine();
    else
      operation->InvokeCoroutine();
    EXPECT_FALSE(operation->HasCompletionCallback());
    // The first call has used up the callbacks, so neither of these may raise a count.
    operation->InvokeCoroutine();
    operation->CleanCoroutine();
    EXPECT_EQ(kind == 2 ? 1 : 0, record.completions);
    EXPECT_EQ(1, record.cleanups);
    // Not a preload operation: its priority stays 0.
    operation->SetPriority(5);
    EXPECT_EQ(0, operation->GetPriority());
    operation->Release();
    if (kind != 1)
      DeleteObject(behaviour);
  }
}

// A stand-in for the managed runtime's view of the preload thread: attached
// or not, and how deep in collector-safe regions. The runtime aborts when a
// thread in a safe region calls it where its own lock is contended, and
// cannot stop a thread that waits outside one.
struct FakeRuntimeThread
{
  static inline std::atomic<int32_t> attached{0};
  static inline std::atomic<int32_t> safeDepth{0};
  static inline std::atomic<int32_t> nestedEntries{0};
  static inline std::atomic<int32_t> callsFromSafeRegion{0};
  static inline std::atomic<int32_t> waitsOutsideSafeRegion{0};
  static inline std::thread::id mainThread;

  static void* Enter(void** stackData)
  {
    // fetch_add returns the depth before this entry, so anything but 0 means a region inside a
    // region. A null stackData is counted the same way but leaves the depth alone.
    if (stackData == nullptr || safeDepth.fetch_add(1) != 0)
      ++nestedEntries;
    return &safeDepth;
  }
  static void Leave(void* cookie, void**)
  {
    EXPECT_EQ(&safeDepth, cookie);
    --safeDepth;
  }
  // A call into the runtime (an instance, a handle, a class lookup).
  static void Call()
  {
    if (safeDepth.load() != 0)
      ++callsFromSafeRegion;
  }
  static void Sleep(double)
  {
    if (std::this_thread::get_id() != mainThread && attached.load() != 0 && safeDepth.load() == 0)
      ++waitsOutsideSafeRegion;
    std::this_thread::yield();
  }
};

// Calls the runtime on the preload thread, then has a main-thread step that
// the preload thread waits for.
class RuntimeCallingOperation : public PreloadOperation
{
public:
  void Perform() override { FakeRuntimeThread::Call(); }
  void IntegrateMainThread() override
  {
    // The preload thread is about to wait for this step: it must do so in a
    // safe region, or a collection here would wait for it for ever.
    for (int32_t i = 0; i < 10000000 && FakeRuntimeThread::safeDepth.load() == 0; ++i)
      std::this_thread::yield();
    // The depth is sampled before MarkDone, because that ends the preload thread's wait and lets
    // it leave the region. Exactly 1 also rules out nesting.
    waitedInSafeRegion = FakeRuntimeThread::safeDepth.load() == 1;
    MarkDone();
  }
  bool HasIntegrateMainThread() const override { return true; }
  bool MustCompleteNextFrame() const override { return false; }

  bool waitedInSafeRegion = false;
};

TEST_F(PreloadManagerTest, TheAttachedThreadCallsTheRuntimeInTheNormalStateAndWaitsInSafeRegions)
{
  // Its address serves as an identity and is never dereferenced here; it is static so that the
  // captureless hooks can name it.
  static int32_t domain;
  FakeRuntimeThread::mainThread = std::this_thread::get_id();
  SetPreloadScriptingHooks(PreloadScriptingHooks{
    [] { return reinterpret_cast<MonoDomain*>(&domain); },
    [](MonoDomain* attachedTo) {
      EXPECT_EQ(reinterpret_cast<MonoDomain*>(&domain), attachedTo);
      ++FakeRuntimeThread::attached;
      return true;
    },
    [] { --FakeRuntimeThread::attached; },
    &FakeRuntimeThread::Enter, &FakeRuntimeThread::Leave});
  // Replaces the sleep set in SetUp and has to come before the first update starts the thread, so
  // that its earliest waits are checked too.
  manager.SetSleepFunction(&FakeRuntimeThread::Sleep);

  // Two operations make the thread leave the region after one wait and call the runtime again for
  // the second, where a region left open would show in callsFromSafeRegion.
  RuntimeCallingOperation* operations[] = {new RuntimeCallingOperation(), new RuntimeCallingOperation()};
  for (RuntimeCallingOperation* operation : operations)
    manager.AddToQueue(operation);
  ASSERT_TRUE(StepUntil([&] { return operations[1]->GetReferenceCount() == 1; }));
  // Stop comes before the hooks are cleared, because the thread detaches through them on its way
  // out; the attached count of 0 below confirms it.
  manager.Stop();
  SetPreloadScriptingHooks(PreloadScriptingHooks{});

  EXPECT_EQ(0, FakeRuntimeThread::attached.load());
  EXPECT_EQ(0, FakeRuntimeThread::safeDepth.load());
  EXPECT_EQ(0, FakeRuntimeThread::callsFromSafeRegion.load());
  EXPECT_EQ(0, FakeRuntimeThread::nestedEntries.load());
  EXPECT_EQ(0, FakeRuntimeThread::waitsOutsideSafeRegion.load());
  for (RuntimeCallingOperation* operation : operations)
  {
    EXPECT_TRUE(operation->waitedInSafeRegion);
    operation->Release();
  }
}

// Laid out by hand from the field table: the name, then "m_Assets" as a
// count and one file-relative reference (file id, path id) per entry.
TEST(PreloadDataLayout, BytesAndTypeTreeFollowTheFieldTable)
{
  PreloadTestClasses classes;
  PreloadData* data = CreateTestObject<PreloadData>();
  data->SetName("p");
  data->m_Assets.resize(2);
  ByteBuilder b;
  // The name takes a length of 4 bytes, one character and 3 bytes of padding; the list takes a
  // count and two references of 8 bytes. That makes 28 bytes, and both references are zero because
  // resize leaves them null.
  b.I32(1).U8('p').AlignTo(4);
  b.I32(2).I32(0).I32(0).I32(0).I32(0);
  EXPECT_EQ(b.Data(), WriteStream<StreamWriteTransfer>(*data));
  EXPECT_EQ(b.Size(), ReadStream<StreamReadTransfer>(b.Data(), *data));
  EXPECT_EQ(2u, data->m_Assets.size());

  TypeTree tree;
  GenerateTypeTree(*data, tree, kNoTransferInstructionFlags);
  const TypeTree* assets = FindTypeTreeNodeByPath(tree, "m_Assets");
  const TypeTree* element = FindTypeTreeNodeByPath(tree, "m_Assets.Array.data");
  ASSERT_TRUE(assets != nullptr && element != nullptr);
  EXPECT_EQ("vector", assets->typeName);
  EXPECT_EQ("PPtr<Object>", element->typeName);
  DeleteObject(data);
}

// --- A level load on the preload thread ------------------------------------------------------

class LevelLoad : public PreloadManagerTest
{
protected:
  PreloadTestClasses classes;
  CurrentFolderFixture folder;
  StandalonePersistentManager persistent{0, 2};

  void SetUp() override
  {
    PreloadManagerTest::SetUp();
    LoadTestLog::Reset();
    persistent.SetThreadedLoadTiming(ThreadedLoadTiming{&SteppedClock::Now, &SteppedWaits::Sleep});
  }

  // Performs a first-level load of mainData to its end.
  LoadLevelOperation* LoadFirstLevel()
  {
    LoadLevelOperation* operation =
      new LoadLevelOperation("mainData", "sharedassets0.assets", 0, LoadLevelOperation::kLoadFirstLevel, false);
    manager.AddToQueue(operation);
    EXPECT_TRUE(StepUntil([&] { return operation->GetReferenceCount() == 1; }));
    return operation;
  }

  LoadTestNode* Loaded(const LoadLevelOperation& operation, size_t index)
  {
    // Gives null for an index past the end, an id with no live object or an object of another
    // class, so a test can check the result instead of crashing on a short load.
    return index < operation.m_LoadedInstanceIDs.size()
             ? dynamic_cast<LoadTestNode*>(FindObjectById(operation.m_LoadedInstanceIDs[index]))
             : nullptr;
  }

  void DeleteEverythingLoaded(const LoadLevelOperation& operation)
  {
    std::vector<int32_t> ids = operation.m_LoadedInstanceIDs;
    for (const char* path : {"sharedassets0.assets"})
    {
      for (int32_t localID : {1, 2, 3})
        ids.push_back(persistent.LocalIdToInstanceId(path, localID));
    }
    for (int32_t id : ids)
    {
      if (Object* object = FindObjectById(id))
        DeleteObject(object);
    }
  }
};

template<class T>
T* MakeNode(int32_t value)
{
  T* node = CreateTestObject<T>();
  node->m_Value = value;
  return node;
}

// "sharedassets0.assets": 1 PreloadData listing 2; 2 and 3 LoadTestNode.
// "mainData": 1 LoadTestBehaviour -> 3 LoadTestBody -> 2 LoadTestNode, 4
// LoadTestNode -> shared 3 (with shared assets only).
bool WriteLevelFolder(const CurrentFolderFixture& folder, bool sharedAssets)
{
  LoadTestNode* sharedTwo = MakeNode<LoadTestNode>(2);
  LoadTestNode* sharedThree = MakeNode<LoadTestNode>(3);
  PreloadData* preload = CreateTestObject<PreloadData>();
  preload->m_Assets.push_back(PPtr<Object>(sharedTwo));

  LoadTestBehaviour* behaviour = MakeNode<LoadTestBehaviour>(10);
  LoadTestNode* node = MakeNode<LoadTestNode>(20);
  LoadTestBody* body = MakeNode<LoadTestBody>(30);
  LoadTestNode* outward = MakeNode<LoadTestNode>(40);
  behaviour->m_Reference = body;
  body->m_Reference = node;

  bool written = true;
  SerializedFileWriter level;
  if (sharedAssets)
  {
    SerializedFileWriter shared;
    shared.AddObject(1, *preload);
    shared.AddObject(2, *sharedTwo);
    shared.AddObject(3, *sharedThree);
    written = shared.WriteToFile(folder.Child("sharedassets0.assets"));
    outward->m_Reference = sharedThree;
    // sharedThree is not an object of mainData, so the reference to it is written as an external
    // file plus local id 3 there.
    level.MapReference(sharedThree->GetInstanceID(), level.AddExternal("sharedassets0.assets"), 3);
  }
  level.AddObject(1, *behaviour);
  level.AddObject(2, *node);
  level.AddObject(3, *body);
  level.AddObject(4, *outward);
  written = level.WriteToFile(folder.Child("mainData")) && written;

  // With the originals gone, whatever the tests later find by id was read from the files.
  for (Object* object : std::initializer_list<Object*>{sharedTwo, sharedThree, preload, behaviour, node, body, outward})
    DeleteObject(object);
  return written;
}

TEST_F(LevelLoad, AFirstLevelIsReadOnThePreloadThreadAndPostLoadedOnTheMainThreadInGroupOrder)
{
  ASSERT_TRUE(WriteLevelFolder(folder, true));
  LogCapture log;
  LoadLevelOperation* operation = LoadFirstLevel();
  EXPECT_TRUE(operation->IsDone());
  EXPECT_EQ(1.0f, operation->GetProgress());
  // The PreloadData is object 1 of the shared file and lists object 2, so that one id is expected
  // here; object 3 is reached through a reference alone and is checked below.
  EXPECT_EQ((std::vector<int32_t>{persistent.LocalIdToInstanceId("sharedassets0.assets", 2)}),
            operation->m_PreloadInstanceIDs);
  ASSERT_EQ(4u, operation->m_LoadedInstanceIDs.size());
  for (size_t i = 0; i < 4; ++i)
  {
    LoadTestNode* node = Loaded(*operation, i);
    ASSERT_NE(nullptr, node) << i;
    EXPECT_EQ("BrimoPreload", node->m_ReadOnThread);
    EXPECT_TRUE(node->m_PostLoadedOnMainThread);
    EXPECT_EQ(kPostLoadThreaded, node->m_LastPostLoadMode);
    EXPECT_FALSE(node->IsPersistent());
  }
  EXPECT_EQ(20, Loaded(*operation, 1)->m_Value);
  EXPECT_NE(nullptr, FindObjectById(persistent.LocalIdToInstanceId("sharedassets0.assets", 3)));
  // The level's objects: assets, then rigid bodies, then script behaviours.
  const std::vector<int32_t>& order = LoadTestLog::postLoadClassIds;
  // Shared objects may be logged first, so the last four entries are compared. The file holds
  // behaviour, node, body, node; the log has to end with node, node, body, behaviour, so grouping
  // wins over file order.
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ((std::vector<int32_t>{LoadTestNode::kClassID, LoadTestNode::kClassID, LoadTestBody::kClassID,
                                  LoadTestBehaviour::kClassID}),
            std::vector<int32_t>(order.end() - 4, order.end()));
  EXPECT_TRUE(log.Take().empty());
  DeleteEverythingLoaded(*operation);
  operation->Release();
}

// The procedural texture system as the loader sees it: generation queued by
// the level ends only after the main thread has stepped the system.
struct ProceduralWaitRecord
{
  // The hooks capture nothing and share their state through these statics. The counters and the
  // flag are atomic because both threads use them during the load; progress and scale are set
  // during it and read after it.
  static inline std::atomic<int> waits{0};
  static inline std::atomic<int> updates{0};
  static inline std::atomic<bool> idle{true};
  static inline std::atomic<float>* progress = nullptr;
  static inline float scale = 0;
};

TEST_F(LevelLoad, TheLoadWaitsForQueuedProceduralGenerationBeforeItCompletes)
{
  // The wait hook below spins without a limit of its own, so a load that never gets its updates
  // would hang without a watchdog.
  TestWatchdog watchdog;
  ASSERT_TRUE(WriteLevelFolder(folder, true));
  using R = ProceduralWaitRecord;
  R::waits = 0;
  R::updates = 0;
  R::idle = false;  // the level's materials queued work
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  hooks.substanceIsIdle = [] { return R::idle.load(); };
  // The third update ends the generation, so the waiting thread cannot get on before the main
  // thread has stepped the system three times.
  hooks.substanceUpdate = [](bool) {
    if (++R::updates >= 3)
      R::idle = true;
  };
  hooks.substanceWaitForAll = [](std::atomic<float>* progress, float scale) {
    ++R::waits;
    R::progress = progress;
    R::scale = scale;
    // Generation finishes only through the main thread's steps.
    while (!R::idle)
      std::this_thread::yield();
  };
  LoadLevelOperation* operation = LoadFirstLevel();
  EXPECT_EQ(1, R::waits.load());
  EXPECT_GE(R::updates.load(), 3);
  // The wait is given the operation's own progress value to write to, with 0.9 as its scale, below
  // the 1.0 of a finished load.
  EXPECT_EQ(&operation->GetProgressValue(), R::progress);
  EXPECT_FLOAT_EQ(0.9f, R::scale);
  EXPECT_TRUE(operation->IsDone());
  // Once idle, the main-thread step leaves the system to the player loop.
  const int updates = R::updates.load();
  manager.UpdatePreloadingSingleStep(false);
  EXPECT_EQ(updates, R::updates.load());
  // The hooks outlive this test, so they are taken back before a later one runs its own load.
  hooks.substanceIsIdle = nullptr;
  hooks.substanceUpdate = nullptr;
  hooks.substanceWaitForAll = nullptr;
  DeleteEverythingLoaded(*operation);
  operation->Release();
}

TEST_F(LevelLoad, MissingOrEmptySharedAssetsGiveNoPreloadIdsAndNoError)
{
  enum SharedAssets { kMissing, kNoObjects };
  for (SharedAssets shared : {kMissing, kNoObjects})
  {
    ASSERT_TRUE(WriteLevelFolder(folder, false));
    if (shared == kNoObjects)
    {
      SerializedFileWriter empty;
      ASSERT_TRUE(empty.WriteToFile(folder.Child("sharedassets0.assets")));
    }
    LogCapture log;
    LoadLevelOperation* operation = LoadFirstLevel();
    EXPECT_TRUE(operation->IsDone()) << shared;
    EXPECT_TRUE(operation->m_PreloadInstanceIDs.empty()) << shared;
    ASSERT_EQ(4u, operation->m_LoadedInstanceIDs.size()) << shared;
    // Index 3 is the node that would refer to the shared file; here its reference was left null,
    // and it has to load all the same.
    EXPECT_NE(nullptr, Loaded(*operation, 3)) << shared;
    EXPECT_TRUE(log.Take().empty()) << shared;
    DeleteEverythingLoaded(*operation);
    operation->Release();
    persistent.UnloadStream("mainData");
    persistent.UnloadStream("sharedassets0.assets");
  }
}

// --- Which objects of a level file are read ----------------------------------------------

// Manager classes of a level file, registered under the engine's manager bases.
class TestLevelManager : public LoadTestNode
{
  BRIMO_OBJECT_CLASS(TestLevelManager, LoadTestNode, 1111)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TestLevelManager(MemLabelId label, ObjectCreationMode mode) : LoadTestNode(label, mode) {}
};
class TestLightmapSettings : public LoadTestNode
{
  BRIMO_OBJECT_CLASS(TestLightmapSettings, LoadTestNode, 157)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TestLightmapSettings(MemLabelId label, ObjectCreationMode mode) : LoadTestNode(label, mode) {}
};
class TestGlobalManager : public LoadTestNode
{
  BRIMO_OBJECT_CLASS(TestGlobalManager, LoadTestNode, 1112)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TestGlobalManager(MemLabelId label, ObjectCreationMode mode) : LoadTestNode(label, mode) {}
};
template<class TransferFunction>
void TestLevelManager::Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
template<class TransferFunction>
void TestLightmapSettings::Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
template<class TransferFunction>
void TestGlobalManager::Transfer(TransferFunction& transfer) { Super::Transfer(transfer); }
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TestLevelManager)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TestLightmapSettings)
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(TestGlobalManager)

class ManagerClasses
{
public:
  ManagerClasses() : m_Previous(SetCurrentClassRegistry(&m_Registry))
  {
    Object::RegisterClass();
    RegisterTestObjectClass<LoadTestNode>();
    RegisterObjectClass(LevelGameManager::kClassID, Object::kClassID, "LevelGameManager", 0, nullptr, true);
    RegisterObjectClass(GlobalGameManager::kClassID, Object::kClassID, "GlobalGameManager", 0, nullptr, true);
    // In C++ these classes derive from LoadTestNode; their tie to a manager base exists just in
    // the registry, through the base id given here. Bases are registered before the classes that
    // name them, and StartClassSystem comes after all of them.
    Register<TestLevelManager>(LevelGameManager::kClassID);
    Register<TestLightmapSettings>(LevelGameManager::kClassID);
    Register<TestGlobalManager>(GlobalGameManager::kClassID);
    StartClassSystem();
  }
  // Puts the previous registry back before m_Registry is destroyed, so the current one does not
  // dangle.
  ~ManagerClasses() { SetCurrentClassRegistry(m_Previous); }

private:
  template<class T>
  static void Register(int32_t baseClassID)
  {
    RegisterObjectClass(T::kClassID, baseClassID, T::GetClassStringStatic(), int32_t(sizeof(T)), &ProduceObject<T>, false);
  }

  // Declared before m_Previous, whose initialiser already installs this registry and so needs it
  // constructed.
  ClassRegistry m_Registry;
  ClassRegistry* m_Previous;
};

TEST(CollectLevelObjects, GlobalManagersAreLeftOutAndAnAdditiveLoadKeepsOnlyTheLightmapSettings)
{
  ManagerClasses classes;
  CurrentFolderFixture folder;
  StandalonePersistentManager persistent{0, 2};
  // The vector's order sets the local ids 1 to 5: 2 is the global manager, 3 the level manager and
  // 4 the lightmap settings.
  std::vector<Object*> objects = {CreateTestObject<LoadTestNode>(), CreateTestObject<TestGlobalManager>(),
                                  CreateTestObject<TestLevelManager>(), CreateTestObject<TestLightmapSettings>(),
                                  CreateTestObject<LoadTestNode>()};
  SerializedFileWriter writer;
  for (size_t i = 0; i < objects.size(); ++i)
    writer.AddObject(int32_t(i + 1), *objects[i]);
  ASSERT_TRUE(writer.WriteToFile(folder.Child("level1")));
  for (Object* object : objects)
    DeleteObject(object);

  struct Case
  {
    int32_t kind;
    std::vector<int32_t> localIDs;
    std::vector<int32_t> managerPositions;
  };
  // Positions are indexes into the collected ids, not local ids: in {1, 3, 4, 5} the managers 3
  // and 4 stand at 1 and 2. The additive load drops 3 as well, which moves 4 to position 1.
  const Case cases[] = {{LoadLevelOperation::kLoadLevel, {1, 3, 4, 5}, {1, 2}},
                        {LoadLevelOperation::kLoadAdditiveLevel, {1, 4, 5}, {1}}};
  for (const Case& c : cases)
  {
    std::vector<int32_t> localIDs;
    std::vector<int32_t> positions;
    CollectLevelObjects("level1", c.kind, localIDs, positions);
    EXPECT_EQ(c.localIDs, localIDs) << c.kind;
    EXPECT_EQ(c.managerPositions, positions) << c.kind;
  }
  std::vector<int32_t> localIDs;
  std::vector<int32_t> positions;
  // For a file that does not exist both lists stay empty, so the lists alone do not tell it from a
  // file with nothing to load.
  CollectLevelObjects("missing", LoadLevelOperation::kLoadLevel, localIDs, positions);
  EXPECT_TRUE(localIDs.empty() && positions.empty());
}
}
