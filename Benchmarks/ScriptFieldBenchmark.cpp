// Reading the stored fields of 10,000 script behaviours of twenty fields
// each (values, strings, engine value types, arrays) with the engine's
// native streamed read, against the runtime's BinaryFormatter reading
// 10,000 records with the same fields in the same runtime.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Tests/Support/StreamBytes.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Serialize/FileCache.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/PathNameUtility.h"
#include "Benchmarks/SampleRuntime.h"

namespace
{
  // Times two readers over the same number of records, one native and one managed, and reports
  // both as items per second. Both benchmarks get their data from Start, which builds one shared
  // Setup on the first call and hands the same pointer back afterwards. The native side stores one
  // behaviour to bytes and reads those bytes back into each behaviour; the managed side invokes a
  // method that returns how many records it read. A null Setup makes either benchmark skip with an
  // error.
  constexpr int32_t kBehaviourCount = 10000;

  struct Setup
  {
    std::vector<MonoBehaviour*> behaviours;
    // Taken from the first behaviour only; it fits the others because they all carry the same
    // script.
    std::vector<uint8_t> bytes;   // one behaviour's stored form
    MonoMethod* readAll = nullptr;
  };

  // The sample runtime, the engine and bench assemblies, 10,000 behaviours
  // of the bench class and the formatter's stored records; made once.
  const Setup* Start()
  {
    // The static keeps a failed result too: after a null, the second benchmark skips at once
    // instead of registering the classes again.
    static const Setup* setup = []() -> const Setup* {
      const std::string root = BenchmarkBuildFolder();
      RegisterAllClasses();
      RegisterScriptingClasses();
      StartClassSystem();
      InitializeManagerSlotClassIds();
      if (!LoadSampleRuntime(root))
        return nullptr;
      MonoManager* manager = LoadSampleScriptManager(root, root + "/Benchmarks/Managed/ScriptFieldBench.dll");
      if (manager == nullptr)
        return nullptr;
      // LoadSampleScriptManager copies the bench assembly in as Game.dll, so the lookups use that
      // name.
      MonoClass* klass = manager->GetMonoClassInAssembly("FieldBehaviour", "BrimoBench", "Game.dll");
      MonoClass* peer = manager->GetMonoClassInAssembly("FormatterPeer", "BrimoBench", "Game.dll");
      MonoScript* script = klass != nullptr ? CreateMonoScriptForClass(klass) : nullptr;
      if (script == nullptr || peer == nullptr)
        return nullptr;

      // Static, because the returned pointer must outlive this lambda.
      static Setup made;
      for (int32_t i = 0; i < kBehaviourCount; ++i)
      {
        MonoBehaviour* behaviour =
          static_cast<MonoBehaviour*>(CreateObjectOfClass(MonoBehaviour::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
        behaviour->SetScript(PPtr<MonoScript>(script));
        if (behaviour->GetInstance() == nullptr)
          return nullptr;
        made.behaviours.push_back(behaviour);
      }
      made.bytes = WriteStreamBytes(*made.behaviours[0]);
      MonoMethod* prepare = mono_class_get_method_from_name(peer, "Prepare", 1);
      made.readAll = mono_class_get_method_from_name(peer, "ReadAll", 0);
      if (prepare == nullptr || made.readAll == nullptr)
        return nullptr;
      // The runtime takes a value-type argument as a pointer to the value, so the count needs a
      // variable of its own.
      int32_t count = kBehaviourCount;
      void* arguments[] = {&count};
      MonoObject* exception = nullptr;
      mono_runtime_invoke(prepare, nullptr, arguments, &exception);
      return exception == nullptr ? &made : nullptr;
    }();
    return setup;
  }

  void BM_ReadScriptFieldsOf10000Behaviours(benchmark::State& state)
  {
    // Setup runs before the timed loop, so its cost stays out of the figures.
    const Setup* setup = Start();
    if (setup == nullptr)
    {
      state.SkipWithError("no managed runtime or bench assembly in the build folder (set BRIMO_BUILD_DIR)");
      return;
    }
    const uint8_t* blocks[] = {setup->bytes.data()};
    // The whole record is one block, so the block size and the total size are the same number.
    MemoryCacheReader cache(blocks, setup->bytes.size(), setup->bytes.size());
    for (auto _ : state)
    {
      for (MonoBehaviour* behaviour : setup->behaviours)
      {
        StreamReadTransfer reader(kNoTransferInstructionFlags);
        reader.InitRead(cache, 0, setup->bytes.size());
        reader.TransferRoot(*behaviour);
        // Ending anywhere but at the stored size means that the read and the write disagree on the
        // layout, and the timing would mean nothing.
        if (reader.EndRead() != setup->bytes.size())
          state.SkipWithError("a read did not end at the stored size");
      }
    }
    // Counts behaviours, not passes: 3 iterations report 30,000 items.
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
  }

  void BM_BinaryFormatterReadsTheSameRecords(benchmark::State& state)
  {
    const Setup* setup = Start();
    if (setup == nullptr)
    {
      state.SkipWithError("no managed runtime or bench assembly in the build folder (set BRIMO_BUILD_DIR)");
      return;
    }
    for (auto _ : state)
    {
      MonoObject* exception = nullptr;
      MonoObject* boxed = mono_runtime_invoke(setup->readAll, nullptr, nullptr, &exception);
      // The exception and null tests come first, since unboxing needs a real object.
      if (exception != nullptr || boxed == nullptr || *static_cast<int32_t*>(mono_object_unbox(boxed)) != kBehaviourCount)
        state.SkipWithError("the formatter did not read every record");
    }
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
  }
}

BENCHMARK(BM_ReadScriptFieldsOf10000Behaviours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryFormatterReadsTheSameRecords)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
