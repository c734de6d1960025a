#pragma once
// A module loader over in-process functions: each "module" is a table of
// entry names, so plug-in code can be tested without building libraries.
// It installs itself while alive.

#include <map>
#include <string>
#include "Platform/Win32/ModuleLoader.h"

class FakeModuleLoader : public ModuleLoader
{
public:
  FakeModuleLoader() { SetModuleLoaderForTests(this); }
  ~FakeModuleLoader() override { SetModuleLoaderForTests(nullptr); }

  // The module named path (made on first mention) gets the entry.
  void* AddEntry(const std::string& path, const std::string& name, void* entry)
  {
    Module& module = m_Modules[path];
    module[name] = entry;
    return &module;
  }
  void* Handle(const std::string& path) { return &m_Modules[path]; }

  void* LoadModule(const char* path) override
  {
    auto found = m_Modules.find(path);
    return found != m_Modules.end() ? &found->second : nullptr;
  }
  void* FindModuleSymbol(void* module, const char* name) override
  {
    const Module& entries = *static_cast<Module*>(module);
    auto found = entries.find(name);
    return found != entries.end() ? found->second : nullptr;
  }

private:
  typedef std::map<std::string, void*> Module;
  std::map<std::string, Module> m_Modules;
};
