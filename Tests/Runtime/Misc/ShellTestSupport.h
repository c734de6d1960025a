#pragma once
// Helpers of the shell's tests: a registry in a temporary folder, and
// settings managers made fresh and put into their slots.

#include "Platform/Win32/Registry.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Tests/Support/TemporaryFolder.h"

// Files stand-ins for the global managers whose own subsystems are not in the
// player yet, so that start-up can make and validate every slot. File them
// before the real implementations, which then replace them.
void ProvideShellTestClassImplementations();

// Every registry root lives in a fresh folder while it exists.
class ScopedTestRegistry
{
public:
  ScopedTestRegistry() { SetRegistryRootFolder(m_Folder.Path()); }
  ~ScopedTestRegistry() { SetRegistryRootFolder(""); }
  const TemporaryFolder& Folder() const { return m_Folder; }

private:
  TemporaryFolder m_Folder;
};

// A manager of class T made with its defaults and put into its slot; deleted
// (which empties the slot) when the holder goes.
template<class T>
class ScopedManager
{
public:
  explicit ScopedManager(int32_t slot)
  {
    m_Manager = static_cast<T*>(CreateObjectOfClass(T::kClassID, 0, kMemBaseObject, kCreateObjectDefault));
    SetManagerInSlot(slot, m_Manager);
  }
  ~ScopedManager() { DeleteObject(m_Manager); }
  ScopedManager(const ScopedManager&) = delete;
  ScopedManager& operator=(const ScopedManager&) = delete;
  T* operator->() const { return m_Manager; }
  T& operator*() const { return *m_Manager; }
  T* Get() const { return m_Manager; }

private:
  T* m_Manager;
};
