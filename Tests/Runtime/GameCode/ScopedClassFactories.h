#pragma once
// Gives listed classes whose subsystems this test program does not link a
// test factory for the life of a test, and restores the registry after. The
// registry is read-only once started in the engine; tests alone patch it.

#include <cstdint>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/ClassRegistry.h"

class ScopedClassFactories
{
public:
  ScopedClassFactories() = default;
  ScopedClassFactories(const ScopedClassFactories&) = delete;
  ScopedClassFactories& operator=(const ScopedClassFactories&) = delete;
  ~ScopedClassFactories()
  {
    for (auto it = m_Saved.rbegin(); it != m_Saved.rend(); ++it)
      GetClassRegistry().m_Classes.at(it->first).factory = it->second;
  }

  void Install(int32_t classID, ObjectFactory factory)
  {
    ClassInfo& info = GetClassRegistry().m_Classes.at(classID);
    m_Saved.emplace_back(classID, info.factory);
    info.factory = factory;
  }

private:
  std::vector<std::pair<int32_t, ObjectFactory>> m_Saved;
};
