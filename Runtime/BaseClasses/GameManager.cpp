/*
 * Keeps the engine's singletons in one table indexed by slot, with the class id that belongs in
 * each. InitializeManagerSlotClassIds looks those ids up by name, so it must run after the classes
 * are registered. The table does not own its managers.
 */
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/ClassRegistry.h"

namespace
{
// Every -1 is written out because omitted entries would become 0.
ManagerSlots gManagerSlots = {
  {},
  {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}};

// Order must match ManagerSlot: entry 10, "PhysicsManager", belongs to kPhysicsManagerSlot.
const char* const kManagerSlotClassNames[kManagerSlotCount] = {
  "PlayerSettings", "InputManager", "TagManager", "AudioManager", "ScriptMapper", "MonoManager",
  "RenderManager", "TimeManager", "AnimationManager", "DelayedCallManager", "PhysicsManager",
  "BuildSettings", "NotificationManager", "QualitySettings", "ResourceManager", "NetworkManager",
  "MasterServerInterface", "NavMeshLayers", "Scene", "RenderSettings", "HaloManager",
  "LightmapSettings", "NavMeshSettings"};

bool IsValidSlot(int32_t slot)
{
  return slot >= 0 && slot < kManagerSlotCount;
}
}

GameManager::~GameManager()
{
  // Clear the slots first, so no one ever fetches a manager being destroyed.
  for (Object*& manager : gManagerSlots.managers)
  {
    // The loop continues after a match, as one manager may sit in several slots.
    if (manager == this)
      manager = nullptr;
  }
}

bool GameManager::RaycastAny(const Ray&, float, uint32_t)
{
  return false;
}

Object* GetManagerFromSlot(int32_t slot)
{
  return IsValidSlot(slot) ? gManagerSlots.managers[slot] : nullptr;
}

Object* GetManagerPtrFromSlot(int32_t slot)
{
  return GetManagerFromSlot(slot);
}

void SetManagerInSlot(int32_t slot, Object* manager)
{
  // Null empties the slot. A replaced manager is not destroyed, and a bad slot number is ignored.
  if (IsValidSlot(slot))
    gManagerSlots.managers[slot] = manager;
}

const ManagerSlots& GetManagerSlotTable()
{
  return gManagerSlots;
}

const char* GetManagerSlotClassName(int32_t slot)
{
  return IsValidSlot(slot) ? kManagerSlotClassNames[slot] : "";
}

void InitializeManagerSlotClassIds()
{
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
    gManagerSlots.classIDs[slot] = -1;
  for (int32_t slot = 0; slot < kManagerSlotCount; ++slot)
    gManagerSlots.classIDs[slot] = ClassIdFromName(kManagerSlotClassNames[slot]);
}
