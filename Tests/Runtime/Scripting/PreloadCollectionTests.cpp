// The main thread waiting on the preload thread while that thread starts a
// managed collection: the collection must be able to stop the main thread,
// so the wait has to be collector-safe, or neither thread moves again.
#include <gtest/gtest.h>
#include <atomic>
#include <string>
#include <thread>
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptThreadAttach.h"
#include "Tests/Runtime/Scripting/ScriptingTestSupport.h"

namespace
{
// Collects the whole managed heap on the preload thread (which holds the
// integration lock meanwhile) once the main thread has gone into its wait.
class CollectingOperation : public PreloadOperation
{
public:
  explicit CollectingOperation(const std::atomic<bool>& mainWaits) : m_MainWaits(mainWaits) {}
  void Perform() override
  {
    performing = true;
    while (!m_MainWaits.load())
      Thread::Sleep(0.001);
    mono_gc_collect(mono_gc_max_generation());
    MarkDone();
  }
  void IntegrateMainThread() override {}
  bool HasIntegrateMainThread() const override { return false; }
  bool MustCompleteNextFrame() const override { return true; }

  std::atomic<bool> performing{false};

private:
  const std::atomic<bool>& m_MainWaits;
};

class PreloadCollection : public testing::TestWithParam<const char*>
{
protected:
  void SetUp() override
  {
    ASSERT_TRUE(StartScriptingRuntime());
    InstallPreloadThreadScriptHooks();
  }
  void TearDown() override { SetPreloadScriptingHooks(PreloadScriptingHooks{}); }
};
}

TEST_P(PreloadCollection, TheMainThreadsWaitLetsAPreloadThreadCollectionFinish)
{
  const std::string wait = GetParam();
  PreloadManager manager;
  std::atomic<bool> mainWaits{false};
  CollectingOperation* operation = new CollectingOperation(mainWaits);
  manager.AddToQueue(operation);
  // The first step starts the thread, which then waits for the main thread.
  manager.UpdatePreloadingSingleStep(false);
  while (!operation->performing.load())
    std::this_thread::yield();
  mainWaits = true;
  if (wait == "WaitForAllAsyncOperationsToComplete")
  {
    manager.WaitForAllAsyncOperationsToComplete();
  }
  else
  {
    manager.LockPreloading();
    manager.UnlockPreloading();
  }
  EXPECT_TRUE(operation->IsDone());
  manager.Stop();
  operation->Release();
}

INSTANTIATE_TEST_SUITE_P(MainThreadWaits, PreloadCollection,
                         testing::Values("WaitForAllAsyncOperationsToComplete", "LockPreloading"));
