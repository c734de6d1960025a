// Loads a level and its shared assets from the input the way the preload
// thread does: both files are written to a scratch folder, a loading thread
// reads the shared assets as one batch and then the level as a scene (one
// block of instance ids), and the main thread integrates what was queued.
// The objects refer to each other inside and across the two files, and the
// script behaviour looks its script up while it is being read, so references
// met on the loading thread are resolved on demand. After each input every
// object read is deleted and the persistent manager closes both files and
// forgets their ids.
//
// Input: after the seed pick of SeededFuzzInput, a little-endian 32-bit
// length of the level file, the level file, then the shared-assets file.
// Seeds: the pair as the writer makes it, with objects at aligned and at
// odd offsets, in both byte orders and with an older format version.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/File.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Support/FuzzSeedEdits.h"
#include "Tests/Support/SerializedFileWriter.h"
#include "Tests/Support/TestObjectClasses.h"

namespace
{
const char kLevelPath[] = "level0";
const char kSharedPath[] = "sharedassets0.assets";

// A named value with references; its thread awake follows the first one, as
// a component finds its game object.
class FuzzLevelNode : public Object
{
  BRIMO_OBJECT_CLASS(FuzzLevelNode, Object, 1001)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  FuzzLevelNode(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  void ThreadAwake() override
  {
    if (m_Reference.GetInstanceID() != 0)
      FindOrLoadObjectAnyThread(m_Reference.GetInstanceID());
  }

  std::string m_Name;
  int32_t m_Value = 0;
  bool m_Active = false;
  uint16_t m_Tag = 0;
  PPtr<Object> m_Reference;
  std::vector<PPtr<Object>> m_Links;
};

template<class TransferFunction>
void FuzzLevelNode::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Name, "m_Name", kMetaPlainData);
  transfer.Align();
  transfer.Transfer(m_Value, "m_Value");
  transfer.Transfer(m_Active, "m_Active");
  transfer.Align();
  transfer.Transfer(m_Tag, "m_Tag");
  transfer.Align();
  transfer.Transfer(m_Reference, "m_Reference");
  transfer.Transfer(m_Links, "m_Links");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(FuzzLevelNode)

// A script asset.
class FuzzLevelScript : public Object
{
  BRIMO_OBJECT_CLASS(FuzzLevelScript, Object, 1002)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  FuzzLevelScript(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  std::string m_ClassName;
  int32_t m_FieldCount = 0;
};

template<class TransferFunction>
void FuzzLevelScript::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_ClassName, "m_ClassName");
  transfer.Align();
  transfer.Transfer(m_FieldCount, "m_FieldCount");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(FuzzLevelScript)

// A script behaviour (the behaviour post-load group): the script it names
// decides how many fields follow, so it is looked up while reading.
class FuzzLevelBehaviour : public Object
{
  BRIMO_OBJECT_CLASS(FuzzLevelBehaviour, Object, 114)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  FuzzLevelBehaviour(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  PPtr<FuzzLevelScript> m_Script;
  PPtr<Object> m_Owner;
  bool m_Enabled = false;
  std::vector<int32_t> m_Fields;
};

template<class TransferFunction>
void FuzzLevelBehaviour::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_Owner, "m_Owner");
  transfer.Transfer(m_Enabled, "m_Enabled");
  transfer.Align();
  transfer.Transfer(m_Script, "m_Script");
  if constexpr (TransferFunction::IsReading())
  {
    const FuzzLevelScript* script = m_Script;
    if (script == nullptr || script->m_FieldCount <= 0)
      return;
  }
  transfer.Transfer(m_Fields, "m_Fields");
}
BRIMO_IMPLEMENT_OBJECT_SERIALIZE(FuzzLevelBehaviour)

template<class T>
T* Make()
{
  return CreateTestObject<T>();
}

// The level's objects refer into the shared assets through external 1.
std::vector<uint8_t> WritePair(uint32_t version, bool bigEndian, size_t skew)
{
  FuzzLevelScript* script = Make<FuzzLevelScript>();
  script->m_ClassName = "Mover";
  script->m_FieldCount = 2;
  FuzzLevelNode* asset = Make<FuzzLevelNode>();
  asset->m_Name = "shared material";
  asset->m_Value = 3;
  FuzzLevelNode* root = Make<FuzzLevelNode>();
  root->m_Name = "Parent";
  root->m_Active = true;
  root->m_Tag = 6;
  FuzzLevelNode* child = Make<FuzzLevelNode>();
  child->m_Name = "Child";
  child->m_Reference = root;
  FuzzLevelBehaviour* behaviour = Make<FuzzLevelBehaviour>();
  behaviour->m_Owner = root;
  behaviour->m_Enabled = true;
  behaviour->m_Script = script;
  behaviour->m_Fields = {7, 8};
  FuzzLevelBehaviour* local = Make<FuzzLevelBehaviour>();
  FuzzLevelScript* levelScript = Make<FuzzLevelScript>();
  levelScript->m_ClassName = "Local";
  levelScript->m_FieldCount = 1;
  local->m_Owner = child;
  local->m_Script = levelScript;  // stored later in the level than its user
  local->m_Fields = {1};
  root->m_Links = {PPtr<Object>(child), PPtr<Object>(behaviour), PPtr<Object>(asset)};
  root->m_Reference = asset;

  SerializedFileWriter shared;
  shared.SetVersion(version);
  shared.SetBigEndian(bigEndian);
  shared.SetObjectSkew(skew);
  shared.AddObject(1, *asset);
  shared.AddObject(2, *script);
  std::vector<uint8_t> sharedBytes = shared.Write();

  SerializedFileWriter level;
  level.SetVersion(version);
  level.SetBigEndian(bigEndian);
  level.SetObjectSkew(skew);
  const int32_t sharedFile = level.AddExternal(kSharedPath);
  level.MapReference(asset->GetInstanceID(), sharedFile, 1);
  level.MapReference(script->GetInstanceID(), sharedFile, 2);
  level.AddObject(1, *root);
  level.AddObject(2, *child);
  level.AddObject(3, *behaviour);
  level.AddObject(4, *local);
  level.AddObject(9, *levelScript);
  std::vector<uint8_t> levelBytes = level.Write();

  for (Object* object : std::initializer_list<Object*>{script, asset, root, child, behaviour, local, levelScript})
    DeleteObject(object);

  std::vector<uint8_t> pair(4);
  const uint32_t length = uint32_t(levelBytes.size());
  memcpy(pair.data(), &length, 4);
  pair.insert(pair.end(), levelBytes.begin(), levelBytes.end());
  pair.insert(pair.end(), sharedBytes.begin(), sharedBytes.end());
  return pair;
}

std::vector<std::vector<uint8_t>>& Seeds()
{
  static std::vector<std::vector<uint8_t>> seeds;
  return seeds;
}

// The loading thread: one for the whole run (a new thread per input would
// cost more than the load), running one job at a time for the main thread.
class LoadingThread
{
public:
  LoadingThread() : m_Thread([this] { Run(); }) {}
  void RunAndWait(std::function<void()> job)
  {
    std::unique_lock<std::mutex> lock(m_Mutex);
    m_Job = std::move(job);
    m_Changed.notify_all();
    m_Changed.wait(lock, [this] { return !m_Job; });
  }

private:
  void Run()
  {
    for (;;)
    {
      std::unique_lock<std::mutex> lock(m_Mutex);
      m_Changed.wait(lock, [this] { return bool(m_Job); });
      m_Job();
      m_Job = nullptr;
      m_Changed.notify_all();
    }
  }

  std::mutex m_Mutex;
  std::condition_variable m_Changed;
  std::function<void()> m_Job;
  std::thread m_Thread;
};

void DeleteLoaded(const dynamic_array<int32_t>& ids)
{
  for (int32_t id : ids)
  {
    if (Object* object = FindObjectByIdLocked(id))
      DeleteObject(object);
  }
}
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  Object::RegisterClass();
  RegisterTestObjectClass<FuzzLevelNode>();
  RegisterTestObjectClass<FuzzLevelScript>();
  RegisterTestObjectClass<FuzzLevelBehaviour>();
  StartClassSystem();
  RegisterBuiltinSafeReadConversions();
  // Both files live in a folder of this process; the level names its shared
  // assets by a relative path, resolved against it.
  char folder[] = "/tmp/brimo-fuzz-level-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    abort();
  SetCurrentDirectory(folder);
  Seeds() = {WritePair(9, false, 0), WritePair(9, false, 1), WritePair(9, true, 3), WritePair(6, false, 2)};
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  const std::vector<uint8_t> input = SeededFuzzInput(Seeds(), data, size);
  if (input.size() < 4)
    return 0;
  uint32_t levelLength;
  memcpy(&levelLength, input.data(), 4);
  levelLength = std::min<uint32_t>(levelLength, uint32_t(input.size() - 4));
  const uint8_t* level = input.data() + 4;
  const uint8_t* shared = level + levelLength;
  WriteBytesToFile(level, int64_t(levelLength), kLevelPath);
  WriteBytesToFile(shared, int64_t(input.size() - 4 - levelLength), kSharedPath);

  dynamic_array<int32_t> sharedLocal(kMemTempAlloc);
  dynamic_array<int32_t> sharedIDs(kMemTempAlloc);
  dynamic_array<int32_t> levelLocal(kMemTempAlloc);
  dynamic_array<int32_t> levelIDs(kMemTempAlloc);
  {
    // One manager serves every input; each input's files are closed and
    // their ids forgotten after it.
    static StandalonePersistentManager* current = new StandalonePersistentManager(0, 2);
    StandalonePersistentManager& manager = *current;
    static LoadingThread& loader = *new LoadingThread();
    loader.RunAndWait([&] {
      manager.LoadFileThreaded(kSharedPath, sharedLocal, sharedIDs, -1, false, nullptr);
      manager.LoadFileThreaded(kLevelPath, levelLocal, levelIDs, -1, true, nullptr);
    });
    manager.IntegrateThreadedObjects();
    // A post-load may have read further objects on the main thread.
    dynamic_array<Object*> live(kMemTempAlloc);
    CollectObjectsOfClass(Object::kClassID, &live, false);
    for (Object* object : live)
      DeleteObject(object);
    DeleteLoaded(sharedIDs);
    DeleteLoaded(levelIDs);
    for (const char* path : {kLevelPath, kSharedPath})
    {
      manager.UnloadStream(path);
      manager.ForgetInstanceIdsAtPath(path);
    }
    // A level's id block can take most of the id range at once: a fresh
    // manager lets later inputs reach the loads again, once inputs that meet
    // the used-up range have been run.
    if (manager.GetRemapper().GetHighestInstanceId() > INT32_MAX / 4 * 3)
    {
      delete current;
      current = new StandalonePersistentManager(0, 2);
    }
  }
  return 0;
}
