#pragma once
// Levels: level 0 is "mainData" (which also holds the global managers),
// level N the file "level<N-1>", each with "sharedassets<N>.assets". This
// resolves a level by name or index, loads the first level at start-up and
// does the main-thread half of every level load the preload thread read:
// the old scene is destroyed except the objects kept across loads (and all
// they strongly reference), the level managers are reconciled, the new
// objects become live, then "OnLevelWasLoaded" goes out with the index.
//
// Outside input: level names and indices come from scripts; a level that is
// not in the build settings or has no file in the data folder is refused
// with an error and nothing is queued. Manager ids come from the level file:
// an id that is no game manager is reported and skipped.
//
// Main thread only.

#include <cstddef>
#include <cstdint>
#include <set>
#include <string_view>
#include <vector>
#include "Runtime/Utilities/LabeledString.h"

class AsyncOperation;
class Object;

// The keep mark that a level load sets on the objects it keeps (the hide
// flag of value 4, which DestroyWorld honours too).
inline constexpr uint32_t kLevelKeepMark = 4;

// --- Resolving and queueing ------------------------------------------------------

// Name (index -1) or index to the level file, its shared-assets file and
// its index; false, with the build-settings error logged, when not found.
bool ResolveLevel(std::string_view levelName, int32_t levelIndex, LabeledString* levelPath,
                  LabeledString* sharedAssetsPath, int32_t* outLevelIndex);
// Whether a downloaded web stream registered the level "BuildPlayer-<name>".
bool IsStreamedLevel(std::string_view levelName);
// The scripts' load: resolves and queues a load of kind 0 (or 1 additive).
// Null when the level is not found; otherwise the caller's reference.
AsyncOperation* LoadLevelFromScript(std::string_view levelName, int32_t levelIndex, bool additive,
                                    bool mustCompleteNextFrame);

bool IsLoadingLevel();
int32_t GetLevelCount();
// The index of the last level loaded and its build-settings name.
int32_t GetLoadedLevel();
LabeledString GetLoadedLevelName();

// --- Objects kept across level loads -----------------------------------------------

void DontDestroyOnLoad(Object& object);
// The same; a null object is ignored.
void DontDestroyOnLoadIfPlaying(Object* object);
const std::set<int32_t>& GetDontDestroyOnLoadSet();

// --- Main-thread integration, called by the load operation ------------------------

// Kind 0: the level in place of the current one.
void PlayerLoadLevel(int32_t levelIndex, std::string_view levelPath, const std::vector<int32_t>& managerInstanceIDs);
// Kind 1: the level added to the current one; its lightmaps are merged.
void LoadAdditiveLevel(std::string_view levelPath, const std::vector<int32_t>& loadedInstanceIDs);
// Kind 2: the first level at start-up.
void LoadFirstSceneManagers(const std::vector<int32_t>& managerInstanceIDs);

// Destroys every live game object that is neither persistent nor marked to
// keep, and the level managers in the slots.
void DestroySceneObjects();
void IntegrateLevel(std::string_view levelPath, const std::vector<int32_t>& managerInstanceIDs);
void IntegrateLevelFile(std::string_view levelPath);
// The clean-up after a level became live.
void AfterLevelLoaded();
// Fills every manager slot with the one live manager of its exact class (a
// default one when none is live). Of several, the lowest instance id wins and
// "Multiple managers are loaded of type: <class>" is logged.
void EnsureLevelManagers(const std::vector<int32_t>& managerInstanceIDs);

// --- Asset bundles ------------------------------------------------------------------

// Unloads the bundle's files (the paths its file list or web stream directory
// names; empty for a bundle already unloaded) and deletes the bundle. With
// unloadAllLoadedObjects the files' loaded objects go too; otherwise they
// live on, no longer tied to a file. Holds the preload integration lock.
void UnloadAssetBundle(Object& bundle, const std::vector<LabeledString>& filePaths, bool unloadAllLoadedObjects);
void UnloadObjectsAtPath(std::string_view path);

// --- Lightmaps of an additive load -------------------------------------------------------
// The two views of the rendering classes the merge needs; the lightmap
// settings and renderers implement them.

class LevelLightmapList
{
public:
  virtual ~LevelLightmapList() {}
  virtual size_t GetLightmapCount() const = 0;
  // Appends the other list's lightmaps to this one.
  virtual void AppendLightmaps(const LevelLightmapList& other) = 0;
};

class LevelLightmapIndex
{
public:
  // Indices from this value up name no lightmap (254 reserved, 255 none).
  static constexpr int32_t kFirstNonLightmapIndex = 254;
  virtual ~LevelLightmapIndex() {}
  virtual int32_t GetLightmapIndex() const = 0;
  virtual void SetLightmapIndex(int32_t index) = 0;
};

// --- Calls into subsystems that sit above the shell ----------------------------------------
// Their owners fill the entries; an empty entry does nothing.
struct LevelLoadHooks
{
  void (*pauseVideoTextures)();
  void (*flushCulling)();
  void (*flushTextMeshCache)();
  void (*releaseRenderTextures)();
  void (*invalidateGfxState)();
  // A full collection of the managed heap.
  void (*collectManagedHeap)();
  // Whether the behaviour runs the built-in "Terrain" script.
  bool (*isBuiltinTerrainBehaviour)(Object& behaviour);
};
LevelLoadHooks& GetLevelLoadHooks();
