#include "Runtime/Misc/PlayerStartup.h"

#include "PlatformDependent/Win/ErrorDetails.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Allocator/StackAllocator.h"
#include "Runtime/Allocator/ThreadTempAllocator.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/GameCode/GameCodeClasses.h"
#include "Runtime/Misc/BuiltinResourceManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/PlayerLoopHooks.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "Runtime/Misc/ShellClasses.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/JobScheduler.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
bool gDataFolderKnown = false;
// Built on first use rather than before entry: no file's static construction order matters.
LabeledString& DataFolderPath()
{
  static LabeledString value;
  return value;
}
bool gEngineInitialized = false;
bool gEngineGraphicsInitialized = false;
// Whether this start-up started the class system (tests start it themselves).
bool gStartedClassSystem = false;
StartupPersistenceFactory gPersistenceFactory = nullptr;
StartupPersistence* gPersistence = nullptr;

// Read before the graphics device: player, input, build, render and quality
// settings, in this order.
constexpr int32_t kPreloadedSlots[] = {kPlayerSettingsSlot, kInputManagerSlot, kBuildSettingsSlot, kRenderManagerSlot,
                                       kQualitySettingsSlot};

// *corrupted tells whether reading the manager reported corrupted data: its
// fields then hold whatever the reader got before it gave up.
Object* FindOrLoadManager(std::string_view path, int32_t slot, bool* corrupted)
{
  *corrupted = false;
  int32_t instanceID = gPersistence->LocalIdToInstanceId(path, slot + 1);
  if (Object* object = FindObjectById(instanceID))
    return object;
  const uint32_t reportsBefore = GetThreadFatalLogCount();
  Object* object = LoadObjectById(instanceID);
  *corrupted = GetThreadFatalLogCount() != reportsBefore;
  return object;
}

int32_t ExpectedClassId(int32_t slot)
{
  return GetManagerSlotTable().classIDs[slot];
}
}

const LabeledString& GetDataFolder()
{
  if (gDataFolderKnown)
    return DataFolderPath();
  gDataFolderKnown = true;
  LabeledString named = DeletePathNameExtension(GetApplicationPath()) + "_Data";
  LabeledString plain = AppendPathName(GetApplicationFolder(), "Data");
  if (IsFileCreated(AppendPathName(named, "mainData")))
    DataFolderPath() = named;
  else if (IsFileCreated(AppendPathName(plain, "mainData")))
    DataFolderPath() = plain;
  else
    DataFolderPath().clear();
  return DataFolderPath();
}

void ForgetDataFolder()
{
  gDataFolderKnown = false;
  DataFolderPath().clear();
}

void SetStartupPersistenceFactory(StartupPersistenceFactory factory)
{
  gPersistenceFactory = factory;
}

StartupPersistence* GetStartupPersistence()
{
  return gPersistence;
}

bool PlayerInitEngineNoGraphics(const LabeledString& dataFolder, const LabeledString& resourcesFolder)
{
  if (!IsFileCreated(AppendPathName(dataFolder, "mainData")))
  {
    LogPrintf("No mainData file was found, quitting player!\n");
    return false;
  }
  if (gPersistence == nullptr && gPersistenceFactory != nullptr)
    gPersistence = gPersistenceFactory();
  SetCurrentDirectory(dataFolder);
  if (gPersistence != nullptr)
    gPersistence->SetPathRemap("library/brimo default resources", AppendPathName(resourcesFolder, "Resources/brimo default resources"));
  if (!InitializeEngine())
  {
    LogPrintf("PlayerInitEngineNoGraphics: InitializeEngine failed\n");
    return false;
  }
  if (gPersistence == nullptr)
  {
    // Without a persistent manager nothing can be read from mainData.
    LogPrintf("PlayerInitEngineNoGraphics: no persistent manager, the global managers stay unloaded\n");
    return true;
  }
  LabeledString error = PreloadGlobalManagers("mainData");
  if (!error.empty())
  {
    AppendErrorDetails("%s", error.c_str());
    LogPrintf("PlayerInitEngineNoGraphics settings: %s\n", error.c_str());
    return false;
  }
  return true;
}

bool InitializeEngine()
{
  if (gEngineInitialized)
    return true;
  gEngineInitialized = true;
  // Temporary memory of the main thread comes from its own stack from now on
  // (kept when the thread already has one).
  MemoryManager::ThreadInitialize(kMainThreadTempAllocatorSize);
  Thread::mainThreadId = Thread::GetCurrentThreadID();
  if (!GetClassRegistry().m_Started)
  {
    ProvideGameCodeClassImplementations();
    ProvideShellClassImplementations();
    RegisterAllClasses();
    StartClassSystem();
    gStartedClassSystem = true;
  }
  NumberMessageIdentifiers();
  InitializeManagerSlotClassIds();
  GetUnloadScriptingHooks().debugUnloadMode = [] {
    const PlayerSettings* settings = GetPlayerSettingsPtr();
    return settings != nullptr ? settings->debugUnloadMode : 0;
  };
  RegisterDefaultTagsAndLayerMasks();
  CreateScreenManager();
  return true;
}

LabeledString PreloadGlobalManagers(std::string_view path)
{
  for (int32_t slot : kPreloadedSlots)
  {
    bool corrupted;
    Object* manager = FindOrLoadManager(path, slot, &corrupted);
    // The settings cannot be made up: a damaged one counts as missing.
    if (corrupted)
      manager = nullptr;
    SetManagerInSlot(slot, manager);
    if (manager == nullptr || !manager->IsDerivedFrom(ExpectedClassId(slot)))
      return FormatString("Could not preload global game manager #%i", slot);
  }
  return LabeledString();
}

bool ApplyScreenPreferences()
{
  if (QualitySettings* quality = GetQualitySettingsPtr())
    quality->PostLoad(kPostLoadDefault);
  int32_t fullscreen = PlayerPrefs::GetInt(kScreenFullscreenPrefKey, kDefaultScreenFullscreen);
  int32_t height = PlayerPrefs::GetInt(kScreenHeightPrefKey, kDefaultScreenHeight);
  int32_t width = PlayerPrefs::GetInt(kScreenWidthPrefKey, kDefaultScreenWidth);
  bool switched = GetScreenManager().SetResolutionImmediate(width, height, fullscreen != 0, 0);
  GetScreenManager().SetShowCursor(true);
  return switched;
}

bool PlayerInitEngineGraphics()
{
  if (!InitializeEngineGraphics())
  {
    AppendErrorDetails("InitializeEngineGraphics failed");
    LogPrintf("PlayerInitEngineGraphics: InitializeEngineGraphics failed\n");
    return false;
  }
  if (gPersistence == nullptr)
    return true;
  LabeledString error = PlayerLoadGlobalManagers("mainData");
  if (!error.empty())
  {
    LogPrintf("PlayerInitEngineGraphics: %s\n", error.c_str());
    return false;
  }
  return true;
}

bool InitializeEngineGraphics()
{
  if (gEngineGraphicsInitialized)
    return true;
  gEngineGraphicsInitialized = true;
  LogPrintf("Initialize engine version: %s\n", kEngineVersion);
  CreateJobScheduler();
  InitializeAllClasses();
  SetupMessageHandler();
  InitializeBuiltinResources();
  return true;
}

LabeledString PlayerLoadGlobalManagers(std::string_view path)
{
  for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
  {
    int32_t expected = ExpectedClassId(slot);
    if (expected == -1)
    {
      SetManagerInSlot(slot, nullptr);
      continue;
    }
    int32_t stored = gPersistence->GetStoredClassId(path, slot + 1);
    Object* manager = nullptr;
    if (stored != -1 && Object::IsClassDerivedFrom(stored, GlobalGameManager::kClassID))
    {
      bool corrupted;
      manager = FindOrLoadManager(path, slot, &corrupted);
      if (manager == nullptr || !manager->IsDerivedFrom(expected))
        return FormatString("Could not load global game manager #%i\n", slot);
      // A damaged manager gives way to one with the defaults.
      if (corrupted)
      {
        DeleteObject(manager);
        manager = nullptr;
      }
    }
    SetManagerInSlot(slot, manager != nullptr ? manager : CreateDefaultManager(expected));
  }
  LabeledString validation = ValidateGlobalManagers();
  if (!validation.empty())
    return FormatString("PlayerLoadGlobalManagers: %s\n", validation.c_str());
  gPersistence->ReserveLowInstanceIds();
  return LabeledString();
}

GameManager* CreateDefaultManager(int32_t classID)
{
  Object* object = CreateObjectOfClass(classID, 0, kMemDefault, kCreateObjectDefault);
  if (object == nullptr)
    return nullptr;
  if (!object->IsDerivedFrom(GameManager::kClassID))
  {
    DeleteObject(object);
    return nullptr;
  }
  object->Reset();
  object->PostLoad(kPostLoadDefault);
  object->SetName(object->GetClassName());
  return static_cast<GameManager*>(object);
}

LabeledString ValidateGlobalManagers()
{
  dynamic_array<Object*> managers(kMemDefaultTemp);
  CollectObjectsOfClass(GameManager::kClassID, &managers, true);
  LabeledString result;
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
  {
    SetManagerInSlot(slot, nullptr);
    int32_t expected = ExpectedClassId(slot);
    if (expected == -1)
      continue;
    Object* found = nullptr;
    int32_t count = 0;
    for (Object* manager : managers)
    {
      if (manager->IsDerivedFrom(expected))
      {
        found = manager;
        ++count;
      }
    }
    if (count == 1)
      SetManagerInSlot(slot, found);
    else if (slot < kGlobalManagerSlotCount)
      result += (count > 1 ? " Too many instances of " : " Missing ") + ClassNameFromId(expected);
  }
  return result;
}

namespace
{
// Runs action on the live objects of the class that the filter picks. Ids
// are collected first, and each is looked up again, since removing one
// object may take others along.
template<class Filter, class Action>
void ForLiveObjects(int32_t classID, Filter filter, Action action)
{
  dynamic_array<int32_t> ids(kMemDefaultTemp);
  CollectObjectIdsOfClass(classID, &ids, false);
  for (int32_t id : ids)
  {
    Object* object = FindObjectById(id);
    if (object != nullptr && filter(*object))
      action(object);
  }
}

template<class Filter>
void DeleteLiveObjects(Filter filter)
{
  ForLiveObjects(Object::kClassID, filter, [](Object* object) { DeleteObjectUnlocked(object); });
}

template<class Filter>
void DestroyLiveGameObjects(Filter filter)
{
  ForLiveObjects(GameObject::kClassID, filter, [](Object* object) { DestroyObjectImmediate(object); });
}
}

void DestroyWorld()
{
  // Game objects first, as scripts would destroy them (their components
  // hear of it); those kept across level loads last.
  auto isLoose = [](const Object& o) { return !o.IsPersistent(); };
  DestroyLiveGameObjects([&](const Object& o) { return isLoose(o) && (o.GetHideFlags() & kDontSave) == 0; });
  DestroyLiveGameObjects(isLoose);
  // The temporary render textures go with the scene that borrowed them.
  if (GetPlayerLoopHooks().renderBufferCleanup != nullptr)
    GetPlayerLoopHooks().renderBufferCleanup();

  {
    // Detaching a manager from its file takes the persistent manager's main
    // lock, which comes before the object table (a read holds the main lock
    // when it looks objects up): take it first.
    PersistentMainAutoLock persistent;
    ObjectTableAutoLock lock;
    auto isManager = [](const Object& o) { return o.IsDerivedFrom(GameManager::kClassID); };
    DeleteLiveObjects([&](const Object& o) { return !isManager(o) && (o.GetHideFlags() & kDontSave) == 0; });
    DeleteLiveObjects([&](const Object& o) { return !isManager(o); });
    for (int32_t slot = kManagerSlotCount - 1; slot >= 1; --slot)
    {
      Object* manager = GetManagerFromSlot(slot);
      if (manager == nullptr)
        continue;
      GetObjectPersistenceHooks().detachObjectFromFile(manager->GetInstanceID(), 0);
      DeleteObjectUnlocked(manager);
      SetManagerInSlot(slot, nullptr);
    }
    DeleteLiveObjects([](const Object&) { return true; });
    if (GetPlayerLoopHooks().waitForScreenshotWriter != nullptr)
      GetPlayerLoopHooks().waitForScreenshotWriter();
  }

  // Freeing the stack while a caller still holds temporary memory in it
  // would hand that memory back to nobody: such a stack stays.
  StackAllocator* temp = ThreadTempAllocator::GetCurrent();
  if (temp != nullptr && temp->GetLastPointer() == nullptr)
    MemoryManager::ThreadCleanup();
}

void CleanupEngine()
{
  if (GetInstanceIdMap() != nullptr)
    DestroyWorld();
  if (gStartedClassSystem)
  {
    // Only a start-up that made the class system takes the messages down
    // with it: a test process starts again afterwards.
    CleanupMessageIdentifierList();
    CleanupAllClasses();
    gStartedClassSystem = false;
  }
  if (gEngineGraphicsInitialized)
  {
    CleanupBuiltinResources();
    DestroyJobScheduler();
    gEngineGraphicsInitialized = false;
  }
  if (gEngineInitialized)
  {
    ReleaseScreenManager();
    gEngineInitialized = false;
  }
  delete gPersistence;
  gPersistence = nullptr;
  CleanupLogSinks();
}
