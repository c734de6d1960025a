// Writes a game's first data file, "mainData", holding one of every global
// manager with its defaults under local ids 1 to 18 in slot order, the way a
// built game stores them. The sample data folder is made with it.
//
//   BrimoMakeMainData <output path> [--without <slot>]...
//
// --without leaves a slot's manager out, as data made by an older editor may.
#include <charconv>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <vector>
#include "PlatformDependent/WinPlayer/PlayerClasses.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/StreamedBinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Serialize/TransferUtility.h"
#include "Tests/Support/SerializedFileWriter.h"

namespace
{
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

// The sample game's own settings; everything else keeps its defaults.
void SetSampleSettings(Object& manager)
{
  if (PlayerSettings* settings = dynamic_cast<PlayerSettings*>(&manager))
  {
    settings->companyName = "Brimo";
    settings->productName = "Brimo Sample";
    settings->runInBackground = true;
  }
  // The engine assembly; the second entry is never loaded by a player.
  if (MonoManager* scripts = dynamic_cast<MonoManager*>(&manager))
    ReadAssemblyNames(*scripts, {kEngineAssemblyName, ""});
}
}

int main(int argc, char** argv)
{
  std::set<int32_t> leftOut;
  for (int32_t i = 2; i < argc; i += 2)
  {
    int32_t slot = -1;
    const std::string_view value = i + 1 < argc ? argv[i + 1] : "";
    const std::from_chars_result parsed = std::from_chars(value.data(), value.data() + value.size(), slot);
    if (std::string_view(argv[i]) != "--without" || value.empty() || parsed.ptr != value.data() + value.size() ||
        slot < 0 || slot >= kGlobalManagerSlotCount)
    {
      argc = 0;
      break;
    }
    leftOut.insert(slot);
  }
  if (argc < 2)
  {
    std::fprintf(stderr, "usage: %s <output path> [--without <slot 0 to %d>]...\n", argv[0], kGlobalManagerSlotCount - 1);
    return 2;
  }
  ProvidePlayerClassImplementations();
  RegisterAllClasses();
  StartClassSystem();
  InitializeManagerSlotClassIds();

  SerializedFileWriter writer;
  std::vector<Object*> managers;
  const ManagerSlots& slots = GetManagerSlotTable();
  for (int32_t slot = 0; slot < kGlobalManagerSlotCount; ++slot)
  {
    if (leftOut.count(slot) != 0)
      continue;
    Object* manager = CreateObjectOfClass(slots.classIDs[slot], 0, kMemDefault, kCreateObjectDefault);
    if (manager == nullptr)
    {
      std::fprintf(stderr, "no implementation of %s\n", GetManagerSlotClassName(slot));
      return 1;
    }
    manager->Reset();
    SetSampleSettings(*manager);
    writer.AddObject(slot + 1, *manager);
    managers.push_back(manager);
  }

  std::string error;
  bool written = writer.WriteToFile(argv[1], &error);
  for (Object* manager : managers)
    DeleteObject(manager);
  if (!written)
  {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
