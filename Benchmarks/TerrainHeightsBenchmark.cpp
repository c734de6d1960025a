// A script reading and writing a 513 x 513 terrain's heights through the
// asset's bindings, beside the runtime's Buffer.BlockCopy of the same float[,]
// (a new array filled for the read, one copy into a kept array for the
// write). The bindings convert each sample (16-bit samples to floats and
// back) and a write also refreshes the patch errors, the physics height
// field and the asset's users; the delayed write leaves the patch errors to
// later, as a script that paints every frame would.
#include <benchmark/benchmark.h>

#include <string>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Benchmarks/SampleRuntime.h"

namespace
{
  constexpr int32_t kTerrainBenchSide = 513;

  struct TerrainBenchSetup
  {
    MonoMethod* getHeights = nullptr;
    MonoMethod* setHeights = nullptr;
    MonoMethod* setHeightsDelayLOD = nullptr;
    MonoMethod* copyOut = nullptr;
    MonoMethod* copyIn = nullptr;
    MonoObject* data = nullptr;
    MonoObject* heights = nullptr;
    MonoObject* target = nullptr;
  };

  MonoObject* InvokePinned(MonoMethod* method, void** args)
  {
    MonoObject* exception = nullptr;
    MonoObject* result = method != nullptr ? mono_runtime_invoke(method, nullptr, args, &exception) : nullptr;
    if (exception != nullptr)
      return nullptr;
    // Kept for the program's life: the collector must neither free nor move it.
    if (result != nullptr)
      mono_gchandle_new(result, true);
    return result;
  }

  // The sample data folder's runtime (BRIMO_BUILD_DIR, default "."), a
  // script manager over the engine and the loops' assembly, the asset and
  // the arrays; made once.
  const TerrainBenchSetup* StartTerrainBench()
  {
    static const TerrainBenchSetup* setup = []() -> const TerrainBenchSetup* {
      const std::string root = BenchmarkBuildFolder();
      RegisterAllClasses();
      RegisterScriptingClasses();
      StartClassSystem();
      InitializeManagerSlotClassIds();
      if (!LoadSampleRuntime(root))
        return nullptr;
      MonoManager* manager = LoadSampleScriptManager(root, root + "/Benchmarks/Managed/TerrainBench.dll");
      MonoClass* loopClass = manager != nullptr ? manager->GetMonoClassInAssembly("TerrainLoops", "BrimoBench", "Game.dll") : nullptr;
      if (loopClass == nullptr)
        return nullptr;
      static TerrainBenchSetup made;
      made.getHeights = mono_class_get_method_from_name(loopClass, "GetHeights", 2);
      made.setHeights = mono_class_get_method_from_name(loopClass, "SetHeights", 2);
      made.setHeightsDelayLOD = mono_class_get_method_from_name(loopClass, "SetHeightsDelayLOD", 2);
      made.copyOut = mono_class_get_method_from_name(loopClass, "CopyOut", 1);
      made.copyIn = mono_class_get_method_from_name(loopClass, "CopyIn", 2);
      int32_t side = kTerrainBenchSide;
      void* sideArgs[] = {&side};
      made.data = InvokePinned(mono_class_get_method_from_name(loopClass, "NewData", 1), sideArgs);
      made.heights = InvokePinned(mono_class_get_method_from_name(loopClass, "NewHeights", 1), sideArgs);
      made.target = InvokePinned(mono_class_get_method_from_name(loopClass, "NewHeights", 1), sideArgs);
      if (made.getHeights == nullptr || made.setHeights == nullptr || made.setHeightsDelayLOD == nullptr || made.copyOut == nullptr ||
          made.copyIn == nullptr || made.data == nullptr || made.heights == nullptr || made.target == nullptr)
        return nullptr;
      return &made;
    }();
    return setup;
  }

  // Runs method(args) each iteration; a managed exception ends the run.
  void RunTerrainCall(benchmark::State& state, MonoMethod* TerrainBenchSetup::* method, std::initializer_list<MonoObject* TerrainBenchSetup::*> objects,
                      bool withSide)
  {
    const TerrainBenchSetup* setup = StartTerrainBench();
    if (setup == nullptr)
    {
      state.SkipWithError("no managed runtime or terrain loop assembly in the build folder (set BRIMO_BUILD_DIR)");
      return;
    }
    int32_t side = kTerrainBenchSide;
    void* args[3] = {};
    size_t count = 0;
    for (MonoObject* TerrainBenchSetup::* object : objects)
      args[count++] = setup->*object;
    if (withSide)
      args[count++] = &side;
    for (auto _ : state)
    {
      MonoObject* exception = nullptr;
      mono_runtime_invoke(setup->*method, nullptr, args, &exception);
      if (exception != nullptr)
      {
        state.SkipWithError("the script call raised");
        return;
      }
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kTerrainBenchSide) * kTerrainBenchSide);
  }

  void BM_TerrainGetHeights(benchmark::State& state)
  {
    RunTerrainCall(state, &TerrainBenchSetup::getHeights, {&TerrainBenchSetup::data}, true);
  }

  void BM_BlockCopyOutOfFloatArray(benchmark::State& state)
  {
    RunTerrainCall(state, &TerrainBenchSetup::copyOut, {&TerrainBenchSetup::heights}, false);
  }

  void BM_TerrainSetHeights(benchmark::State& state)
  {
    RunTerrainCall(state, &TerrainBenchSetup::setHeights, {&TerrainBenchSetup::data, &TerrainBenchSetup::heights}, false);
  }

  void BM_TerrainSetHeightsDelayLOD(benchmark::State& state)
  {
    RunTerrainCall(state, &TerrainBenchSetup::setHeightsDelayLOD, {&TerrainBenchSetup::data, &TerrainBenchSetup::heights}, false);
  }

  void BM_BlockCopyIntoFloatArray(benchmark::State& state)
  {
    RunTerrainCall(state, &TerrainBenchSetup::copyIn, {&TerrainBenchSetup::heights, &TerrainBenchSetup::target}, false);
  }
}

BENCHMARK(BM_TerrainGetHeights)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockCopyOutOfFloatArray)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainSetHeights)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TerrainSetHeightsDelayLOD)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlockCopyIntoFloatArray)->Unit(benchmark::kMicrosecond);
