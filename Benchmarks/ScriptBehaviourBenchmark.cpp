// Update on 1,000 script behaviours through the engine's behaviour list,
// against the same 1,000 calls made by a C# loop in the same runtime. The
// ratio is what the engine adds per call: the list walk, the Start and
// activity tests, and the runtime's invoke with its exception slot, against
// a JIT-compiled direct call.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/RegisterAllClasses.h"
#include "Runtime/GameCode/Behaviour.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Benchmarks/SampleRuntime.h"
#include "Runtime/Utilities/PathNameUtility.h"

namespace
{
  constexpr int32_t kBehaviourCount = 1000;

  struct Setup
  {
    MonoMethod* callAll = nullptr;
    MonoMethod* calls = nullptr;
  };

  bool Copy(const std::string& from, const std::string& to)
  {
    return system(("cp '" + from + "' '" + to + "'").c_str()) == 0;
  }

  int32_t Calls(const Setup& setup)
  {
    MonoObject* exception = nullptr;
    MonoObject* boxed = mono_runtime_invoke(setup.calls, nullptr, nullptr, &exception);
    return exception == nullptr && boxed != nullptr ? *static_cast<int32_t*>(mono_object_unbox(boxed)) : -1;
  }

  // The sample data folder's runtime (BRIMO_BUILD_DIR, default "."), a data
  // folder whose Managed folder holds the engine and the behaviour's
  // assembly, a script manager that loaded both, and 1,000 game objects with
  // the behaviour; made once.
  const Setup* Start()
  {
    static const Setup* setup = []() -> const Setup* {
      const std::string root = BenchmarkBuildFolder();
      RegisterAllClasses();
      RegisterScriptingClasses();
      StartClassSystem();
      InitializeManagerSlotClassIds();
      if (!LoadSampleRuntime(root))
        return nullptr;

      char folder[] = "/tmp/brimo-behaviour-bench-XXXXXX";
      if (mkdtemp(folder) == nullptr)
        return nullptr;
      const std::string managed = std::string(folder) + "/Managed";
      if (system(("mkdir -p '" + managed + "'").c_str()) != 0 ||
          !Copy(root + "/Managed/BrimoEngine.dll", managed + "/BrimoEngine.dll") ||
          !Copy(root + "/Benchmarks/Managed/BehaviourBench.dll", managed + "/Game.dll"))
        return nullptr;
      SetCurrentDirectory(folder);

      MonoManager* manager = static_cast<MonoManager*>(CreateObjectOfClass(MonoManager::kClassID, 0, kMemDefault, kCreateObjectDefault));
      manager->SetAssemblyNames({"BrimoEngine.dll", "", "Game.dll"});
      const int32_t reloaded = manager->ReloadAssembly(manager->GetAvailableAssemblyMask());
      // The assemblies were read into memory: the folder is not needed again.
      if (system(("rm -rf '" + std::string(folder) + "'").c_str()) != 0 || reloaded != MonoManager::kReloadOK)
        return nullptr;
      MonoClass* klass = manager->GetMonoClassInAssembly("CountingBehaviour", "BrimoBench", "Game.dll");
      MonoScript* script = klass != nullptr ? CreateMonoScriptForClass(klass) : nullptr;
      if (script == nullptr)
        return nullptr;

      Behaviour::InitializeClass();
      for (int32_t i = 0; i < kBehaviourCount; ++i)
      {
        GameObject& gameObject = CreateGameObjectWithHideFlags("Bench", true, 0, nullptr);
        if (AddComponent(gameObject, MonoBehaviour::kClassID, script, nullptr) == nullptr)
          return nullptr;
      }

      static Setup made;
      made.callAll = mono_class_get_method_from_name(klass, "CallAll", 0);
      made.calls = mono_class_get_method_from_name(klass, "Calls", 0);
      if (made.callAll == nullptr || made.calls == nullptr)
        return nullptr;
      // The first pass runs each behaviour's Start check once; time the steady state.
      GetUpdateBehaviourList().Update();
      return &made;
    }();
    return setup;
  }

  void BM_UpdateThroughBehaviourList(benchmark::State& state)
  {
    const Setup* setup = Start();
    if (setup == nullptr)
    {
      state.SkipWithError("no managed runtime or behaviour assembly in the build folder (set BRIMO_BUILD_DIR)");
      return;
    }
    const int32_t before = Calls(*setup);
    for (auto _ : state)
      GetUpdateBehaviourList().Update();
    if (Calls(*setup) - before != int32_t(state.iterations()) * kBehaviourCount)
      state.SkipWithError("not every behaviour was updated");
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
  }

  void BM_SameCallsFromManagedLoop(benchmark::State& state)
  {
    const Setup* setup = Start();
    if (setup == nullptr)
    {
      state.SkipWithError("no managed runtime or behaviour assembly in the build folder (set BRIMO_BUILD_DIR)");
      return;
    }
    for (auto _ : state)
    {
      MonoObject* exception = nullptr;
      MonoObject* count = mono_runtime_invoke(setup->callAll, nullptr, nullptr, &exception);
      if (exception != nullptr || *static_cast<int32_t*>(mono_object_unbox(count)) != kBehaviourCount)
      {
        state.SkipWithError("the loop did not reach every behaviour");
        return;
      }
    }
    state.SetItemsProcessed(state.iterations() * kBehaviourCount);
  }
}

BENCHMARK(BM_UpdateThroughBehaviourList);
BENCHMARK(BM_SameCallsFromManagedLoop);
