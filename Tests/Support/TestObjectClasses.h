#pragma once
// Registering and making engine classes that exist only in tests, fuzz
// targets and benchmarks. They go into whatever class registry is current
// (a scratch one in tests that share a process with the player's classes).

#include <cstdint>
#include "Runtime/BaseClasses/ClassRegistry.h"

// Registers T under its own id and name, derived from Object, with its factory.
template<class T>
void RegisterTestObjectClass()
{
  RegisterObjectClass(T::kClassID, Object::kClassID, T::GetClassStringStatic(), int32_t(sizeof(T)), &ProduceObject<T>, false);
}

// A new T with a run-time id.
template<class T>
T* CreateTestObject()
{
  return static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
}

// Makes a scratch class registry current for its life, holding Object and the
// classes Classes..., started; the previous registry comes back at its end.
template<class... Classes>
class ScratchClassRegistry
{
public:
  ScratchClassRegistry() : m_Previous(SetCurrentClassRegistry(&m_Registry))
  {
    Object::RegisterClass();
    (RegisterTestObjectClass<Classes>(), ...);
    StartClassSystem();
  }
  ~ScratchClassRegistry() { SetCurrentClassRegistry(m_Previous); }
  ScratchClassRegistry(const ScratchClassRegistry&) = delete;
  ScratchClassRegistry& operator=(const ScratchClassRegistry&) = delete;

private:
  ClassRegistry m_Registry;
  ClassRegistry* m_Previous;
};
