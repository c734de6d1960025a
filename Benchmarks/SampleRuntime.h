#pragma once
// The benchmarks that run script code start the sample data folder's managed
// runtime: the build folder is BRIMO_BUILD_DIR (default "."). The caller has
// registered and started the class system first.

#include <cstdlib>
#include <string>
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/Argv.h"

inline std::string BenchmarkBuildFolder()
{
  const char* build = getenv("BRIMO_BUILD_DIR");
  return build != nullptr ? build : ".";
}

// Loads the runtime in batch mode, with the engine's internal calls.
inline bool LoadSampleRuntime(const std::string& root)
{
  const std::string data = root + "/BrimoPlayer_Data";
  static const char* words[] = {"BrimoPlayer", "-batchmode"};
  SetCommandLineArguments(2, words);
  return LoadMono({(data + "/Managed").c_str(), (data + "/Mono").c_str()}, (data + "/Mono/etc").c_str(),
                  (data + "/Mono/" + kMonoRuntimeLibraryName).c_str(), "");
}
