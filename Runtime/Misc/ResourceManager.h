#pragma once
// ResourceManager: the global manager (slot 14) behind the scripts' resource
// loading by path. The game's resource objects are listed under their paths
// (several entries may share one); for each resource object it records the
// objects that must be loaded with it. It holds references only: the assets
// stay in their files until something loads them.

#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <utility>
#include <vector>
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoTypes.h"
#include "Runtime/Serialize/ObjectTransfer.h"
#include "Runtime/Serialize/SerializeTraits.h"
#include "Runtime/Utilities/LabeledString.h"

struct ResourceManagerDependency
{
  PPtr<Object> m_Object;
  std::vector<PPtr<Object>> m_Dependencies;

  static const char* GetTypeString() { return "ResourceManager_Dependency"; }
  template<class TransferFunction>
  void Transfer(TransferFunction& transfer)
  {
    transfer.Transfer(m_Object, "m_Object");
    transfer.Transfer(m_Dependencies, "m_Dependencies");
  }
};

class ResourceManager : public GlobalGameManager
{
  BRIMO_OBJECT_CLASS(ResourceManager, GlobalGameManager, 147)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  // Ordered by byte-wise comparison; equal paths keep their order.
  typedef std::multimap<LabeledString, PPtr<Object>> Container;
  typedef std::pair<Container::const_iterator, Container::const_iterator> Range;
  typedef std::vector<ResourceManagerDependency> Dependencies;
  typedef std::set<int32_t> VisitedSet;

  ResourceManager(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}

  // The unloader of unused assets does not follow the manager's references.
  bool ExcludeFromDependencyWalk() const override { return true; }

  // The entries of the path, lower-cased first (ASCII letters only).
  Range GetPathRange(std::string_view path) const;
  const Container& GetContainer() const { return m_Container; }
  const Dependencies& GetDependentAssets() const { return m_DependentAssets; }

  // Loads what the object depends on, and what those depend on; each record
  // is followed once, so cycles end.
  void PreloadDependencies(int32_t instanceID) const;
  void CollectDependencies(int32_t instanceID, VisitedSet& visited) const;

  // Sorts the dependency records by object id (done after every read).
  void SortDependencies();

  // The first object of the path whose managed class is the type, or the
  // first component of that type of a game object there; its dependencies
  // are loaded. Null when none.
  Object* Load(std::string_view path, MonoClass* type) const;
  // Every match of the folder (empty: all; else the path itself and what
  // lies under "folder/", ASCII case ignored) in container order.
  std::vector<int32_t> LoadAll(std::string_view folder, MonoClass* type) const;

  Container m_Container;
  Dependencies m_DependentAssets;
};

// The manager in its slot; null before it is loaded.
ResourceManager* GetResourceManagerPtr();

template<class TransferFunction>
void ResourceManager::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  if constexpr (TransferFunction::IsRemapReferences())
  {
    // Container values are visited through a copy and not stored back.
    for (const auto& entry : m_Container)
    {
      PPtr<Object> copy = entry.second;
      transfer.Transfer(copy, "second");
    }
  }
  else
  {
    transfer.Transfer(m_Container, "m_Container");
  }
  transfer.Transfer(m_DependentAssets, "m_DependentAssets");
  if constexpr (TransferFunction::IsReading())
    SortDependencies();
}
