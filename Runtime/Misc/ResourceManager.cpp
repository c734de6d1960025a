/*
 * Turns resource paths into loaded objects and pulls in what those objects depend on. Load and
 * LoadAll share one route: pick container entries, find or load each object, match it against the
 * wanted managed class, then preload dependencies under the id of the entry's object. The
 * dependency walk binary-searches m_DependentAssets, so the records must be in SortDependencies
 * order whenever a load runs.
 */
#include "Runtime/Misc/ResourceManager.h"
#include <algorithm>
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Mono/MonoFunctions.h"
#include "Runtime/Scripting/ScriptingObjects.h"
#include "Runtime/Scripting/ScriptingUtility.h"
#include "Runtime/Serialize/TransferFunctions.h"
#include "Runtime/Utilities/StringUtility.h"

BRIMO_IMPLEMENT_OBJECT_SERIALIZE(ResourceManager)

ResourceManager* GetResourceManagerPtr()
{
  return static_cast<ResourceManager*>(GetManagerFromSlot(kResourceManagerSlot));
}

ResourceManager::Range ResourceManager::GetPathRange(std::string_view path) const
{
  // Only the query is lower-cased, so an entry is found only if its stored path has no upper-case
  // ASCII letters.
  LabeledString key = MakeLabeledString(path, kMemSerialization);
  ToLowerInPlace(key);
  return m_Container.equal_range(key);
}

void ResourceManager::SortDependencies()
{
  // The lower_bound in CollectDependencies compares the same ids in the same order; change both
  // together.
  std::sort(m_DependentAssets.begin(), m_DependentAssets.end(),
            [](const ResourceManagerDependency& a, const ResourceManagerDependency& b) {
              return a.m_Object.GetInstanceID() < b.m_Object.GetInstanceID();
            });
}

void ResourceManager::PreloadDependencies(int32_t instanceID) const
{
  VisitedSet visited;
  CollectDependencies(instanceID, visited);
}

void ResourceManager::CollectDependencies(int32_t instanceID, VisitedSet& visited) const
{
  // An explicit stack: a long chain of records cannot exhaust the native one.
  std::vector<int32_t> pending{instanceID};
  while (!pending.empty())
  {
    const int32_t id = pending.back();
    pending.pop_back();
    if (visited.count(id) != 0)
      continue;
    auto record = std::lower_bound(m_DependentAssets.begin(), m_DependentAssets.end(), id,
                                   [](const ResourceManagerDependency& d, int32_t value) { return d.m_Object.GetInstanceID() < value; });
    // An object without a record is a leaf. It is not put in visited, so meeting it again costs
    // one more search.
    if (record == m_DependentAssets.end() || record->m_Object.GetInstanceID() != id)
      continue;
    visited.insert(id);
    // Loaded in record order; the records they own are followed in the same order.
    const size_t firstPending = pending.size();
    for (const PPtr<Object>& dependency : record->m_Dependencies)
    {
      const int32_t dependencyID = dependency.GetInstanceID();
      // Id 0 is a null reference and is not loaded. An object already in memory is still pushed,
      // because its own dependencies may not be.
      if (dependencyID != 0 && FindObjectById(dependencyID) == nullptr)
        LoadObjectById(dependencyID);
      pending.push_back(dependencyID);
    }
    // The stack is popped from its back, so the new ids are reversed: 5, 7 become 7, 5 and 5 is
    // followed first.
    std::reverse(pending.begin() + ptrdiff_t(firstPending), pending.end());
  }
}

namespace
{
// The object itself when its managed class matches, else the first matching
// component of a game object; null otherwise.
Object* MatchResource(Object* object, MonoClass* type, bool& isComponent)
{
  isComponent = false;
  MonoObject* wrapper = ObjectToScriptObject(object);
  if (wrapper == nullptr)
    return nullptr;
  MonoClass* klass = mono_object_get_class(wrapper);
  // The last argument makes Mono count interfaces too, so the type may be an interface.
  if (klass == type || mono_class_is_subclass_of(klass, type, 1))
    return object;
  if (!object->IsDerivedFrom(GameObject::kClassID))
    return nullptr;
  isComponent = true;
  return FindComponentOfScriptClass(*static_cast<GameObject*>(object), type);
}

bool IsInFolder(const LabeledString& path, std::string_view folder)
{
  if (folder.empty())
    return true;
  if (path.size() < folder.size() || StrICmp(std::string_view(path.c_str(), folder.size()), folder) != 0)
    return false;
  // Ends the match at a path separator: folder "ui" takes "ui" and "ui/icon" but not "uikit". The
  // folder is therefore given without a trailing slash.
  return path.size() == folder.size() || path[folder.size()] == '/';
}
}

Object* ResourceManager::Load(std::string_view path, MonoClass* type) const
{
  Range range = GetPathRange(path);
  // An entry that fails to load or has another type is skipped, so a texture and a prefab can
  // share a path.
  for (Container::const_iterator it = range.first; it != range.second; ++it)
  {
    Object* object = FindOrLoadObject(it->second.GetInstanceID());
    if (object == nullptr)
      continue;
    bool isComponent;
    if (Object* match = MatchResource(object, type, isComponent))
    {
      // Records are looked up by the entry's object, even when the match returned is one of its
      // components.
      PreloadDependencies(object->GetInstanceID());
      return match;
    }
  }
  return nullptr;
}

std::vector<int32_t> ResourceManager::LoadAll(std::string_view folder, MonoClass* type) const
{
  std::vector<int32_t> results;
  for (const auto& entry : m_Container)
  {
    if (!IsInFolder(entry.first, folder))
      continue;
    Object* object = FindOrLoadObject(entry.second.GetInstanceID());
    if (object == nullptr)
      continue;
    bool isComponent;
    if (Object* match = MatchResource(object, type, isComponent))
    {
      // The result holds the component's id when a component matched.
      results.push_back(match->GetInstanceID());
      PreloadDependencies(object->GetInstanceID());
    }
  }
  return results;
}
