#include "Platform/Win32/ModuleLoader.h"
#include <dlfcn.h>
#include <strings.h>
#include <unistd.h>
#include <string>

namespace
{
// System libraries the engine loads by their Windows names, and the stand-in
// library that answers for each here.
const char* StandInFor(const char* path)
{
  static const char* const kStandIns[][2] = {{"d3d9.dll", "libbrimo_d3d9.so"}, {"d3d11.dll", "libbrimo_d3d11.so"}};
  for (const auto& standIn : kStandIns)
    if (strcasecmp(path, standIn[0]) == 0)
      return standIn[1];
  return nullptr;
}

// A stand-in sits beside the executable; only an absent one is looked for on
// the library search path.
void* LoadStandIn(const char* name)
{
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length > 0)
  {
    std::string path(self, static_cast<size_t>(length));
    path = path.substr(0, path.rfind('/') + 1) + name;
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
      return module;
  }
  return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

class DlopenModuleLoader : public ModuleLoader
{
public:
  // Plug-ins keep their symbols to themselves: two plug-ins may export the
  // same entry names.
  void* LoadModule(const char* path) override
  {
    if (path == nullptr)
      return nullptr;
    if (const char* standIn = StandInFor(path))
      return LoadStandIn(standIn);
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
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
