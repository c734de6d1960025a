#pragma once
// Run-time loading of shared libraries (the LoadLibrary/GetProcAddress pair):
// dlopen and dlsym behind an interface, so tests can hand the engine modules
// that no file backs.

#include <cstdint>

class ModuleLoader
{
public:
  virtual ~ModuleLoader() = default;
  // The library's handle, or null when it cannot be loaded.
  virtual void* LoadModule(const char* path) = 0;
  // The named entry point, or null when the library has none.
  virtual void* FindModuleSymbol(void* module, const char* name) = 0;
};

// The process's loader: the dlopen one unless a test replaced it.
ModuleLoader& GetModuleLoader();
// Installs a loader (null restores dlopen); the caller keeps ownership.
void SetModuleLoaderForTests(ModuleLoader* loader);
