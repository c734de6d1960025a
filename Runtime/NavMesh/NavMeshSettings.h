#pragma once
// NavMeshSettings (class 196, manager slot 22): the level's manager that names
// its NavMesh; loading a level has the crowd rebuilt on that mesh.
//
// NavMeshManager: the one process-wide owner of the crowd every agent walks
// in and of the crowd's ground-height sampler. Made by the settings' class
// initialisation, freed by its clean-up; the player loop runs its update
// once per frame. Main thread only.
//
// Agents are reached through NavMeshCrowdOwner, stored as the user data of
// their crowd parameters.

#include <cstdint>
#include "External/Recast/DetourCrowd/DetourCrowd.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/NavMesh/NavMesh.h"
#include "Runtime/Serialize/ObjectTransfer.h"

// What the manager asks of the component that owns a crowd agent.
class NavMeshCrowdOwner
{
public:
  virtual ~NavMeshCrowdOwner() = default;
  // The agent's slot is about to be emptied: forget it.
  virtual void RemoveFromCrowd() = 0;
  // After each crowd update that moved the agents.
  virtual void OnCrowdUpdate(float deltaTime) = 0;
};

class NavMeshManager
{
public:
  NavMeshManager() = default;
  ~NavMeshManager();
  NavMeshManager(const NavMeshManager&) = delete;
  NavMeshManager& operator=(const NavMeshManager&) = delete;

  BrimoDetour::dtCrowd* GetCrowd() const { return m_Crowd; }
  BrimoDetour::dtNavMeshQuery* GetCrowdQuery() const;
  const BrimoDetour::dtNavMesh* GetCrowdNavMesh() const;
  HeightMeshQuery* GetHeightMeshQuery() const { return m_HeightMeshQuery; }

  // Builds the crowd on a runtime mesh; null tears it down. A baked agent
  // radius too small for the crowd's neighbour grid is raised, with a
  // warning naming the mesh.
  void SetupCrowd(BrimoDetour::dtNavMesh* mesh, const HeightmapDataVector* heightmaps, const char* meshName = "");
  // Before a runtime mesh is freed or replaced.
  void NotifyNavMeshRemoved(const BrimoDetour::dtNavMesh* mesh);
  // Once per frame: the crowd moves by the frame's delta time.
  void Update();
  void Update(float deltaTime);
  // A changed cost of a layer reaches every agent's filter.
  void SetLayerCost(uint32_t index, float cost);

private:
  // Every agent's owner forgets its slot, then the crowd is emptied.
  void EvictAllAgents();

  BrimoDetour::dtCrowd* m_Crowd = nullptr;
  HeightMeshQuery* m_HeightMeshQuery = nullptr;
};

// The manager; null outside the class system's life.
NavMeshManager* GetNavMeshManagerPtr();
NavMeshManager& GetNavMeshManager();

class NavMeshSettings : public LevelGameManager
{
  BRIMO_OBJECT_CLASS(NavMeshSettings, LevelGameManager, 196)
  BRIMO_DECLARE_OBJECT_SERIALIZE()
public:
  NavMeshSettings(MemLabelId label, ObjectCreationMode mode) : LevelGameManager(label, mode) {}

  // Any mode but 0 rebuilds the crowd on the level's mesh.
  void PostLoad(PostLoadMode mode) override;

  // Off-mesh link state, passed to the level's runtime mesh when it has one.
  void SetOffMeshLinkActivated(BrimoDetour::dtPolyRef ref, bool on);
  void SetOffMeshLinkUserValue(BrimoDetour::dtPolyRef ref, uint32_t value);
  void SetOffMeshLinkCostOverride(BrimoDetour::dtPolyRef ref, float cost);
  void SetOffMeshLinkOccupied(BrimoDetour::dtPolyRef ref, bool on);

  void SetNavMesh(NavMesh* navMesh) { m_NavMesh = navMesh; }
  PPtr<NavMesh> GetNavMesh() const { return m_NavMesh; }

  static void InitializeClass();
  static void CleanupClass();

private:
  BrimoDetour::dtNavMesh* LevelMesh() const;

  PPtr<NavMesh> m_NavMesh;
};

// The settings in slot 22; null when the level has none.
NavMeshSettings* GetNavMeshSettingsPtr();

template<class TransferFunction>
void NavMeshSettings::Transfer(TransferFunction& transfer)
{
  Super::Transfer(transfer);
  transfer.Transfer(m_NavMesh, "m_NavMesh");
}
