// A thin binding called from a script loop (an engine object's name through
// its cached wrapper) against a plain managed property of the same text. The
// ratio is the whole cost a script pays for crossing into the engine: the
// runtime's internal-call transition, the binding frame, self resolution from
// the cached pointer, and the new managed string. A managed property that
// makes a new string on every read shows how much of it is the allocation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/Mono/CommonScriptingClasses.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Mono/MonoScript.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingWrapperLayout.h"
#include "Benchmarks/SampleRuntime.h"

namespace
{
  constexpr int32_t kLoopCount = 1000;

  struct Setup
  {
    MonoMethod* engineLoop = nullptr;
    MonoMethod* plainLoop = nullptr;
    MonoMethod* freshLoop = nullptr;
    MonoObject* wrapper = nullptr;
    MonoObject* holder = nullptr;
  };

  // The sample data folder's runtime (BRIMO_BUILD_DIR, default "."), with the
  // engine's internal calls, and the loops' assembly; made once.
  const Setup* Start()
  {
    static const Setup* setup = []() -> const Setup* {
      const std::string root = BenchmarkBuildFolder();
      const std::string data = root + "/BrimoPlayer_Data";
      RegisterAllClasses();
      StartClassSystem();
      if (!LoadSampleRuntime(root))
        return nullptr;
      MonoDomain* domain = mono_domain_get();
      MonoAssembly* engine = mono_domain_assembly_open(domain, (data + "/Managed/BrimoEngine.dll").c_str());
      MonoAssembly* loops = mono_domain_assembly_open(domain, (root + "/Benchmarks/Managed/BindingBench.dll").c_str());
      if (engine == nullptr || loops == nullptr)
        return nullptr;
      static CommonScriptingClasses classes = {};
      classes.engineObject = mono_class_from_name(mono_assembly_get_image(engine), "BrimoEngine", "Object");
      MonoClass* loopClass = mono_class_from_name(mono_assembly_get_image(loops), "BrimoBench", "BindingLoops");
      if (classes.engineObject == nullptr || loopClass == nullptr || !ReadScriptingWrapperLayout(classes))
        return nullptr;

      static Setup made;
      made.engineLoop = mono_class_get_method_from_name(loopClass, "EngineName", 2);
      made.plainLoop = mono_class_get_method_from_name(loopClass, "PlainName", 2);
      made.freshLoop = mono_class_get_method_from_name(loopClass, "FreshName", 2);
      MonoObject* exception = nullptr;
      made.holder = mono_runtime_invoke(mono_class_get_method_from_name(loopClass, "NewHolder", 0), nullptr, nullptr, &exception);
      // Pinned for the program's life: the collector must neither free nor move it.
      if (made.holder != nullptr)
        mono_gchandle_new(made.holder, true);
      MonoScript* target = static_cast<MonoScript*>(ProduceObject<MonoScript>(kMemBaseObject, kCreateObjectDefault));
      AssignInstanceId(target);
      target->SetName("Probe");
      made.wrapper = ConnectScriptObject(mono_object_new(domain, classes.engineObject), target);
      if (made.engineLoop == nullptr || made.plainLoop == nullptr || made.freshLoop == nullptr || made.holder == nullptr || made.wrapper == nullptr)
        return nullptr;
      return &made;
    }();
    return setup;
  }

  enum class Loop
  {
    kEngine,
    kPlain,
    kFresh
  };

  void RunLoop(benchmark::State& state, Loop kind)
  {
    const Setup* setup = Start();
    if (setup == nullptr)
    {
      state.SkipWithError("no managed runtime or loop assembly in the build folder (set BRIMO_BUILD_DIR)");
      return;
    }
    int32_t count = kLoopCount;
    void* args[] = {kind == Loop::kEngine ? setup->wrapper : setup->holder, &count};
    MonoMethod* loop = kind == Loop::kEngine ? setup->engineLoop : kind == Loop::kPlain ? setup->plainLoop : setup->freshLoop;
    for (auto _ : state)
    {
      MonoObject* exception = nullptr;
      MonoObject* total = mono_runtime_invoke(loop, nullptr, args, &exception);
      if (exception != nullptr || *static_cast<int32_t*>(mono_object_unbox(total)) != 5 * kLoopCount)
      {
        state.SkipWithError("the loop did not read the name");
        return;
      }
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
  }

  void BM_EngineNameThroughBinding(benchmark::State& state)
  {
    RunLoop(state, Loop::kEngine);
  }

  void BM_PlainManagedProperty(benchmark::State& state)
  {
    RunLoop(state, Loop::kPlain);
  }

  void BM_FreshStringManagedProperty(benchmark::State& state)
  {
    RunLoop(state, Loop::kFresh);
  }
}

BENCHMARK(BM_EngineNameThroughBinding);
BENCHMARK(BM_PlainManagedProperty);
BENCHMARK(BM_FreshStringManagedProperty);
