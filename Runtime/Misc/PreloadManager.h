#pragma once
// PreloadManager: runs level loads, asset-bundle loads and asset clean-ups
// as queued asynchronous operations. One background thread, "BrimoPreload",
// takes one operation at a time (highest priority first, then the oldest)
// and reads its objects from disk; the main thread, once per frame,
// integrates what was read within a time slice chosen by the background
// loading priority, runs the operation's main-thread step and completes the
// finished operations (their completion callbacks run there).
//
// Locks: the queue mutex guards the queue, the processed list and the
// current operation, and is never held while an operation runs, a
// callback runs or an operation is released. The preload
// thread holds the integration mutex for a whole operation; the main thread
// takes it only through LockPreloading, polling so that a waiting operation
// can still be integrated.
//
// A frame never waits for disk reads unless an operation must complete by
// the next frame: then UpdatePreloading waits for the whole queue.
//
// Every wait of the main thread on the preload thread (the sleeps between
// steps, joining it) is a blocking wait (BlockingWait.h): the preload thread
// may start a collection, which must not wait for the main thread.

#include <atomic>
#include <cstdint>
#include <string_view>
#include <vector>
#include "Runtime/Misc/AsyncOperation.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/LabeledString.h"

// An operation the preload thread performs.
class PreloadOperation : public AsyncOperation
{
public:
  // The manager picks the queued operation of the highest priority first.
  int32_t GetPriority() const override { return m_Priority.load(std::memory_order_relaxed); }
  void SetPriority(int32_t priority) override { m_Priority.store(priority, std::memory_order_relaxed); }

  // On the preload thread, holding the manager's integration mutex.
  virtual void Perform() = 0;
  // On the main thread, while the preload thread waits for it.
  virtual void IntegrateMainThread() = 0;
  virtual bool HasIntegrateMainThread() const = 0;
  virtual bool MustCompleteNextFrame() const = 0;

private:
  std::atomic<int32_t> m_Priority{0};
};

// The level and asset-bundle load. Kinds: 0 a level in place of the current
// one, 1 a level added to the current one, 2 the first level at start-up, 3
// an asset bundle's asset.
class LoadLevelOperation : public PreloadOperation
{
public:
  enum Kind : int32_t
  {
    kLoadLevel = 0,
    kLoadAdditiveLevel = 1,
    kLoadFirstLevel = 2,
    kLoadAssetBundleAsset = 3
  };

  LoadLevelOperation(std::string_view levelPath, std::string_view sharedAssetsPath, int32_t levelIndex, int32_t kind,
                     bool mustCompleteNextFrame);

  void Perform() override;
  void IntegrateMainThread() override;
  bool HasIntegrateMainThread() const override { return !m_LevelPath.empty(); }
  bool MustCompleteNextFrame() const override { return m_MustCompleteNextFrame; }

  int32_t GetLevelIndex() const { return m_LevelIndex; }
  int32_t GetKind() const { return m_Kind; }
  const LabeledString& GetLevelPath() const { return m_LevelPath; }
  const LabeledString& GetSharedAssetsPath() const { return m_SharedAssetsPath; }

  std::vector<int32_t> m_PreloadInstanceIDs;
  std::vector<int32_t> m_LevelManagerInstanceIDs;
  std::vector<int32_t> m_LoadedInstanceIDs;

private:
  void ReadPreloadData();

  int32_t m_LevelIndex;
  LabeledString m_LevelPath;
  LabeledString m_SharedAssetsPath;
  int32_t m_Kind;
  bool m_MustCompleteNextFrame;
  LoadProgress m_Progress;
};

// Collects the shared assets no longer referenced, on the main thread.
class UnloadUnusedAssetsOperation : public PreloadOperation
{
public:
  void Perform() override {}
  void IntegrateMainThread() override;
  bool HasIntegrateMainThread() const override { return true; }
  bool MustCompleteNextFrame() const override { return false; }
};

// The level's loadable local ids in file order, leaving out global managers
// and, in an additive load (kind 1), level managers other than the lightmap
// settings; managerPositions gets the positions of the level managers kept.
void CollectLevelObjects(std::string_view levelPath, int32_t kind, std::vector<int32_t>& localIDs,
                         std::vector<int32_t>& managerPositions);

// How the preload thread reaches the managed runtime, set by the scripting
// host; empty entries keep the thread out of managed code.
struct PreloadScriptingHooks
{
  MonoDomain* (*currentDomain)();
  // False when the thread could not attach: it then neither calls the
  // runtime nor detaches.
  bool (*attach)(MonoDomain* domain);
  void (*detach)();
  // While attached the thread waits for work, for locks and for the main
  // thread inside these regions (see BlockingWait.h), or a collection on the
  // main thread would wait for it; it calls the runtime outside them.
  // stackData lies in the calling frame.
  void* (*enterSafeRegion)(void** stackData);
  void (*leaveSafeRegion)(void* cookie, void** stackData);
};
void SetPreloadScriptingHooks(const PreloadScriptingHooks& hooks);

class PreloadManager
{
public:
  static constexpr size_t kThreadStackSize = 512 * 1024;

  PreloadManager();
  ~PreloadManager();
  PreloadManager(const PreloadManager&) = delete;
  PreloadManager& operator=(const PreloadManager&) = delete;

  // Retains the operation and appends it to the queue.
  void AddToQueue(PreloadOperation* operation);

  // Once per frame (main thread).
  void UpdatePreloading();
  void UpdatePreloadingSingleStep(bool stopping);
  void WaitForAllAsyncOperationsToComplete();

  // Exclusive use of the integration mutex by the main thread (already
  // given inside an operation's main-thread step, which may call it).
  void LockPreloading();
  void UnlockPreloading();
  // Whether an operation is being performed (the mutex is held elsewhere).
  bool IsPreloading() { return m_IntegrationMutex.IsLocked(); }
  // Whether an operation is being performed or waits in the queue.
  bool HasCurrentOrQueuedOperation();

  // Stops the thread: queued operations get their clean-up callback, never
  // their completion callback.
  void Stop();

  // The background-loading priority (0 low, 1 below normal, 2 normal, 4
  // high); applied at once to a running thread.
  void SetThreadPriority(int32_t priority) { m_Thread.SetPriority(priority); }
  int32_t GetThreadPriority() const { return m_Thread.GetPriority(); }
  // The integration time slice in seconds for a priority.
  static double IntegrationTimeSlice(int32_t priority);

  bool IsThreadRunning() const { return m_Thread.IsRunning(); }

  // The sleeps of the waiting loops (tests step both threads with their own).
  void SetSleepFunction(void (*sleep)(double seconds)) { m_Sleep = sleep; }

private:
  static void* ThreadEntry(void* self);
  void Run();
  PreloadOperation* TakeNextOperation();
  void CompleteProcessedOperations();

  Thread m_Thread;
  Semaphore m_IntegrationDone;
  Mutex m_QueueMutex;
  Mutex m_IntegrationMutex;
  std::vector<PreloadOperation*> m_Queue;
  std::vector<PreloadOperation*> m_Processed;
  PreloadOperation* m_Current;
  std::atomic<PreloadOperation*> m_WaitingForMainThread;
  MonoDomain* m_Domain;
  void (*m_Sleep)(double seconds);
  // Main thread only: set while an operation's main-thread step runs.
  bool m_IntegratingOnMainThread = false;
  int32_t m_LocksInsideIntegration = 0;
};

// The one manager, made on first call.
PreloadManager& GetPreloadManager();
PreloadManager* GetPreloadManagerPtr();
void DeletePreloadManager();
// Stops the manager when it exists.
void StopPreloadManager();

// Queues a level load; the operation comes back with the caller's reference.
LoadLevelOperation* LoadLevelAsync(std::string_view levelPath, std::string_view sharedAssetsPath, int32_t levelIndex,
                                   int32_t kind, bool mustCompleteNextFrame);
// Queues an asset clean-up; the caller's reference comes back.
UnloadUnusedAssetsOperation* UnloadUnusedAssetsAsync();
