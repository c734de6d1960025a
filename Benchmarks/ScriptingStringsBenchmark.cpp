// Reading a short managed name, as the bindings do for names, tags and paths:
// the engine's direct ASCII narrowing against the runtime's own conversion
// (mono_string_to_utf8 and g_free), both into an engine string.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Scripting/ScriptingStrings.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
  // The runtime of the sample data folder (BRIMO_BUILD_DIR, default "."),
  // started once for the program.
  bool StartRuntime()
  {
    static const bool started = [] {
      const char* build = getenv("BRIMO_BUILD_DIR");
      const std::string data = std::string(build != nullptr ? build : ".") + "/BrimoPlayer_Data";
      static const char* words[] = {"BrimoPlayer", "-batchmode"};
      SetCommandLineArguments(2, words);
      return LoadMono({(data + "/Managed").c_str(), (data + "/Mono").c_str()}, (data + "/Mono/etc").c_str(),
                      (data + "/Mono/" + kMonoRuntimeLibraryName).c_str(), "");
    }();
    return started;
  }

  MonoString* Name(int64_t length)
  {
    return mono_string_new_wrapper(std::string(size_t(length), 'n').c_str());
  }

  void BM_EngineNarrowing(benchmark::State& state)
  {
    if (!StartRuntime())
    {
      state.SkipWithError("no managed runtime in BrimoPlayer_Data (set BRIMO_BUILD_DIR)");
      return;
    }
    MonoString* text = Name(state.range(0));
    for (auto _ : state)
    {
      LabeledString result = MonoStringToUtf8String(text);
      benchmark::DoNotOptimize(result.data());
    }
  }

  void BM_RuntimeToUtf8(benchmark::State& state)
  {
    if (!StartRuntime())
    {
      state.SkipWithError("no managed runtime in BrimoPlayer_Data (set BRIMO_BUILD_DIR)");
      return;
    }
    MonoString* text = Name(state.range(0));
    for (auto _ : state)
    {
      char* utf8 = mono_string_to_utf8(text);
      LabeledString result(utf8);
      g_free(utf8);
      benchmark::DoNotOptimize(result.data());
    }
  }
}

BENCHMARK(BM_EngineNarrowing)->Arg(8)->Arg(32)->Arg(256);
BENCHMARK(BM_RuntimeToUtf8)->Arg(8)->Arg(32)->Arg(256);
