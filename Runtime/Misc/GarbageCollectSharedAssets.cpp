/*
 * A mark-and-sweep pass over the live engine objects that deletes those nothing needs any more.
 * GarbageCollectSharedAssets drives it: collect roots, walk native references from them, let the
 * managed heap decide which further objects scripts still hold, then sweep. The state of a run
 * sits in mark bits inside each object's hide flags word and in one shared mark stack. The order
 * matters, because the managed step relies on the marks of the native walk and the sweep relies on
 * both. Object pointers gathered before the sweep go stale once deletion starts, so its later
 * stages work from instance ids.
 */
#include "Runtime/Misc/GarbageCollectSharedAssets.h"

#include <map>
#include "Runtime/BaseClasses/ClassRegistry.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ObjectHooks.h"
#include "Runtime/Graphics/Transform/Transform.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/RemapReferencesTransfer.h"
#include "Runtime/Utilities/LogAssert.h"
#include "Runtime/Utilities/TimeSource.h"
#include "Runtime/BaseClasses/ClassIDs.h"

namespace
{
// The remap walk's transfer flags (as every caller of the unloader's walk passes them).
constexpr TransferInstructionFlags kUnloadWalkFlags = 0x2002000;

// Entries start null and are tested before each call. A null mayUnloadBehaviour permits unloading;
// a null debugUnloadMode means level 0.
UnloadScriptingHooks gHooks = {};
// The run's mark stack, used last in, first out.
// Built on first use rather than before entry: no file's static construction order matters.
std::vector<Object*>& MarkStack()
{
  static std::vector<Object*> value;
  return value;
}

// True when at least one of the given bits is set, not necessarily all of them.
bool Has(const Object& object, uint32_t marks)
{
  return (object.GetHideFlagsWord() & marks) != 0;
}

// The marks share a word with the ordinary hide flags, so bits are or-ed in and the rest is kept.
void AddMarks(Object& object, uint32_t marks)
{
  object.SetHideFlagsWord(object.GetHideFlagsWord() | marks);
}

bool IsDontSave(const Object& object)
{
  return (object.GetHideFlags() & kDontSave) != 0;
}

bool IsScriptBehaviour(const Object& object)
{
  return object.IsDerivedFrom(kMonoBehaviourClassID);
}

// The cast is unchecked: call this only on an object that passed IsScriptBehaviour.
GameObject* BehaviourGameObject(Object& behaviour)
{
  return static_cast<Component&>(behaviour).GetGameObjectPtr();
}

// Above 0 the managed-reference marks are recorded and the closing statistics printed; above 1
// each root, dependency and unloaded object also gets a line.
int32_t DebugLevel()
{
  return gHooks.debugUnloadMode != nullptr ? gHooks.debugUnloadMode() : 0;
}

// "<what> <name> <class>" or, with the class in parentheses, "<what> <name> (<class>)".
void PrintObjectLine(const char* what, Object& object, bool classInParentheses)
{
  if (classInParentheses)
    LogPrintf("%s %s (%s)\n", what, object.GetName(), object.GetClassName());
  else
    LogPrintf("%s %s %s\n", what, object.GetName(), object.GetClassName());
}

// Marks the live object of every reference met; never loads one.
class MarkingRemapper : public ReferenceRemapper
{
public:
  // Returning the id unchanged turns the remap into a pure visit: the walked object's references
  // stay as they were.
  int32_t Remap(int32_t instanceID, TransferMetaFlags) override
  {
    if (instanceID == 0)
      return instanceID;
    Object* object = FindObjectById(instanceID);
    if (object != nullptr && !Has(*object, kUnloadMarkReached))
      MarkObject(*object);
    return instanceID;
  }
};

// Reached is set when an object is pushed and Visited once its references have been walked. With A
// referring to B and B back to A, walking A pushes B, and walking B finds A already reached, so
// cycles end.
void EmptyMarkStack(int32_t debugLevel)
{
  MarkingRemapper marker;
  while (!MarkStack().empty())
  {
    Object* object = MarkStack().back();
    // Popped before the walk, because the walk pushes newly met objects onto the same stack.
    MarkStack().pop_back();
    if (debugLevel > 1)
      PrintObjectLine("Dependency", *object, false);
    RemapReferencesTransfer transfer(marker, kUnloadWalkFlags, false);
    object->TransferRemap(transfer);
    AddMarks(*object, kUnloadMarkReached | kUnloadMarkVisited);
  }
}

size_t CountLiveObjects()
{
  dynamic_array<int32_t> ids(kMemTempAlloc);
  return CollectObjectIdsOfClass(Object::kClassID, &ids, false);
}

// Deletes the game object and those of its components that are in memory;
// components still held only by id are not loaded for this.
void DeleteGameObjectAndLoadedComponents(GameObject& gameObject)
{
  // The component pointers are copied out first, since the container belongs to the game object
  // that is deleted before them.
  std::vector<Object*> components;
  for (const GameObject::ComponentPair& pair : gameObject.GetComponentContainerInternal())
  {
    // A resolved pair holds the pointer itself in its word; an unresolved one holds an instance
    // id, which is only looked up among live objects.
    Object* component = pair.component.IsResolved() ? reinterpret_cast<Object*>(pair.component.GetWord())
                                                    : FindObjectById(pair.component.GetUnresolvedInstanceID());
    if (component != nullptr)
      components.push_back(component);
  }
  DeleteObjectUnlocked(&gameObject);
  for (Object* component : components)
    DeleteObjectUnlocked(component);
}

// The step of the managed references: weaken every link, collect the managed
// heap, strengthen the survivors; a surviving wrapper counts as a reference.
void MarkManagedReferences(const std::vector<Object*>& withWrapper, bool includeScriptReferences, int32_t debugLevel)
{
  // Script behaviours the native walk has visited keep their strong link throughout, so the
  // collection cannot take their managed object.
  auto skipped = [](const Object& object) { return IsScriptBehaviour(object) && Has(object, kUnloadMarkVisited); };
  for (Object* object : withWrapper)
  {
    if (!skipped(*object))
      object->WeakenScriptObjectHandle();
  }
  GetObjectScriptingHooks().collectGarbage();
  // Newly reached objects are only stacked here and walked after the loop. Walking them inside it
  // could mark a later, already weakened behaviour as visited; it would then be skipped and its
  // link never strengthened again.
  for (Object* object : withWrapper)
  {
    if (skipped(*object))
      continue;
    const bool survived = object->StrengthenScriptObjectHandle();
    if (survived && includeScriptReferences)
    {
      if (debugLevel > 1)
        PrintObjectLine("Mono references", *object, true);
      // Records that only the managed side held the object, which the native walk had not visited;
      // DumpUnloadOverview reads this.
      if (debugLevel > 0 && !Has(*object, kUnloadMarkVisited))
        AddMarks(*object, kUnloadMarkManagedReference);
      if (!Has(*object, kUnloadMarkReached))
        MarkObject(*object);
    }
    else if (!survived && IsScriptBehaviour(*object))
      AddMarks(*object, kUnloadMarkScriptCollected);
  }
  EmptyMarkStack(debugLevel);
}
}

UnloadScriptingHooks& GetUnloadScriptingHooks()
{
  return gHooks;
}

// Scene game objects are roots, while persistent ones must be reached or carry the don't-save
// flag. Asset bundles, other don't-save objects and the managers are roots too. An object may
// enter the list twice, which the Reached test in MarkFromRoots absorbs.
void CollectRootObjects(const std::vector<Object*>& allObjects, std::vector<Object*>& roots,
                        std::vector<Object*>& gameObjects, std::vector<Object*>& withWrapper)
{
  for (Object* object : allObjects)
  {
    // Survivors of an earlier run still carry its marks, which would make them look reached now.
    object->SetHideFlagsWord(object->GetHideFlagsWord() & ~uint32_t(kUnloadMarksMask));
    if (object->GetCachedScriptObject() != nullptr || object->GetScriptHandle() != 0)
      withWrapper.push_back(object);
    if (object->GetClassID() == GameObject::kClassID)
    {
      gameObjects.push_back(object);
      if (!object->IsPersistent() || IsDontSave(*object))
        roots.push_back(object);
    }
    else if (object->IsDerivedFrom(kAssetBundleClassID) || IsDontSave(*object))
      roots.push_back(object);
  }
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
  {
    if (Object* manager = GetManagerFromSlot(slot))
      roots.push_back(manager);
  }
}

// Does not test Reached itself, so callers do that first to avoid a second walk. Objects excluded
// from the walk count as visited at once and never enter the stack.
void MarkObject(Object& object)
{
  if (object.ExcludeFromDependencyWalk())
  {
    AddMarks(object, kUnloadMarkReached | kUnloadMarkVisited);
    return;
  }
  AddMarks(object, kUnloadMarkReached);
  MarkStack().push_back(&object);
}

void MarkFromRoots(const std::vector<Object*>& roots, bool treatSceneGameObjectsDirectly)
{
  const int32_t debugLevel = DebugLevel();
  for (Object* root : roots)
  {
    if (debugLevel > 1)
      PrintObjectLine("Root", *root, false);
    GameObject* gameObject = dynamic_cast<GameObject*>(root);
    if (treatSceneGameObjectsDirectly && gameObject != nullptr && !gameObject->IsPersistent())
    {
      AddMarks(*gameObject, kUnloadMarkReached | kUnloadMarkVisited);
      for (size_t i = 0; i < gameObject->GetComponentCount(); ++i)
      {
        Component* component = gameObject->GetComponentPtrAtIndex(i);
        if (component == nullptr || Has(*component, kUnloadMarkReached))
          continue;
        // A transform's own references are not followed in this mode. Nothing in the scene
        // hierarchy is lost by that, as each scene game object is a root itself.
        if (component->IsDerivedFrom(Transform::kClassID))
          AddMarks(*component, kUnloadMarkReached | kUnloadMarkVisited);
        else
          MarkObject(*component);
      }
    }
    else if (!Has(*root, kUnloadMarkReached))
      MarkObject(*root);
  }
  EmptyMarkStack(debugLevel);
}

// Deletes the objects that lack the Visited mark. Ids are resolved one by one, so an object that
// disappeared in the meantime is skipped.
void UnloadMarkedObjects(const std::vector<int32_t>& instanceIDs, int32_t classID)
{
  const int32_t debugLevel = DebugLevel();
  for (int32_t id : instanceIDs)
  {
    Object* object = FindObjectById(id);
    if (object == nullptr || !object->IsDerivedFrom(classID) || Has(*object, kUnloadMarkVisited) || IsDontSave(*object))
      continue;
    if (debugLevel > 1)
      PrintObjectLine("Unloading", *object, true);
    DeleteObjectUnlocked(object);
  }
}

// Runs after the sweep and so describes the survivors. Built-in resources are left out of the
// class counts, and each remaining object falls into exactly one of don't-save, asset or scene.
void DumpUnloadOverview()
{
  dynamic_array<Object*> objects(kMemTempAlloc);
  CollectObjectsOfClass(Object::kClassID, &objects, true);
  PersistentManager* persistent = GetPersistentManagerPtr();
  std::map<int32_t, int32_t> classCounts;
  int32_t assets = 0, managed = 0, native = 0, both = 0, scene = 0, builtin = 0, dontSave = 0;
  for (Object* object : objects)
  {
    if (persistent != nullptr)
    {
      const LabeledString path = persistent->GetPathNameOfInstanceId(object->GetInstanceID());
      if (path == kEditorResourcesPath || path == kDefaultResourcesPath)
      {
        ++builtin;
        continue;
      }
    }
    ++classCounts[object->GetClassID()];
    if (IsDontSave(*object))
      ++dontSave;
    else if (object->IsPersistent())
    {
      ++assets;
      // An asset without a wrapper counts as native, a wrapped one with the managed mark as
      // managed, and other wrapped ones as both; the three add up to the assets.
      const bool wrapped = object->GetCachedScriptObject() != nullptr;
      if (!wrapped)
        ++native;
      else if (Has(*object, kUnloadMarkManagedReference))
        ++managed;
      else
        ++both;
    }
    else
      ++scene;
  }
  LogPrintf("\n\nDumping class types:\n");
  for (const auto& [classID, count] : classCounts)
    LogPrintf("\tClass: %s Count: %d\n", ClassNameFromId(classID).c_str(), count);
  LogPrintf("\n\n --- Resources.UnloadUnusedAssets overview\n");
  LogPrintf("Assets: %d (In memory because a script or component references it)\n", assets);
  LogPrintf("\tReferenced by Managed: %d C++: %d Both: %d\n", managed, native, both);
  LogPrintf("Scene Objects: %d (Does it increase? User probably called DontDestroyOnLoad) \n", scene);
  LogPrintf("Builtin resources: %d (Referenced by scene objects, they are never unloaded by design. Maximum 2-3 mb)\n",
            builtin);
  LogPrintf("Objects with HideFlags.DontSave: %d\n", dontSave);
}

void GarbageCollectSharedAssets(bool includeScriptReferences)
{
  const uint64_t start = GetPerformanceCounter();
  if (includeScriptReferences && gHooks.beforeCollection != nullptr)
    gHooks.beforeCollection();
  const int32_t debugLevel = DebugLevel();
  const size_t before = CountLiveObjects();

  std::vector<Object*> roots, gameObjects, withWrapper;
  {
    dynamic_array<Object*> all(kMemTempAlloc);
    CollectObjectsOfClass(Object::kClassID, &all, true);
    CollectRootObjects(std::vector<Object*>(all.begin(), all.end()), roots, gameObjects, withWrapper);
  }
  // The stack outlives a run, so it is emptied before new roots go in.
  MarkStack().clear();
  MarkFromRoots(roots, true);
  MarkManagedReferences(withWrapper, includeScriptReferences, debugLevel);

  size_t after;
  {
    // The persistent manager's main lock comes before the object table (a
    // reload below reads through it).
    PersistentMainAutoLock persistent;
    ObjectTableAutoLock lock;
    for (Object* object : gameObjects)
    {
      if (!Has(*object, kUnloadMarkVisited))
        DeleteGameObjectAndLoadedComponents(static_cast<GameObject&>(*object));
    }

    std::vector<int32_t> listA, listB, listC;
    dynamic_array<Object*> remaining(kMemTempAlloc);
    // Collected afresh, because the deletions above left dangling pointers in the earlier lists.
    CollectObjectsOfClass(Object::kClassID, &remaining, true);
    for (Object* object : remaining)
    {
      // An unowned, unvisited behaviour goes to listA. listB takes those whose managed object was
      // collected, even if visited since: when a surviving asset refers to a behaviour the native
      // walk missed, that behaviour loses its managed object and is only then reached. An owned
      // behaviour that kept its managed object stays untouched.
      if (IsScriptBehaviour(*object))
      {
        GameObject* owner = BehaviourGameObject(*object);
        if (owner == nullptr && !Has(*object, kUnloadMarkVisited))
          listA.push_back(object->GetInstanceID());
        else if (Has(*object, kUnloadMarkScriptCollected))
        {
          if (owner != nullptr && gHooks.recreateManagedInstance != nullptr)
            gHooks.recreateManagedInstance(*object);
          listB.push_back(object->GetInstanceID());
        }
      }
      else if (!Has(*object, kUnloadMarkVisited))
      {
        // The loop over gameObjects has dealt with the unvisited ones, so any met here is reported
        // and kept.
        if (object->GetClassID() == GameObject::kClassID)
          LogMessage("Marking game object for unloading BUG", 0, "GarbageCollectSharedAssets", 679, kLogModeError);
        else
          listC.push_back(object->GetInstanceID());
      }
    }

    for (int32_t id : listA)
    {
      Object* object = FindObjectById(id);
      if (object == nullptr)
        continue;
      if (debugLevel > 1)
        PrintObjectLine("Unloading", *object, true);
      if (gHooks.mayUnloadBehaviour == nullptr || gHooks.mayUnloadBehaviour(*object))
        DeleteObjectUnlocked(object);
    }
    for (int32_t id : listB)
    {
      Object* object = FindObjectById(id);
      if (object == nullptr)
        object = LoadObjectById(id);
      if (object == nullptr)
        continue;
      // An owned behaviour stays and gets its data read back from disk, after the hook above was
      // asked for a new managed instance; an unowned one is deleted.
      if (BehaviourGameObject(*object) != nullptr)
      {
        if (PersistentManager* manager = GetPersistentManagerPtr())
          manager->ReloadFromDisk(object);
      }
      else
        DeleteObjectUnlocked(object);
    }
    UnloadMarkedObjects(listC, Object::kClassID);

    if (debugLevel > 0)
      DumpUnloadOverview();
    after = CountLiveObjects();
    // Left until last because the reloads above read through the persistent manager.
    if (PersistentManager* manager = GetPersistentManagerPtr())
      manager->UnloadUnusedStreams();
  }

  // Nanoseconds to seconds to milliseconds: 2,500,000 ns gives 0.0025 s, then 2.5 ms.
  const double milliseconds = double(PerformanceCounterToNanoseconds(GetPerformanceCounterElapsed(start))) * 1e-9 * 1000.0;
  // The subtraction is signed because the sweep can also load objects: 100 before and 103 after
  // prints -3.
  LogPrintf("\nUnloading %d unused Assets to reduce memory usage. Loaded Objects now: %d. Operation took %f ms.\n",
            int32_t(int64_t(before) - int64_t(after)), int32_t(after), milliseconds);
}
