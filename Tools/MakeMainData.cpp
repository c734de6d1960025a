// Writes a game's first data file, "mainData", holding one of every global
// manager with its defaults under local ids 1 to 18 in slot order, the way a
// built game stores them. The sample data folder is made with it.
//
//   BrimoMakeMainData <output path> [--without <slot>]... [--no-player-log] [--resolution-dialog <0 to 2>] [--damage-player-settings] [--object-skew <0 to 7>] [--physics-settings] [--builtin-shaders <folder>] [--levels [--script <assembly>] | --sample-game <assembly>]
//
// --without leaves a slot's manager out, as data made by an older editor may.
// --no-player-log stores the player settings with usePlayerLog off.
// --resolution-dialog <0 to 2> stores the player settings' displayResolutionDialog
// (0 without it: the sample starts without the screen selector).
// --damage-player-settings stores a company name whose length no object
// could hold, as a damaged file would.
// --object-skew <0 to 7> places every object of every file written that many
// bytes past a multiple of 8, as a writer that packs objects tightly does.
// --physics-settings stores physics settings other than the defaults (see
// StorePhysicsSettings), read through the physics kit as the player reads them.
// --builtin-shaders <folder> lists every built-in shader of the shader
// tool's folder in the shader name mapper under its shader name, as a
// reference into the built-in resources file at its local id, so that the
// player finds "Diffuse" and the "Hidden/..." shaders by name.
// --levels lists two levels in the build settings, stores the first level's
// scene in mainData (a "Parent" game object at (1, 2, 3), on layer 4 and
// tagged "Player", with a "Child" one unit above it) and writes level0 beside
// it (a "Second" game object).
// --script <assembly> (with --levels) lists the game assembly in the script
// manager and puts its script BrimoTests.LevelProbe on "Parent", on a further
// "Loose" game object and on level0's "Second"; the script asset itself is
// written into sharedassets0.assets.
// --sample-game <assembly> (not with --levels) makes the sample game: one
// level, whose "Sample" game object runs BrimoSample.SampleGame of that
// assembly with stored field values that differ from the script's defaults,
// beside the forward-lit sample scene (a camera, an unlit cube and a lit
// plane under a sun and two point lights).
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include "PlatformDependent/WinPlayer/PlayerClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TagManager.h"
#include "Runtime/Misc/BuildSettings.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Support/DataFolderWriter.h"
#include "Tests/Support/ForwardSampleScene.h"
#include "Runtime/Dynamics/PhysicsManager.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Runtime/Utilities/File.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/python/ScriptMapper.h"
#include "Tools/BuiltinResources/BuiltinShaderIndex.h"

namespace
{
// The stored form of the sample game's script: its three fields after the
// behaviour's own, as the script field transfer stores them.
class SampleGameBehaviour : public StoredScriptBehaviour
{
  BRIMO_OBJECT_CLASS(SampleGameBehaviour, StoredScriptBehaviour, 114)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  SampleGameBehaviour(MemLabelId label, ObjectCreationMode mode) : StoredScriptBehaviour(label, mode) {}

  int32_t count = 7;
  LabeledString greeting = "stored hello";
  float speed = 2.5f;
};

template<class TransferFunction>
void SampleGameBehaviour::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(count, "count");
  transfer.Transfer(greeting, "greeting");
  transfer.Align();
  transfer.Transfer(speed, "speed");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(SampleGameBehaviour)

// The script manager's stored fields, for giving it an assembly list the
// way the player gets one: by reading it.
struct StoredScriptManager
{
  std::set<PPtr<MonoScript>> m_Scripts;
  std::vector<LabeledString> m_AssemblyNames;

  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.DeclareVersion(2);
    transfer.Transfer(m_Scripts, "m_Scripts");
    transfer.Transfer(m_AssemblyNames, "m_AssemblyNames");
  }
};

void ReadAssemblyNames(MonoManager& scripts, const std::vector<LabeledString>& names)
{
  StoredScriptManager stored;
  stored.m_AssemblyNames = names;
  dynamic_array<uint8_t> buffer(kMemTempAlloc);
  BufferCacheWriter cache(buffer);
  StreamWriteTransfer transfer(0);
  transfer.InitWrite(cache);
  transfer.TransferRoot(stored);
  transfer.CompleteWriting();
  ReadObjectFromBuffer(scripts, buffer);
}

// A path in the folder that holds mainData.
std::string BesideMainData(const char* mainDataPath, const char* name)
{
  const LabeledString folder = DeleteLastPathNameComponent(mainDataPath);
  return folder.empty() ? std::string(name) : std::string(AppendPathName(folder, name).c_str());
}

// Writes the game's script asset alone into sharedassets0.assets beside
// mainData under the path id.
bool WriteSharedScript(const char* mainDataPath, StoredScriptAsset& script, int64_t pathID, size_t objectSkew)
{
  SerializedFileWriter sharedWriter;
  sharedWriter.SetObjectSkew(objectSkew);
  sharedWriter.AddObject(pathID, script);
  std::string sharedError;
  if (sharedWriter.WriteToFile(BesideMainData(mainDataPath, "sharedassets0.assets"), &sharedError))
    return true;
  std::fprintf(stderr, "cannot write the shared assets: %s\n", sharedError.c_str());
  return false;
}

const char kSampleCompany[] = "Brimo";

// The sample game's own settings; everything else keeps its defaults.
void SetSampleSettings(Object& manager, bool playerLog, int32_t resolutionDialog)
{
  if (PlayerSettings* settings = dynamic_cast<PlayerSettings*>(&manager))
  {
    settings->companyName = kSampleCompany;
    settings->productName = "Brimo Sample";
    settings->runInBackground = true;
    settings->usePlayerLog = playerLog;
    settings->displayResolutionDialog = resolutionDialog;
  }
  // The engine assembly; the second entry is never loaded by a player.
  if (MonoManager* scripts = dynamic_cast<MonoManager*>(&manager))
    ReadAssemblyNames(*scripts, {kEngineAssemblyName, ""});
}

// Physics settings no default has: gravity -20, bounce threshold 3, sleep
// velocities 0.5 and 0.25, angular speed cap 9.5, 12 solver iterations and
// layers 2 and 5 not colliding. The kit holds five of them, so it runs while
// they are set and written.
void StorePhysicsSettings(PhysicsManager& physics)
{
  physics.SetGravity(Vector3f(0.0f, -20.0f, 0.0f));
  physics.SetBounceThreshold(3.0f);
  physics.SetSleepVelocity(0.5f);
  physics.SetSleepAngularVelocity(0.25f);
  physics.SetMaxAngularVelocity(9.5f);
  physics.SetSolverIterationCount(12);
  physics.IgnoreLayerCollision(2, 5, true);
}

// Makes the stored length of the company name (the first string of the
// player settings, path id 1) far larger than the object.
bool DamagePlayerSettings(std::vector<uint8_t>& file, const SerializedFileWriter::Layout& layout)
{
  if (layout.objectOffsets.empty())
    return false;
  const size_t start = layout.objectOffsets[0];
  const size_t end = start + layout.objectSizes[0];
  const uint32_t length = sizeof(kSampleCompany) - 1;
  for (size_t at = start; at + 4 + length <= end; at += 4)
  {
    uint32_t stored;
    std::memcpy(&stored, file.data() + at, 4);
    if (stored == length && std::memcmp(file.data() + at + 4, kSampleCompany, length) == 0)
    {
      const uint32_t hostile = 0x7FFFFFF0u;
      std::memcpy(file.data() + at, &hostile, 4);
      return true;
    }
  }
  return false;
}

// Stand-ins for the built-in shaders while the mapper is written: only
// their ids are stored, turned into references into the resources file.
class BuiltinShaderReferences
{
public:
  ~BuiltinShaderReferences()
  {
    for (Shader* shader : m_Shaders)
      DeleteObject(shader);
  }
  bool Map(const std::string& folder, ScriptMapper& mapper, SerializedFileWriter& writer)
  {
    std::vector<BuiltinShaderFile> shaders;
    std::string error;
    if (!ReadBuiltinShaderFolder(folder, shaders, error))
    {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    const int32_t resources = writer.AddExternal(kDefaultResourcesPath);
    for (const BuiltinShaderFile& file : shaders)
    {
      Shader* shader = static_cast<Shader*>(CreateObjectOfClass(Shader::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
      m_Shaders.push_back(shader);
      mapper.AddShader(shader, file.shaderName);
      writer.MapReference(shader->GetInstanceID(), resources, file.localId);
    }
    return true;
  }

private:
  std::vector<Shader*> m_Shaders;
};
}

int main(int argc, char** argv)
{
  std::set<int32_t> leftOut;
  bool playerLog = true;
  bool damage = false;
  bool levels = false;
  bool physicsSettings = false;
  int32_t resolutionDialog = 0;
  size_t objectSkew = 0;
  std::string gameAssembly;
  std::string sampleAssembly;
  std::string builtinShaders;
  for (int32_t i = 2; i < argc; ++i)
  {
    const std::string_view option = argv[i];
    if (option == "--no-player-log")
    {
      playerLog = false;
      continue;
    }
    if (option == "--damage-player-settings")
    {
      damage = true;
      continue;
    }
    if (option == "--resolution-dialog" && i + 1 < argc && std::string_view(argv[i + 1]).size() == 1 &&
        argv[i + 1][0] >= '0' && argv[i + 1][0] <= '2')
    {
      resolutionDialog = argv[++i][0] - '0';
      continue;
    }
    if (option == "--object-skew" && i + 1 < argc && std::string_view(argv[i + 1]).size() == 1 &&
        argv[i + 1][0] >= '0' && argv[i + 1][0] <= '7')
    {
      objectSkew = size_t(argv[++i][0] - '0');
      continue;
    }
    if (option == "--physics-settings")
    {
      physicsSettings = true;
      continue;
    }
    if (option == "--levels")
    {
      levels = true;
      continue;
    }
    if (option == "--script" && i + 1 < argc)
    {
      gameAssembly = argv[++i];
      continue;
    }
    if (option == "--sample-game" && i + 1 < argc)
    {
      sampleAssembly = argv[++i];
      continue;
    }
    if (option == "--builtin-shaders" && i + 1 < argc)
    {
      builtinShaders = argv[++i];
      continue;
    }
    int32_t slot = -1;
    const std::string_view value = i + 1 < argc ? argv[i + 1] : "";
    const std::from_chars_result parsed = std::from_chars(value.data(), value.data() + value.size(), slot);
    if (option != "--without" || value.empty() || parsed.ptr != value.data() + value.size() ||
        slot < 0 || slot >= kGlobalManagerSlotCount)
    {
      argc = 0;
      break;
    }
    leftOut.insert(slot);
    ++i;
  }
  if (!sampleAssembly.empty() && (levels || !gameAssembly.empty()))
    argc = 0;
  if (argc < 2)
  {
    std::fprintf(stderr, "usage: %s <output path> [--without <slot 0 to %d>]... [--no-player-log] [--resolution-dialog <0 to 2>] [--damage-player-settings] [--object-skew <0 to 7>] [--physics-settings] [--builtin-shaders <folder>] [--levels [--script <assembly>] | --sample-game <assembly>]\n",
                 argv[0], kGlobalManagerSlotCount - 1);
    return 2;
  }
  ProvidePlayerClassImplementations();
  RegisterAllClasses();
  StartClassSystem();
  InitializeManagerSlotClassIds();
  if (physicsSettings)
    PhysicsManager::InitializeClass();

  SerializedFileWriter writer;
  writer.SetObjectSkew(objectSkew);
  int32_t missing = -1;
  GlobalManagerSet managers(writer, leftOut, &missing);
  if (missing != -1)
  {
    std::fprintf(stderr, "no implementation of %s\n", GetManagerSlotClassName(missing));
    return 1;
  }
  for (Object* manager : managers.All())
    SetSampleSettings(*manager, playerLog, resolutionDialog);
  if (PhysicsManager* physics = dynamic_cast<PhysicsManager*>(managers.Get(kPhysicsManagerSlot)); physics && physicsSettings)
    StorePhysicsSettings(*physics);
  if (MonoManager* scripts = dynamic_cast<MonoManager*>(managers.Get(kMonoManagerSlot)); scripts && !gameAssembly.empty())
    ReadAssemblyNames(*scripts, {kEngineAssemblyName, "", gameAssembly.c_str()});
  if (MonoManager* scripts = dynamic_cast<MonoManager*>(managers.Get(kMonoManagerSlot)); scripts && !sampleAssembly.empty())
    ReadAssemblyNames(*scripts, {kEngineAssemblyName, "", sampleAssembly.c_str()});
  BuiltinShaderReferences builtinShaderReferences;
  if (ScriptMapper* mapper = dynamic_cast<ScriptMapper*>(managers.Get(kScriptMapperSlot)); mapper && !builtinShaders.empty())
  {
    if (!builtinShaderReferences.Map(builtinShaders, *mapper, writer))
      return 1;
  }
  DataScene firstScene;
  DataScene secondScene;
  StoredScriptAsset* script = nullptr;
  if (levels)
  {
    if (BuildSettings* build = dynamic_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot)))
      build->levels = {"Assets/First.scene", "Assets/Second.scene"};
    GameObject& parent = firstScene.AddGameObject("Parent", Vector3f(1.0f, 2.0f, 3.0f));
    parent.SetLayer(4);
    parent.SetTag(kPlayerTag);
    firstScene.AddGameObject("Child", Vector3f(0.0f, 1.0f, 0.0f), &parent);
    GameObject& second = secondScene.AddGameObject("Second", Vector3f(5.0f, 0.0f, 0.0f));
    SerializedFileWriter levelWriter;
    levelWriter.SetObjectSkew(objectSkew);
    if (!gameAssembly.empty())
    {
      // The game's script is an asset of the first level's shared assets,
      // which both levels reference.
      script = MakeStoredObject<StoredScriptAsset>();
      script->SetName("LevelProbe");
      script->m_ClassName = "LevelProbe";
      script->m_Namespace = "BrimoTests";
      script->m_AssemblyName = gameAssembly.c_str();
      firstScene.AddScript(parent, script->GetInstanceID());
      firstScene.AddScript(firstScene.AddGameObject("Loose", Vector3f(0.0f, 0.0f, 0.0f)), script->GetInstanceID());
      secondScene.AddScript(second, script->GetInstanceID());
      const int64_t kScriptPathID = 2;
      writer.MapReference(script->GetInstanceID(), writer.AddExternal("sharedassets0.assets"), kScriptPathID);
      levelWriter.MapReference(script->GetInstanceID(), levelWriter.AddExternal("sharedassets0.assets"), kScriptPathID);
      if (!WriteSharedScript(argv[1], *script, kScriptPathID, objectSkew))
        return 1;
    }
    firstScene.AddTo(writer, kFirstScenePathID);
    std::string levelError;
    secondScene.AddTo(levelWriter, 1);
    const std::string levelPath = BesideMainData(argv[1], "level0");
    if (!levelWriter.WriteToFile(levelPath, &levelError))
    {
      std::fprintf(stderr, "cannot write %s: %s\n", levelPath.c_str(), levelError.c_str());
      return 1;
    }
  }

  if (!sampleAssembly.empty())
  {
    if (BuildSettings* build = dynamic_cast<BuildSettings*>(managers.Get(kBuildSettingsSlot)))
      build->levels = {"Assets/Sample.scene"};
    script = MakeStoredObject<StoredScriptAsset>();
    script->SetName("SampleGame");
    script->m_ClassName = "SampleGame";
    script->m_Namespace = "BrimoSample";
    script->m_AssemblyName = sampleAssembly.c_str();
    GameObject& sample = firstScene.AddGameObject("Sample", Vector3f(0.0f, 0.0f, 0.0f));
    firstScene.AddScriptWithFields<SampleGameBehaviour>(sample, script->GetInstanceID());
    ForwardSampleScene::AddTo(firstScene);
    ForwardSampleScene::AdjustManagers(managers);
    const int64_t kScriptPathID = 1;
    writer.MapReference(script->GetInstanceID(), writer.AddExternal("sharedassets0.assets"), kScriptPathID);
    if (!WriteSharedScript(argv[1], *script, kScriptPathID, objectSkew))
      return 1;
    firstScene.AddTo(writer, kFirstScenePathID);
  }

  std::string error;
  std::vector<uint8_t> file = writer.Write(&error);
  PhysicsManager::CleanupClass();
  if (file.empty())
  {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  if (damage && (leftOut.count(kPlayerSettingsSlot) != 0 || !DamagePlayerSettings(file, writer.GetLayout())))
  {
    std::fprintf(stderr, "no player settings to damage\n");
    return 1;
  }
  if (script != nullptr)
    DeleteObject(script);
  if (!WriteBytesToFile(file.data(), int64_t(file.size()), argv[1]))
  {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
