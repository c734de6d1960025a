#pragma once
// Game managers: the engine's singletons (settings, input, time, audio,
// physics, rendering, networking and the per-level settings). Each lives in
// one of 23 fixed slots, from which every subsystem fetches it, and offers the
// hook operations the player loop calls at fixed points of each frame; a
// manager overrides only the hooks it needs.
//
// Slots 0..17 hold the global managers, loaded once from the main data file;
// slots 18..22 hold the level managers of the loaded scene.

#include <cstdint>
#include "Runtime/BaseClasses/BaseObject.h"

class Ray;

enum ManagerSlot : int32_t
{
  kPlayerSettingsSlot = 0,
  kInputManagerSlot,
  kTagManagerSlot,
  kAudioManagerSlot,
  kScriptMapperSlot,
  kMonoManagerSlot,
  kRenderManagerSlot,
  kTimeManagerSlot,
  kAnimationManagerSlot,
  kDelayedCallManagerSlot,
  kPhysicsManagerSlot,
  kBuildSettingsSlot,
  kNotificationManagerSlot,
  kQualitySettingsSlot,
  kResourceManagerSlot,
  kNetworkManagerSlot,
  kMasterServerInterfaceSlot,
  kNavMeshLayersSlot,
  kSceneSlot,
  kRenderSettingsSlot,
  kHaloManagerSlot,
  kLightmapSettingsSlot,
  kNavMeshSettingsSlot,
  kManagerSlotCount,                      // 23
  kGlobalManagerSlotCount = kSceneSlot    // 18: slots below are global managers
};

class GameManager : public Object
{
  BRIMO_OBJECT_CLASS(GameManager, Object, 9)
public:
  GameManager(MemLabelId label, ObjectCreationMode mode) : Object(label, mode) {}
  // Empties every slot that holds this manager.
  ~GameManager() override;

  // Frame hooks (when each runs is the player loop's business).
  virtual void AfterScriptUpdate() {}
  virtual void BeforeFirstFixedStep() {}
  virtual void BeforeRender() {}
  virtual void FixedStep() {}
  virtual void AfterFixedSteps() {}
  virtual void AfterLevelUnload() {}
  virtual bool RaycastAny(const Ray& ray, float maxDistance, uint32_t layerMask);
  virtual void ZeroTimeStep() {}
  virtual void BeforeQuit() {}
  virtual void NetworkUpdate() {}
};

// Managers whose objects belong to the loaded level.
class LevelGameManager : public GameManager
{
  BRIMO_OBJECT_CLASS(LevelGameManager, GameManager, 3)
public:
  LevelGameManager(MemLabelId label, ObjectCreationMode mode) : GameManager(label, mode) {}
  // A manager is named after its class.
  const char* GetName() const override { return GetClassName(); }
};

// Managers loaded once for the whole run.
class GlobalGameManager : public GameManager
{
  BRIMO_OBJECT_CLASS(GlobalGameManager, GameManager, 6)
public:
  GlobalGameManager(MemLabelId label, ObjectCreationMode mode) : GameManager(label, mode) {}
  const char* GetName() const override { return GetClassName(); }
};

// The 23 manager pointers, then the class id that belongs in each slot
// (-1 when no class of that name is registered).
struct ManagerSlots
{
  Object* managers[kManagerSlotCount];
  int32_t classIDs[kManagerSlotCount];
};

// Null for an empty slot or a slot number out of range.
Object* GetManagerFromSlot(int32_t slot);
Object* GetManagerPtrFromSlot(int32_t slot);
void SetManagerInSlot(int32_t slot, Object* manager);
const ManagerSlots& GetManagerSlotTable();
// The class name that belongs in a slot.
const char* GetManagerSlotClassName(int32_t slot);
void InitializeManagerSlotClassIds();
// The player always runs the game.
inline bool IsInPlayMode() { return true; }
