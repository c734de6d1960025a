#include "Platform/Win32/ModuleLoader.h"
#include <dlfcn.h>

namespace
{
class DlopenModuleLoader : public ModuleLoader
{
public:
  // Plug-ins keep their symbols to themselves: two plug-ins may export the
  // same entry names.
  void* LoadModule(const char* path) override
  {
    return path != nullptr ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  }

  void* FindModuleSymbol(void* module, const char* name) override
  {
    return module != nullptr && name != nullptr ? dlsym(module, name) : nullptr;
  }
};

constinit DlopenModuleLoader gDlopenLoader;
constinit ModuleLoader* gLoader = &gDlopenLoader;
}

ModuleLoader& GetModuleLoader()
{
  return *gLoader;
}

void SetModuleLoaderForTests(ModuleLoader* loader)
{
  gLoader = loader != nullptr ? loader : &gDlopenLoader;
}
