// Reads a script behaviour's stored fields from raw bytes: the native and
// the byte-swapped streamed reads and the safe read against the class's own
// tree, into behaviours of the field fixture classes (every kind of field,
// arrays and lists, nested chains). Counts, lengths and references come from
// the input: a count the data cannot hold must be refused before anything is
// sized, and a reference to an object of another class must read as null.
// The sample data folder's runtime runs the managed side.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "Benchmarks/SampleRuntime.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Tests/Support/HeapBlockCache.h"

namespace
{
  const char* const kClasses[] = {"AllKinds", "LayoutScript", "ChainHolder", "Changed"};
  constexpr size_t kClassCount = sizeof(kClasses) / sizeof(kClasses[0]);

  struct Fixture
  {
    MonoBehaviour* behaviours[kClassCount];
    TypeTree trees[kClassCount];
    int32_t scripts[kClassCount];
  };

  const Fixture* Start()
  {
    static const Fixture* fixture = []() -> const Fixture* {
      RegisterAllClasses();
      RegisterScriptingClasses();
      StartClassSystem();
      InitializeManagerSlotClassIds();
      RegisterBuiltinSafeReadConversions();
      const std::string root = BRIMO_FUZZ_BUILD_DIR;
      if (!LoadSampleRuntime(root))
        return nullptr;
      MonoManager* manager = LoadSampleScriptManager(root, BRIMO_FUZZ_FIELD_ASSEMBLY);
      if (manager == nullptr)
        return nullptr;
      static Fixture made;
      for (size_t i = 0; i < kClassCount; ++i)
      {
        MonoClass* klass = manager->GetMonoClassInAssembly(kClasses[i], "BrimoTests", "Game.dll");
        MonoScript* script = klass != nullptr ? CreateMonoScriptForClass(klass) : nullptr;
        if (script == nullptr)
          return nullptr;
        MonoBehaviour* behaviour =
          static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        behaviour->SetScript(PPtr<MonoScript>(script));
        TypeTreeTransfer transfer(made.trees[i], 0, nullptr, 0);
        transfer.TransferRoot(*behaviour);
        made.behaviours[i] = behaviour;
        made.scripts[i] = script->GetInstanceID();
      }
      return &made;
    }();
    return fixture;
  }
}

// The runtime starts before the first input, so its start is no input's leak.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  if (Start() == nullptr)
    __builtin_trap();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const Fixture* fixture = Start();
  if (size < 2)
    return 0;
  const uint8_t mode = data[0];
  const size_t blockSize = 4 * (1 + data[1] % 8);
  const size_t which = (mode >> 2) % kClassCount;
  const bool swapped = (mode & 1) != 0;
  std::vector<uint8_t> bytes(data + 2, data + size);
  // The stored script is kept as the fixture's, so the fields are read.
  if (bytes.size() >= 16)
  {
    int32_t id = fixture->scripts[which];
    if (swapped)
      SwapEndianBytes(id);
    memcpy(bytes.data() + 12, &id, 4);
  }

  HeapBlockCache cache(bytes.data(), bytes.size(), blockSize);
  MonoBehaviour& behaviour = *fixture->behaviours[which];
  if ((mode & 2) != 0)
  {
    SafeBinaryRead reader(swapped ? kTransferSwapBytes : 0);
    reader.InitRead(cache.Reader(), 0, bytes.size(), fixture->trees[which]);
    reader.TransferRoot(behaviour);
    reader.EndRead();
  }
  else if (swapped)
  {
    SwappedStreamReadTransfer reader(kNoTransferInstructionFlags);
    reader.InitRead(cache.Reader(), 0, bytes.size());
    reader.TransferRoot(behaviour);
    reader.EndRead();
  }
  else
  {
    StreamReadTransfer reader(kNoTransferInstructionFlags);
    reader.InitRead(cache.Reader(), 0, bytes.size());
    reader.TransferRoot(behaviour);
    reader.EndRead();
  }
  return 0;
}
