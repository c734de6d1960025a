#pragma once
// The benchmarks that run script code start the sample data folder's managed
// runtime: the build folder is BRIMO_BUILD_DIR (default "."). The caller has
// registered and started the class system first.

#include <cstdlib>
#include <string>
#include <unistd.h>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Export/InstallBindings.h"
#include "Runtime/Mono/MonoRuntime.h"
#include "Runtime/Utilities/PathNameUtility.h"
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
  InstallEngineBindings();
  return LoadMono({(data + "/Managed").c_str(), (data + "/Mono").c_str()}, (data + "/Mono/etc").c_str(),
                  (data + "/Mono/" + kMonoRuntimeLibraryName).c_str(), "");
}

// A script manager that loaded the engine assembly of the build folder and
// the game assembly at gamePath (both read from a temporary Managed folder
// that is removed again); null when any step failed. The runtime is loaded.
inline MonoManager* LoadSampleScriptManager(const std::string& root, const std::string& gamePath)
{
  char folder[] = "/tmp/brimo-sample-scripts-XXXXXX";
  if (mkdtemp(folder) == nullptr)
    return nullptr;
  const std::string managed = std::string(folder) + "/Managed";
  if (system(("mkdir -p '" + managed + "' && cp '" + root + "/Managed/BrimoEngine.dll' '" + managed + "/BrimoEngine.dll' && cp '" +
              gamePath + "' '" + managed + "/Game.dll'").c_str()) != 0)
    return nullptr;
  SetCurrentDirectory(folder);
  MonoManager* manager = static_cast<MonoManager*>(CreateObjectOfClass(MonoManager::kClassID, 0, kMemDefault, kCreateObjectDefault));
  manager->SetAssemblyNames({"BrimoEngine.dll", "", "Game.dll"});
  const int32_t reloaded = manager->ReloadAssembly(manager->GetAvailableAssemblyMask());
  // The assemblies were read into memory: the folder is not needed again.
  if (system(("rm -rf '" + std::string(folder) + "'").c_str()) != 0 || reloaded != MonoManager::kReloadOK)
    return nullptr;
  return manager;
}
