/*
 * Turns a level name or index into files, queues the load and, once the data is read, swaps the
 * scene on the main thread. A replacing load marks the objects to keep, destroys the rest,
 * reconciles the manager slots, makes the new objects live and cleans up; an additive load skips
 * the destruction and merges lightmaps instead. Both go through IntegrateLevelFile. The state that
 * outlives a load is the set of kept instance ids and the current level index. Bundle unloading
 * works through the same persistent manager.
 */
#include "Runtime/Misc/LevelLoading.h"

#include <algorithm>
#include <map>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageIdentifiers.h"
#include "Runtime/GameCode/CallDelayed.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Input/WinInput.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/PostLoadQueue.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
int32_t gLoadedLevel = 0;
// Built on first use rather than before entry: no file's static construction order matters.
std::set<int32_t>& DontDestroyOnLoadIds()
{
  static std::set<int32_t> value;
  return value;
}
LevelLoadHooks gLevelLoadHooks = {};

constexpr int32_t kDelayedCallsAfterLevelLoad = 16;

void Call(void (*hook)())
{
  if (hook != nullptr)
    hook();
}

Object* FindOrLoad(int32_t instanceID)
{
  if (Object* object = FindObjectById(instanceID))
    return object;
  return LoadObjectById(instanceID);
}

void SetKeepMark(Object& object, bool marked)
{
  // Only this one bit changes: with the mark 4, a word of 0x21 becomes 0x25 and later returns to
  // 0x21.
  const uint32_t word = object.GetHideFlagsWord();
  object.SetHideFlagsWord(marked ? word | kLevelKeepMark : word & ~kLevelKeepMark);
}

void DestroyLevelManagers()
{
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
  {
    // The slots also hold managers that outlive a level; only those derived from LevelGameManager
    // go.
    Object* manager = GetManagerFromSlot(slot);
    if (manager != nullptr && manager->IsDerivedFrom(LevelGameManager::kClassID))
      DestroyObjectImmediate(manager);
  }
}

// The hooks every kind of load runs once its objects are live: the physics
// manager's after-load hook, the calls delayed until after a level load and
// the quality settings.
void FinishLevelIntegration()
{
  if (Object* physics = GetManagerFromSlot(kPhysicsManagerSlot))
    physics->PostLoad(kPostLoadDefault);
  if (DelayedCallManager* delayed = dynamic_cast<DelayedCallManager*>(GetManagerFromSlot(kDelayedCallManagerSlot)))
    delayed->Update(kDelayedCallsAfterLevelLoad);
  if (QualitySettings* quality = GetQualitySettingsPtr())
    quality->ApplySettings(-1, false);
}

void UnloadStreamUnlessRegistered(std::string_view path)
{
  // A registered path belongs to a web stream and stays open after a level is read from it.
  // UnloadAssetBundle closes its paths without this test.
  PersistentManager& manager = GetPersistentManager();
  if (!manager.IsStreamPathRegistered(path))
    manager.UnloadStream(path);
}

LabeledString LevelFileName(int32_t index)
{
  // Without build settings the name is empty, which ResolveLevel treats as a level that was not
  // found.
  BuildSettings* settings = GetBuildSettingsPtr();
  return settings != nullptr ? settings->GetLevelFileName(index) : LabeledString();
}
}

LevelLoadHooks& GetLevelLoadHooks()
{
  return gLevelLoadHooks;
}

// --- Resolving and queueing ---------------------------------------------------------

bool IsStreamedLevel(std::string_view levelName)
{
  PersistentManager* manager = GetPersistentManagerPtr();
  return manager != nullptr && manager->IsStreamPathRegistered("BuildPlayer-" + MakeLabeledString(levelName, kMemDefault));
}

bool ResolveLevel(std::string_view levelName, int32_t levelIndex, LabeledString* levelPath,
                  LabeledString* sharedAssetsPath, int32_t* outLevelIndex)
{
  // The outputs are reset before any test, so a refused level leaves empty paths and index -1, not
  // values from an earlier call.
  levelPath->clear();
  sharedAssetsPath->clear();
  *outLevelIndex = -1;
  // A string_view need not end in a zero byte, so the formatting below takes its text from this
  // owned copy.
  const LabeledString name = MakeLabeledString(levelName, kMemDefault);
  // Given any other index, the name serves only the error text. A name is tried as a streamed
  // level first, so a streamed level hides one of the same name in the build settings. It succeeds
  // with the index still -1: callers must go by the return value.
  if (levelIndex == -1)
  {
    if (IsStreamedLevel(levelName))
    {
      *levelPath = FormatString("BuildPlayer-%s", name.c_str());
      *sharedAssetsPath = FormatString("BuildPlayer-%s.sharedAssets", name.c_str());
      return true;
    }
    BuildSettings* settings = GetBuildSettingsPtr();
    levelIndex = settings != nullptr ? settings->GetLevelIndexByName(levelName) : -1;
  }
  // The level must be listed and its file must exist. Index 3 gets sharedassets3.assets as its
  // companion, while the level file's own name comes from the build settings.
  const LabeledString file = LevelFileName(levelIndex);
  if (file.empty() || !IsFileCreated(file))
  {
    ErrorString(FormatString("Level '%s' (%d) couldn't be loaded because it has not been added to the build "
                             "settings.\nTo add a level to the build settings use the menu File->Build Settings...",
                             name.c_str(), levelIndex)
                  .c_str());
    return false;
  }
  *levelPath = file;
  *outLevelIndex = levelIndex;
  *sharedAssetsPath = FormatString("sharedassets%d.assets", levelIndex);
  return true;
}

AsyncOperation* LoadLevelFromScript(std::string_view levelName, int32_t levelIndex, bool additive,
                                    bool mustCompleteNextFrame)
{
  LabeledString levelPath;
  LabeledString sharedAssetsPath;
  int32_t index = -1;
  if (!ResolveLevel(levelName, levelIndex, &levelPath, &sharedAssetsPath, &index))
    return nullptr;
  const int32_t kind = additive ? LoadLevelOperation::kLoadAdditiveLevel : LoadLevelOperation::kLoadLevel;
  return LoadLevelAsync(levelPath, sharedAssetsPath, index, kind, mustCompleteNextFrame);
}

bool IsLoadingLevel()
{
  PreloadManager* manager = GetPreloadManagerPtr();
  if (manager == nullptr)
    return false;
  // The queue is not asked what kind of operation it holds, so true does not prove that a level is
  // among them.
  return manager->IsPreloading() || manager->HasCurrentOrQueuedOperation();
}

int32_t GetLevelCount()
{
  BuildSettings* settings = GetBuildSettingsPtr();
  return settings != nullptr ? settings->GetLevelCount() : 0;
}

int32_t GetLoadedLevel()
{
  return gLoadedLevel;
}

LabeledString GetLoadedLevelName()
{
  BuildSettings* settings = GetBuildSettingsPtr();
  return settings != nullptr ? settings->GetLevelName(gLoadedLevel) : LabeledString();
}

// --- Objects kept across level loads --------------------------------------------------

void DontDestroyOnLoad(Object& object)
{
  // Only the id is stored, so no pointer can go stale. It stays in the set after the object dies,
  // until LoadFirstLevel clears the set.
  DontDestroyOnLoadIds().insert(object.GetInstanceID());
}

void DontDestroyOnLoadIfPlaying(Object* object)
{
  if (object != nullptr)
    DontDestroyOnLoad(*object);
}

const std::set<int32_t>& GetDontDestroyOnLoadSet()
{
  return DontDestroyOnLoadIds();
}

// --- The first level ---------------------------------------------------------------

void LoadFirstLevel()
{
  DontDestroyOnLoadIds().clear();
  gLoadedLevel = 0;
  // No level file has been read yet, so the id list is empty and the slots are filled from live
  // managers or with defaults. This happens even when there is no persistent manager to load from.
  EnsureLevelManagers({});
  if (GetPersistentManagerPtr() == nullptr)
    return;
  LoadLevelOperation* operation =
    LoadLevelAsync("mainData", "sharedassets0.assets", 0, LoadLevelOperation::kLoadFirstLevel, true);
  // The load is queued and then waited for, so it has completed when this returns; the operation
  // is released only after the wait.
  GetPreloadManager().WaitForAllAsyncOperationsToComplete();
  operation->Release();
  if (TimeManager* time = GetTimeManagerPtr())
    time->ResetTime();
}

// --- Main-thread integration ---------------------------------------------------------

void PlayerLoadLevel(int32_t levelIndex, std::string_view levelPath, const std::vector<int32_t>& managerInstanceIDs)
{
  // The keep set must be complete before anything is destroyed. It holds the registered objects
  // and what they strongly reference, so an object that a kept one needs survives without being
  // registered itself.
  InstanceIdSet keep{STLAllocator<int32_t>(kMemTempAlloc)};
  for (int32_t id : DontDestroyOnLoadIds())
  {
    if (Object* object = FindOrLoad(id))
      CollectStrongReferences(*object, keep);
  }

  std::vector<int32_t> marked;
  std::vector<int32_t> deactivated;
  for (int32_t id : keep)
  {
    Object* object = FindObjectById(id);
    if (object == nullptr)
      continue;
    // Objects that already carry the mark are not recorded, so the clearing after the destruction
    // leaves their mark in place.
    if ((object->GetHideFlagsWord() & kLevelKeepMark) == 0)
    {
      SetKeepMark(*object, true);
      marked.push_back(id);
    }
    GameObject* gameObject = dynamic_cast<GameObject*>(object);
    if (gameObject != nullptr && gameObject->IsActive())
    {
      // Only game objects that were active are listed, so one that was inactive before the load is
      // not switched on by it.
      deactivated.push_back(id);
      gameObject->Deactivate(kDeactivateLevelLoad);
    }
  }

  Call(gLevelLoadHooks.pauseVideoTextures);
  DestroySceneObjects();
  for (int32_t id : marked)
  {
    if (Object* object = FindObjectById(id))
      SetKeepMark(*object, false);
  }

  // Set before the new objects become live, so code that asks GetLoadedLevel during the
  // integration gets the new index.
  gLoadedLevel = levelIndex;
  IntegrateLevel(levelPath, managerInstanceIDs);

  // Kept objects are switched on again before the broadcast below, which reaches active game
  // objects only; in the other order they would miss OnLevelWasLoaded.
  for (int32_t id : deactivated)
  {
    GameObject* gameObject = dynamic_cast<GameObject*>(FindObjectById(id));
    if (gameObject != nullptr && !gameObject->IsActive())
      gameObject->Activate();
  }

  MessageData index = MessageData::FromInt(levelIndex);
  BroadcastMessageToActiveGameObjects(kOnLevelWasLoaded, index);
  ResetSharedRandomStates();
  if (TimeManager* time = GetTimeManagerPtr())
    time->DidFinishLoadingLevel();
}

void DestroySceneObjects()
{
  Call(gLevelLoadHooks.flushCulling);
  dynamic_array<int32_t> ids(kMemTempAlloc);
  CollectObjectIdsOfClass(GameObject::kClassID, &ids, true);
  // Destroying one game object takes its children along: each is looked up again.
  for (int32_t id : ids)
  {
    // Kept objects must carry their mark by now: for a live game object that is not persistent, it
    // is all that spares it here.
    Object* object = FindObjectById(id);
    if (object != nullptr && !object->IsPersistent() && (object->GetHideFlagsWord() & kLevelKeepMark) == 0)
      DestroyObjectImmediate(object);
  }
  DestroyLevelManagers();
  if (GameManager* physics = static_cast<GameManager*>(GetManagerFromSlot(kPhysicsManagerSlot)))
    physics->AfterLevelUnload();
}

void IntegrateLevel(std::string_view levelPath, const std::vector<int32_t>& managerInstanceIDs)
{
  // The slots are filled before the file's objects go through post-load, so code running there
  // finds managers in place. The clean-up comes last because its asset collection must see what
  // the new objects reference.
  ResetInput();
  EnsureLevelManagers(managerInstanceIDs);
  IntegrateLevelFile(levelPath);
  AfterLevelLoaded();
}

void IntegrateLevelFile(std::string_view levelPath)
{
  PersistentManager& manager = GetPersistentManager();
  PostLoadQueue queue;
  manager.CollectThreadedObjects(queue);
  manager.PostLoadCollectedObjects(queue);
  // Closing the file takes the persistent manager's main lock, which comes
  // before the integration lock that collecting holds: it waits until the
  // objects are live (scene objects belong to no file anyway).
  UnloadStreamUnlessRegistered(levelPath);
}

void AfterLevelLoaded()
{
  // In a replacing load the old scene is gone and the new one live by now: assets used by both are
  // kept, and those only the old one used can go.
  GarbageCollectSharedAssets(true);
  Call(gLevelLoadHooks.flushTextMeshCache);
  Call(gLevelLoadHooks.releaseRenderTextures);
  Call(gLevelLoadHooks.invalidateGfxState);
  Call(gLevelLoadHooks.collectManagedHeap);
  PlayerLoopHooks& loop = GetPlayerLoopHooks();
  Call(loop.particleSystemUpdateAll);
  Call(loop.particleEmitterUpdateAll);
  Call(loop.updateDirtyRenderers);
  FinishLevelIntegration();
}

void EnsureLevelManagers(const std::vector<int32_t>& managerInstanceIDs)
{
  // This pass only makes sure the listed managers are loaded; the slots are filled from the
  // collection of live managers below. A bad id is logged and the loop goes on.
  for (int32_t id : managerInstanceIDs)
  {
    Object* object = FindOrLoad(id);
    if (object == nullptr || !object->IsDerivedFrom(GameManager::kClassID))
      ErrorString("manager == NULL");
  }

  // Of several managers of one class the lowest instance id wins, so the
  // choice does not depend on where the objects happen to lie in memory.
  dynamic_array<Object*> managers(kMemTempAlloc);
  CollectObjectsOfClass(GameManager::kClassID, &managers, true);
  // Grouped by exact class id, so a manager of a derived class does not fill the slot of its base
  // class.
  std::map<int32_t, std::vector<Object*>> byClass;
  for (Object* manager : managers)
    byClass[manager->GetClassID()].push_back(manager);

  const ManagerSlots& slots = GetManagerSlotTable();
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
  {
    // Cleared first, so a slot without a class (-1) ends up null and none shows its former manager
    // while a default is created.
    SetManagerInSlot(slot, nullptr);
    const int32_t expected = slots.classIDs[slot];
    if (expected == -1)
      continue;
    auto group = byClass.find(expected);
    if (group == byClass.end())
    {
      SetManagerInSlot(slot, CreateDefaultManager(expected));
      continue;
    }
    // With ids 3 and 9 of one class, the group reads 3, 9: the error is logged and 3 takes the
    // slot. The other is not destroyed here.
    if (group->second.size() > 1)
      ErrorString(("Multiple managers are loaded of type: " + ClassNameFromId(expected)).c_str());
    SetManagerInSlot(slot, group->second.front());
  }
}

void LoadFirstSceneManagers(const std::vector<int32_t>& managerInstanceIDs)
{
  ResetInput();
  DestroyLevelManagers();
  EnsureLevelManagers(managerInstanceIDs);
  GetPersistentManager().IntegrateThreadedObjects();
  UnloadStreamUnlessRegistered("mainData");
  // Of the clean-up in AfterLevelLoaded only this last step runs here, so this path starts no
  // asset collection.
  FinishLevelIntegration();
}

void LoadAdditiveLevel(std::string_view levelPath, const std::vector<int32_t>& loadedInstanceIDs)
{
  IntegrateLevelFile(levelPath);

  Object* loadedSettings = nullptr;
  for (int32_t id : loadedInstanceIDs)
  {
    Object* object = FindObjectById(id);
    if (object != nullptr && object->IsDerivedFrom(kLightmapSettingsClassID))
    {
      loadedSettings = object;
      break;
    }
  }
  if (loadedSettings == nullptr)
    return;

  LevelLightmapList* loaded = dynamic_cast<LevelLightmapList*>(loadedSettings);
  LevelLightmapList* current = dynamic_cast<LevelLightmapList*>(GetManagerFromSlot(kLightmapSettingsSlot));
  if (loaded != nullptr && current != nullptr && loaded->GetLightmapCount() > 0)
  {
    // Taken before the append, because the new maps land behind the existing ones. With 3 maps in
    // the current level, a loaded renderer at index 1 moves to 4, while 254 and 255 stay. With
    // none, the loaded indices already fit.
    const int32_t shift = int32_t(current->GetLightmapCount());
    if (shift > 0)
    {
      for (int32_t id : loadedInstanceIDs)
      {
        Object* object = FindObjectById(id);
        if (object == nullptr)
          continue;
        if (object->IsDerivedFrom(kRendererClassID))
        {
          LevelLightmapIndex* renderer = dynamic_cast<LevelLightmapIndex*>(object);
          if (renderer != nullptr && renderer->GetLightmapIndex() < LevelLightmapIndex::kFirstNonLightmapIndex)
            renderer->SetLightmapIndex(renderer->GetLightmapIndex() + shift);
        }
        else if (object->IsDerivedFrom(kMonoBehaviourClassID) && gLevelLoadHooks.isBuiltinTerrainBehaviour != nullptr &&
                 gLevelLoadHooks.isBuiltinTerrainBehaviour(*object))
        {
          // A terrain behaviour is no renderer, so it gets the same shift as a message.
          MessageData data = MessageData::FromInt(shift);
          SendMessageToComponent(static_cast<Component&>(*object), kShiftLightmapIndex, data);
        }
      }
    }
    current->AppendLightmaps(*loaded);
  }
  // The settings in the slot stay the ones in use, so the loaded object goes even when it had no
  // maps to append.
  DestroyObjectImmediate(loadedSettings);
}

// --- Asset bundles ---------------------------------------------------------------------

void UnloadObjectsAtPath(std::string_view path)
{
  PersistentManager& manager = GetPersistentManager();
  InstanceIdSet ids{STLAllocator<int32_t>(kMemTempAlloc)};
  manager.CollectLoadedInstanceIdsAtPath(path, ids);
  {
    // The persistent manager's lock comes before the object table's; code that takes both must
    // keep this order, or two threads can block each other.
    PersistentMainAutoLock persistent;
    ObjectTableAutoLock lock;
    for (int32_t id : ids)
    {
      if (Object* object = FindObjectById(id))
        DeleteObjectUnlocked(object);
    }
  }
  // The second query checks the deletion: whatever is still loaded is reported, but the path's ids
  // are forgotten either way.
  ids.clear();
  manager.CollectLoadedInstanceIdsAtPath(path, ids);
  if (!ids.empty())
    ErrorString("UnloadAssetBundle failed");
  manager.ForgetInstanceIdsAtPath(path);
}

void UnloadAssetBundle(Object& bundle, const std::vector<LabeledString>& filePaths, bool unloadAllLoadedObjects)
{
  // Read up front, because deleting the objects of the bundle's own file can delete the bundle and
  // leave the reference dangling.
  const int32_t bundleID = bundle.GetInstanceID();
  PreloadManager& preload = GetPreloadManager();
  // Held until the streams are closed; each way out has to unlock, and so must any return added
  // later.
  preload.LockPreloading();
  if (filePaths.empty())
  {
    ErrorString("Resource file has already been unloaded.");
    preload.UnlockPreloading();
    return;
  }
  PersistentManager& manager = GetPersistentManager();
  for (const LabeledString& path : filePaths)
  {
    if (unloadAllLoadedObjects)
    {
      UnloadObjectsAtPath(path);
      continue;
    }
    // The objects live on without a file: nothing can read them again, so
    // they must no longer count as assets the unloader may drop and reload.
    InstanceIdSet live{STLAllocator<int32_t>(kMemTempAlloc)};
    // The ids must be collected before the path forgets them. Game objects among them then count
    // as scene objects, which the next replacing load destroys unless they are kept.
    manager.CollectLoadedInstanceIdsAtPath(path, live);
    manager.ForgetInstanceIdsAtPath(path);
    for (int32_t id : live)
    {
      if (Object* object = FindObjectById(id))
        object->SetIsPersistent(false);
    }
  }
  // A bundle read from its own first file went with that file's objects.
  // Not through the immediate destruction: it refuses asset bundles.
  if (Object* live = FindObjectById(bundleID))
    DeleteObject(live);
  // The streams close last, after the objects of every path have been deleted or cut loose from
  // their files.
  for (const LabeledString& path : filePaths)
    manager.UnloadStream(path);
  preload.UnlockPreloading();
}
