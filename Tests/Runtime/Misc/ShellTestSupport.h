#pragma once
// Helpers of the shell's tests: a registry in a temporary folder, and
// settings managers made fresh and put into their slots.

#include "Platform/Win32/Registry.h"
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Misc/LevelLoading.h"
#include "Runtime/Misc/PlayerSettings.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Tests/Support/TemporaryFolder.h"

// Files stand-ins for the global managers whose own subsystems are not in the
// player yet, so that start-up can make and validate every slot. File them
// before the real implementations, which then replace them.
void ProvideShellTestClassImplementations();

// Stand-ins of the rendering classes an additive level load merges the
// lightmaps of: the lightmap settings (a list of lightmaps, here numbers) and
// a mesh renderer with its lightmap index.
class TestLightmapSettings : public LevelGameManager, public LevelLightmapList
{
  BRIMO_OBJECT_CLASS(TestLightmapSettings, LevelGameManager, 157)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TestLightmapSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}
  size_t GetLightmapCount() const override { return m_Lightmaps.size(); }
  void AppendLightmaps(const LevelLightmapList& other) override
  {
    const std::vector<int32_t>& more = static_cast<const TestLightmapSettings&>(other).m_Lightmaps;
    m_Lightmaps.insert(m_Lightmaps.end(), more.begin(), more.end());
  }
  std::vector<int32_t> m_Lightmaps;
};

// The abstract renderer base between the mesh renderer and the component.
class TestRenderer : public Component
{
  BRIMO_OBJECT_CLASS(TestRenderer, Component, 25)
public:
  TestRenderer(MemLabelId label, ObjectCreationMode mode) : Component(label, mode) {}
};

class TestMeshRenderer : public TestRenderer, public LevelLightmapIndex
{
  BRIMO_OBJECT_CLASS(TestMeshRenderer, TestRenderer, 23)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  TestMeshRenderer(MemLabelId label, ObjectCreationMode mode) : TestRenderer(label, mode) {}
  int32_t GetLightmapIndex() const override { return m_LightmapIndex; }
  void SetLightmapIndex(int32_t index) override { m_LightmapIndex = uint8_t(index); }
  uint8_t m_LightmapIndex = 255;
};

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
