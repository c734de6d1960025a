#include <gtest/gtest.h>
#include <fstream>
#include <string>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Misc/AssetBundleLoading.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/PreloadManager.h"
#include "Runtime/Misc/ResourceManager.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/python/TextAsset.h"
#include "Tests/Runtime/Scripting/ScriptBehaviourTest.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/WebStreamWriter.h"

namespace
{
typedef std::vector<std::string> Lines;
// Meshes have no code in the scripting tests' class system.
constexpr int32_t kMeshClassID = 43;

LabeledString SerializedText(const char* text)
{
  return MakeLabeledString(text, kMemSerialization);
}

// A bundle made from memory by a script, read back through its loads. The
// bundle file: the bundle (local id 1) and text assets "text" (2),
// "capital" (3), "main" (4) with its slice "dependency" (5), a game object
// "holder" (6) with its Transform (7), and a texture of a class the player
// does not implement (8).
class BundleScripts : public ScriptBehaviourTest
{
protected:
  void TearDown() override
  {
    // What was read from the test's files would answer to the next test's ids.
    for (int32_t classID : {GameObject::kClassID, Object::kClassID})
    {
      dynamic_array<Object*> live;
      CollectObjectsOfClass(classID, &live, false);
      for (Object* object : live)
      {
        if (object->GetInstanceID() > 0 && FindObjectById(object->GetInstanceID()) == object)
          classID == GameObject::kClassID ? DestroyObjectImmediate(object) : DeleteObject(object);
      }
    }
    DeletePreloadManager();
    SetManagerInSlot(kBuildSettingsSlot, nullptr);
    SetManagerInSlot(kResourceManagerSlot, nullptr);
    ScriptBehaviourTest::TearDown();
  }

  TextAsset* NewText(const char* name)
  {
    TextAsset* text = static_cast<TextAsset*>(CreateObjectOfClass(TextAsset::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    text->SetName(name);
    m_Made.push_back(text);
    return text;
  }

  std::vector<uint8_t> AssetsFile(AssetBundle::ClassHashes classes = {}, AssetBundle::ScriptHashes scripts = {})
  {
    AssetBundle* bundle = static_cast<AssetBundle*>(CreateObjectOfClass(AssetBundle::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    TextAsset* text = NewText("text");
    TextAsset* capital = NewText("capital");
    TextAsset* main = NewText("main");
    TextAsset* dependency = NewText("dependency");
    GameObject& holder = NewTransformGameObject("holder");
    Transform* transform = holder.QueryComponent<Transform>();
    // "tex": a named asset's data stored under a class these tests have no code for.
    TextAsset* texture = NewText("tex");
    bundle->m_PreloadTable = {PPtr<Object>(dependency)};
    bundle->m_Container.emplace(SerializedText("Capital"), AssetInfo{0, 0, PPtr<Object>(capital)});
    bundle->m_Container.emplace(SerializedText("main"), AssetInfo{0, 1, PPtr<Object>(main)});
    bundle->m_Container.emplace(SerializedText("mixed"), AssetInfo{0, 0, PPtr<Object>(text)});
    bundle->m_Container.emplace(SerializedText("mixed"), AssetInfo{0, 0, PPtr<Object>(&holder)});
    bundle->m_Container.emplace(SerializedText("tex"), AssetInfo{0, 0, PPtr<Object>(texture)});
    bundle->m_MainAsset = AssetInfo{0, 1, PPtr<Object>(main)};
    bundle->m_ClassCompatibility = classes;
    bundle->m_ScriptCompatibility = scripts;
    SerializedFileWriter writer;
    writer.AddObject(1, *bundle);
    writer.AddObject(2, *text);
    writer.AddObject(3, *capital);
    writer.AddObject(4, *main);
    writer.AddObject(5, *dependency);
    writer.AddObject(6, holder);
    writer.AddObject(7, *transform);
    writer.AddObject(8, *texture, kMeshClassID);
    std::string error;
    std::vector<uint8_t> file = writer.Write(&error);
    EXPECT_TRUE(error.empty()) << error;
    DeleteObject(bundle);
    for (Object* made : m_Made)
      DeleteObject(made);
    m_Made.clear();
    DestroyObjectImmediate(&holder);
    return file;
  }

  std::string WriteBundle(const char* firstFile, AssetBundle::ClassHashes classes = {}, AssetBundle::ScriptHashes scripts = {})
  {
    const std::vector<uint8_t> file = AssetsFile(classes, scripts);
    WebStreamWriter container;
    container.SetPreset(1);
    container.AddFile(firstFile, file, 0);
    const std::vector<uint8_t> bytes = container.Write();
    const std::string path = m_Folder.Path() + "/bundle.bundle";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }

  std::string CallProbe(const char* method, void** arguments = nullptr, int32_t count = 0)
  {
    return CallStaticString(GameClass("BrimoTests", "BundleProbe"), method, arguments, count);
  }

  // Starts the probe's coroutine on the bundle file and runs the preload
  // manager until it is done; the logged lines.
  Lines RunProbe(const std::string& path)
  {
    void* arguments[] = {CStringToMonoString(path.c_str())};
    CallProbe("SetPath", arguments, 1);
    MonoBehaviour* probe = Add("BundleProbe");
    MonoMethod* begin = mono_class_get_method_from_name(probe->GetClass(), "Begin", 0);
    MonoObject* exception = nullptr;
    mono_runtime_invoke(begin, probe->GetInstance(), nullptr, &exception);
    EXPECT_EQ(nullptr, exception);
    GetPreloadManager().WaitForAllAsyncOperationsToComplete();
    return Logged();
  }

  Lines Logged()
  {
    Lines lines;
    for (LogCapture::Entry& entry : m_Log.TakeEntries())
    {
      const char* kind = entry.type == kLogTypeLog ? "" : entry.type == kLogTypeWarning ? "warning: " : "error: ";
      lines.push_back(kind + entry.message);
    }
    return lines;
  }

  int32_t StoredID(int32_t localID) { return m_Persistent.LocalIdToInstanceId("CustomAssetBundle-probe", localID); }

  StandalonePersistentManager m_Persistent{0, 2};
  std::vector<Object*> m_Made;
};

TEST_F(BundleScripts, AScriptLoadsFromABundleMadeFromMemory)
{
  const std::string path = WriteBundle("CustomAssetBundle-probe");
  const Lines expected = {
    "waits False",
    "done True 1 True",
    "main TextAsset main",
    "contains True False",
    "text TextAsset text",
    "component Transform holder",
    "capital null",
    // "tex" is listed; reading it stops where there is no code for its class.
    "error: Could not produce class with ID 43",
    "texture null",
    "error: Could not produce class with ID 43",
    "all 5, TextAsset capital, TextAsset main, TextAsset text, GameObject holder, Transform holder",
    "error: Could not produce class with ID 43",
    "components 1, Transform holder",
  };
  EXPECT_EQ(expected, RunProbe(path));
  EXPECT_NE(nullptr, FindObjectById(StoredID(5))) << "the main asset's slice was loaded";

  // Without its objects the unload leaves them alive and untied to the file.
  const int32_t textID = StoredID(2);
  bool all = false;
  void* arguments[] = {&all};
  EXPECT_EQ("unloaded", CallProbe("UnloadLoaded", arguments, 1));
  Object* text = FindObjectById(textID);
  ASSERT_NE(nullptr, text);
  EXPECT_FALSE(text->IsPersistent());
  EXPECT_FALSE(m_Persistent.IsStreamLoaded("CustomAssetBundle-probe"));

  // Loaded again, its new copies go with an unload of everything.
  EXPECT_EQ(expected, RunProbe(path));
  const int32_t copyID = StoredID(2);
  ASSERT_NE(textID, copyID);
  ASSERT_NE(nullptr, FindObjectById(copyID));
  all = true;
  EXPECT_EQ("unloaded", CallProbe("UnloadLoaded", arguments, 1));
  EXPECT_EQ(nullptr, FindObjectById(copyID));
  EXPECT_EQ(Lines(), Logged());
}

// One class and one script whose hashes differ from the player's: two
// warnings, two errors, no bundle and none of its files left mounted.
TEST_F(BundleScripts, ABundleBuiltWithOtherLayoutsIsRefusedAndUnloaded)
{
  MonoScript* probeScript = Script("BundleProbe");
  BuildSettings settings(kMemBaseObject, kCreateObjectDefault);
  settings.runtimeClassHashes[TextAsset::kClassID].value = 0x2222u;
  SetManagerInSlot(kBuildSettingsSlot, &settings);
  const std::string path = WriteBundle(
    "CustomAssetBundle-probe", {{TextAsset::kClassID, 0x1111u}, {GameObject::kClassID, 0x9999u}},
    {AssetBundleScriptInfo{probeScript->GetScriptClassName(), probeScript->GetNameSpace(), probeScript->GetAssemblyName(), 0x3333u}});
  const Lines lines = RunProbe(path);
  const Lines expected = {
    "waits False",
    "warning: AssetBundle loading failed because the TextAsset class serialization hash does not match. Supported: 00002222, loading: 00001111\n",
    "warning: AssetBundle loading failed because the BrimoTests.BundleProbe script serialization hash does not match. Supported: 00000000, loading: 00003333\n",
    "error: The asset bundle '<unknown>' couldn't be loaded because it contains run-time classes of incompatible version. Rebuild the AssetBundle to fix this error.",
    "error: The asset bundle '<unknown>' couldn't be loaded because it references scripts that are not compatible with the currently loaded ones. Rebuild the AssetBundle to fix this error.",
    "done True 1 False",
  };
  EXPECT_EQ(expected, lines);
  EXPECT_FALSE(m_Persistent.IsStreamLoaded("CustomAssetBundle-probe"));
  SetManagerInSlot(kBuildSettingsSlot, nullptr);
}

// Resources by path: capitals find lower-case entries, a game object gives
// its component (and loads its dependencies), a type nothing matches gives
// null, and a folder lists what lies in it and under it.
TEST_F(BundleScripts, ResourcesLoadByPathAndType)
{
  const std::vector<uint8_t> file = AssetsFile();
  std::ofstream(m_Folder.Path() + "/resources.assets", std::ios::binary)
    .write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
  auto stored = [this](int32_t localID) { return PPtr<Object>::FromInstanceID(m_Persistent.LocalIdToInstanceId("resources.assets", localID)); };
  ResourceManager* resources =
    static_cast<ResourceManager*>(CreateObjectOfClass(ResourceManager::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
  const struct
  {
    const char* path;
    int32_t localID;
  } entries[] = {{"mixed", 2}, {"mixed", 6}, {"Folder/b", 2}, {"folder", 3}, {"folder/sub/a", 4}, {"folderx", 3}};
  for (const auto& entry : entries)
    resources->m_Container.emplace(SerializedText(entry.path), stored(entry.localID));
  ResourceManagerDependency holderNeeds;
  holderNeeds.m_Object = stored(6);
  holderNeeds.m_Dependencies = {stored(5)};
  resources->m_DependentAssets = {holderNeeds};
  SetManagerInSlot(kResourceManagerSlot, resources);

  EXPECT_EQ("Transform holder; TextAsset text; null; 3, TextAsset text, TextAsset capital, TextAsset main; "
            "5, TextAsset text, TextAsset capital, TextAsset main, TextAsset capital, TextAsset text",
            CallProbe("LoadResources"));
  EXPECT_NE(nullptr, FindObjectById(stored(5).GetInstanceID())) << "the game object's dependency";
  EXPECT_EQ("(null)", CallProbe("NullTypes"));
  SetManagerInSlot(kResourceManagerSlot, nullptr);
  DeleteObject(resources);
}
}
