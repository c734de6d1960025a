#pragma once
// Unloading the objects nothing live can reach any more: a mark-and-sweep
// over every engine object, joined with a collection of the managed heap so
// that an asset a script variable still holds survives while one whose last
// managed reference is gone is freed. Unloaded assets keep their instance ids
// in the persistent manager, so a later reference reads them again.
//
// Roots: non-persistent game objects (the scene), objects with the hide flag
// DontSave, asset bundles and the managers in their slots. Marks live in bits
// 4..11 of each object's hide-flags word for one run; the hide flags proper
// are never changed. References are followed through each object's remap
// transfer, looking objects up only: nothing is loaded by the walk.
//
// Main thread only.

#include <cstdint>
#include <vector>

class Object;

// Marks of one run, in the hide-flags word.
enum UnloadMark : uint32_t
{
  kUnloadMarkReached = 0x10,
  kUnloadMarkVisited = 0x20,
  kUnloadMarkScriptCollected = 0x40,
  kUnloadMarkManagedReference = 0x80,
  kUnloadMarksMask = 0xFF0
};

// includeScriptReferences: objects whose managed wrapper survives the managed
// collection count as reached.
void GarbageCollectSharedAssets(bool includeScriptReferences);

// The steps, for the tests of each.
void CollectRootObjects(const std::vector<Object*>& allObjects, std::vector<Object*>& roots,
                        std::vector<Object*>& gameObjects, std::vector<Object*>& withWrapper);
void MarkObject(Object& object);
void MarkFromRoots(const std::vector<Object*>& roots, bool treatSceneGameObjectsDirectly);
// Deletes each listed object that still exists, derives from the class and
// is neither visited nor DontSave. Caller holds the object-table lock.
void UnloadMarkedObjects(const std::vector<int32_t>& instanceIDs, int32_t classID);
void DumpUnloadOverview();

// What the unloader asks of the scripting host about script behaviours, and
// of the player settings; empty entries answer as a player without scripts.
struct UnloadScriptingHooks
{
  // The script manager's pre-collection method, when it has one.
  void (*beforeCollection)();
  // Whether a behaviour without a game object that nothing reached may go.
  bool (*mayUnloadBehaviour)(Object& behaviour);  // empty: true
  // Gives a behaviour whose managed object was collected a fresh one.
  void (*recreateManagedInstance)(Object& behaviour);
  // The player settings' debugUnloadMode.
  int32_t (*debugUnloadMode)();  // empty: 0
};
UnloadScriptingHooks& GetUnloadScriptingHooks();
