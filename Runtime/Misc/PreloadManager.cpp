#include "Runtime/Misc/PreloadManager.h"
#include <algorithm>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Threads/BlockingWait.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
PreloadManager* gPreloadManager = nullptr;
PreloadScriptingHooks gScriptingHooks = {};

// Reads move a level load's progress from 0 towards 0.9; the main-thread
// step brings the rest.
constexpr float kLevelReadWeight = 0.9f;

void RunProceduralTextures(bool stopping)
{
  PlayerLoopHooks& hooks = GetPlayerLoopHooks();
  if (hooks.substanceUpdate == nullptr)
    return;
  // Values set this frame are only dropped by the player loop's own call.
  if (hooks.substanceIsIdle != nullptr && hooks.substanceIsIdle())
    return;
  hooks.substanceUpdate(stopping);
}

// The loading thread waits for the generation the level's materials queued.
void WaitForProceduralTextures(std::atomic<float>& progress, float scale)
{
  if (PlayerLoopHooks& hooks = GetPlayerLoopHooks(); hooks.substanceWaitForAll != nullptr)
    BlockingWait([&] { hooks.substanceWaitForAll(&progress, scale); });
}
}

void SetPreloadScriptingHooks(const PreloadScriptingHooks& hooks)
{
  gScriptingHooks = hooks;
}

// --- Level and bundle loads ---------------------------------------------------------

LoadLevelOperation::LoadLevelOperation(std::string_view levelPath, std::string_view sharedAssetsPath,
                                       int32_t levelIndex, int32_t kind, bool mustCompleteNextFrame)
  : m_LevelIndex(levelIndex)
  , m_LevelPath(MakeLabeledString(levelPath, kMemSerialization))
  , m_SharedAssetsPath(MakeLabeledString(sharedAssetsPath, kMemSerialization))
  , m_Kind(kind)
  , m_MustCompleteNextFrame(mustCompleteNextFrame)
{
}

void LoadLevelOperation::ReadPreloadData()
{
  PersistentManager& manager = GetPersistentManager();
  const int32_t id = manager.LocalIdToInstanceId(m_SharedAssetsPath, 1);
  Object* object = FindObjectByIdLocked(id);
  if (object == nullptr)
    object = manager.ReadObjectThreaded(id);
  // Anything else under local id 1 simply gives no preload ids.
  if (const PreloadData* preload = dynamic_cast<const PreloadData*>(object))
  {
    for (const PPtr<Object>& asset : preload->m_Assets)
      m_PreloadInstanceIDs.push_back(asset.GetInstanceID());
  }
}

void LoadLevelOperation::Perform()
{
  PersistentManager& manager = GetPersistentManager();
  if (!m_SharedAssetsPath.empty())
    ReadPreloadData();

  std::vector<int32_t> levelLocalIDs;
  std::vector<int32_t> managerPositions;
  if (!m_LevelPath.empty())
    CollectLevelObjects(m_LevelPath, m_Kind, levelLocalIDs, managerPositions);

  m_Progress.value = &GetProgressValue();
  m_Progress.weight = kLevelReadWeight;
  m_Progress.done = 0;
  m_Progress.total = int32_t(m_PreloadInstanceIDs.size() + levelLocalIDs.size());

  manager.ReadObjectsThreaded(m_PreloadInstanceIDs.data(), m_PreloadInstanceIDs.size(), &m_Progress);

  if (m_LevelPath.empty())
  {
    manager.WaitForIntegration();
    MarkDone();
    return;
  }

  dynamic_array<int32_t> localIDs(kMemTempAlloc);
  dynamic_array<int32_t> instanceIDs(kMemTempAlloc);
  // A missing shared-assets file only means the level has none.
  if (!m_SharedAssetsPath.empty())
    manager.LoadFileThreaded(m_SharedAssetsPath, localIDs, instanceIDs, -1, false, &m_Progress);
  manager.WaitForIntegration();

  localIDs.assign(levelLocalIDs.data(), levelLocalIDs.data() + levelLocalIDs.size());
  manager.LoadFileThreaded(m_LevelPath, localIDs, instanceIDs, int32_t(localIDs.size()), true, &m_Progress);
  m_LoadedInstanceIDs.assign(instanceIDs.begin(), instanceIDs.end());
  // A level file that cannot be opened reads nothing: no ids to pick from.
  for (int32_t position : managerPositions)
  {
    if (size_t(position) < m_LoadedInstanceIDs.size())
      m_LevelManagerInstanceIDs.push_back(m_LoadedInstanceIDs[position]);
  }
  WaitForProceduralTextures(GetProgressValue(), kLevelReadWeight);
  SetProgress(kLevelReadWeight);
}

void LoadLevelOperation::IntegrateMainThread()
{
  if (m_LevelPath.empty())
    GetPersistentManager().IntegrateThreadedObjects();
  else if (m_Kind == kLoadLevel)
    PlayerLoadLevel(m_LevelIndex, m_LevelPath, m_LevelManagerInstanceIDs);
  else if (m_Kind == kLoadAdditiveLevel)
    LoadAdditiveLevel(m_LevelPath, m_LoadedInstanceIDs);
  else if (m_Kind == kLoadFirstLevel)
    LoadFirstSceneManagers(m_LevelManagerInstanceIDs);
  MarkDone();
}

void UnloadUnusedAssetsOperation::IntegrateMainThread()
{
  GarbageCollectSharedAssets(true);
  MarkDone();
}

void CollectLevelObjects(std::string_view levelPath, int32_t kind, std::vector<int32_t>& localIDs,
                         std::vector<int32_t>& managerPositions)
{
  PersistentManager& manager = GetPersistentManager();
  PersistentMainAutoLock lock;
  SerializedFile* file = manager.GetSerializedFileAtPath(levelPath);
  if (file == nullptr)
    return;
  dynamic_array<LocalIdentifierInFileType> all(kMemTempAlloc);
  file->GetAllFileIDs(all);
  for (LocalIdentifierInFileType localID : all)
  {
    const int32_t classID = file->GetStoredClassId(localID);
    if (Object::IsClassDerivedFrom(classID, GlobalGameManager::kClassID))
      continue;
    if (Object::IsClassDerivedFrom(classID, LevelGameManager::kClassID))
    {
      if (kind == LoadLevelOperation::kLoadAdditiveLevel && classID != kLightmapSettingsClassID)
        continue;
      managerPositions.push_back(int32_t(localIDs.size()));
    }
    localIDs.push_back(localID);
  }
}

// --- The manager ----------------------------------------------------------------------

PreloadManager::PreloadManager()
  : m_IntegrationDone(0, 255), m_Current(nullptr), m_WaitingForMainThread(nullptr), m_Domain(nullptr),
    m_Sleep(&Thread::Sleep)
{
  m_Thread.SetName("BrimoPreload");
}

PreloadManager::~PreloadManager()
{
  Stop();
}

void PreloadManager::AddToQueue(PreloadOperation* operation)
{
  operation->Retain();
  Mutex::AutoLock lock(m_QueueMutex);
  m_Queue.push_back(operation);
}

double PreloadManager::IntegrationTimeSlice(int32_t priority)
{
  switch (priority)
  {
    case kLowPriority: return 0.002;
    case kBelowNormalPriority: return 0.004;
    case kNormalPriority: return 0.010;
    case kHighPriority: return 0.050;
    default: return 0.004;
  }
}

void* PreloadManager::ThreadEntry(void* self)
{
  PreloadManager& manager = *static_cast<PreloadManager*>(self);
  const bool attached =
    gScriptingHooks.attach != nullptr && manager.m_Domain != nullptr && gScriptingHooks.attach(manager.m_Domain);
  // Loads call the runtime (script instances, handles, class lookups), which
  // only a thread in the normal state may do: the thread is collector-safe
  // only while it waits (for work, for the main thread, for a lock).
  if (attached)
    SetThreadSafeRegionFunctions(gScriptingHooks.enterSafeRegion, gScriptingHooks.leaveSafeRegion);
  manager.Run();
  SetThreadSafeRegionFunctions(nullptr, nullptr);
  if (attached && gScriptingHooks.detach != nullptr)
    gScriptingHooks.detach();
  return nullptr;
}

PreloadOperation* PreloadManager::TakeNextOperation()
{
  Mutex::AutoLock lock(m_QueueMutex);
  if (m_Queue.empty())
    return nullptr;
  // The first of the highest priority: max_element keeps the earliest of equals.
  auto best = std::max_element(m_Queue.begin(), m_Queue.end(), [](PreloadOperation* a, PreloadOperation* b) {
    return a->GetPriority() < b->GetPriority();
  });
  PreloadOperation* operation = *best;
  m_Queue.erase(best);
  m_Current = operation;
  return operation;
}

void PreloadManager::Run()
{
  while (!m_Thread.IsQuitSignaled())
  {
    PreloadOperation* operation = TakeNextOperation();
    if (operation == nullptr)
    {
      BlockingWait([this] { m_Sleep(0.1); });
      continue;
    }
    // The main thread holds it while it integrates, which may collect.
    LockAsBlockingWait(m_IntegrationMutex);
    operation->Perform();
    if (operation->HasIntegrateMainThread())
    {
      m_WaitingForMainThread.store(operation);
      // Polled with the sleep, not slept on the semaphore's word: a
      // collection on the main thread may stop this thread by a signal, and
      // the thread sanitizer delivers signals only in calls it intercepts.
      BlockingWait([this] {
        while (!m_IntegrationDone.TryWait())
          m_Sleep(0.001);
      });
    }
    {
      Mutex::AutoLock lock(m_QueueMutex);
      m_Processed.push_back(operation);
      m_Current = nullptr;
    }
    m_IntegrationMutex.Unlock();
  }
}

void PreloadManager::UpdatePreloadingSingleStep(bool stopping)
{
  if (!m_Thread.IsRunning())
  {
    bool hasWork;
    {
      Mutex::AutoLock lock(m_QueueMutex);
      hasWork = !m_Queue.empty();
    }
    if (hasWork)
    {
      // A thread left over from an earlier stop is joined before a new start.
      BlockingWait([this] { m_Thread.WaitForExit(false); });
      m_Domain = gScriptingHooks.currentDomain != nullptr ? gScriptingHooks.currentDomain() : nullptr;
      m_Thread.SetPriority(kBelowNormalPriority);
      m_Thread.Run(&PreloadManager::ThreadEntry, this, kThreadStackSize);
    }
  }

  RunProceduralTextures(stopping);

  if (PersistentManager* manager = GetPersistentManagerPtr())
    manager->IntegrateThreadedObjectsTimed(IntegrationTimeSlice(m_Thread.GetPriority()));

  if (PreloadOperation* waiting = m_WaitingForMainThread.exchange(nullptr))
  {
    m_IntegratingOnMainThread = true;
    waiting->IntegrateMainThread();
    m_IntegratingOnMainThread = false;
    m_IntegrationDone.Signal();
  }

  CompleteProcessedOperations();
}

void PreloadManager::CompleteProcessedOperations()
{
  std::vector<PreloadOperation*> processed;
  {
    Mutex::AutoLock lock(m_QueueMutex);
    processed.swap(m_Processed);
  }
  for (PreloadOperation* operation : processed)
  {
    operation->InvokeCoroutine();
    operation->Release();
  }
}

void PreloadManager::UpdatePreloading()
{
  bool mustComplete = false;
  {
    Mutex::AutoLock lock(m_QueueMutex);
    for (PreloadOperation* operation : m_Queue)
      mustComplete = mustComplete || operation->MustCompleteNextFrame();
    if (m_Current != nullptr)
      mustComplete = mustComplete || m_Current->MustCompleteNextFrame();
  }
  if (mustComplete)
    WaitForAllAsyncOperationsToComplete();
  else
    UpdatePreloadingSingleStep(false);
}

void PreloadManager::WaitForAllAsyncOperationsToComplete()
{
  for (;;)
  {
    if (!m_IntegrationMutex.IsLocked())
    {
      bool idle;
      {
        Mutex::AutoLock lock(m_QueueMutex);
        idle = m_Current == nullptr && m_Queue.empty();
      }
      // The last operations may have finished since the step below: their
      // waiting coroutines resume before the wait ends.
      if (idle)
      {
        CompleteProcessedOperations();
        return;
      }
    }
    UpdatePreloadingSingleStep(false);
    PersistentManager* manager = GetPersistentManagerPtr();
    if (manager == nullptr || !manager->HasThreadedObjects())
      BlockingWait([this] { m_Sleep(0.02); });
  }
}

bool PreloadManager::HasCurrentOrQueuedOperation()
{
  Mutex::AutoLock lock(m_QueueMutex);
  return m_Current != nullptr || !m_Queue.empty();
}

void PreloadManager::LockPreloading()
{
  // Inside an operation's main-thread step the preload thread holds the
  // mutex and waits for this thread: the step already has exclusive use.
  if (m_IntegratingOnMainThread)
  {
    ++m_LocksInsideIntegration;
    return;
  }
  while (!m_IntegrationMutex.TryLock())
  {
    UpdatePreloadingSingleStep(false);
    BlockingWait([this] { m_Sleep(0.004); });
  }
}

void PreloadManager::UnlockPreloading()
{
  if (m_LocksInsideIntegration > 0)
  {
    --m_LocksInsideIntegration;
    return;
  }
  m_IntegrationMutex.Unlock();
}

void PreloadManager::Stop()
{
  m_Thread.SignalQuit();
  while (m_Thread.IsRunning())
  {
    UpdatePreloadingSingleStep(true);
    BlockingWait([this] { m_Sleep(0.01); });
  }
  // The ending thread detaches from the runtime, which may wait for a collection.
  BlockingWait([this] { m_Thread.WaitForExit(false); });
  CompleteProcessedOperations();
  // Clean-up callbacks and the releases run outside the queue lock: a
  // release may delete an operation whose destructor takes other locks.
  std::vector<PreloadOperation*> remaining;
  {
    Mutex::AutoLock lock(m_QueueMutex);
    remaining.swap(m_Queue);
    m_Processed.clear();
  }
  for (PreloadOperation* operation : remaining)
  {
    operation->CleanCoroutine();
    operation->Release();
  }
  m_Domain = nullptr;
}

// --- The single manager ------------------------------------------------------------------

PreloadManager& GetPreloadManager()
{
  if (gPreloadManager == nullptr)
    gPreloadManager = new PreloadManager();
  return *gPreloadManager;
}

PreloadManager* GetPreloadManagerPtr()
{
  return gPreloadManager;
}

void DeletePreloadManager()
{
  delete gPreloadManager;
  gPreloadManager = nullptr;
}

void StopPreloadManager()
{
  if (gPreloadManager != nullptr)
    gPreloadManager->Stop();
}

LoadLevelOperation* LoadLevelAsync(std::string_view levelPath, std::string_view sharedAssetsPath, int32_t levelIndex,
                                   int32_t kind, bool mustCompleteNextFrame)
{
  LoadLevelOperation* operation =
    new LoadLevelOperation(levelPath, sharedAssetsPath, levelIndex, kind, mustCompleteNextFrame);
  GetPreloadManager().AddToQueue(operation);
  return operation;
}

UnloadUnusedAssetsOperation* UnloadUnusedAssetsAsync()
{
  UnloadUnusedAssetsOperation* operation = new UnloadUnusedAssetsOperation();
  GetPreloadManager().AddToQueue(operation);
  return operation;
}
