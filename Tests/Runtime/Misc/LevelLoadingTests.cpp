// Levels loaded through the preload thread from a data folder written to
// disk, with the player's own persistent manager.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectHooks.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Math/Random.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GarbageCollectSharedAssets.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerPersistence.h"
#include "Runtime/Misc/PlayerStartup.h"
#include "Runtime/Misc/PreloadData.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Utilities/File.h"
#include "ShellTestSupport.h"
#include "Tests/Runtime/Utilities/LogCapture.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/LogMessages.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
// Fills one level's scene. WriteLevels calls it while it builds that level's file, before the
// engine is started.
typedef std::function<void(DataScene&)> SceneMaker;

// Writes a data folder, starts the engine on it and tears both down again. A test calls
// WriteLevels first, then Start, which reads mainData, and then LoadFirstLevel; files that a test
// adds itself are written before Start as well.
class LevelLoadingTest : public ::testing::Test
{
protected:
  void SetUp() override
  {
    m_SavedHooks = GetObjectPersistenceHooks();
    SetStartupPersistenceFactory(&CreatePlayerPersistence);
  }
  void TearDown() override
  {
    // The preload manager goes first, so that no load is still under way while CleanupEngine takes
    // the engine down.
    DeletePreloadManager();
    CleanupEngine();
    SetStartupPersistenceFactory(nullptr);
    SetObjectPersistenceHooks(m_SavedHooks);
  }

  std::string FilePath(const char* name) const { return std::string(m_Registry.Folder().Child(name)); }

  // mainData with the global managers, the build settings listing the
  // levels, and level 0's scene; then one file per further level.
  void WriteLevels(const std::vector<LabeledString>& levelNames, const std::vector<SceneMaker>& scenes)
  {
    {
      SerializedFileWriter writer;
      GlobalManagerSet managers(writer, {});
      // The list has to be set before WriteToFile to end up in mainData. It is independent of
      // scenes, so a test can list levels that have no file.
      static_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot))->levels = levelNames;
      DataScene scene;
      // With no scenes at all, mainData is still written, with an empty first level. Tests that
      // only need a running engine rely on this.
      if (!scenes.empty())
        scenes[0](scene);
      // Level 0 shares its file with the global managers, so its ids start at kFirstScenePathID,
      // while the files of further levels start at 1.
      scene.AddTo(writer, kFirstScenePathID);
      std::string error;
      ASSERT_TRUE(writer.WriteToFile(FilePath("mainData"), &error)) << error;
    }
    for (size_t level = 1; level < scenes.size(); ++level)
    {
      SerializedFileWriter writer;
      DataScene scene;
      scenes[level](scene);
      scene.AddTo(writer, 1);
      std::string error;
      // File numbers lag one behind level numbers because level 0 lives in mainData: level 1 is in
      // "level0" and level 2 in "level1".
      const std::string name = "level" + std::to_string(level - 1);
      ASSERT_TRUE(writer.WriteToFile(FilePath(name.c_str()), &error)) << error;
    }
  }
  void Start()
  {
    ASSERT_TRUE(PlayerInitEngineNoGraphics(m_Registry.Folder().Path(), m_Registry.Folder().Path()));
    ASSERT_TRUE(PlayerInitEngineGraphics());
  }
  // Returns the first match in collection order, or null. When two loaded objects share a name,
  // look them up by id instead.
  static GameObject* FindGameObject(const char* name)
  {
    dynamic_array<Object*> objects(kMemTempAlloc);
    CollectObjectsOfClass(GameObject::kClassID, &objects, true);
    for (Object* object : objects)
    {
      if (std::string(object->GetName()) == name)
        return static_cast<GameObject*>(object);
    }
    return nullptr;
  }
  static Vector3f WorldPosition(const char* name)
  {
    GameObject* gameObject = FindGameObject(name);
    // A missing object gives (-1, -1, -1), which no scene here uses as a position, so a comparison
    // fails instead of crashing.
    return gameObject != nullptr ? gameObject->QueryComponent<Transform>()->GetPosition() : Vector3f(-1, -1, -1);
  }
  // Queues a level load as a script does and runs it to the end.
  static bool LoadLevel(std::string_view name, int32_t index, bool additive = false)
  {
    AsyncOperation* operation = LoadLevelFromScript(name, index, additive, true);
    // Null means that the level wasn't found and nothing was queued, so there is nothing to wait
    // for or to release.
    if (operation == nullptr)
      return false;
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    // The caller holds a reference to the operation and gives it up only after the wait.
    operation->Release();
    return true;
  }

  ScopedTestRegistry m_Registry;
  ObjectPersistenceHooks m_SavedHooks;
};

// The child's position is relative to its parent, so in the world it is (1, 2, 3) + (0, 1, 0) =
// (1, 3, 3).
const SceneMaker kParentAndChild = [](DataScene& scene) {
  GameObject& parent = scene.AddGameObject("Parent", Vector3f(1, 2, 3));
  scene.AddGameObject("Child", Vector3f(0, 1, 0), &parent);
};
const SceneMaker kSecondScene = [](DataScene& scene) { scene.AddGameObject("Second", Vector3f(5, 0, 0)); };
}

TEST_F(LevelLoadingTest, TheFirstLevelLoadsAtStartUpThroughThePreloadThread)
{
  WriteLevels({"Assets/First.scene", "Assets/Second.scene"}, {kParentAndChild, kSecondScene});
  Start();
  // Puts an entry into the keep set so that the check below can see the first level load empty it.
  DontDestroyOnLoad(*GetManagerFromSlot(kTimeManagerSlot));
  LogCapture log;
  LoadFirstLevel();

  GameObject* parent = FindGameObject("Parent");
  GameObject* child = FindGameObject("Child");
  ASSERT_NE(nullptr, parent);
  ASSERT_NE(nullptr, child);
  EXPECT_TRUE(parent->IsActive());
  EXPECT_TRUE(child->IsActive());
  EXPECT_FALSE(parent->IsPersistent()) << "scene objects belong to no file";
  const Vector3f position = WorldPosition("Child");
  EXPECT_EQ(Vector3f(1, 3, 3), position);
  EXPECT_EQ(nullptr, FindGameObject("Second"));
  EXPECT_EQ(0, GetLoadedLevel());
  // The level's name is its path without folder and extension: "Assets/First.scene" becomes
  // "First".
  EXPECT_EQ("First", GetLoadedLevelName());
  EXPECT_EQ(2, GetLevelCount());
  EXPECT_TRUE(GetDontDestroyOnLoadSet().empty()) << "the first level empties the keep set";
  EXPECT_FALSE(IsLoadingLevel());
  EXPECT_TRUE(log.Take().empty());
}

TEST_F(LevelLoadingTest, LevelsResolveByIndexAndByNameWithoutLetterCase)
{
  WriteLevels({"Assets/First.scene", "Assets/Menu.scene", "Assets/B.scene", "Assets/C.scene"}, {});
  // One byte is enough, because resolving a level looks for the file without loading it. Leaving
  // out level1 makes index 2 a listed level that can't be found.
  for (const char* file : {"level0", "level2"})
    WriteBytesToFile("x", 1, FilePath(file));
  Start();

  struct Case
  {
    const char* name;
    int32_t index;
    bool found;
    const char* levelPath;
    const char* sharedAssetsPath;
    int32_t resolvedIndex;
  };
  // For an index n above 0 the paths are level(n - 1) and sharedassets(n).assets, so index 3 gives
  // level2 and sharedassets3.assets. An index of -1 means that the name decides.
  const Case cases[] = {
    {"", 3, true, "level2", "sharedassets3.assets", 3},
    {"", 0, true, "mainData", "sharedassets0.assets", 0},
    {"menu", -1, true, "level0", "sharedassets1.assets", 1},
    {"MENU", -1, true, "level0", "sharedassets1.assets", 1},
    {"", 2, false, "", "", -1},         // listed, but level1 is not in the folder
    {"", 4, false, "", "", -1},         // past the list
    {"Missing", -1, false, "", "", -1},
  };
  for (const Case& c : cases)
  {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
    // The outputs start with values that no case expects, which shows that a failed lookup
    // overwrites them too, with empty strings and -1.
    LabeledString levelPath = "stale", sharedAssetsPath = "stale";
    int32_t index = 99;
    LogCapture log;
    EXPECT_EQ(c.found, ResolveLevel(c.name, c.index, &levelPath, &sharedAssetsPath, &index));
    EXPECT_EQ(c.levelPath, levelPath);
    EXPECT_EQ(c.sharedAssetsPath, sharedAssetsPath);
    EXPECT_EQ(c.resolvedIndex, index);
    const std::vector<std::string> messages = log.Take();
    EXPECT_EQ(c.found ? 0u : 1u, CountMessagesContaining(messages, "couldn't be loaded because it has not been added to the build settings.\nTo add a level to the build settings use the menu File->Build Settings..."));
  }

  // A script's load of a missing level queues nothing.
  LogCapture log;
  // The message carries both the name and the index, so a request by either one can be traced in
  // the log.
  EXPECT_EQ(nullptr, LoadLevelFromScript("Missing", -1, false, false));
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Level 'Missing' (-1) couldn't be loaded"));
  EXPECT_FALSE(IsLoadingLevel());
}

TEST_F(LevelLoadingTest, ALevelLoadKeepsTheObjectsGivenToDontDestroyOnLoadAndActivatesThemAgain)
{
  WriteLevels({"Assets/First.scene", "Assets/Second.scene"}, {kParentAndChild, kSecondScene});
  Start();
  LoadFirstLevel();
  GameObject* parent = FindGameObject("Parent");
  ASSERT_NE(nullptr, parent);
  const int32_t parentID = parent->GetInstanceID();
  // Only the parent is asked for; the child has to survive through the reference from its parent's
  // transform.
  DontDestroyOnLoad(*parent);
  // Moves two of the shared generators off their starting state, so the checks after the load can
  // show that it seeded them again.
  GetSharedRandomState(1).Next();
  GetSharedRandomState(5).Next();

  ASSERT_TRUE(LoadLevel("", 1));

  // The kept object and what it strongly references (its transform and the
  // child below it) survive; its keep mark is gone again.
  EXPECT_EQ(parent, FindObjectById(parentID));
  ASSERT_NE(nullptr, FindGameObject("Child"));
  EXPECT_TRUE(parent->IsActive());
  EXPECT_EQ(0u, parent->GetHideFlagsWord() & kLevelKeepMark);
  EXPECT_EQ(Vector3f(1, 3, 3), WorldPosition("Child"));
  ASSERT_NE(nullptr, FindGameObject("Second"));
  EXPECT_EQ(1, GetLoadedLevel());
  // Unlike the first level load, a later one leaves the keep set filled, so the object also
  // survives the load after this.
  EXPECT_EQ(1u, GetDontDestroyOnLoadSet().count(parentID));

  // x is the seed, and each further word is the one before times 0x6C078965 plus 1, cut to 32
  // bits. Seed 1 gives y = 0x6C078966; seed 5 gives 0x21C25AEF9 + 1, cut to 0x1C25AEFA.
  const Xorshift128& first = GetSharedRandomState(1);
  EXPECT_EQ(0x1u, first.x);
  EXPECT_EQ(0x6C078966u, first.y);
  EXPECT_EQ(0x714ACB3Fu, first.z);
  EXPECT_EQ(0xDBFFE6DCu, first.w);
  const Xorshift128& fifth = GetSharedRandomState(5);
  EXPECT_EQ(0x5u, fifth.x);
  EXPECT_EQ(0x1C25AEFAu, fifth.y);
  EXPECT_EQ(0x8657D2A3u, fifth.z);
  EXPECT_EQ(0x86D45550u, fifth.w);

  // Without a keep request the old scene goes entirely.
  ASSERT_TRUE(LoadLevel("First", -1));
  // Looked up by id because loading First again brings in a second object named "Parent", and a
  // search by name could return either.
  EXPECT_EQ(parent, FindObjectById(parentID)) << "still in the keep set";
  EXPECT_EQ(nullptr, FindGameObject("Second"));
  EXPECT_EQ(0, GetLoadedLevel());
}

TEST_F(LevelLoadingTest, ALevelLoadWithoutKeptObjectsDestroysTheOldScene)
{
  WriteLevels({"Assets/First.scene", "Assets/Second.scene"}, {kParentAndChild, kSecondScene});
  Start();
  LoadFirstLevel();
  // The lower-case name also checks that a full load, not just ResolveLevel, ignores letter case.
  ASSERT_TRUE(LoadLevel("second", -1));
  EXPECT_EQ(nullptr, FindGameObject("Parent"));
  EXPECT_EQ(nullptr, FindGameObject("Child"));
  ASSERT_NE(nullptr, FindGameObject("Second"));
  EXPECT_TRUE(FindGameObject("Second")->IsActive());
}

// Assets in a file of their own: a holder listing a prefab game object (with
// its transform), a loose asset and one the game marks DontSave.
TEST_F(LevelLoadingTest, UnusedAssetsAreUnloadedAndReadAgainUnderTheirOldIds)
{
  WriteLevels({"Assets/First.scene"}, {});
  {
    SerializedFileWriter writer;
    DataScene prefab;
    GameObject& prefabObject = prefab.AddGameObject("Prefab", Vector3f(0, 0, 0));
    PreloadData* holder = static_cast<PreloadData*>(CreateObjectOfClass(PreloadData::kClassID, 0, kMemDefault, kCreateObjectDefault));
    // The holder refers to the prefab by instance id here; in the file this has to become a
    // reference to local id 2, which the collection below depends on.
    holder->m_Assets.push_back(PPtr<Object>::FromInstanceID(prefabObject.GetInstanceID()));
    PreloadData* loose = static_cast<PreloadData*>(CreateObjectOfClass(PreloadData::kClassID, 0, kMemDefault, kCreateObjectDefault));
    PreloadData* kept = static_cast<PreloadData*>(CreateObjectOfClass(PreloadData::kClassID, 0, kMemDefault, kCreateObjectDefault));
    writer.AddObject(1, *holder);
    prefab.AddTo(writer, 2);  // game object 2, transform 3
    writer.AddObject(4, *loose);
    writer.AddObject(5, *kept);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(FilePath("assets.data"), &error)) << error;
    // The source objects go once the file is written, so whatever the test finds later was read
    // from the file.
    for (Object* object : {static_cast<Object*>(holder), static_cast<Object*>(loose), static_cast<Object*>(kept)})
      DeleteObject(object);
  }
  Start();
  LoadFirstLevel();
  PersistentManager& persistent = GetPersistentManager();
  // Turns a local id of the asset file into its instance id. The mapping outlives the objects, so
  // the lambda can still be used after they have been unloaded.
  auto id = [&](int32_t localID) { return persistent.LocalIdToInstanceId("assets.data", localID); };
  // All five are brought into memory first; otherwise a null result after the collection would
  // prove nothing.
  for (int32_t localID = 1; localID <= 5; ++localID)
    ASSERT_NE(nullptr, LoadObjectById(id(localID))) << localID;
  // The flag alone must keep this asset, since no other object refers to it.
  FindObjectById(id(5))->SetHideFlags(kDontSave);
  // Counted before the first collection, to show later that no manager was taken along with the
  // assets.
  const size_t managerCount = CollectObjectsOfClass(GameManager::kClassID, nullptr, false);

  // The game holds the holder through an object of its own that is never saved.
  PreloadData* root = static_cast<PreloadData*>(CreateObjectOfClass(PreloadData::kClassID, 0, kMemDefault, kCreateObjectDefault));
  root->SetHideFlags(kDontSave);
  root->m_Assets.push_back(PPtr<Object>::FromInstanceID(id(1)));

  // The root reaches the holder (1), the holder its prefab (2) and the prefab its transform (3).
  // Asset 5 stays because of its flag, and asset 4 has neither a flag nor a reference.
  GarbageCollectSharedAssets(true);
  for (int32_t localID : {1, 2, 3, 5})
    EXPECT_NE(nullptr, FindObjectById(id(localID))) << localID << " is reached";
  EXPECT_EQ(nullptr, FindObjectById(id(4))) << "nothing reaches the loose asset";

  // Once the reference is gone, the holder, the prefab and its transform go;
  // the DontSave asset, the root and the managers stay.
  root->m_Assets.clear();
  GarbageCollectSharedAssets(true);
  for (int32_t localID : {1, 2, 3})
    EXPECT_EQ(nullptr, FindObjectById(id(localID))) << localID;
  EXPECT_NE(nullptr, FindObjectById(id(5)));
  EXPECT_EQ(root, FindObjectById(root->GetInstanceID()));
  EXPECT_EQ(managerCount, CollectObjectsOfClass(GameManager::kClassID, nullptr, false));
  EXPECT_EQ(uint32_t(kDontSave), root->GetHideFlags()) << "the marks leave the hide flags proper alone";

  // A later reference reads them again under the same ids.
  Object* holder = LoadObjectById(id(1));
  ASSERT_NE(nullptr, holder);
  EXPECT_EQ(id(1), holder->GetInstanceID());
  GameObject* prefab = dynamic_cast<GameObject*>(LoadObjectById(id(2)));
  ASSERT_NE(nullptr, prefab);
  EXPECT_STREQ("Prefab", prefab->GetName());
  EXPECT_EQ(id(3), prefab->QueryComponent<Transform>()->GetInstanceID());
  // The root belongs to no file and is flagged DontSave, so a collection wouldn't remove it; the
  // test deletes it itself.
  DeleteObject(root);
}

namespace
{
// Makes an object of T's class with a fresh instance id. The cast is unchecked, so T::kClassID
// must be the class id registered for T itself. The caller deletes the object unless something
// else takes it over.
template<class T>
T* NewObject()
{
  return static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemDefault, kCreateObjectDefault));
}

// The lightmaps are plain numbers in the test class, so a merged list can be compared directly.
void AddLightmapSettings(DataScene& scene, std::vector<int32_t> lightmaps)
{
  TestLightmapSettings* settings = NewObject<TestLightmapSettings>();
  settings->m_Lightmaps = std::move(lightmaps);
  scene.AddObject(*settings);
}

// lightmapIndex is a position in the level's own lightmap list, with 255 for a renderer that has
// no lightmap.
void AddRenderer(DataScene& scene, const char* name, uint8_t lightmapIndex)
{
  GameObject& gameObject = scene.AddGameObject(name, Vector3f(0, 0, 0));
  static_cast<TestMeshRenderer&>(scene.AddComponent(gameObject, TestMeshRenderer::kClassID)).m_LightmapIndex = lightmapIndex;
}
}

TEST_F(LevelLoadingTest, AnAdditiveLoadShiftsTheNewRenderersLightmapsPastTheSceneOnes)
{
  WriteLevels({"Assets/First.scene", "Assets/Lit.scene"},
              {[](DataScene& scene) {
                 // Three lightmaps in the first level mean that indices coming from the second
                 // have to move up by 3.
                 AddLightmapSettings(scene, {10, 11, 12});
                 AddRenderer(scene, "Old", 2);
               },
               [](DataScene& scene) {
                 AddLightmapSettings(scene, {20, 21});
                 AddRenderer(scene, "Lit", 1);
                 AddRenderer(scene, "Unlit", 255);
               }});
  Start();
  LoadFirstLevel();
  // The pointer is kept to check after the load that the slot still holds this object and not the
  // one from the new level.
  TestLightmapSettings* current = dynamic_cast<TestLightmapSettings*>(GetManagerFromSlot(kLightmapSettingsSlot));
  ASSERT_NE(nullptr, current);
  ASSERT_EQ(3u, current->GetLightmapCount());

  ASSERT_TRUE(LoadLevel("lit", -1, true));
  EXPECT_EQ(current, GetManagerFromSlot(kLightmapSettingsSlot)) << "the scene's managers stay";
  EXPECT_EQ((std::vector<int32_t>{10, 11, 12, 20, 21}), current->m_Lightmaps);
  EXPECT_EQ(1u, CollectObjectsOfClass(TestLightmapSettings::kClassID, nullptr, false)) << "the loaded one is destroyed";
  // Gives -1 for a missing object, a value that the 8-bit index can't take.
  auto lightmapIndex = [](const char* name) {
    GameObject* gameObject = FindGameObject(name);
    return gameObject != nullptr ? int32_t(gameObject->QueryComponent<TestMeshRenderer>()->m_LightmapIndex) : -1;
  };
  // 1 + 3 = 4, and entry 4 of the merged list is 21, the lightmap that index 1 named in its own
  // level.
  EXPECT_EQ(4, lightmapIndex("Lit"));
  // The value 255 must not be shifted: 255 + 3 would wrap to 2 in 8 bits and give the unlit
  // renderer lightmap 12.
  EXPECT_EQ(255, lightmapIndex("Unlit"));
  EXPECT_EQ(2, lightmapIndex("Old"));
  EXPECT_EQ(0, GetLoadedLevel()) << "an additive load leaves the loaded level";
}

TEST_F(LevelLoadingTest, OfSeveralLevelManagersTheLowestInstanceIdWinsAndTheDuplicateIsReported)
{
  WriteLevels({"Assets/First.scene"}, {});
  Start();
  LoadFirstLevel();
  Object* made = GetManagerFromSlot(kLightmapSettingsSlot);
  ASSERT_NE(nullptr, made) << "a missing level manager is made fresh";
  TestLightmapSettings* later = NewObject<TestLightmapSettings>();
  // An object made later at run time gets a lower instance id. The test depends on this order, as
  // the newer object is the one expected to win the slot.
  ASSERT_LT(later->GetInstanceID(), made->GetInstanceID());

  LogCapture log;
  // One id names the manager already in the slot and the other names no object. The newer manager
  // isn't in the list and still takes the slot, so the choice isn't limited to the ids passed in.
  EnsureLevelManagers({made->GetInstanceID(), 123456});
  EXPECT_EQ(later, GetManagerFromSlot(kLightmapSettingsSlot));
  const std::vector<std::string> messages = log.Take();
  EXPECT_EQ(1u, CountMessagesContaining(messages, "Multiple managers are loaded of type: LightmapSettings"));
  EXPECT_EQ(1u, CountMessagesContaining(messages, "manager == NULL")) << "the id that names nothing";
  EXPECT_NE(nullptr, GetManagerFromSlot(kTimeManagerSlot)) << "global managers keep their slots";
}

// A bundle's file holding two assets; the bundle itself stands for the
// asset-bundle object, which its own code deletes through the unload.
TEST_F(LevelLoadingTest, ABundleUnloadedWithoutItsObjectsLeavesThemUsableAndUntiedToTheFile)
{
  WriteLevels({"Assets/First.scene"}, {});
  {
    SerializedFileWriter writer;
    PreloadData* first = NewObject<PreloadData>();
    PreloadData* second = NewObject<PreloadData>();
    // The first asset refers to the second, so the test can check that a reference between them
    // outlasts the file.
    first->m_Assets.push_back(PPtr<Object>(second));
    writer.AddObject(1, *first);
    writer.AddObject(2, *second);
    std::string error;
    ASSERT_TRUE(writer.WriteToFile(FilePath("bundle.data"), &error)) << error;
    DeleteObject(first);
    DeleteObject(second);
  }
  Start();
  LoadFirstLevel();
  PersistentManager& persistent = GetPersistentManager();
  const int32_t firstID = persistent.LocalIdToInstanceId("bundle.data", 1);
  const int32_t secondID = persistent.LocalIdToInstanceId("bundle.data", 2);
  PreloadData* first = dynamic_cast<PreloadData*>(LoadObjectById(firstID));
  ASSERT_NE(nullptr, first);
  // Both assets are loaded before the unload, as only objects already in memory can be left behind
  // by it.
  ASSERT_NE(nullptr, LoadObjectById(secondID));

  PreloadData* bundle = NewObject<PreloadData>();
  // The id is noted now because the unload destroys the bundle object, after which the pointer
  // can't be used.
  const int32_t bundleID = bundle->GetInstanceID();
  UnloadAssetBundle(*bundle, {"bundle.data"}, false);
  EXPECT_EQ(nullptr, FindObjectById(bundleID));
  ASSERT_EQ(first, FindObjectById(firstID)) << "the loaded objects stay";
  // The kept object is cut off from its file: no longer persistent and without a path, while its
  // instance id and its reference to the second asset still work.
  EXPECT_FALSE(first->IsPersistent());
  EXPECT_EQ("", persistent.GetPathNameOfInstanceId(firstID));
  EXPECT_EQ(secondID, first->m_Assets[0].GetInstanceID());
  EXPECT_NE(nullptr, FindObjectById(secondID));
  EXPECT_FALSE(persistent.IsStreamLoaded("bundle.data"));

  // With its objects, a bundle takes them along; a second unload has no files.
  const int32_t again = persistent.LocalIdToInstanceId("bundle.data", 1);
  // This reads a second copy from the file, while the first one is still alive under firstID.
  ASSERT_NE(nullptr, LoadObjectById(again));
  EXPECT_NE(firstID, again) << "the forgotten file gives new ids";
  PreloadData* secondBundle = NewObject<PreloadData>();
  UnloadAssetBundle(*secondBundle, {"bundle.data"}, true);
  EXPECT_EQ(nullptr, FindObjectById(again));
  LogCapture log;
  PreloadData* unloaded = NewObject<PreloadData>();
  // An empty file list only logs the message and leaves the object alone, so the test deletes it
  // afterwards.
  UnloadAssetBundle(*unloaded, {}, true);
  EXPECT_EQ(1u, CountMessagesContaining(log.Take(), "Resource file has already been unloaded."));
  DeleteObject(unloaded);
}
