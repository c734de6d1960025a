/*
 * Checks how engine start-up reads the global managers, with a map in place of the main data file
 * and a read hook that makes each object when it is asked for. Loading has two steps:
 * StartWithoutGraphics preloads five settings objects, and PlayerInitEngineGraphics or
 * PlayerLoadGlobalManagers then loads the rest in slot order. Tests change the map before or
 * between these steps to leave a manager out or to store a wrong class. The map, the list of reads
 * and the reservation flag are shared globals, which SetUp resets for each test.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <vector>
#include "Runtime/BaseClasses/EditorExtension.h"
#include "Runtime/BaseClasses/ObjectHooks.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerPrefs.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/QualitySettings.h"
#include "Runtime/Misc/ScreenManager.h"
#include "ShellTestSupport.h"

namespace
{
// A mainData held in memory: local id -> stored class id. Objects get the
// instance id twice their local id and are made when first read.
std::map<int32_t, int32_t> gStored;
// Local ids in the order they were read, noted before the object is made; an id that isn't stored
// leaves no entry.
std::vector<int32_t> gReadLocalIds;
bool gReservedLowIds = false;

class MemoryPersistence : public StartupPersistence
{
public:
  void SetPathRemap(std::string_view, std::string_view) override {}
  // The path is ignored, so one map serves every file name; ReadStoredObject halves the id to get
  // back to the local one.
  int32_t LocalIdToInstanceId(std::string_view, int32_t localId) override { return localId * 2; }
  int32_t GetStoredClassId(std::string_view, int32_t localId) override
  {
    auto found = gStored.find(localId);
    // The value -1 stands for an id that isn't stored.
    return found != gStored.end() ? found->second : -1;
  }
  void ReserveLowInstanceIds() override
  {
    ReserveLowRuntimeInstanceIds();
    gReservedLowIds = true;
  }
};

Object* ReadStoredObject(int32_t instanceID)
{
  auto found = gStored.find(instanceID / 2);
  if (found == gStored.end())
    return nullptr;
  gReadLocalIds.push_back(found->first);
  Object* object = CreateObjectOfClass(found->second, instanceID, kMemBaseObject, kCreateObjectDefault);
  if (object != nullptr)
  {
    // This flag is what later tells a stored manager from one made with default values.
    object->SetIsPersistent(true);
    // The names are filled in before PostLoad runs, as they would be after a real read.
    if (PlayerSettings* settings = dynamic_cast<PlayerSettings*>(object))
    {
      settings->companyName = "Maker";
      settings->productName = "Game";
    }
    object->PostLoad(kPostLoadFromFile);
  }
  return object;
}

class GlobalManagerLoad : public ::testing::Test
{
protected:
  void SetUp() override
  {
    gStored.clear();
    gReadLocalIds.clear();
    gReservedLowIds = false;
    // Every global manager stored in slot order, as the editor writes them.
    const ManagerSlots& slots = GetManagerSlotTable();
    // Local ids start at 1 and slots at 0, so slot 7 is stored under local id 8.
    for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
      gStored[slot + 1] = slots.classIDs[slot];
    ObjectPersistenceHooks hooks = GetObjectPersistenceHooks();
    // The saved copy is taken before readObject is replaced, and the other hooks stay as they
    // were.
    m_SavedHooks = hooks;
    hooks.readObject = &ReadStoredObject;
    SetObjectPersistenceHooks(hooks);
    SetStartupPersistenceFactory([]() -> StartupPersistence* { return new MemoryPersistence; });
    // The file is empty and just has to exist; what it would hold comes from gStored.
    std::ofstream(std::string(m_Registry.Folder().Child("mainData"))).close();
  }
  void TearDown() override
  {
    // The engine is cleaned up while the test's hooks and factory are still installed, since its
    // objects were made under them.
    CleanupEngine();
    SetStartupPersistenceFactory(nullptr);
    SetObjectPersistenceHooks(m_SavedHooks);
  }
  bool StartWithoutGraphics() { return PlayerInitEngineNoGraphics(m_Registry.Folder().Path(), m_Registry.Folder().Path()); }

  ScopedTestRegistry m_Registry;
  ObjectPersistenceHooks m_SavedHooks;
};

TEST_F(GlobalManagerLoad, SettingsArePreloadedFirstThenEveryGlobalManagerInSlotOrder)
{
  ASSERT_TRUE(StartWithoutGraphics());
  EXPECT_EQ((std::vector<int32_t>{1, 2, 12, 7, 14}), gReadLocalIds);
  EXPECT_NE(nullptr, GetPlayerSettingsPtr());
  EXPECT_NE(nullptr, GetBuildSettingsPtr());
  EXPECT_NE(nullptr, GetQualitySettingsPtr());

  // Local ids 5 (ScriptMapper) and 17 (MasterServerInterface) are not stored.
  gStored.erase(5);
  gStored.erase(17);
  ASSERT_TRUE(PlayerInitEngineGraphics());
  std::vector<int32_t> expected{1, 2, 12, 7, 14};
  // The five preloaded ids are skipped because their objects are already in memory and aren't read
  // a second time.
  for (int32_t localId = 1; localId <= kGlobalManagerSlotCount; ++localId)
    if (localId != 5 && localId != 17 && localId != 1 && localId != 2 && localId != 12 && localId != 7 && localId != 14)
      expected.push_back(localId);
  EXPECT_EQ(expected, gReadLocalIds);
  const ManagerSlots& slots = GetManagerSlotTable();
  for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
  {
    Object* manager = GetManagerFromSlot(slot);
    ASSERT_NE(nullptr, manager) << slot;
    EXPECT_EQ(slots.classIDs[slot], manager->GetClassID());
    // A manager that isn't stored is still made, with default values and without the persistent
    // flag, so no slot stays empty.
    bool stored = slot != kScriptMapperSlot && slot != kMasterServerInterfaceSlot;
    EXPECT_EQ(stored, manager->IsPersistent()) << slot;
    EXPECT_STREQ(GetManagerSlotClassName(slot), manager->GetName());
  }
  EXPECT_TRUE(gReservedLowIds);
}

TEST_F(GlobalManagerLoad, AWrongClassUnderAPreloadedIdFailsThePreload)
{
  gStored[12] = QualitySettings::kClassID;
  EXPECT_FALSE(StartWithoutGraphics());
  EXPECT_EQ(nullptr, GetBuildSettingsPtr());
}

TEST_F(GlobalManagerLoad, AStoredManagerOfTheWrongClassEndsTheLoad)
{
  ASSERT_TRUE(StartWithoutGraphics());
  gStored[8] = 11;  // an AudioManager where the TimeManager belongs
  // The message names the slot, which is the local id 8 less 1. An empty string would mean
  // success.
  EXPECT_EQ("Could not load global game manager #7\n", PlayerLoadGlobalManagers("mainData"));
  // The load stops at the bad manager, before the low instance ids are reserved.
  EXPECT_FALSE(gReservedLowIds);
}

TEST_F(GlobalManagerLoad, ValidationReportsDuplicatesAndMissingManagers)
{
  ASSERT_TRUE(StartWithoutGraphics());
  ASSERT_EQ("", PlayerLoadGlobalManagers("mainData"));
  // The argument is a class id and not a slot; the TimeManager's slot is 7.
  GameManager* second = CreateDefaultManager(5);
  ASSERT_NE(nullptr, second);
  EXPECT_STREQ("TimeManager", second->GetName());
  Object* audio = GetManagerFromSlot(kAudioManagerSlot);
  DeleteObject(audio);
  LabeledString report = ValidateGlobalManagers();
  EXPECT_NE(LabeledString::npos, report.find(" Too many instances of TimeManager")) << report;
  EXPECT_NE(LabeledString::npos, report.find(" Missing AudioManager")) << report;
  // With two instances the slot ends up empty instead of pointing at either of them.
  EXPECT_EQ(nullptr, GetManagerFromSlot(kTimeManagerSlot));
  // The level managers' slots may stay empty.
  EXPECT_EQ(LabeledString::npos, report.find("RenderSettings"));
}

TEST_F(GlobalManagerLoad, ScreenPreferencesAndTheStoredQualityLevelApplyBeforeTheFirstFrame)
{
  ASSERT_TRUE(StartWithoutGraphics());
  PlayerPrefs::SetInt("Screenmanager Resolution Width", 1280);
  PlayerPrefs::SetInt("Screenmanager Resolution Height", 720);
  // The stored level 9 comes out as index 5 below, so the preference isn't taken over unchanged.
  PlayerPrefs::SetInt(kGraphicsQualityPrefKey, 9);
  EXPECT_TRUE(ApplyScreenPreferences());
  EXPECT_EQ(1280, GetScreenManager().GetWidth());
  EXPECT_EQ(720, GetScreenManager().GetHeight());
  EXPECT_EQ(5, GetQualitySettings().GetCurrentIndex());

  PlayerPrefs::DeleteAll();
  EXPECT_TRUE(ApplyScreenPreferences());
  // Without stored preferences the size falls back to 640 x 480.
  EXPECT_EQ(640, GetScreenManager().GetWidth());
  EXPECT_EQ(480, GetScreenManager().GetHeight());
}

TEST_F(GlobalManagerLoad, InitializeEngineRunsOnceAndDestroyWorldEmptiesEverything)
{
  ASSERT_TRUE(StartWithoutGraphics());
  EXPECT_TRUE(InitializeEngine());
  ASSERT_EQ("", PlayerLoadGlobalManagers("mainData"));
  // This object sits in no manager slot, so it shows that DestroyWorld reaches more than the
  // managers.
  Object* loose = CreateObjectOfClass(EditorExtension::kClassID, 0, kMemBaseObject, kCreateObjectDefault);
  ASSERT_NE(nullptr, loose);
  DestroyWorld();
  EXPECT_EQ(0u, CollectObjectsOfClass(Object::kClassID, nullptr, false));
  // Runs over kManagerSlotCount and not kGlobalManagerSlotCount, so the level managers' slots are
  // covered too.
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
    EXPECT_EQ(nullptr, GetManagerFromSlot(slot)) << slot;
}
}
